// Seam smoothing: the ramp's numeric example and clamping, where the seams lie in each grid,
// and that chroma and pictures without steps are untouched.
#include <gtest/gtest.h>

#include <vector>

#include "burst.h"
#include "seams.h"

namespace {

using ufxtest::CTestFrame;

// The step u between the two samples beside the seam is shared out in eighths: the samples move by
// u/8, 2u/8 and 3u/8 on the near side and by the same amounts, mirrored, on the far side. With u =
// 40 that is +5, +10, +15, then -15, -10, -5.
TEST(SeamRamp, StepIsSpreadOverSixSamples)
{
    struct Case {
        uint8_t in[6];
        uint8_t out[6];
    };
    // Halves round away from zero, so both directions mirror: for u = 38, 2u/8 = 9.5 moves a
    // sample by 10, and for u = -38 by -10.
    const Case cases[] = {
        {{100, 100, 100, 140, 140, 140}, {105, 110, 115, 125, 130, 135}},
        {{140, 140, 140, 100, 100, 100}, {135, 130, 125, 115, 110, 105}},
        {{2, 2, 2, 40, 40, 40}, {7, 12, 16, 26, 30, 35}},
        {{60, 60, 40, 2, 2, 2}, {55, 50, 26, 16, 12, 7}},
        {{2, 2, 2, 0, 250, 255}, {2, 1, 1, 1, 251, 255}},
        {{2, 30, 60, 20, 20, 20}, {0, 20, 45, 35, 30, 25}},               // a = 2 - 5 clamps at 0
        {{250, 253, 200, 240, 240, 240}, {255, 255, 215, 225, 230, 235}}, // and at 255
        {{9, 8, 7, 7, 8, 9}, {9, 8, 7, 7, 8, 9}},                         // u = 0: unchanged
    };
    for (const Case& c : cases) {
        uint8_t s[6];
        std::copy(c.in, c.in + 6, s);
        // The pointer names the first sample after the seam, so the ramp reaches back three
        // samples and needs three valid ones on either side.
        RampAcrossSeam(s + 3, 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(s[i], c.out[i]) << "sample " << i << " of case starting " << int(c.in[0]);
    }
}

TEST(SeamSpacing, PlanarAndPackedGrids)
{
    int32_t cx = 0, cy = 0;
    // The spacing need not be an eighth of the width: seven tiles of 72 leave 136 columns for the
    // last one.
    SeamSpacing(UFX_FMT_PLANAR420, 640, 480, &cx, &cy);
    EXPECT_EQ(cx, 72);
    EXPECT_EQ(cy, 60);
    SeamSpacing(UFX_FMT_YUYV, 272, 720, &cx, &cy);
    EXPECT_EQ(cx, 34);
    EXPECT_EQ(cy, 90);
}

// A picture made of flat tiles of the motion grid, each with its own level: every seam has a
// step, and the result must equal a ramp applied position by position.
TEST(SmoothSeams, MatchesRampsAlongTheGridInEveryFormat)
{
    const uint32_t formats[] = {UFX_FMT_YUYV, UFX_FMT_UYVY, UFX_FMT_PLANAR420, UFX_FMT_SEMI422_SWAPPED};
    for (uint32_t format : formats) {
        const int32_t w = 300, h = 200;
        CTestFrame f(format, w, h, 6);
        int32_t sx = 0, sy = 0;
        SeamSpacing(format, w, h, &sx, &sy);
        std::vector<int> ref(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int tx = std::min(x / sx, 7), ty = std::min(y / sy, 7);
                // Levels stay within 20..252, so the cast never wraps, and neighbouring tiles
                // always differ in both directions.
                const uint8_t v = static_cast<uint8_t>(20 + 29 * tx + 3 * ty + (tx * ty % 3) * 7);
                f.SetLuma(x, y, v);
                ref[y * w + x] = v;
            }
        const std::vector<uint8_t> before = f.Visible();
        // The same ramps on a plain array: vertical seams first, then horizontal.
        auto ramp = [&](int p, int stride) {
            std::vector<uint8_t> s(6);
            for (int i = 0; i < 6; ++i)
                s[i] = static_cast<uint8_t>(ref[p + (i - 3) * stride]);
            // Using the same ramp function here means this test checks only where ramps fall and
            // in which order; SeamRamp covers the arithmetic.
            RampAcrossSeam(s.data() + 3, 1);
            for (int i = 0; i < 6; ++i)
                ref[p + (i - 3) * stride] = s[i];
        };
        // Seam columns are rounded down to a multiple of 4: a spacing of 34 puts seam 1 at column
        // 32, not 34.
        for (int32_t y = 0; y < 8 * sy; ++y)
            for (int k = 1; k < 8; ++k)
                ramp(y * w + 4 * (k * sx / 4), 1);
        // Going tile by tile matters when the spacing is no multiple of 4. At 34, tile 0 covers
        // columns 0..33 and tile 1 covers 32..65, so 32 and 33 are ramped twice and 66 and 67 not
        // at all.
        for (int k = 1; k < 8; ++k)
            for (int c = 0; c < 8; ++c)
                for (int32_t x = 4 * (c * sx / 4); x < 4 * (c * sx / 4) + sx; ++x)
                    ramp(k * sy * w + x, w);
        ASSERT_EQ(SmoothSeams(format, f.Image()->planes[0], w, h, f.Image()->pitches[0]), UFX_OK);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(f.Luma(x, y), ref[y * w + x])
                    << std::hex << format << std::dec << " " << x << "," << y;
        EXPECT_TRUE(f.PaddingIntact());
        // Guards against an empty pass, where neither side smoothed anything.
        EXPECT_NE(f.Visible(), before);
    }
}

TEST(SmoothSeams, PackedChromaBytesAndFlatPicturesStay)
{
    CTestFrame f(UFX_FMT_UYVY, 256, 192, 0);
    f.Fill(77);
    for (int32_t y = 0; y < 192; ++y)
        for (int32_t x = 0; x < 256; ++x)
            f.SetLuma(x, y, static_cast<uint8_t>(x < 128 ? 10 : 200));
    ASSERT_EQ(SmoothSeams(UFX_FMT_UYVY, f.Image()->planes[0], 256, 192, f.Image()->pitches[0]), UFX_OK);
    const uint8_t* row = f.Image()->planes[0];
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(row[2 * i], 77) << i; // chroma byte of pixel pair
    // With u = 190 the last dark column rises by 3u/8, about 71, to 81.
    EXPECT_NE(f.Luma(127, 5), 10);      // the step at column 128 lies on seam 4

    CTestFrame flat(UFX_FMT_PLANAR422, 256, 192, 3);
    flat.Fill(90);
    const std::vector<uint8_t> before = flat.Visible();
    ASSERT_EQ(SmoothSeams(UFX_FMT_PLANAR422, flat.Image()->planes[0], 256, 192, flat.Image()->pitches[0]),
              UFX_OK);
    EXPECT_EQ(flat.Visible(), before);
}

TEST(SmoothSeams, UnknownFormatChangesNothing)
{
    CTestFrame f(UFX_FMT_PLANAR420, 256, 192, 0);
    // Neighbouring columns differ by 7, or by 249 where the value wraps, so a ramp at any column
    // would show.
    for (int32_t x = 0; x < 256; ++x)
        for (int32_t y = 0; y < 192; ++y)
            f.SetLuma(x, y, static_cast<uint8_t>(x * 7));
    const std::vector<uint8_t> before = f.Visible();
    EXPECT_EQ(SmoothSeams(0x602, f.Image()->planes[0], 256, 192, f.Image()->pitches[0]),
              UFX_ERR_UNSUPPORTED_FORMAT);
    EXPECT_EQ(f.Visible(), before);
}

} // namespace
