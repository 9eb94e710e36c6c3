// The spatial noise-reduction stage with its two workers: flat pictures stay flat at every
// level count, the result does not depend on how the workers interleave, noise goes down
// (more outside the valid region), 4:2:2 chroma rows come in pairs, skin holds back the luma
// correction, progress stays inside its span, cancellation, out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <string.h>
#include <vector>

#include "burst.h"
#include "engine_fixture.h"
#include "formats.h"
#include "memory.h"
#include "skin_mask.h"
#include "spatial_nr.h"
#include "stage_helpers.h"
#include "threads.h"

namespace {

using ufxtest::CTestFrame;

constexpr float kLevel7 = 140 * 20 / 70.0f;

// Every visible byte: `base` plus Gaussian noise of sigma (luma and chroma alike). With a
// grain above 1, one noise value covers grain x grain bytes: the blotchy noise that is left
// after temporal fusion, which this stage is there to take out.
void FillNoisy(CTestFrame& f, uint8_t base, double sigma, uint32_t seed, int32_t grain = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    UfxImage* im = f.Image();
    for (int p = 0; p < UfxPlaneCount(im->format); ++p) {
        const size_t bytes = UfxPlaneRowBytes(im->format, p, im->width);
        const int32_t rows = UfxPlaneRows(im->format, p, im->height);
        std::vector<double> values((bytes / grain + 1) * (rows / grain + 1));
        for (auto& v : values)
            v = noise(rng);
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* row = im->planes[p] + static_cast<size_t>(y) * im->pitches[p];
            for (size_t i = 0; i < bytes; ++i) {
                const double n = values[(y / grain) * (bytes / grain + 1) + i / grain];
                row[i] = static_cast<uint8_t>(std::clamp(std::lround(base + n), 0L, 255L));
            }
        }
    }
}

UfxValidRegion FullRegion(int32_t w, int32_t h)
{
    return {8, 8, w - 8, h - 8};
}

// Deviation of the means of 4 x 4 luma blocks from `mean`: the filter runs at half resolution
// and coarser, so it is the coarse grain of the noise that it takes out.
double CoarseLumaDeviation(const CTestFrame& f, double mean)
{
    const UfxImage* im = f.Image();
    double sum = 0;
    int32_t blocks = 0;
    for (int32_t y = 0; y + 4 <= im->height; y += 4)
        for (int32_t x = 0; x + 4 <= im->width; x += 4, ++blocks) {
            double block = 0;
            for (int32_t i = 0; i < 16; ++i)
                block += f.Luma(x + i % 4, y + i / 4);
            const double d = block / 16 - mean;
            sum += d * d;
        }
    return std::sqrt(sum / blocks);
}

class SpatialNr : public ufxtest::CEngineTest {
protected:
    int32_t Run(CTestFrame& f, float luma = kLevel7, float chroma = kLevel7, UfxProgressCallback cb = nullptr)
    {
        UfxProgress progress = {cb, 0, 75, 25};
        return SpatialNoiseReduction(m_engine, f.Image(), luma, chroma, &progress,
                                     FullRegion(f.Image()->width, f.Image()->height));
    }
};

TEST_F(SpatialNr, FlatPicturesStayFlatAtEveryLevelCount)
{
    // One, two and three pyramid levels; the second worker has rows in all but the first.
    const std::pair<int32_t, int32_t> sizes[] = {{256, 192}, {700, 500}, {1300, 530}, {2600, 246}};
    for (uint32_t format : ufxtest::kAllFormats) {
        for (auto [w, h] : sizes) {
            for (uint8_t value : {0, 93, 254}) {
                CTestFrame f(format, w, h, 4);
                f.Fill(value);
                ASSERT_EQ(Run(f), UFX_OK);
                const auto bytes = f.Visible();
                EXPECT_EQ(std::count(bytes.begin(), bytes.end(), value), static_cast<ptrdiff_t>(bytes.size()))
                    << std::hex << format << std::dec << " " << w << "x" << h << " " << int(value);
                EXPECT_TRUE(f.PaddingIntact());
            }
        }
    }
    ExpectHandlesClosed();
}

// The luma of a picture no taller than one band, written the slow way: the pyramid, the range
// filter coarse to fine and the write-back, straight from their definitions.
std::vector<uint8_t> SlowLumaReference(const CTestFrame& f, double strength, UfxValidRegion region)
{
    const int32_t w = f.Image()->width, h = f.Image()->height;
    const int32_t levels = std::clamp(static_cast<int32_t>(std::ceil(std::log2(std::max(w, h) / 640.0))), 1, 3);
    auto weight = [&](int32_t d, bool inside) {
        d = std::abs(d);
        const double e = inside ? std::exp(-(d * (d / 2 + 1)) / strength) : std::exp(-2.0 * d / std::max(strength, 60.0));
        return static_cast<int32_t>(255.0 * e + 0.5);
    };
    using Grid = std::vector<std::vector<int32_t>>;
    auto sizeOf = [](const Grid& g) { return std::pair<int32_t, int32_t>(g[0].size(), g.size()); };
    std::vector<Grid> level(levels + 1);
    level[1].assign((h + 1) / 2, std::vector<int32_t>((w + 1) / 2));
    for (size_t y = 0; y < level[1].size(); ++y)
        for (size_t x = 0; x < level[1][0].size(); ++x)
            level[1][y][x] = f.Luma(2 * x, 2 * y);
    // Taps of output i: {index, weight} pairs.
    auto taps = [](int32_t i, int32_t size, int32_t outSize) {
        std::vector<std::pair<int32_t, int32_t>> t;
        if (i == 0)
            t = {{0, 1}, {std::min(1, size - 1), 1}};
        else if (i == outSize - 1)
            t = {{2 * outSize - 3, 1}, {2 * outSize - 2, 1}};
        else
            t = {{2 * i - 1, 1}, {2 * i, 2}, {2 * i + 1, 1}};
        return t;
    };
    for (int32_t k = 1; k < levels; ++k) {
        const auto [fw, fh] = sizeOf(level[k]);
        const int32_t cw = (fw + 1) / 2, ch = (fh + 1) / 2;
        level[k + 1].assign(ch, std::vector<int32_t>(cw));
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x) {
                int32_t sum = 0, total = 0;
                for (auto [yy, wy] : taps(y, fh, ch))
                    for (auto [xx, wx] : taps(x, fw, cw)) {
                        sum += wy * wx * level[k][yy][xx];
                        total += wy * wx;
                    }
                level[k + 1][y][x] = (sum + total / 2) / total;
            }
    }
    auto up = [](const Grid& d, int32_t x, int32_t y) {
        const int32_t W = d[0].size(), R = d.size();
        const int32_t x0 = x / 2, x1 = std::min(x / 2 + 1, W - 1), y0 = y / 2, y1 = std::min(y / 2 + 1, R - 1);
        if (x % 2 == 0 && y % 2 == 0)
            return d[y0][x0];
        if (y % 2 == 0)
            return (d[y0][x0] + d[y0][x1] + 1) >> 1;
        if (x % 2 == 0)
            return (d[y0][x0] + d[y1][x0] + 1) >> 1;
        return (d[y0][x0] + d[y0][x1] + d[y1][x0] + d[y1][x1] + 2) >> 2;
    };
    std::vector<Grid> correction(levels + 2);
    for (int32_t k = levels; k >= 1; --k) {
        const auto [W, R] = sizeOf(level[k]);
        Grid copy = level[k];
        if (k < levels)
            for (int32_t y = 0; y < R; ++y)
                for (int32_t x = 0; x < W; ++x)
                    copy[y][x] = std::clamp(level[k][y][x] + up(correction[k + 1], x, y), 0, 255);
        const int32_t s = 1 << k;
        const int32_t left = (region.left + s - 1) / s, top = (region.top + s - 1) / s;
        const int32_t right = std::min(region.right / s, W - 1), bottom = std::min(region.bottom / s, R - 1);
        correction[k].assign(R, std::vector<int32_t>(W));
        for (int32_t y = 0; y < R; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const bool inside = y >= top && y < bottom && x >= left && x < right && y > 0 && x > 0 &&
                                    y < R - 1 && x < W - 1;
                const int32_t c = copy[y][x];
                int32_t sumW = 255, sum = 255 * c;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t yy = std::clamp(y + dy, 0, R - 1), xx = x + dx;
                        if ((dx == 0 && dy == 0) || xx < 0 || xx >= W)
                            continue;
                        const int32_t wgt = weight(copy[yy][xx] - c, inside);
                        sumW += wgt;
                        sum += wgt * copy[yy][xx];
                    }
                const int32_t filtered = static_cast<int32_t>(
                    (static_cast<int64_t>(sum + sumW / 2) * (1048576 / sumW)) >> 20);
                correction[k][y][x] = std::clamp(filtered - level[k][y][x], -128, 127);
            }
    }
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(std::clamp(f.Luma(x, y) + up(correction[1], x, y), 0, 255));
    return out;
}

TEST_F(SpatialNr, OneBandEqualsTheSlowReference)
{
    // One, two and three levels; the region cuts into the picture on every side.
    for (auto [w, h] : {std::pair{600, 200}, std::pair{1300, 220}, std::pair{2700, 150}}) {
        for (double level : {20.0, 140.0, 320.0}) {
            CTestFrame f(UFX_FMT_PLANAR420, w, h);
            FillNoisy(f, 110, 14, 9, 3);
            const UfxValidRegion region = {24, 16, w - 40, h - 32};
            const auto expected = SlowLumaReference(f, level * 20 / 70.0f, region);
            std::vector<uint8_t> before(static_cast<size_t>(w) * h);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    before[static_cast<size_t>(y) * w + x] = f.Luma(x, y);
            UfxProgress progress = {nullptr, 0, 75, 25};
            const float strength = static_cast<float>(level * 20 / 70.0);
            ASSERT_EQ(SpatialNoiseReduction(m_engine, f.Image(), strength, strength, &progress, region), UFX_OK);
            int32_t changed = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    ASSERT_EQ(f.Luma(x, y), expected[static_cast<size_t>(y) * w + x]) << w << " " << x << "," << y;
                    changed += f.Luma(x, y) != before[static_cast<size_t>(y) * w + x];
                }
            EXPECT_GT(changed, w * h / 4) << w << " " << level;
        }
    }
}

TEST_F(SpatialNr, ResultDoesNotDependOnHowTheWorkersInterleave)
{
    // Threads, both workers inline one after the other on the caller's thread, and either one
    // inline beside the other's thread: the rows across the split are read from the copy taken
    // before the workers started, so every schedule gives the same bytes.
    for (uint32_t format : ufxtest::kAllFormats) {
        std::vector<uint8_t> first;
        for (uint32_t failMask : {0u, 3u, 1u, 2u, 0u}) {
            CTestFrame f(format, 420, 530, 2);
            FillNoisy(f, 120, 12, 5);
            UfxTestFailPrimitives(0, failMask);
            ASSERT_EQ(Run(f), UFX_OK);
            if (first.empty())
                first = f.Visible();
            else
                EXPECT_EQ(f.Visible(), first) << std::hex << format << " mask " << failMask;
        }
    }
    UfxTestFailPrimitives(0, 0);
    ExpectHandlesClosed();
}

TEST_F(SpatialNr, NoiseGoesDownAndMoreSoOutsideTheValidRegion)
{
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1300, 300}}) {
        CTestFrame inside(UFX_FMT_PLANAR420, w, h), outside(UFX_FMT_PLANAR420, w, h), weak(UFX_FMT_PLANAR420, w, h);
        for (CTestFrame* f : {&inside, &outside, &weak})
            FillNoisy(*f, 128, 8, 11, 4);
        const double before = CoarseLumaDeviation(inside, 128);
        UfxProgress progress = {nullptr, 0, 75, 25};
        ASSERT_EQ(SpatialNoiseReduction(m_engine, inside.Image(), kLevel7, kLevel7, &progress, FullRegion(w, h)),
                  UFX_OK);
        // An empty region: every sample takes the strong outside table.
        ASSERT_EQ(SpatialNoiseReduction(m_engine, outside.Image(), kLevel7, kLevel7, &progress, {8, 8, 8, 8}),
                  UFX_OK);
        // Level 1 strengths.
        ASSERT_EQ(SpatialNoiseReduction(m_engine, weak.Image(), 20 * 20 / 70.0f, 20 * 20 / 70.0f, &progress,
                                        FullRegion(w, h)),
                  UFX_OK);
        const double afterInside = CoarseLumaDeviation(inside, 128);
        const double afterOutside = CoarseLumaDeviation(outside, 128);
        const double afterWeak = CoarseLumaDeviation(weak, 128);
        EXPECT_LT(afterInside, 0.95 * before) << w;
        EXPECT_LT(afterOutside, afterInside) << w;
        EXPECT_LT(afterInside, afterWeak) << w;
        EXPECT_LT(afterWeak, before) << w;
    }
}

TEST_F(SpatialNr, FourTwoTwoChromaRowsComeInPairs)
{
    // 193 rows: chroma rows 0..191 are filtered in pairs; row 192 has no partner and no
    // filtered row above it of its own pair, so it keeps its input.
    for (uint32_t format : {UFX_FMT_PLANAR422, UFX_FMT_SEMI422, UFX_FMT_SEMI422_SWAPPED}) {
        for (int32_t h : {193, 530}) {
            CTestFrame f(format, 256, h, 3);
            FillNoisy(f, 128, 10, 3);
            const UfxImage* im = f.Image();
            const size_t rowBytes = UfxPlaneRowBytes(format, 1, 256);
            const std::vector<uint8_t> lastRow(im->planes[1] + static_cast<size_t>(h - 1) * im->pitches[1],
                                               im->planes[1] + static_cast<size_t>(h - 1) * im->pitches[1] + rowBytes);
            ASSERT_EQ(Run(f), UFX_OK);
            for (int p = 1; p < UfxPlaneCount(format); ++p) {
                for (int32_t y = 1; y < h - (h & 1); y += 2) {
                    const uint8_t* odd = im->planes[p] + static_cast<size_t>(y) * im->pitches[p];
                    ASSERT_EQ(memcmp(odd, odd - im->pitches[p], rowBytes), 0) << std::hex << format << std::dec << " row " << y;
                }
            }
            if (h & 1) {
                const uint8_t* last = im->planes[1] + static_cast<size_t>(h - 1) * im->pitches[1];
                EXPECT_EQ(memcmp(last, lastRow.data(), rowBytes), 0);
            }
            EXPECT_TRUE(f.PaddingIntact());
        }
    }
}

// Packed pictures with the same noisy luma, one with a skin-coloured patch and one grey.
void PaintChroma(CTestFrame& f, bool skin)
{
    UfxImage* im = f.Image();
    const bool uyvy = im->format == UFX_FMT_UYVY;
    for (int32_t y = 0; y < im->height; ++y) {
        uint8_t* row = im->planes[0] + static_cast<size_t>(y) * im->pitches[0];
        for (int32_t x = 0; x < im->width; x += 2) {
            const bool in = skin && x >= 100 && x < 500 && y >= 60 && y < 300;
            row[2 * x + (uyvy ? 0 : 1)] = in ? 111 : 128;
            row[2 * x + (uyvy ? 2 : 3)] = in ? 149 : 128;
        }
    }
}

TEST_F(SpatialNr, SkinHoldsBackTheLumaCorrection)
{
    for (uint32_t format : {UFX_FMT_YUYV, UFX_FMT_UYVY}) {
        CTestFrame skin(format, 700, 400), grey(format, 700, 400);
        for (CTestFrame* f : {&skin, &grey}) {
            FillNoisy(*f, 120, 6, 21);
            PaintChroma(*f, f == &skin);
        }
        std::vector<uint8_t> before(700 * 400);
        for (int32_t y = 0; y < 400; ++y)
            for (int32_t x = 0; x < 700; ++x)
                before[y * 700 + x] = skin.Luma(x, y);
        UfxSkinMask mask;
        ASSERT_EQ(BuildSkinMask(m_engine, skin.Image(), &mask), UFX_OK);
        ASSERT_EQ(Run(skin), UFX_OK);
        ASSERT_EQ(Run(grey), UFX_OK);
        // Where nothing clips, the skin picture's luma change is the grey one's shifted right
        // by the mask value; the mask reaches 2 inside the patch.
        int32_t held = 0, changed = 0;
        for (int32_t y = 0; y < 400; ++y)
            for (int32_t x = 0; x < 700; ++x) {
                const int32_t b = before[y * 700 + x];
                const int32_t full = grey.Luma(x, y) - b;
                if (grey.Luma(x, y) == 0 || grey.Luma(x, y) == 255)
                    continue;
                const int32_t shift = UfxSkinShift(&mask, x, y);
                ASSERT_EQ(skin.Luma(x, y) - b, full >> shift) << x << "," << y;
                held += shift == 2 && full != 0;
                changed += full != 0;
            }
        EXPECT_GT(held, 10000);
        EXPECT_GT(changed, 100000);
        FreeSkinMask(m_engine, &mask);
    }
}

TEST_F(SpatialNr, ProgressStaysInsideItsSpan)
{
    // 300 planar rows: the chroma planes split into more bands than half the height needs;
    // the reports still end at 100 at most.
    for (uint32_t format : ufxtest::kAllFormats) {
        for (int32_t h : {300, 530, 1000}) {
            m_log.values.clear();
            CTestFrame f(format, 256, h);
            FillNoisy(f, 100, 5, 1);
            ASSERT_EQ(Run(f, kLevel7, kLevel7, ufxtest::RecordProgress), UFX_OK);
            const auto& v = m_log.values;
            ASSERT_FALSE(v.empty()) << std::hex << format;
            EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
            EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end()); // each value once
            for (int32_t p : v) {
                EXPECT_GE(p, 80);
                EXPECT_LE(p, 100);
                EXPECT_EQ(p % 5, 0);
            }
            // The first worker owns at least half the units: it always gets to its first report.
            EXPECT_GE(v.back(), 80);
        }
    }
}

TEST_F(SpatialNr, CancellationStopsBothWorkers)
{
    for (uint32_t format : {UFX_FMT_PLANAR420, UFX_FMT_SEMI422, UFX_FMT_YUYV}) {
        m_log.values.clear();
        m_log.cancelAt = 80;
        CTestFrame f(format, 320, 1000);
        FillNoisy(f, 100, 5, 1);
        EXPECT_EQ(Run(f, kLevel7, kLevel7, ufxtest::RecordProgress), UFX_ERR_CANCELLED);
        ASSERT_FALSE(m_log.values.empty());
        EXPECT_EQ(m_log.values.back(), 80);
        ExpectHandlesClosed();
        m_log.cancelAt = -1;
        EXPECT_EQ(Run(f), UFX_OK);
    }
}

TEST_F(SpatialNr, OutOfMemoryLeavesTheTargetUntouched)
{
    for (uint32_t format : {UFX_FMT_PLANAR422, UFX_FMT_YUYV}) {
        CTestFrame f(format, 320, 530);
        FillNoisy(f, 100, 5, 1);
        const auto before = f.Visible();
        const int32_t live = UfxTestLiveHeapBlocks();
        // Scratch and tables of both workers, the split copy, and for packed pictures the
        // five blocks of the skin mask.
        const int32_t allocations = UfxIsPacked(format) ? 10 : 5;
        for (int32_t n = 1; n <= allocations; ++n) {
            UfxTestFailAllocation(n);
            EXPECT_EQ(Run(f), UFX_ERR_NO_MEMORY) << n;
            EXPECT_EQ(f.Visible(), before) << n;
            EXPECT_EQ(UfxTestLiveHeapBlocks(), live) << n;
        }
        UfxTestFailAllocation(0);
        EXPECT_EQ(Run(f), UFX_OK);
        EXPECT_NE(f.Visible(), before);
        EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
    }
}

TEST_F(SpatialNr, UnknownFormatIsRefused)
{
    CTestFrame f(UFX_FMT_PLANAR420, 256, 192);
    UfxImage image = *f.Image();
    image.format = 0x700;
    UfxProgress progress = {nullptr, 0, 75, 25};
    EXPECT_EQ(SpatialNoiseReduction(m_engine, &image, kLevel7, kLevel7, &progress, FullRegion(256, 192)),
              UFX_ERR_UNSUPPORTED_FORMAT);
}

} // namespace
