// Geometry of a turned picture: box, inner rectangle, inside test, corners, border
// crossings, quarter-turn rectangles.
#include "picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace negtest;

namespace {

// Builds the parameters of a w x h picture turned by angle degrees, positive being clockwise. The
// braces zero the record first, so a field not set here reads as zero.
IspGeometryParam Geo(int w, int h, float angle)
{
    IspGeometryParam g{};
    g.width = w;
    g.height = h;
    g.angle = angle;
    return g;
}

// The turned picture's bounding box as a mask: in has one entry per box pixel, row by row from the
// top, with (x, y) at y * w + x. Nonzero means inside the picture.
struct Box {
    int w, h;
    std::vector<char> in;
};

// Asks ispIsInImage about every box pixel and keeps the answers. The inner rectangle from the size
// call is dropped, so the mask can be used to check it. The size check is an EXPECT because
// gtest's ASSERT macros return without a value and do not compile in a function that returns one.
Box InsideMask(const IspGeometryParam& g)
{
    Box b{};
    int ix, iy, iw, ih;
    EXPECT_EQ(ispGetLargeAndInnerSize(&g, &b.w, &b.h, &ix, &iy, &iw, &ih), ISP_OK);
    b.in.resize(size_t(b.w) * b.h);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            int inside = -1;
            ispIsInImage(&g, x, y, &inside);
            b.in[size_t(y) * b.w + x] = static_cast<char>(inside);
        }
    return b;
}

// Largest all-inside upright rectangle by the histogram method.
int LargestArea(const Box& b)
{
    // heights[x] is the run of inside pixels in column x that ends at the current row; an outside
    // pixel resets it to 0. The best rectangle with its bottom edge on row y is then the largest
    // one under these heights.
    std::vector<int> heights(b.w, 0);
    int best = 0;
    for (int y = 0; y < b.h; ++y) {
        for (int x = 0; x < b.w; ++x)
            heights[x] = b.in[size_t(y) * b.w + x] ? heights[x] + 1 : 0;
        // Column indexes whose heights rise strictly towards the top of the stack, so the entry
        // below a column is the nearest lower column to its left.
        std::vector<int> stack;
        for (int x = 0; x <= b.w; ++x) {
            // The extra column at x == b.w counts as height 0, which pops everything still
            // waiting. Without it, rectangles reaching the right edge would not be measured.
            const int hgt = x < b.w ? heights[x] : 0;
            while (!stack.empty() && heights[stack.back()] >= hgt) {
                const int top = heights[stack.back()];
                stack.pop_back();
                // The popped height spans from just after the next lower column up to x - 1.
                // Heights 2, 1, 2 give 2 * 1 at x = 1, then 2 * 1 and 1 * 3 at the closing column,
                // so best is 3.
                const int left = stack.empty() ? 0 : stack.back() + 1;
                best = std::max(best, top * (x - left));
            }
            stack.push_back(x);
        }
    }
    return best;
}

} // namespace

TEST(NegatronGeometry, BoxSizeAndTheWholePictureAtZeroDegrees)
{
    // Expected box sides are w * |cos| + h * |sin| and w * |sin| + h * |cos|, rounded. For 200 x
    // 100 at 10 degrees that is 214.3 by 133.2, hence 214 x 133; the sign of the angle does not
    // matter, and 370 degrees equals 10.
    struct Case {
        int w, h;
        float angle;
        int boxW, boxH;
    } cases[] = {
        {200, 100, 0.0f, 200, 100},   {200, 100, 90.0f, 100, 200},  {200, 100, -90.0f, 100, 200},
        {200, 100, 180.0f, 200, 100}, {200, 100, 10.0f, 214, 133},  {200, 100, -10.0f, 214, 133},
        {200, 100, 45.0f, 212, 212},  {200, 100, 370.0f, 214, 133},
    };
    for (const Case& c : cases) {
        const IspGeometryParam g = Geo(c.w, c.h, c.angle);
        int bw, bh, ix, iy, iw, ih;
        ASSERT_EQ(ispGetLargeAndInnerSize(&g, &bw, &bh, &ix, &iy, &iw, &ih), ISP_OK);
        EXPECT_EQ(bw, c.boxW) << c.angle;
        EXPECT_EQ(bh, c.boxH) << c.angle;
    }
    // The rectangle is half-open: right and bottom are one past the last pixel, so the unturned
    // picture gives 640 and 480, not 639 and 479.
    const IspGeometryParam flat = Geo(640, 480, 0.0f);
    int l, r, t, b;
    ASSERT_EQ(ispGetInnerRectByParam(&flat, &l, &r, &t, &b), ISP_OK);
    EXPECT_EQ(std::vector<int>({l, r, t, b}), std::vector<int>({0, 640, 0, 480}));
}

TEST(NegatronGeometry, InnerRectangleLiesInsideAndNoneLargerExists)
{
    const float angles[] = {-44.0f, -10.0f, 0.7f, 3.0f, 10.0f, 27.5f, 45.0f, 80.0f, 100.0f, 179.5f};
    const int sizes[][2] = {{160, 90}, {75, 120}, {64, 64}};
    for (const auto& size : sizes)
        for (float a : angles) {
            const IspGeometryParam g = Geo(size[0], size[1], a);
            const Box box = InsideMask(g);
            int l, r, t, b;
            ASSERT_EQ(ispGetInnerRectByParam(&g, &l, &r, &t, &b), ISP_OK);
            // An empty rectangle would let the pixel loop below pass without checking anything, so
            // it has to fail here.
            ASSERT_LT(l, r);
            ASSERT_LT(t, b);
            for (int y = t; y < b; ++y)
                for (int x = l; x < r; ++x)
                    ASSERT_TRUE(box.in[size_t(y) * box.w + x])
                        << size[0] << "x" << size[1] << " at " << a << ": (" << x << "," << y << ")";
            const int w = r - l, h = b - t;
            // The inner rectangle may fall short of the best one in the mask by about a pixel per
            // side, to leave room for rounding to whole pixels. A 20 x 10 result, for example, is
            // accepted while the mask holds nothing larger than 21 * 11 = 231.
            EXPECT_LE(LargestArea(box), (w + 1) * (h + 1)) << size[0] << "x" << size[1] << " at " << a;
        }
}

TEST(NegatronGeometry, InsideTestAgreesWithTheRendering)
{
    // White picture on a black background: a box pixel is in the picture exactly when the
    // conversion gives it no trace of the background.
    const Picture in = Flat(50, 30, {255, 255, 255});
    for (float a : {10.0f, -33.3f, 90.0f, 135.0f}) {
        IspImageRecord rec{};
        ispSetBGR24ImageColorSpace(&rec, in.bytes.data(), in.width, in.height, 0, 0);
        ispSetParamRotation(&rec, a);
        // This setter takes no record, so the colour outlives rec; the call at the end of the test
        // puts back the 228 grey that Develop also uses.
        ispSetParamBackGroundColor(0, 0, 0);
        unsigned char* bits;
        int w, h, stride;
        ASSERT_EQ(ispConvertImageByParam(&rec, 0, &bits, &w, &h, &stride), ISP_OK);
        const IspGeometryParam g = Geo(in.width, in.height, a);
        int agree = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The output rows are stored bottom-up while ispIsInImage counts y from the top,
                // hence h - 1 - y.
                const unsigned char* p = bits + size_t(h - 1 - y) * stride + size_t(x) * 3;
                int inside = -1;
                ispIsInImage(&g, x, y, &inside);
                const bool pure = p[0] == 255 && p[1] == 255 && p[2] == 255;
                ASSERT_EQ(inside == 1, pure) << a << " at (" << x << "," << y << ") value " << int(p[0]);
                agree += inside;
            }
        // Guards against agreement on nothing: if every pixel were outside and black, the loop
        // would still pass. At least 1350 of the 1500 picture pixels must be inside.
        EXPECT_GT(agree, in.width * in.height * 9 / 10);
        // The pixels behind bits have all been read by now; the record is released only after
        // that.
        ispDisposeRawImage(&rec);
    }
    ispSetParamBackGroundColor(228, 228, 228);
}

TEST(NegatronGeometry, CornersAndBorderCrossings)
{
    const IspGeometryParam flat = Geo(100, 60, 0.0f);
    int xs[4], ys[4];
    ASSERT_EQ(ispGetFourPointsCorrdinate(&flat, xs, ys), ISP_OK);
    // Fixes the corner order as top-left, top-right, bottom-left, bottom-right. The values are the
    // last pixels themselves, 99 and 59, not one past them.
    EXPECT_EQ(std::vector<int>(xs, xs + 4), std::vector<int>({0, 99, 0, 99}));
    EXPECT_EQ(std::vector<int>(ys, ys + 4), std::vector<int>({0, 0, 59, 59}));

    const IspGeometryParam turned = Geo(100, 60, 20.0f);
    ASSERT_EQ(ispGetFourPointsCorrdinate(&turned, xs, ys), ISP_OK);
    int bw, bh, ix, iy, iw, ih;
    ispGetLargeAndInnerSize(&turned, &bw, &bh, &ix, &iy, &iw, &ih);
    // Opposite corners 0 and 3 are centred on the box; a clockwise turn moves the top-left
    // corner right of the box's left edge and the top-right corner down.
    EXPECT_NEAR((xs[0] + xs[3]) / 2.0, bw / 2.0, 1.0);
    EXPECT_NEAR((ys[0] + ys[3]) / 2.0, bh / 2.0, 1.0);
    // At 20 degrees the top-left corner sits about 60 * sin = 20.5 from the left edge, and the
    // top-right one about 100 * sin = 34.2 lower than it. The limits 10 and 20 leave room for
    // rounding while still catching a turn the wrong way.
    EXPECT_GT(xs[0], 10);
    EXPECT_GT(ys[1], ys[0] + 20);
    for (int i = 0; i < 4; ++i) {
        int inside = 0;
        ispIsInImage(&turned, xs[i], ys[i], &inside);
        // A corner rounded to whole pixels can land just outside the picture, so one inside pixel
        // in its 3 x 3 neighbourhood is enough.
        int near = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int in = 0;
                ispIsInImage(&turned, xs[i] + dx, ys[i] + dy, &in);
                near |= in;
            }
        EXPECT_TRUE(near) << "corner " << i;
    }

    // A horizontal line through the centre of the unturned picture crosses at its sides.
    int xa, ya, xb, yb;
    ASSERT_EQ(ispIntersectImage(&flat, 10, 30, 20, 30, &xa, &ya, &xb, &yb), ISP_OK);
    EXPECT_EQ(std::vector<int>({xa, ya, xb, yb}), std::vector<int>({0, 30, 99, 30}));
    ASSERT_EQ(ispIntersectImage(&flat, 20, 30, 10, 30, &xa, &ya, &xb, &yb), ISP_OK);
    EXPECT_EQ(std::vector<int>({xa, xb}), std::vector<int>({99, 0})) << "in the line's direction";
    // Turned: the crossings of a diagonal lie on the border (in, with an outside neighbour).
    ASSERT_EQ(ispIntersectImage(&turned, bw / 2 - 5, bh / 2 - 3, bw / 2 + 5, bh / 2 + 3, &xa, &ya, &xb, &yb),
              ISP_OK);
    for (auto [x, y] : {std::pair{xa, ya}, std::pair{xb, yb}}) {
        int outside = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Starts as inside, so only an explicit answer of 0 can mark a neighbour as
                // outside.
                int in = 1;
                ispIsInImage(&turned, x + dx, y + dy, &in);
                outside |= !in;
            }
        EXPECT_TRUE(outside) << "(" << x << "," << y << ") is not on the border";
    }
    // A miss, a touch along an edge line of the unturned picture, and a point instead of a line.
    EXPECT_EQ(ispIntersectImage(&flat, -5, 0, -5, 10, &xa, &ya, &xb, &yb), ISP_E_NO_CROSSING);
    // This line is x + y = 0, which meets the picture only at its corner (0, 0); a single touching
    // point does not count as a crossing.
    EXPECT_EQ(ispIntersectImage(&flat, -10, 10, 10, -10, &xa, &ya, &xb, &yb), ISP_E_NO_CROSSING);
    EXPECT_EQ(ispIntersectImage(&flat, 5, 5, 5, 5, &xa, &ya, &xb, &yb), ISP_E_NO_CROSSING);
}

TEST(NegatronGeometry, FourQuarterTurnsGiveTheRectangleBack)
{
    int w = 300, h = 200;
    int r[4] = {30, 120, 10, 190}; // left, right, top, bottom
    const int start[4] = {30, 120, 10, 190};
    // One quarter turn clockwise: the top-left corner region goes to the top-right.
    int q[4];
    ASSERT_EQ(ispRotationRect(w, h, r[0], r[1], r[2], r[3], &q[0], &q[1], &q[2], &q[3], 90), ISP_OK);
    EXPECT_EQ(std::vector<int>(q, q + 4), std::vector<int>({10, 190, 30, 120}));
    // Width and height swap after each turn because the next call needs the size of the picture as
    // it then stands. The left edge goes 30, 10, 180, 10 and back to 30.
    for (int i = 0; i < 4; ++i) {
        int o[4];
        ASSERT_EQ(ispRotationRect(w, h, r[0], r[1], r[2], r[3], &o[0], &o[1], &o[2], &o[3], 90), ISP_OK);
        std::copy(o, o + 4, r);
        std::swap(w, h);
    }
    EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>(start, start + 4));
    for (int angle : {180, -90, 270, 360, -450}) {
        int a[4], b[4];
        ASSERT_EQ(ispRotationRect(300, 200, 30, 120, 10, 190, &a[0], &a[1], &a[2], &a[3], angle), ISP_OK);
        // The same as that many single turns.
        int turns = ((angle / 90) % 4 + 4) % 4, ww = 300, hh = 200;
        // turns brings any multiple of 90 into 0 to 3, negative ones included: -450 / 90 = -5, the
        // remainder is -1, and adding 4 gives 3. For 360 it is 0 and the rectangle stays as it is.
        int c[4] = {30, 120, 10, 190};
        for (int i = 0; i < turns; ++i) {
            ispRotationRect(ww, hh, c[0], c[1], c[2], c[3], &b[0], &b[1], &b[2], &b[3], 90);
            std::copy(b, b + 4, c);
            std::swap(ww, hh);
        }
        EXPECT_EQ(std::vector<int>(a, a + 4), std::vector<int>(c, c + 4)) << angle;
    }
    int o[4];
    EXPECT_EQ(ispRotationRect(300, 200, 0, 1, 0, 1, &o[0], &o[1], &o[2], &o[3], 45), ISP_E_NOT_QUARTER);
}

TEST(NegatronGeometry, QuarterTurnRenderingMatchesTheRectangleMapping)
{
    // The block a rectangle marks before the turn is where ispRotationRect says after it.
    Picture in = Flat(40, 24, {10, 10, 10});
    for (int y = 2; y < 9; ++y)
        for (int x = 3; x < 15; ++x)
            in.Set(x, y, {200, 100, 50});
    for (int angle : {90, 180, -90}) {
        const Pass pass = Develop(in, [&](void* h) { ispSetParamRotation(h, float(angle)); });
        ASSERT_EQ(pass.result, ISP_OK);
        int l, r, t, b;
        // For 90 degrees the block x 3 to 15, y 2 to 9 maps to x 15 to 22, y 3 to 15 in a 24 x 40
        // output. Exact equality can be asked for because a quarter turn moves whole pixels and
        // blends none.
        ispRotationRect(40, 24, 3, 15, 2, 9, &l, &r, &t, &b, angle);
        for (int y = 0; y < pass.out.height; ++y)
            for (int x = 0; x < pass.out.width; ++x) {
                const bool inBlock = x >= l && x < r && y >= t && y < b;
                const Bgr want = inBlock ? Bgr{200, 100, 50} : Bgr{10, 10, 10};
                ASSERT_EQ(pass.out.Pixel(x, y), want) << angle << " at " << x << "," << y;
            }
    }
}

TEST(NegatronGeometry, HostileInputsGetAnErrorOrASaneAnswer)
{
    int a, b, c, d, e, f;
    EXPECT_EQ(ispGetLargeAndInnerSize(nullptr, &a, &b, &c, &d, &e, &f), ISP_E_INVALID_ARG);
    const IspGeometryParam empty = Geo(0, 10, 5.0f), negative = Geo(-4, 10, 5.0f);
    EXPECT_EQ(ispGetLargeAndInnerSize(&empty, &a, &b, &c, &d, &e, &f), ISP_E_INVALID_ARG);
    EXPECT_EQ(ispGetInnerRectByParam(&negative, &a, &b, &c, &d), ISP_E_INVALID_ARG);
    EXPECT_EQ(ispIsInImage(&negative, 0, 0, &a), ISP_E_INVALID_ARG);
    // Not-a-number and infinite angles count as no turn.
    for (float angle : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const IspGeometryParam g = Geo(40, 30, angle);
        ASSERT_EQ(ispGetLargeAndInnerSize(&g, &a, &b, &c, &d, &e, &f), ISP_OK);
        EXPECT_EQ(std::vector<int>({a, b, c, d, e, f}), std::vector<int>({40, 30, 0, 0, 40, 30}));
    }
    // Far outside the box is outside, and a very large picture's geometry stays in range.
    const IspGeometryParam g = Geo(40, 30, 12.0f);
    // Neither valid answer, so the 0 expected below must have been written by the call.
    int inside = 7;
    ASSERT_EQ(ispIsInImage(&g, -2000000000, 2000000000, &inside), ISP_OK);
    EXPECT_EQ(inside, 0);
    // 60000 * 45000 is 2.7 billion, more than a 32-bit int holds, so an area computed in int would
    // overflow.
    const IspGeometryParam huge = Geo(60000, 45000, 33.0f);
    ASSERT_EQ(ispGetLargeAndInnerSize(&huge, &a, &b, &c, &d, &e, &f), ISP_OK);
    EXPECT_GT(e, 0);
    EXPECT_GT(f, 0);
    EXPECT_LE(c + e, a);
    EXPECT_LE(d + f, b);
    // Four corners are enough here: a turned picture is convex, so a rectangle with all its
    // corners inside lies inside as a whole. The -1 steps back from the exclusive edge to the last
    // pixel.
    int in[4];
    ispIsInImage(&huge, c, d, &in[0]);
    ispIsInImage(&huge, c + e - 1, d, &in[1]);
    ispIsInImage(&huge, c, d + f - 1, &in[2]);
    ispIsInImage(&huge, c + e - 1, d + f - 1, &in[3]);
    EXPECT_EQ(std::vector<int>(in, in + 4), std::vector<int>({1, 1, 1, 1}));
    // A picture one pixel high has no inner rectangle beyond a pixel.
    const IspGeometryParam line = Geo(50, 1, 20.0f);
    ASSERT_EQ(ispGetLargeAndInnerSize(&line, &a, &b, &c, &d, &e, &f), ISP_OK);
    EXPECT_EQ(e * f, 1);
}
