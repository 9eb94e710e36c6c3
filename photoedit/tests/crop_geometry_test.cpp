// Crop geometry: the fixed cases of the fitting, clamping, ratio and angle functions, and
// invariants over random rectangles on pictures turned by random angles.
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "crop_test_helpers.h"
#include "photoedit/crop_geometry.h"

namespace {

// Both functions take the proportion in w and h and write the fitted size back through the same
// pointers. For 3:2 in 100 x 100 the inside fit uses the full width and rounds 66.67 up to a
// height of 67, while the covering fit uses the full height and needs a width of 150.
TEST(CropGeometry, FitRatioInsideAndCover)
{
    struct Case {
        int rw, rh, w, h;
        int insideW, insideH;
        int coverW, coverH;
    };
    const Case cases[] = {
        {3, 2, 100, 100, 100, 67, 150, 100},
        {2, 3, 100, 100, 67, 100, 100, 150},
        {16, 9, 1920, 1080, 1920, 1080, 1920, 1080},
        {1, 1, 300, 200, 200, 200, 300, 300},
    };
    for (const Case& c : cases) {
        int w = c.rw, h = c.rh;
        FitRatioInside(&w, &h, c.w, c.h);
        EXPECT_EQ(w, c.insideW) << c.rw << ":" << c.rh << " in " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.insideH) << c.rw << ":" << c.rh << " in " << c.w << "x" << c.h;
        // The proportion has to be loaded again, because the inside fit replaced it with a size
        // such as 100 x 67, which is only roughly 3:2.
        w = c.rw;
        h = c.rh;
        double factor = FitRatioCover(&w, &h, c.w, c.h);
        EXPECT_EQ(w, c.coverW);
        EXPECT_EQ(h, c.coverH);
        EXPECT_GT(factor, 0.0);
    }
    // The refused call must leave 0 and 2 in place, since the covering fit below reads the same
    // variables. That call reports the unusable proportion through a factor of 0, whereas the
    // table's cases expect a factor above 0.
    int w = 0, h = 2;
    FitRatioInside(&w, &h, 100, 100);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 2) << "a zero ratio is left alone";
    EXPECT_EQ(FitRatioCover(&w, &h, 100, 100), 0.0);

    // The rectangle has fractional edges and measures 100.4 x 50, so for 1:1 the height is the
    // limit and the result is 50 x 50.
    const double rect[4] = {10.5, 20.0, 110.9, 70.0};
    w = 1;
    h = 1;
    FitRatioInsideRect(rect, &w, &h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 50);
    // The right edge lies left of the left edge, giving a width of -100. The result must be an
    // empty size, not a negative one.
    const double inverted[4] = {100, 0, 0, 50};
    w = 2;
    h = 1;
    FitRatioInsideRect(inverted, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0) << "a negative fit becomes 0 x 0";
}

// A rectangle that overlaps an edge is shifted, not cut: {80, 0, 130, 30} is 30 too far right, so
// both its left and right move back by 30 and the width stays 50. Cutting is reserved for a
// rectangle that is larger than the bounds.
TEST(CropGeometry, ClampRectKeepSize)
{
    struct Case {
        RECT in, bounds, expected;
    };
    const Case cases[] = {
        {{-10, 0, 40, 30}, {0, 0, 100, 100}, {0, 0, 50, 30}},
        {{80, 0, 130, 30}, {0, 0, 100, 100}, {50, 0, 100, 30}},
        {{10, -5, 40, 20}, {0, 0, 100, 100}, {10, 0, 40, 25}},
        {{10, 90, 40, 120}, {0, 0, 100, 100}, {10, 70, 40, 100}},
        {{-50, -50, 150, 150}, {0, 0, 100, 100}, {0, 0, 100, 100}}, // larger: clipped
        {{20, 20, 40, 40}, {0, 0, 100, 100}, {20, 20, 40, 40}},
    };
    for (const Case& c : cases) {
        RECT r = c.in;
        ClampRectKeepSize(&r, c.bounds);
        EXPECT_TRUE(r == c.expected) << Str(c.in) << " gave " << Str(r);
    }
}

// The handle decides which part of the rectangle stays put while the size shrinks to the
// proportion. At 2:1 the square becomes 100 x 50: handles 5 and 6 keep the top, handle 2 keeps the
// bottom, and -1 keeps the centre, which gives 25 to 75.
TEST(CropGeometry, ConstrainRectToRatio)
{
    const RECT square{0, 0, 100, 100};
    const int twoToOne[2] = {2, 1};
    const int oneToTwo[2] = {1, 2};
    struct Case {
        const int* ratio;
        int handle;
        RECT expected;
    };
    // The side handles 0 and 4 change the width alone, and 2 and 6 the height alone, and the cases
    // show them shrinking but not growing. At 1:2 handle 0 halves the width and keeps the right
    // edge; at 2:1 it would need a width of 200, so the square comes back unchanged.
    const Case cases[] = {
        {twoToOne, 5, {0, 0, 100, 50}},   {twoToOne, 6, {0, 0, 100, 50}},  {twoToOne, -1, {0, 25, 100, 75}},
        {twoToOne, 0, {0, 0, 100, 100}},  {twoToOne, 4, {0, 0, 100, 100}}, {twoToOne, 2, {0, 50, 100, 100}},
        {oneToTwo, 0, {50, 0, 100, 100}}, {oneToTwo, 4, {0, 0, 50, 100}},  {oneToTwo, -1, {25, 0, 75, 100}},
        {oneToTwo, 2, {0, 0, 100, 100}},  {oneToTwo, 6, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        RECT out{};
        ConstrainRectToRatio(&square, c.ratio, &out, c.handle);
        EXPECT_TRUE(out == c.expected)
            << c.ratio[0] << ":" << c.ratio[1] << " handle " << c.handle << " gave " << Str(out);
    }
    // With a zero in the proportion there is nothing to fit, so the input rectangle must be copied
    // to the output instead of leaving it zeroed.
    const int none[2] = {0, 1};
    RECT out{};
    ConstrainRectToRatio(&square, none, &out, 5);
    EXPECT_TRUE(out == square);
}

// The line is taken to the nearer axis and the correction is added to the current angle. From (0,
// 0) to (100, 10) the slope is atan(0.1) = 5.7106 degrees with y pointing down, so the result is
// -5.7106. The direction counts clockwise from straight up, giving 90 + 5.7106; swapping the two
// points adds 180 to it but leaves the angle the same.
TEST(CropGeometry, AngleFromLine)
{
    struct Case {
        POINT a, b;
        float current;
        float expected;
        float direction;
    };
    // The sum with the current angle is brought back into the range of 45 degrees either way. From
    // -42 the correction of -5.7106 leads to -47.7106, and adding 90 gives 42.2894. The fourth
    // line is closer to vertical, so its 5.7106 is measured from the vertical axis.
    const Case cases[] = {
        {{0, 0}, {100, 10}, 0.0f, -5.7106f, 95.7106f},
        {{100, 10}, {0, 0}, 0.0f, -5.7106f, 275.7106f},
        {{0, 10}, {100, 0}, 0.0f, 5.7106f, 84.2894f},
        {{0, 0}, {10, 100}, 0.0f, 5.7106f, 174.2894f},
        {{0, 0}, {100, 0}, 3.0f, 3.0f, 90.0f}, // horizontal already
        {{0, 0}, {100, 10}, -42.0f, 42.2894f, 95.7106f},
        {{0, 0}, {100, 90}, 10.0f, -31.9872f, 131.9872f},
        {{0, 0}, {100, 90}, -10.0f, 38.0128f, 131.9872f}, // below -45: a quarter turn back
    };
    for (const Case& c : cases) {
        float direction = -1.0f;
        float angle = AngleFromLine(c.a, c.b, &direction, &c.current);
        EXPECT_NEAR(angle, c.expected, 1e-3)
            << "(" << c.a.x << ", " << c.a.y << ") to (" << c.b.x << ", " << c.b.y << ")";
        EXPECT_NEAR(direction, c.direction, 1e-3);
    }
    // Two equal points define no line: the current angle is returned as it is, and the direction
    // is still written, as 0. The starting value of 5 makes a skipped write visible.
    float direction = 5.0f;
    const float current = 7.5f;
    EXPECT_EQ(AngleFromLine(POINT{3, 3}, POINT{3, 3}, &direction, &current), 7.5f);
    EXPECT_EQ(direction, 0.0f);
}

TEST(CropGeometry, TurnCropRect)
{
    // Turning about the centre swaps the sides. The 200 x 100 rectangle has its centre at (100,
    // 50), so the turned one spans 50 to 150 across and -50 to 150 down. This step alone applies
    // no picture limits, which is why the top may be negative.
    EXPECT_TRUE(QuarterTurnAboutCentre(RECT{0, 0, 200, 100}) == (RECT{50, -50, 150, 150}));
    const IspGeometryParam geo = Geo(400, 400, 0.0f);
    // Where the turned rectangle fits, nothing moves it.
    const RECT fits{100, 100, 300, 200};
    RECT out{};
    TurnCropRect(&fits, &out, &geo);
    EXPECT_TRUE(out == (RECT{150, 50, 250, 250})) << Str(out);
    // The table's rectangle sticks out at the top and is brought back keeping its size.
    const RECT corner{0, 0, 200, 100};
    TurnCropRect(&corner, &out, &geo);
    EXPECT_TRUE(out == (RECT{50, 0, 150, 200})) << Str(out);
}

TEST(CropGeometry, DragLimitsComeOutInTheirOrder)
{
    tagCROP_DRAG_LIMITS limits{};
    // Sixteen different values make a swapped pair or a swapped x and y show up.
    InitCropDragLimits(&limits, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(limits.valid, 1);
    int p[8][2] = {};
    GetCropDragLimits(&limits, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    // The getter's order differs from the initialiser's: the last two pairs come out first and in
    // reverse order, followed by the first six in the order they went in. Callers that pass the
    // eight pointers depend on this order.
    const int expected[8][2] = {{15, 16}, {13, 14}, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p[i][0], expected[i][0]) << "pair " << i;
        EXPECT_EQ(p[i][1], expected[i][1]) << "pair " << i;
    }
}

TEST(CropGeometry, DragsOnAnUprightPictureStopAtItsEdges)
{
    const IspGeometryParam geo = Geo(400, 300, 0.0f);
    const RECT start{100, 100, 250, 200};
    const int threeTwo[2] = {3, 2};
    // The limits start zeroed, so the first call has to work them out and mark them valid. They
    // belong to one picture and one start rectangle, both of which stay the same for the calls
    // below.
    tagCROP_DRAG_LIMITS limits{};
    RECT out{};
    int handle = CROP_HANDLE_BOTTOM_RIGHT;
    // From the fixed corner at (100, 100) the picture leaves 300 x 200, which is exactly 3:2, so
    // the proposed 450 x 300 stops at the right and bottom edges together.
    LimitRatioDrag(&geo, &out, &limits, start, RECT{100, 100, 550, 400}, &handle, threeTwo);
    EXPECT_TRUE(out == (RECT{100, 100, 400, 300})) << Str(out);
    ASSERT_EQ(limits.valid, 1);
    EXPECT_EQ(limits.mainTopLeft.x, 0);
    EXPECT_EQ(limits.mainBottomRight.y, 300);
    EXPECT_EQ(limits.topX[1], 400);
    // Top-left handle: the bottom-right corner stays, the proportion is kept.
    handle = CROP_HANDLE_TOP_LEFT;
    // The fixed corner is (250, 200). The left edge is met first, at a width of 250, since the
    // full height of 200 would need a width of 300. The height 250 * 2 / 3 is cut to 166, which
    // puts the top at 34.
    LimitRatioDrag(&geo, &out, &limits, start, RECT{-200, -100, 250, 200}, &handle, threeTwo);
    EXPECT_TRUE(out == (RECT{0, 34, 250, 200})) << Str(out);
    // Inside: taken as it is; an unknown handle: the start.
    LimitRatioDrag(&geo, &out, &limits, start, RECT{50, 50, 200, 150}, &handle, threeTwo);
    EXPECT_TRUE(out == (RECT{50, 50, 200, 150}));
    handle = 8;
    LimitRatioDrag(&geo, &out, &limits, start, RECT{100, 100, 550, 400}, &handle, threeTwo);
    EXPECT_TRUE(out == start);
    LimitFreeDrag(&geo, &out, start, RECT{100, 100, 550, 400}, &handle);
    EXPECT_TRUE(out == start);
    // A null handle is treated like an unknown one and gives the start rectangle back.
    LimitRatioDrag(&geo, &out, &limits, start, RECT{100, 100, 550, 400}, nullptr, threeTwo);
    EXPECT_TRUE(out == start);

    struct Case {
        int handle;
        RECT proposed, expected;
    };
    // Without a proportion each moved side stops at its own picture edge, independently of the
    // other. For the top-right handle the top goes from -20 to 0 and the right from 420 to 400,
    // while the left and bottom keep their values.
    const Case free[] = {
        {CROP_HANDLE_LEFT, {-30, 100, 250, 200}, {0, 100, 250, 200}},
        {CROP_HANDLE_TOP, {100, -5, 250, 200}, {100, 0, 250, 200}},
        {CROP_HANDLE_RIGHT, {100, 100, 999, 200}, {100, 100, 400, 200}},
        {CROP_HANDLE_BOTTOM, {100, 100, 250, 301}, {100, 100, 250, 300}},
        {CROP_HANDLE_TOP_RIGHT, {100, -20, 420, 200}, {100, 0, 400, 200}},
        {CROP_HANDLE_BOTTOM_LEFT, {-1, 100, 250, 999}, {0, 100, 250, 300}},
    };
    for (const Case& c : free) {
        LimitFreeDrag(&geo, &out, start, c.proposed, &c.handle);
        EXPECT_TRUE(out == c.expected) << "handle " << c.handle << ": " << Str(out);
    }
}

TEST(CropGeometry, PictureRectanglesAndCorners)
{
    RECT r{};
    SIZE box{};
    GetImageRectForSize(640, 480, &r, &box);
    EXPECT_TRUE(r == (RECT{0, 0, 640, 480}));
    EXPECT_EQ(box.cx, 640);
    EXPECT_EQ(box.cy, 480);

    // A quarter turn: the picture area is the box, the unturned rectangle the picture.
    const IspGeometryParam quarter = Geo(640, 480, 90.0f);
    GetUnrotatedImageRect(&quarter, &r);
    EXPECT_TRUE(r == (RECT{0, 0, 640, 480}));
    RECT turned{};
    RotateCropRect(&r, &turned, 640, 480, 90);
    EXPECT_TRUE(turned == (RECT{0, 0, 480, 640})) << Str(turned);
    RECT inner{};
    ASSERT_EQ(GetInnerImageRect(&quarter, &box, &inner), 1);
    EXPECT_EQ(box.cx, 480);
    EXPECT_EQ(box.cy, 640);

    const IspGeometryParam tilted = Geo(400, 300, 10.0f);
    ASSERT_EQ(GetInnerImageRect(&tilted, &box, &inner), 1);
    // The flags start at -1 so that a sum of 4 or 0 is reached only if the call has written them.
    // The return value is 1 when all four corners lie in the picture.
    int lt = -1, rt = -1, lb = -1, rb = -1;
    EXPECT_EQ(RectCornersInImage(&inner, &tilted, &lt, &rt, &lb, &rb), 1);
    EXPECT_EQ(lt + rt + lb + rb, 4);
    // The box encloses the tilted picture, so its own corners must be outside. It has to be the
    // box that the call for the tilted picture just filled in, not the earlier quarter-turn one.
    const RECT whole{0, 0, box.cx, box.cy};
    EXPECT_EQ(RectCornersInImage(&whole, &tilted, &lt, &rt, &lb, &rb), 0);
    EXPECT_EQ(lt + rt + lb + rb, 0) << "the box corners are background";
    const POINT c = GetRotatedImageCentre(&tilted);
    EXPECT_NEAR(c.x, box.cx / 2, 1);
    EXPECT_NEAR(c.y, box.cy / 2, 1);
    // A picture without any size has no inner rectangle, and this is reported through the return
    // value.
    const IspGeometryParam empty = Geo(0, 0, 0.0f);
    EXPECT_EQ(GetInnerImageRect(&empty, &box, &inner), 0);
}

TEST(CropGeometry, ApplyRatioAtCentre)
{
    const IspGeometryParam geo = Geo(400, 300, 0.0f);
    const int threeTwo[2] = {3, 2};
    RECT out{};
    // The covering size fits: it is centred on the rectangle.
    const RECT small{100, 100, 200, 200};
    // The covering size of a 100 x 100 square at 3:2 is 150 x 100. Around the centre (150, 150) it
    // spans 75 to 225 and stays within the 400 x 300 picture.
    ApplyRatioAtCentre(&out, &geo, &small, threeTwo);
    EXPECT_TRUE(out == (RECT{75, 100, 225, 200})) << Str(out);
    // The covering size leaves the picture: the inner size is taken.
    const RECT tall{0, 0, 300, 300};
    // Covering 300 x 300 would take 450 x 300, wider than the picture. The inner size 300 x 200 is
    // used instead around the same centre, so the top moves to 50 and the bottom to 250.
    ApplyRatioAtCentre(&out, &geo, &tall, threeTwo);
    EXPECT_TRUE(out == (RECT{0, 50, 300, 250})) << Str(out);
    // Already of the proportion, or no proportion: unchanged.
    const RECT exact{0, 0, 300, 200};
    ApplyRatioAtCentre(&out, &geo, &exact, threeTwo);
    EXPECT_TRUE(out == exact);
    const int none[2] = {0, 0};
    ApplyRatioAtCentre(&out, &geo, &small, none);
    EXPECT_TRUE(out == small);
}

TEST(CropGeometry, SlideRectTowardPoint)
{
    const IspGeometryParam geo = Geo(400, 300, 0.0f);
    const RECT r{150, 100, 250, 200}; // centre (200, 150)
    RECT out{};
    // Toward the right border: the right corners stop it at the edge.
    SlideRectTowardPoint(&r, &out, &geo, 0, 1, 0, 1, 200, 150, 1000, 150);
    EXPECT_EQ(out.right - out.left, 100);
    EXPECT_EQ(out.bottom - out.top, 100);
    EXPECT_GE(out.right, 398);
    EXPECT_LE(out.right, 400);
    EXPECT_EQ(out.top, 100);
    // A target within reach is reached (within the bisection's pixel).
    SlideRectTowardPoint(&r, &out, &geo, 1, 1, 1, 1, 200, 150, 120, 150);
    EXPECT_NEAR((out.left + out.right + 1) / 2, 120, 1);
    // Start equal to target: centred on it when it fits there, else unchanged.
    SlideRectTowardPoint(&r, &out, &geo, 1, 1, 1, 1, 100, 60, 100, 60);
    EXPECT_TRUE(out == (RECT{50, 10, 150, 110})) << Str(out);
    // Centred on (10, 10) the 100 x 100 rectangle would begin at -40 on both axes, so the input is
    // returned instead.
    SlideRectTowardPoint(&r, &out, &geo, 1, 1, 1, 1, 10, 10, 10, 10);
    EXPECT_TRUE(out == r) << Str(out);
}

TEST(CropGeometry, PlaceRectInImageAlongThePictureAxes)
{
    // Offsets straight along an axis put the cosine at +-1 and the angle on a quadrant's edge;
    // the quadrant must still be found and the rectangle placed inside.
    for (float angle : {30.0f, -30.0f, 15.0f}) {
        const IspGeometryParam geo = Geo(600, 400, angle);
        const POINT c = GetRotatedImageCentre(&geo);
        RECT inner{};
        SIZE box{};
        ASSERT_EQ(GetInnerImageRect(&geo, &box, &inner), 1);
        // Half the inner rectangle's size is sure to fit around the centre, so a failure here
        // points to the placing and not to an impossible size.
        const LONG w = (inner.right - inner.left) / 2, h = (inner.bottom - inner.top) / 2;
        // The right and bottom edges are computed from the left and top plus the full size. Adding
        // w / 2 to the centre instead would lose a pixel for an odd width.
        RECT fallback{c.x - w / 2, c.y - h / 2, c.x - w / 2 + w, c.y - h / 2 + h};
        for (int dir = 0; dir < 4; ++dir) {
            const int dx[4] = {1000, -1000, 0, 0};
            const int dy[4] = {0, 0, 1000, -1000};
            // A shift of 1000 from the centre exceeds the 600 x 400 picture's diagonal of about
            // 721, so the wanted rectangle starts completely outside in each of the four
            // directions.
            RECT far = fallback;
            far.left += dx[dir];
            far.right += dx[dir];
            far.top += dy[dir];
            far.bottom += dy[dir];
            RECT out{};
            PlaceRectInImage(&far, &geo, &out, fallback);
            EXPECT_TRUE(CornersNearlyInside(geo, out)) << angle << " dir " << dir << ": " << Str(out);
            EXPECT_EQ(out.right - out.left, w);
            EXPECT_EQ(out.bottom - out.top, h);
        }
    }
}

TEST(CropGeometry, ScaleRectToSize)
{
    RECT out{1, 2, 3, 4};
    const RECT r{100, 50, 300, 250};
    // Both axes scale by 4 here, so each edge is simply multiplied: 100 becomes 400 and 250
    // becomes 1000.
    ScaleRectToSize(&r, &out, 1000, 750, 4000, 3000);
    EXPECT_TRUE(out == (RECT{400, 200, 1200, 1000})) << Str(out);
    ScaleRectToSize(&r, &out, 1000, 750, 1000, 750);
    EXPECT_TRUE(out == r);
    RECT untouched{1, 2, 3, 4};
    ScaleRectToSize(&r, &untouched, 0, 750, 1000, 750);
    EXPECT_TRUE(untouched == (RECT{1, 2, 3, 4})) << "a zero size leaves out alone";
}

// ---- invariants over random rectangles on turned pictures ----

struct Picture {
    int w, h;
    float angle;
};

// The rectangle grown by `more` pixels of width at the proportion, its moving corner away from
// the fixed one, as the crop manager hands a ratio drag on.
RECT PushAtRatio(const RECT& r, int handle, const int ratio[2], int more)
{
    // The height always follows from the grown width and is cut to whole pixels, for example 101
    // at 3:2 gives 67. The multiplication is done in 64 bits because LONG has only 32 on Windows.
    const LONG w = r.right - r.left + more;
    const LONG h = static_cast<LONG>(static_cast<long long>(w) * ratio[1] / ratio[0]);
    // Each side handle shares its fixed corner with a neighbouring corner handle, so a drag of the
    // left side also grows the rectangle downward.
    switch (handle) {
    case 0:
    case 7: // top-right fixed
        return RECT{r.right - w, r.top, r.right, r.top + h};
    case 1:
    case 2: // bottom-right fixed
        return RECT{r.right - w, r.bottom - h, r.right, r.bottom};
    case 3:
    case 4: // bottom-left fixed
        return RECT{r.left, r.bottom - h, r.left + w, r.bottom};
    default: // top-left fixed
        return RECT{r.left, r.top, r.left + w, r.top + h};
    }
}

class RandomCrops : public ::testing::Test {
protected:
    // The seed is fixed so that a run can be repeated. Googletest builds a new fixture object for
    // each test, so each one starts from the same state regardless of which tests ran before it.
    std::mt19937 rng{20261217};
    // Both ends are included, and lo must not exceed hi, or the distribution's behaviour is
    // undefined. Callers have to keep their ranges non-empty.
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    float Angle()
    {
        // Mostly free angles, some quarter turns.
        switch (Uniform(0, 7)) {
        case 0:
            return 0.0f;
        case 1:
            return 90.0f;
        case 2:
            return -90.0f;
        default:
            return std::uniform_real_distribution<float>(-45.0f, 45.0f)(rng);
        }
    }
    IspGeometryParam RandomGeo() { return Geo(Uniform(200, 900), Uniform(200, 900), Angle()); }
    // A rectangle inside the picture: a random part of the largest inner rectangle.
    RECT InsideRect(const IspGeometryParam& geo, int minSide)
    {
        RECT inner{};
        GetInnerImageRect(&geo, nullptr, &inner);
        // The size is drawn first and the position afterwards from the room that is left, so the
        // rectangle cannot cross the inner one. This requires the inner rectangle to be at least
        // minSide wide and high.
        const int w = Uniform(minSide, inner.right - inner.left);
        const int h = Uniform(minSide, inner.bottom - inner.top);
        const int x = Uniform(inner.left, inner.right - w);
        const int y = Uniform(inner.top, inner.bottom - h);
        return RECT{x, y, x + w, y + h};
    }
};

TEST_F(RandomCrops, PlaceAndBringEndInside)
{
    for (int i = 0; i < 400; ++i) {
        const IspGeometryParam geo = RandomGeo();
        SIZE box{};
        RECT inner{};
        // An assertion is used because the random ranges below are built from the box and the
        // inner rectangle and would be meaningless after a failure.
        ASSERT_EQ(GetInnerImageRect(&geo, &box, &inner), 1);
        const POINT c = GetRotatedImageCentre(&geo);
        // A size that fits on the centre, wanted anywhere in or around the box.
        const int w = Uniform(20, inner.right - inner.left), h = Uniform(20, inner.bottom - inner.top);
        // The position runs from just touching the box on the left or top to just touching it on
        // the right or bottom, so some wanted rectangles have no part in it at all.
        const int x = Uniform(-w, box.cx), y = Uniform(-h, box.cy);
        const RECT wanted{x, y, x + w, y + h};
        const RECT fallback{c.x - w / 2, c.y - h / 2, c.x - w / 2 + w, c.y - h / 2 + h};
        RECT out{};
        PlaceRectInImage(&wanted, &geo, &out, fallback);
        EXPECT_TRUE(CornersNearlyInside(geo, out)) << "place, angle " << geo.angle << " " << geo.width << "x"
                                                   << geo.height << ": " << Str(wanted) << " -> " << Str(out);
        EXPECT_EQ(out.right - out.left, w);
        EXPECT_EQ(out.bottom - out.top, h);

        // Any rectangle, up to the whole box.
        const int bw = Uniform(5, box.cx), bh = Uniform(5, box.cy);
        // The offset of half the size keeps the rectangle's centre within the box, although its
        // edges may reach past it on any side.
        const int bx = Uniform(-bw / 2, box.cx - bw / 2), by = Uniform(-bh / 2, box.cy - bh / 2);
        const RECT any{bx, by, bx + bw, by + bh};
        BringRectIntoImage(&any, &out, &geo);
        // Corners are checked only when both sides of the result are longer than 20 pixels;
        // smaller results are accepted as they come.
        if (out.right - out.left > 20 && out.bottom - out.top > 20) {
            EXPECT_TRUE(CornersNearlyInside(geo, out))
                << "bring, angle " << geo.angle << " " << geo.width << "x" << geo.height << ": " << Str(any)
                << " -> " << Str(out);
        }
    }
}

// Trimming may only move the left and right edges inward. Top and bottom have to come back
// unchanged, and the width must not be taken below 20.
TEST_F(RandomCrops, TrimmingCornersIntoThePictureStopsAtTwentyPixels)
{
    for (int i = 0; i < 400; ++i) {
        const IspGeometryParam geo = RandomGeo();
        SIZE box{};
        RECT inner{};
        ASSERT_EQ(GetInnerImageRect(&geo, &box, &inner), 1);
        // Around the inner rectangle, a few pixels over or narrower than 20.
        const int grow = Uniform(0, 6);
        RECT r{inner.left - grow, inner.top, inner.right + grow, inner.bottom};
        // Every third rectangle is 16 to 24 pixels wide, on both sides of the limit of 20, and may
        // also reach above the inner rectangle.
        if (i % 3 == 0) {
            const int cx = (inner.left + inner.right) / 2;
            r.left = cx - Uniform(8, 12);
            r.right = cx + Uniform(8, 12);
            r.top -= grow;
        }
        RECT out = r;
        TrimRectCornersIntoImage(&out, &geo);
        EXPECT_EQ(out.top, r.top);
        EXPECT_EQ(out.bottom, r.bottom);
        EXPECT_GE(out.left, r.left);
        EXPECT_LE(out.right, r.right);
        // A rectangle already narrower than 20 must keep its width: one of 18 stays at 18, while
        // one of 24 may shrink to 20. The explicit LONG is needed because the literal and the
        // difference have different types.
        EXPECT_GE(out.right - out.left, std::min<LONG>(20, r.right - r.left)) << Str(r) << " -> " << Str(out);
        // A result still wider than 21 did not end at the width limit, so all its corners must be
        // inside. Rectangles raised above the inner one are left out of this check.
        if (out.right - out.left > 21 && r.top >= inner.top) {
            EXPECT_EQ(RectCornersInImage(&out, &geo, nullptr, nullptr, nullptr, nullptr), 1)
                << Str(r) << " -> " << Str(out);
        }
    }
}

TEST_F(RandomCrops, DragsEndInsideAndRatioDragsKeepTheRatio)
{
    const int ratios[][2] = {{3, 2}, {1, 1}, {16, 9}, {4, 5}};
    for (int i = 0; i < 600; ++i) {
        const IspGeometryParam geo = RandomGeo();
        SIZE box{};
        RECT inner{};
        ASSERT_EQ(GetInnerImageRect(&geo, &box, &inner), 1);
        const int handle = Uniform(0, 7);
        // The moving sides pushed out by a random amount, up to beyond the box.
        auto push = [&](RECT r) {
            // The largest push is the box's width plus its height, which carries the side out of
            // the picture from any start. Corner handles move their second side by a separate
            // amount, so the free drag is proposed without any fixed proportion.
            const int far = Uniform(1, box.cx + box.cy);
            switch (handle) {
            case 0:
                r.left -= far;
                break;
            case 1:
                r.left -= far;
                r.top -= Uniform(1, far);
                break;
            case 2:
                r.top -= far;
                break;
            case 3:
                r.right += far;
                r.top -= Uniform(1, far);
                break;
            case 4:
                r.right += far;
                break;
            case 5:
                r.right += far;
                r.bottom += Uniform(1, far);
                break;
            case 6:
                r.bottom += far;
                break;
            default:
                r.left -= far;
                r.bottom += Uniform(1, far);
                break;
            }
            return r;
        };

        const RECT start = InsideRect(geo, 10);
        const RECT proposed = push(start);
        RECT out{};
        LimitFreeDrag(&geo, &out, start, proposed, &handle);
        EXPECT_TRUE(CornersNearlyInside(geo, out))
            << "free, handle " << handle << " angle " << geo.angle << ": " << Str(start) << " / "
            << Str(proposed) << " -> " << Str(out);

        const int* ratio = ratios[i % 4];
        RECT ratioStart = start;
        // Shrinking about the centre gives a start of the wanted proportion that still lies within
        // the free start, and therefore within the picture.
        ConstrainRectToRatio(&start, ratio, &ratioStart, -1);
        // The limits must be new in each round, since the picture and the start rectangle change.
        // Keeping valid ones from the previous round would apply another picture's borders.
        tagCROP_DRAG_LIMITS limits{};
        const RECT ratioProposed = PushAtRatio(ratioStart, handle, ratio, Uniform(1, box.cx + box.cy));
        LimitRatioDrag(&geo, &out, &limits, ratioStart, ratioProposed, &handle, ratio);
        EXPECT_TRUE(CornersNearlyInside(geo, out))
            << "ratio, handle " << handle << " angle " << geo.angle << ": " << Str(ratioStart) << " / "
            << Str(ratioProposed) << " -> " << Str(out);
        const double w = out.right - out.left, h = out.bottom - out.top;
        // Whole pixels cannot hold the proportion exactly: 250 wide at 3:2 calls for a height of
        // 166.67, and 166 is off by 0.67. A difference of up to one pixel is therefore allowed.
        EXPECT_LE(std::fabs(w * ratio[1] / ratio[0] - h), 1.0)
            << Str(out) << " for " << ratio[0] << ":" << ratio[1];
        // A second step of the same drag reads the stored limits and agrees.
        RECT again{};
        LimitRatioDrag(&geo, &again, &limits, ratioStart, ratioProposed, &handle, ratio);
        EXPECT_TRUE(again == out);
    }
}

TEST_F(RandomCrops, ScaleThereAndBackWithinAPixel)
{
    // The second and third pairs have slightly different factors per axis, for example 3 across
    // and 2000 / 667 down, so a mix-up of width and height can show.
    const SIZE sizes[][2] = {
        {{1000, 750}, {4000, 3000}}, {{1000, 667}, {3000, 2000}}, {{640, 427}, {5184, 3456}}};
    for (int i = 0; i < 300; ++i) {
        const SIZE small = sizes[i % 3][0], large = sizes[i % 3][1];
        const int w = Uniform(1, small.cx), h = Uniform(1, small.cy);
        const int x = Uniform(0, small.cx - w), y = Uniform(0, small.cy - h);
        const RECT r{x, y, x + w, y + h};
        RECT up{}, back{};
        // The way up comes first, because the rounding error made at the large size shrinks to
        // about a third of a pixel or less on the way back. Going down first would lose several
        // large pixels.
        ScaleRectToSize(&r, &up, small.cx, small.cy, large.cx, large.cy);
        ScaleRectToSize(&up, &back, large.cx, large.cy, small.cx, small.cy);
        EXPECT_LE(std::abs(back.left - r.left), 1) << Str(r) << " -> " << Str(up) << " -> " << Str(back);
        EXPECT_LE(std::abs(back.top - r.top), 1);
        EXPECT_LE(std::abs(back.right - r.right), 1);
        EXPECT_LE(std::abs(back.bottom - r.bottom), 1);
    }
}

} // namespace
