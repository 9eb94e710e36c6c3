// Crop-resize and rotation invariants: constant pictures stay constant, area averaging keeps
// the mean, 1:1 is the identity, four quarter turns give the original back.
#include <gtest/gtest.h>

#include <numeric>

#include "test_support.h"

using namespace zeltest;

namespace {

// Checks zelCropResize and zetRotateLayer against answers that can be worked out from the source
// pixels, so no fixture files are needed. Sources are small layers filled from packed bytes;
// Resize and Turn wrap the call under test, and LayerBytes reads a layer back for byte comparison.
// Rows are packed throughout, the pitch being width times bytes per pixel, and the index
// arithmetic in the tests depends on that. Layers returned by PatternLayer and Turn belong to the
// caller, which destroys them.
ZELLAYER* PatternLayer(LONG w, LONG h, LONG bits)
{
    ZELLAYER* layer = zelCreateLayer(w, h, bits);
    std::vector<BYTE> px(size_t(w) * size_t(h) * size_t(bits / 8));
    // The i / 7 term keeps the pattern from repeating every 251 bytes, so a shifted row or column
    // shows up. Bytes 0, 1, 7 and 8 are 0, 37, 9 and 46.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = BYTE((i * 37 + i / 7) % 251);
    zelSetLayerBits(layer, nullptr, px.data(), w * (bits / 8));
    return layer;
}

std::vector<BYTE> Resize(const ZELLAYER* layer, LONG w, LONG h, LONG srcW, LONG srcH, LONG bits = 24)
{
    std::vector<BYTE> out(size_t(w) * size_t(h) * size_t(bits / 8));
    ZELBAND band = {out.data(), w, h, w * (bits / 8), bits};
    RECT rect = {0, 0, w, h};
    // Ratios are target over source, so {80, 37} enlarges and {10, 37} shrinks. The rectangle
    // counts target pixels and here covers the whole result.
    ZELRATIO xr = {w, srcW}, yr = {h, srcH};
    EXPECT_NE(zelCropResize(&band, &rect, layer, &xr, &yr, ZEL_RESAMPLE_QUALITY), 0);
    return out;
}

TEST(CropResize, ConstantPictureStaysConstantAtEveryScale)
{
    ZELLAYER* layer = zelCreateLayer(37, 23, 24);
    std::vector<BYTE> px(37 * 23 * 3);
    for (size_t i = 0; i < px.size(); i += 3)
        px[i] = 12, px[i + 1] = 140, px[i + 2] = 251;
    zelSetLayerBits(layer, nullptr, px.data(), 37 * 3);
    // The sizes shrink, keep and enlarge both axes; 3 x 100 shrinks the width while it enlarges
    // the height, and 1 x 1 folds the whole picture into one pixel.
    for (auto [w, h] : {std::pair{10, 6}, {37, 23}, {80, 51}, {3, 100}, {1, 1}}) {
        std::vector<BYTE> out = Resize(layer, w, h, 37, 23);
        for (size_t i = 0; i < out.size(); i += 3)
            ASSERT_TRUE(out[i] == 12 && out[i + 1] == 140 && out[i + 2] == 251) << w << "x" << h;
    }
    zelDestroyLayer(layer);
}

TEST(CropResize, HalvingAveragesEachTwoByTwoBlock)
{
    ZELLAYER* layer = PatternLayer(8, 6, 8);
    std::vector<BYTE> src = LayerBytes(layer);
    std::vector<BYTE> out = Resize(layer, 4, 3, 8, 6, 8);
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 4; ++x) {
            int sum = src[size_t(2 * y * 8 + 2 * x)] + src[size_t(2 * y * 8 + 2 * x + 1)] +
                      src[size_t((2 * y + 1) * 8 + 2 * x)] + src[size_t((2 * y + 1) * 8 + 2 * x + 1)];
            // Rounding to a whole byte may move the average by 0.5, and the extra 0.01 absorbs
            // floating-point error. The first block is 0, 37, 46, 83, whose average is 41.5, so 41
            // and 42 both pass.
            EXPECT_NEAR(out[size_t(y * 4 + x)], sum / 4.0, 0.51);
        }
    double meanIn = std::accumulate(src.begin(), src.end(), 0.0) / double(src.size());
    double meanOut = std::accumulate(out.begin(), out.end(), 0.0) / double(out.size());
    EXPECT_NEAR(meanIn, meanOut, 0.5);
    zelDestroyLayer(layer);
}

TEST(CropResize, OneToOneIsTheIdentityAndCropPicksTheRect)
{
    ZELLAYER* layer = PatternLayer(9, 7, 24);
    EXPECT_EQ(Resize(layer, 9, 7, 9, 7), LayerBytes(layer));
    std::vector<BYTE> part(3 * 2 * 3);
    // At ratio 1 target and source coordinates coincide, so the 3 x 2 band receives source columns
    // 4 to 6 of rows 3 and 4, 9 bytes a row.
    ZELBAND band = {part.data(), 3, 2, 9, 24};
    RECT rect = {4, 3, 7, 5};
    ZELRATIO one = {1, 1};
    ASSERT_NE(zelCropResize(&band, &rect, layer, &one, &one, ZEL_RESAMPLE_QUALITY), 0);
    std::vector<BYTE> all = LayerBytes(layer);
    EXPECT_EQ(memcmp(part.data(), &all[(3 * 9 + 4) * 3], 9), 0);
    EXPECT_EQ(memcmp(part.data() + 9, &all[(4 * 9 + 4) * 3], 9), 0);
    zelDestroyLayer(layer);
}

TEST(CropResize, EnlargingKeepsValuesWithinTheSourceRangeForASmoothRamp)
{
    ZELLAYER* layer = zelCreateLayer(4, 1, 8);
    BYTE ramp[4] = {0, 85, 170, 255};
    zelSetLayerBits(layer, nullptr, ramp, 4);
    std::vector<BYTE> out = Resize(layer, 16, 1, 4, 1, 8);
    // An overshoot that wrapped past 255 or below 0 would break the ascending order, so sortedness
    // also tests clamping. The ends get a slack of 10 because interpolation need not reproduce
    // them exactly.
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    EXPECT_LE(out.front(), 10);
    EXPECT_GE(out.back(), 245);
    zelDestroyLayer(layer);
}

// The resampler works a band of target rows at a time: a whole frame in one call is the frame
// asked for one row at a time, shrunk (area) and enlarged (bicubic), across many bands.
TEST(CropResize, AWholeFrameIsItsRowsAskedOneByOne)
{
    ZELLAYER* layer = PatternLayer(97, 1003, 24);
    for (auto [w, h] : {std::pair{41, 301}, {150, 1500}}) {
        SCOPED_TRACE(h);
        std::vector<BYTE> whole = Resize(layer, w, h, 97, 1003);
        std::vector<BYTE> rows(whole.size());
        ZELRATIO xr = {w, 97}, yr = {h, 1003};
        for (LONG y = 0; y < h; ++y) {
            ZELBAND band = {&rows[size_t(y) * size_t(w) * 3], w, 1, w * 3, 24};
            // Only the rectangle and the band's start move from row to row. The ratios stay those
            // of the whole frame, so each row has to sample the same source position as in the
            // single call.
            RECT rect = {0, y, w, y + 1};
            ASSERT_NE(zelCropResize(&band, &rect, layer, &xr, &yr, ZEL_RESAMPLE_QUALITY), 0);
        }
        EXPECT_TRUE(whole == rows);
    }
    zelDestroyLayer(layer);
}

TEST(CropResize, RefusesMismatchedBandsAndRatios)
{
    ZELLAYER* layer = PatternLayer(4, 4, 24);
    std::vector<BYTE> out(64);
    RECT rect = {0, 0, 2, 2};
    ZELRATIO half = {1, 2}, zero = {0, 1};
    // Each refused call has one thing wrong: grey has the right size but 8 bits against the
    // layer's 24, small is one pixel wide for a rectangle of two, and zero has a numerator of 0.
    // The last call, with all of them right, shows that the rest of the arguments are acceptable.
    ZELBAND grey = {out.data(), 2, 2, 2, 8};
    ZELBAND small = {out.data(), 1, 2, 6, 24};
    EXPECT_EQ(zelCropResize(&grey, &rect, layer, &half, &half, 2), 0);
    EXPECT_EQ(zelCropResize(&small, &rect, layer, &half, &half, 2), 0);
    ZELBAND ok = {out.data(), 2, 2, 6, 24};
    EXPECT_EQ(zelCropResize(&ok, &rect, layer, &zero, &half, 2), 0);
    EXPECT_NE(zelCropResize(&ok, &rect, layer, &half, &half, 2), 0);
    zelDestroyLayer(layer);
}

ZELLAYER* Turn(const ZELLAYER* layer, LONG angle)
{
    RECT r;
    zelGetLayerProp(layer, ZEL_LPROP_RECT, &r, sizeof r);
    LONG w = r.right - r.left, h = r.bottom - r.top;
    // Compared with 0 and not 1 because the remainder of a negative number is negative: -90 gives
    // -1 and swaps the sides, -180 gives 0 and keeps them.
    bool swap = (angle / 90) % 2 != 0;
    ZETROTATE req = {angle, {w, h}, {swap ? h : w, swap ? w : h}};
    return zetRotateLayer(layer, &req, 0, 0);
}

TEST(Rotate, FourQuarterTurnsGiveTheOriginalWithItsMask)
{
    ZELLAYER* layer = PatternLayer(5, 3, 24);
    zelLayerAttachMask(layer, PatternLayer(5, 3, 8));
    // Four turns of 90 degrees make one full circle and four of -270 make three, so each angle
    // must end at the start. The 5 x 3 layer becomes 3 x 5 and back on the way.
    for (LONG angle : {-90, 90, -270}) {
        ZELLAYER* cur = zelCloneLayer(layer);
        for (int i = 0; i < 4; ++i) {
            ZELLAYER* next = Turn(cur, angle);
            ASSERT_NE(next, nullptr);
            // Turn leaves its input alone and answers a new layer, so the previous one is freed at
            // each step.
            zelDestroyLayer(cur);
            cur = next;
        }
        EXPECT_EQ(LayerBytes(cur), LayerBytes(layer));
        EXPECT_EQ(LayerBytes(zelLayerGetMask(cur)), LayerBytes(zelLayerGetMask(layer)));
        zelDestroyLayer(cur);
    }
    zelDestroyLayer(layer);
}

TEST(Rotate, ClockwiseQuarterTurnMovesTheTopLeftToTheTopRight)
{
    ZELLAYER* layer = zelCreateLayer(3, 2, 8);
    BYTE px[6] = {1, 2, 3, 4, 5, 6}; // rows 1 2 3 / 4 5 6
    zelSetLayerBits(layer, nullptr, px, 3);
    struct {
        LONG angle;
        BYTE expected[6];
    } cases[] = {{-90, {4, 1, 5, 2, 6, 3}}, {-180, {6, 5, 4, 3, 2, 1}}, {-270, {3, 6, 2, 5, 1, 4}}};
    for (const auto& c : cases) {
        ZELLAYER* out = Turn(layer, c.angle);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(LayerBytes(out), std::vector<BYTE>(c.expected, c.expected + 6)) << c.angle;
        zelDestroyLayer(out);
    }
    // A quarter turn of 3 x 2 needs a 2 x 3 target, so this one is refused for its size; the next
    // request is refused for an angle that is no multiple of 90.
    ZETROTATE wrongTarget = {-90, {3, 2}, {3, 2}};
    EXPECT_EQ(zetRotateLayer(layer, &wrongTarget, 0, 0), nullptr);
    ZETROTATE oddAngle = {-45, {3, 2}, {3, 2}};
    EXPECT_EQ(zetRotateLayer(layer, &oddAngle, 0, 0), nullptr);
    zelDestroyLayer(layer);
}

} // namespace
