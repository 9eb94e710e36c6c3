// Finishing stages around fusion: the margin copy (own pitches, visible bytes only), luma
// sharpening (numeric example, a direct formula, out of memory) and the valid region.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "burst.h"
#include "engine.h"
#include "formats.h"
#include "margins.h"
#include "memory.h"
#include "sharpen.h"
#include "stage_helpers.h"
#include "valid_region.h"

namespace {

using ufxtest::CTestFrame;

using ufxtest::kAllFormats;

// Compares each stage's result with values worked out independently. Pictures come from seeded
// random bytes, or from a flat fill where a changed byte must stand out, and are read back byte by
// byte through At or as luma pixels. Sharpening is measured against a plain two-pass model,
// NaiveSharpen. The valid-region tests need no picture content: they write tile vectors straight
// into a fresh engine and look only at the resulting edges.
void FillRandom(CTestFrame& f, uint32_t seed)
{
    std::mt19937 rng(seed);
    const UfxImage* im = f.Image();
    for (int p = 0; p < UfxPlaneCount(im->format); ++p)
        for (int32_t y = 0; y < UfxPlaneRows(im->format, p, im->height); ++y)
            for (size_t i = 0; i < UfxPlaneRowBytes(im->format, p, im->width); ++i)
                im->planes[p][static_cast<size_t>(y) * im->pitches[p] + i] = static_cast<uint8_t>(rng());
}

// Here x counts bytes within the plane's row, not pixels, so callers scale it for packed and
// semi-planar formats.
uint8_t At(const CTestFrame& f, int p, int32_t x, int32_t y)
{
    return f.Image()->planes[p][static_cast<size_t>(y) * f.Image()->pitches[p] + x];
}

TEST(CopyMargins, PlanarExampleColumnsAndRows)
{
    CTestFrame ref(UFX_FMT_PLANAR420, 640, 480, 8);
    CTestFrame out(UFX_FMT_PLANAR420, 640, 480, 0);
    FillRandom(ref, 1);
    out.Fill(0);
    CopyMargins(ref.Image(), out.Image());
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            // The margin is 12 bytes and 9 rows: 640 - 12 = 628 and 480 - 9 = 471. The chroma
            // planes use the same 12 and 9 on their own size, giving 308 and 231.
            const bool margin = x >= 628 || y >= 471;
            ASSERT_EQ(At(out, 0, x, y), margin ? At(ref, 0, x, y) : 0) << x << "," << y;
        }
    for (int p = 1; p < 3; ++p)
        for (int32_t y = 0; y < 240; ++y)
            for (int32_t x = 0; x < 320; ++x) {
                const bool margin = x >= 308 || y >= 231;
                ASSERT_EQ(At(out, p, x, y), margin ? At(ref, p, x, y) : 0) << p << ":" << x << "," << y;
            }
}

// Every format, with the reference and the output of different pitches: the margins hold the
// reference's bytes, nothing else changes, and no padding byte of the output is written.
TEST(CopyMargins, OwnPitchesAndVisibleBytesOnly)
{
    for (uint32_t format : kAllFormats) {
        CTestFrame ref(format, 256, 194, 16);
        CTestFrame out(format, 256, 194, 4);
        FillRandom(ref, format);
        // Zero marks bytes that must stay unwritten, while the margin has to show the reference's
        // random values.
        out.Fill(0);
        CopyMargins(ref.Image(), out.Image());
        EXPECT_TRUE(out.PaddingIntact()) << std::hex << format;
        for (int p = 0; p < UfxPlaneCount(format); ++p) {
            const int32_t rows = UfxPlaneRows(format, p, 194);
            const int32_t bytes = static_cast<int32_t>(UfxPlaneRowBytes(format, p, 256));
            // The width is 12 chroma positions: 4 bytes each when packed, 2 in a semi-planar
            // chroma plane, otherwise 1. A packed row of 512 bytes therefore has its margin from
            // byte 464.
            const int32_t tail = UfxIsPacked(format) ? 48 : (p > 0 && UfxIsSemiPlanar(format)) ? 24 : 12;
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < bytes; ++x) {
                    const bool margin = x >= bytes - tail || y >= rows - 9;
                    ASSERT_EQ(At(out, p, x, y), margin ? At(ref, p, x, y) : 0)
                        << std::hex << format << std::dec << " plane " << p << " " << x << "," << y;
                }
        }
    }
}

// Sharpening written out from its definition on a plain array.
std::vector<int> NaiveSharpen(const std::vector<int>& p, int w, int h)
{
    // Positions outside the picture repeat the border pixel. The weights 2, 3, 6, 3, 2 add up to
    // 16, so adding 8 and shifting by 4 gives a rounded mean.
    auto px = [&](int x, int y) { return p[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)]; };
    std::vector<int> v(p.size()), out(p.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[y * w + x] = (2 * px(x, y - 2) + 3 * px(x, y - 1) + 6 * px(x, y) + 3 * px(x, y + 1) +
                            2 * px(x, y + 2) + 8) >>
                           4;
    // The horizontal pass reads the already rounded vertical result. Swapping the passes or
    // rounding once could change single values, and the test demands exact equality.
    auto vx = [&](int x, int y) { return v[y * w + std::clamp(x, 0, w - 1)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int b = (2 * vx(x - 2, y) + 3 * vx(x - 1, y) + 6 * vx(x, y) + 3 * vx(x + 1, y) +
                           2 * vx(x + 2, y) + 8) >>
                          4;
            const int q = p[y * w + x];
            // The shift rounds negative differences down: -7 x 5 = -35 becomes -3, not -2.
            out[y * w + x] = std::clamp(q + (((q - b) * 5) >> 4), 0, 255);
        }
    return out;
}

TEST(SharpenLuma, SinglePixelExample)
{
    CTestFrame f(UFX_FMT_PLANAR420, 256, 192, 4);
    f.Fill(100);
    f.SetLuma(50, 60, 200);
    ASSERT_EQ(SharpenLuma(nullptr, f.Image()), UFX_OK);
    // The column mean at the bright pixel is 138 and the full blur 114; (86 x 5) >> 4 = 26 is
    // added to 200. A direct neighbour has blur 107, so it loses 3 and becomes 97.
    EXPECT_EQ(f.Luma(50, 60), 226);
    EXPECT_EQ(f.Luma(49, 60), 97);
    EXPECT_EQ(f.Luma(51, 60), 97);
    EXPECT_EQ(f.Luma(50, 59), 97);
    EXPECT_EQ(f.Luma(50, 61), 97);
    EXPECT_EQ(f.Luma(10, 10), 100);
}

TEST(SharpenLuma, MatchesFormulaInEveryFormatAndLeavesChroma)
{
    for (uint32_t format : kAllFormats) {
        const int w = 200, h = 196;
        CTestFrame f(format, w, h, 10);
        FillRandom(f, 7 + format);
        std::vector<int> luma(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                luma[y * w + x] = f.Luma(x, y);
        std::vector<uint8_t> before = f.Visible();
        ASSERT_EQ(SharpenLuma(nullptr, f.Image()), UFX_OK);
        const std::vector<int> expected = NaiveSharpen(luma, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(f.Luma(x, y), expected[y * w + x])
                    << std::hex << format << std::dec << " " << x << "," << y;
                // Putting the original luma back leaves chroma as the only visible difference the
                // comparison below could find.
                f.SetLuma(x, y, static_cast<uint8_t>(luma[y * w + x]));
            }
        EXPECT_EQ(f.Visible(), before) << "chroma changed, " << std::hex << format;
        EXPECT_TRUE(f.PaddingIntact());
    }
}

TEST(SharpenLuma, FlatPictureAndOutOfMemoryLeaveItUnchanged)
{
    CTestFrame f(UFX_FMT_YUYV, 256, 192, 0);
    f.Fill(140);
    const std::vector<uint8_t> flat = f.Visible();
    // A flat picture blurs to itself, (16 x 140 + 8) >> 4 = 140, so the difference added is 0.
    ASSERT_EQ(SharpenLuma(nullptr, f.Image()), UFX_OK);
    EXPECT_EQ(f.Visible(), flat);

    // Random content is needed here: on the flat picture a completed sharpening would look the
    // same as an untouched one.
    FillRandom(f, 3);
    const std::vector<uint8_t> before = f.Visible();
    UfxTestFailAllocation(1);
    EXPECT_EQ(SharpenLuma(nullptr, f.Image()), UFX_ERR_NO_MEMORY);
    UfxTestFailAllocation(0);
    EXPECT_EQ(f.Visible(), before);
}

class ValidRegion : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(UFX_Init(nullptr, &m_engine), UFX_OK); }
    void TearDown() override { UFX_Uninit(&m_engine); }

    // Frame k's tile vectors: every tile (0, 0) except the left column's dx = left[k].
    void SetLeftEdge(const std::vector<int32_t>& left)
    {
        for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k) {
            // Frame 0 is the reference and is usable too, so two entries in left make frames 0 to
            // 2 usable.
            m_engine->usable[k] = k <= static_cast<int32_t>(left.size()) ? 1 : 0;
            for (int32_t i = 0; i < kUfxTileVectorEntries; ++i)
                m_engine->tileVectors[k][i] = 0;
        }
        // Vectors are stored as (dx, dy) pairs, row by row in a grid of 8 x 8 tiles. This is dx in
        // row 3, column 0; one tile is enough to move the edge.
        for (size_t k = 0; k < left.size(); ++k)
            m_engine->tileVectors[k + 1][2 * (3 * 8)] = left[k];
    }
    UfxValidRegion Run(int32_t w, int32_t h, int32_t count)
    {
        CTestFrame target(UFX_FMT_PLANAR420, w, h);
        // Starting at -1 exposes an edge that was not written.
        UfxValidRegion r{-1, -1, -1, -1};
        EXPECT_EQ(ComputeValidRegion(target.Image(), 0, m_engine, m_engine->tileVectors, count, &r), UFX_OK);
        return r;
    }

    UfxEngine* m_engine = nullptr;
};

TEST_F(ValidRegion, ZeroVectors)
{
    SetLeftEdge({0, 0});
    const UfxValidRegion r = Run(640, 480, 3);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.top, 8);
    // The 600 and the 450 below are 15 sixteenths of the width and the height.
    EXPECT_EQ(r.right, 632);  // (640 - 600) mod 6 = 4, rounded up to 8
    EXPECT_EQ(r.bottom, 472); // (480 - 450) mod 6 = 0: 480, limited to h - 8
}

TEST_F(ValidRegion, MostExtremeFramesAreIgnoredFromFourFrames)
{
    SetLeftEdge({5, 12});
    // With three frames the largest value still decides: 12 rounds up to 16, whereas 5 would give
    // 8.
    EXPECT_EQ(Run(640, 480, 3).left, 16);
    SetLeftEdge({3, 9, 17, 30});
    // Dropping only one frame would leave 17 and an edge of 24, so 16 proves that two are dropped.
    EXPECT_EQ(Run(640, 480, 5).left, 16); // (30, 17, 9, 3, 0): the third is 9
    SetLeftEdge({3, 9, 17, 40, 30});
    EXPECT_EQ(Run(640, 480, 6).left, 24); // (40, 30, 17, 9, 3, 0): 17
}

TEST_F(ValidRegion, EdgesFromEveryBorderAndUnusableFramesIgnored)
{
    SetLeftEdge({0, 0});
    int32_t* v = m_engine->tileVectors[1];
    v[2 * (0 * 8 + 5) + 1] = 11; // top row: dy 11
    v[2 * (4 * 8 + 7)] = -13;    // right column: dx -13
    v[2 * (7 * 8 + 2) + 1] = -2; // bottom row: dy -2
    // If this unusable frame counted, its 50 would push the top edge to 56 instead of 16.
    m_engine->tileVectors[2][2 * (0 * 8 + 1) + 1] = 50;
    m_engine->usable[2] = 0;
    const UfxValidRegion r = Run(1000, 750, 3);
    EXPECT_EQ(r.top, 16);
    // x15 = 62 x 15 = 930 -> 928; (1000 - 928) mod 6 = 0; d8(13) = 16.
    EXPECT_EQ(r.right, 984);
    // y15 = 46 x 15 = 690; (750 - 690) mod 6 = 0; d8(2) = 8.
    EXPECT_EQ(r.bottom, 742);
    EXPECT_EQ(r.left, 8);
    // A null result pointer, here together with a null target, is accepted and answered with
    // UFX_OK.
    EXPECT_EQ(ComputeValidRegion(nullptr, 0, m_engine, m_engine->tileVectors, 3, nullptr), UFX_OK);
}

} // namespace
