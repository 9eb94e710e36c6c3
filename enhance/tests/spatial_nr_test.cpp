// Spatial noise reduction's building blocks: weight tables, level counts, the band split and
// its progress units, pyramid reduction, correction upsampling, the range filter and its zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "spatial_nr.h"
#include "spatial_nr_levels.h"

namespace {

TEST(SpatialNrTables, WeightsOfLevelSeven)
{
    UfxNrTables t;
    FillNrTables(&t, 40.0f, 40.0f);
    const int32_t d[] = {1, 2, 5, 10, 20};
    const int32_t inside[] = {249, 231, 175, 57, 1};
    const int32_t outside[] = {247, 239, 216, 183, 131}; // strength raised to 60
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t.lumaInside[255 + d[i]], inside[i]) << d[i];
        EXPECT_EQ(t.lumaInside[255 - d[i]], inside[i]) << d[i];
        EXPECT_EQ(t.chromaInside[255 + d[i]], inside[i]) << d[i];
        EXPECT_EQ(t.lumaOutside[255 + d[i]], outside[i]) << d[i];
        EXPECT_EQ(t.chromaOutside[255 - d[i]], outside[i]) << d[i];
    }
    EXPECT_EQ(t.lumaInside[255], 255);
    EXPECT_EQ(t.lumaOutside[255], 255);
    EXPECT_EQ(t.lumaInside[0], 0);
    EXPECT_EQ(t.reciprocals[0], 1048576);
    EXPECT_EQ(t.reciprocals[1], 1048576);
    EXPECT_EQ(t.reciprocals[2], 524288);
    EXPECT_EQ(t.reciprocals[2295], 456);
}

TEST(SpatialNrTables, LumaAndChromaStrengthsAreSeparateAndStrongOnesPassSixty)
{
    // Level 1 (about 5.714) against level 10 (320 x 20 / 70, about 91.43).
    UfxNrTables t;
    FillNrTables(&t, 20 * 20 / 70.0f, 320 * 20 / 70.0f);
    EXPECT_LT(t.lumaInside[256], t.chromaInside[256]);
    // The outside tables use max(f, 60): level 1 luma at 60, level 10 chroma at its own 91.43.
    EXPECT_EQ(t.lumaOutside[256], 247);
    EXPECT_EQ(t.chromaOutside[256], 249); // 255 exp(-2 / 91.43) = 249.48
}

TEST(SpatialNrLevels, LevelCountsAndContext)
{
    struct {
        int32_t w, h, levels;
    } cases[] = {{640, 480, 1}, {1280, 960, 1}, {1282, 960, 2}, {960, 1282, 2}, {2560, 100, 2},
                 {2563, 100, 2}, {2564, 100, 3}, {6000, 4000, 3}, {4000, 3000, 3}, {256, 192, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(NrLevelCount(c.w, c.h), c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(2 << NrLevelCount(6000, 4000), 16);
}

TEST(SpatialNrBands, SplitRowAndProgressUnits)
{
    EXPECT_EQ(NrSplitRow(192), 240); // the second worker has nothing
    EXPECT_EQ(NrSplitRow(300), 240); // worker 2 takes [240, 300)
    EXPECT_EQ(NrSplitRow(481), 240);
    EXPECT_EQ(NrSplitRow(482), 480);
    EXPECT_EQ(NrSplitRow(3000), 1680);
    // Units counted over the bands both workers really run. For 300 planar rows the chroma
    // planes (150 rows) split at 120 into two bands each, one more than 150 rows need alone.
    struct {
        uint32_t format;
        int32_t height, units;
    } cases[] = {{UFX_FMT_PLANAR420, 300, 8}, {UFX_FMT_PLANAR422, 300, 8}, {UFX_FMT_SEMI420, 300, 4},
                 {UFX_FMT_SEMI422_SWAPPED, 300, 4}, {UFX_FMT_YUYV, 300, 2}, {UFX_FMT_PLANAR420, 192, 4},
                 {UFX_FMT_PLANAR420, 3000, 40}, {UFX_FMT_UYVY, 3000, 13}, {UFX_FMT_SEMI420, 480, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(NrTotalUnits(c.format, c.height), c.units) << std::hex << c.format << std::dec << " " << c.height;
}

struct SLevelBuffer {
    SLevelBuffer(int32_t w, int32_t r) : pixels(static_cast<size_t>((w + 3) & ~3) * r, 0)
    {
        level = {pixels.data(), w, r, (w + 3) & ~3};
    }
    uint8_t& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * level.pitch + x]; }
    std::vector<uint8_t> pixels;
    UfxNrLevel level;
};

TEST(SpatialNrLevels, ReduceKeepsARampAndUsesTwoTapsAtTheEdges)
{
    // 16x + 4y: the [1 2 1] taps reproduce a ramp exactly; the two-tap edges sit halfway.
    SLevelBuffer fine(5, 5), coarse(3, 3);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            fine.At(x, y) = static_cast<uint8_t>(16 * x + 4 * y);
    std::vector<int32_t> sums(5);
    ReduceLevel(&fine.level, &coarse.level, sums.data());
    EXPECT_EQ(coarse.At(0, 0), 10); // columns 0, 1 and rows 0, 1
    EXPECT_EQ(coarse.At(1, 0), 34); // column 2 centred, rows 0, 1
    EXPECT_EQ(coarse.At(1, 1), 40);
    EXPECT_EQ(coarse.At(2, 2), 70); // columns 3, 4 and rows 3, 4
    EXPECT_EQ(coarse.At(0, 2), 22);

    // Even sizes: the last output takes samples 2R' - 3 and 2R' - 2; the last sample is unused.
    SLevelBuffer fine4(4, 4), coarse2(2, 2);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            fine4.At(x, y) = static_cast<uint8_t>(x == 3 || y == 3 ? 255 : 16 * x + 4 * y);
    ReduceLevel(&fine4.level, &coarse2.level, sums.data());
    EXPECT_EQ(coarse2.At(1, 1), 30);

    // Rounding: a centre of 2 among zeros gives (2 x 4 + 8) >> 4 = 1, a centre of 1 gives 0.
    SLevelBuffer spike(5, 5), out(3, 3);
    spike.At(2, 2) = 2;
    ReduceLevel(&spike.level, &out.level, sums.data());
    EXPECT_EQ(out.At(1, 1), 1);
    spike.At(2, 2) = 1;
    ReduceLevel(&spike.level, &out.level, sums.data());
    EXPECT_EQ(out.At(1, 1), 0);

    // One sample and one row of two.
    SLevelBuffer one(1, 1), oneOut(1, 1), two(2, 1);
    one.At(0, 0) = 93;
    ReduceLevel(&one.level, &oneOut.level, sums.data());
    EXPECT_EQ(oneOut.At(0, 0), 93);
    two.At(0, 0) = 10, two.At(1, 0) = 13;
    ReduceLevel(&two.level, &oneOut.level, sums.data());
    EXPECT_EQ(oneOut.At(0, 0), 12); // (2 x 23 + 2) >> 2
}

TEST(SpatialNrLevels, UpsampleRepeatsTheLastValueAndShiftsArithmetically)
{
    SLevelBuffer d(2, 2);
    const int8_t values[4] = {4, -8, 10, 2};
    for (int i = 0; i < 4; ++i)
        d.At(i % 2, i / 2) = static_cast<uint8_t>(values[i]);
    const int16_t expected[4][4] = {{4, -2, -8, -8}, {7, 2, -3, -3}, {10, 6, 2, 2}, {10, 6, 2, 2}};
    for (int32_t y = 0; y < 4; ++y) {
        int16_t row[4];
        UpsampleCorrectionRow(&d.level, y, 4, row);
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(row[x], expected[y][x]) << x << "," << y;
    }
    int16_t odd[3];
    UpsampleCorrectionRow(&d.level, 0, 3, odd);
    EXPECT_EQ(odd[2], -8);
}

TEST(SpatialNrLevels, FilterOfAFlatLevelCorrectsNothing)
{
    UfxNrTables t;
    FillNrTables(&t, 91.0f, 91.0f);
    // 255 is left out: with every weight 255 (W = 2295) the truncated reciprocal takes a
    // white centre to 254, as the fixed-point filter is defined.
    for (uint8_t value : {0, 1, 128, 239, 254}) {
        SLevelBuffer lv(7, 5);
        std::fill(lv.pixels.begin(), lv.pixels.end(), value);
        const std::vector<uint8_t> copy = lv.pixels;
        const UfxNrZone zone = {0, 0, 7, 5};
        FilterLevel(copy.data(), &lv.level, &zone, t.lumaInside, t.lumaOutside, t.reciprocals);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x)
                EXPECT_EQ(lv.At(x, y), 0) << int(value);
    }
}

TEST(SpatialNrLevels, FilterExamplesInsideAndOutside)
{
    UfxNrTables t;
    FillNrTables(&t, 40.0f, 40.0f);
    // One row 100 110 100: the rows above and below stand in for themselves, every sample is
    // on the edge (outside table, strength 60: a difference of 10 weighs 183).
    // Centre: W = 3 x 255 + 6 x 183 = 1863, F = 104; ends: W = 1314, F = 104.
    SLevelBuffer row(3, 1);
    row.At(0, 0) = 100, row.At(1, 0) = 110, row.At(2, 0) = 100;
    std::vector<uint8_t> copy = row.pixels;
    UfxNrZone zone = {0, 0, 3, 1};
    FilterLevel(copy.data(), &row.level, &zone, t.lumaInside, t.lumaOutside, t.reciprocals);
    EXPECT_EQ(static_cast<int8_t>(row.At(0, 0)), 4);
    EXPECT_EQ(static_cast<int8_t>(row.At(1, 0)), -6);
    EXPECT_EQ(static_cast<int8_t>(row.At(2, 0)), 4);

    // A spike of 110 in a 5 x 5 field of 100: inside the zone (d = 10 weighs 57) F = 104,
    // outside (183) F = 101.
    for (bool inside : {true, false}) {
        SLevelBuffer lv(5, 5);
        std::fill(lv.pixels.begin(), lv.pixels.end(), 100);
        lv.At(2, 2) = 110;
        copy = lv.pixels;
        zone = inside ? UfxNrZone{0, 0, 5, 5} : UfxNrZone{3, 3, 5, 5};
        FilterLevel(copy.data(), &lv.level, &zone, t.lumaInside, t.lumaOutside, t.reciprocals);
        EXPECT_EQ(static_cast<int8_t>(lv.At(2, 2)), inside ? -6 : -9);
    }
}

TEST(SpatialNrLevels, FastSpanGivesThePlainBytes)
{
    if (NrFastestSpan() == FilterSpanPlain)
        GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(41);
    for (int run = 0; run < 60; ++run) {
        // Widths around the 8-sample step, noise from gentle to full range, every strength.
        const int32_t w = 1 + static_cast<int32_t>(rng() % 70), r = 1 + static_cast<int32_t>(rng() % 9);
        const int32_t spread = 1 + static_cast<int32_t>(rng() % 256);
        UfxNrTables t;
        const float strength = 2.0f + static_cast<float>(rng() % 120);
        FillNrTables(&t, strength, strength);
        SLevelBuffer plain(w, r);
        for (auto& v : plain.pixels)
            v = static_cast<uint8_t>(std::clamp<int32_t>(128 + static_cast<int32_t>(rng() % spread) - spread / 2, 0, 255));
        for (int32_t y = 0; y < r; ++y)
            for (int32_t x = 0; x < w; ++x)
                plain.At(x, y) = static_cast<uint8_t>(rng() % 2 ? plain.At(x, y) : 255 - plain.At(x, y));
        const std::vector<uint8_t> copy = plain.pixels;
        SLevelBuffer fast(w, r);
        fast.pixels = plain.pixels;
        fast.level.pixels = fast.pixels.data();
        const UfxNrZone zone = {static_cast<int32_t>(rng() % 5), static_cast<int32_t>(rng() % 3),
                                static_cast<int32_t>(rng() % (w + 2)), static_cast<int32_t>(rng() % (r + 2))};
        FilterLevel(copy.data(), &plain.level, &zone, t.lumaInside, t.chromaOutside, t.reciprocals);
        FilterLevel(copy.data(), &fast.level, &zone, t.lumaInside, t.chromaOutside, t.reciprocals, FilterSpanAvx2);
        ASSERT_EQ(fast.pixels, plain.pixels) << "run " << run << ": " << w << "x" << r;
    }
}

TEST(SpatialNrLevels, ZonesPerLevel)
{
    // The valid region of a 640 x 480 picture with no motion.
    const UfxNrZone full = {8, 8, 632, 472};
    struct {
        int32_t k, w, r;
        UfxNrZone z;
    } cases[] = {{1, 320, 240, {4, 4, 316, 236}}, {2, 160, 120, {2, 2, 158, 118}}, {3, 80, 60, {1, 1, 79, 59}}};
    for (const auto& c : cases) {
        const UfxNrZone z = NrLevelZone(&full, c.k, c.w, c.r);
        EXPECT_EQ(z.left, c.z.left) << c.k;
        EXPECT_EQ(z.top, c.z.top) << c.k;
        EXPECT_EQ(z.right, c.z.right) << c.k;
        EXPECT_EQ(z.bottom, c.z.bottom) << c.k;
    }
    // Left and top round up, right and bottom down.
    const UfxNrZone odd = {9, 17, 631, 15};
    const UfxNrZone z = NrLevelZone(&odd, 1, 320, 240);
    EXPECT_EQ(z.left, 5);
    EXPECT_EQ(z.top, 9);
    EXPECT_EQ(z.right, 315);
    EXPECT_EQ(z.bottom, 7);
}

} // namespace
