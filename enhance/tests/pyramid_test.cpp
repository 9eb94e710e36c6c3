// Registration's bit images: medians, binarisation, halving, fine-level geometry and filling,
// whole pyramids and their copies (including out of memory), and the three matching costs
// against naive versions written sample by sample.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "bit_image.h"
#include "burst.h"
#include "luma_median.h"
#include "match_cost.h"
#include "memory.h"
#include "pyramid.h"

namespace {

using ufxtest::CTestFrame;

// Samples are packed least significant bit first: sample x lives in byte x >> 3 at bit x & 7, so x
// = 13 is bit 5 of byte 1. The row offset is computed as size_t so that y * rowBytes cannot
// overflow a 32-bit int. Rows are rowBytes apart, which may be more than the width needs.
int Bit(const uint8_t* image, int32_t rowBytes, int32_t x, int32_t y)
{
    return (image[static_cast<size_t>(y) * rowBytes + (x >> 3)] >> (x & 7)) & 1;
}

// Uses the same bit order as Bit. It can only turn a bit on, so the image has to start zeroed, as
// RandomBits and the tests below arrange.
void SetBit(uint8_t* image, int32_t rowBytes, int32_t x, int32_t y)
{
    image[static_cast<size_t>(y) * rowBytes + (x >> 3)] |= static_cast<uint8_t>(1 << (x & 7));
}

// A random bit image of width x rows with every bit past the width clear.
std::vector<uint8_t> RandomBits(std::mt19937& rng, int32_t width, int32_t rows, int32_t rowBytes)
{
    // The whole image starts at zero and the loops stop at width, so the padding up to rowBytes
    // keeps its zeros. One draw is taken per sample, which makes the picture depend on the seed
    // and on the order of earlier draws from the same generator.
    std::vector<uint8_t> image(static_cast<size_t>(rowBytes) * rows, 0);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (rng() & 1)
                SetBit(image.data(), rowBytes, x, y);
    return image;
}

// Keeps the low eight bits of each draw and writes through SetLuma, so the same code serves planar
// and packed layouts. The fixed seeds in the tests make a failing picture repeatable.
void RandomLuma(std::mt19937& rng, CTestFrame& f)
{
    for (int32_t y = 0; y < f.Image()->height; ++y)
        for (int32_t x = 0; x < f.Image()->width; ++x)
            f.SetLuma(x, y, static_cast<uint8_t>(rng()));
}

TEST(BitCount, TableMatchesBitByBit)
{
    for (int i = 0; i < 256; ++i) {
        int n = 0;
        for (int b = 0; b < 8; ++b)
            n += (i >> b) & 1;
        EXPECT_EQ(kUfxBitCount[i], n) << i;
    }
    // All bits set, then only the two outermost ones, so a count that drops bit 0 or bit 31 shows
    // up here.
    EXPECT_EQ(UfxPopCount(0xFFFFFFFFu), 32);
    EXPECT_EQ(UfxPopCount(0x80000001u), 2);
}

// The second argument is the target count, half the number of samples. The bin that brings the
// running count from 0 up to the target is the candidate, and too large an overshoot gives the bin
// below it instead.
TEST(Median, HistogramRule)
{
    std::vector<int32_t> h(256, 0);
    h[100] = 1000;
    // The count jumps from 0 to 1000 in bin 100, an overshoot of 500 over the target. That is not
    // more than 500, so bin 100 stands.
    EXPECT_EQ(MedianFromHistogram(h.data(), 500), 100); // N even
    h[100] = 1001;
    EXPECT_EQ(MedianFromHistogram(h.data(), 500), 99); // N odd: overshoot 501 > 500
    // The bins are cleared between cases because leftover counts in bin 100 would enter the next
    // running sum.
    std::fill(h.begin(), h.end(), 0);
    h[10] = 500;
    h[200] = 500;
    // Bin 10 alone reaches the target of 500 exactly, so the overshoot is 0 and the lower of the
    // two values wins.
    EXPECT_EQ(MedianFromHistogram(h.data(), 500), 10);
    std::fill(h.begin(), h.end(), 0);
    h[3] = 10;
    // Only 10 samples exist against a target of 20, so the search runs off the end and gives the
    // last bin.
    EXPECT_EQ(MedianFromHistogram(h.data(), 20), 255); // never reached
}

TEST(Median, FramesOfOneValue)
{
    // The array is left uninitialised and reused for each frame, so LumaMedian has to clear it
    // before it counts.
    int32_t hist[256];
    struct Case {
        uint32_t format;
        int32_t w, h, expected;
    };
    // A frame of one value puts all its samples in bin 100, so only the parity of the sample count
    // decides the result. With 49601 samples the target is 24800 and the overshoot 24801, which
    // gives 99. With 49152 both are 24576, which gives 100.
    const Case cases[] = {
        {UFX_FMT_PLANAR420, 256, 192, 100}, // 49152 samples: even
        {UFX_FMT_PLANAR422, 257, 193, 99},  // 49601 samples: odd, the overshoot exceeds half
        {UFX_FMT_SEMI422, 1030, 520, 100},  // halved twice: 257 x 130 = 33410: even
        {UFX_FMT_SEMI422, 1030, 518, 99},   // 257 x 129 = 33153: odd
    };
    for (const Case& c : cases) {
        CTestFrame f(c.format, c.w, c.h);
        f.Fill(100);
        EXPECT_EQ(LumaMedian(f.Image(), hist), c.expected) << c.w << "x" << c.h;
    }
    // Packed: the chroma bytes between the luma bytes are not counted.
    CTestFrame f(UFX_FMT_UYVY, 256, 192);
    // The fill has to come before the luma loop. In the other order it would overwrite the luma
    // values of 100 that the test expects to find.
    f.Fill(200);
    for (int32_t y = 0; y < 192; ++y)
        for (int32_t x = 0; x < 256; ++x)
            f.SetLuma(x, y, 100);
    EXPECT_EQ(LumaMedian(f.Image(), hist), 100);
}

// The median rule applied to an explicit list of samples.
int32_t MedianOf(const std::vector<uint8_t>& samples)
{
    std::vector<int32_t> h(256, 0);
    for (uint8_t s : samples)
        ++h[s];
    // The target is rounded down for an odd number of samples, for example 49601 / 2 = 24800. The
    // same rounding has to be used by the functions under test, or lists of odd length would
    // differ by a bin.
    return MedianFromHistogram(h.data(), static_cast<int32_t>(samples.size() / 2));
}

TEST(Median, FrameSamplingEqualsTheSampleList)
{
    std::mt19937 rng(3);
    int32_t hist[256];
    for (auto [format, w, h] : {std::tuple{UFX_FMT_PLANAR420, 600, 400}, std::tuple{UFX_FMT_YUYV, 1100, 300},
                                std::tuple{UFX_FMT_SEMI422, 300, 1030}}) {
        CTestFrame f(format, w, h, 5);
        RandomLuma(rng, f);
        // The number of halvings follows the longer side: up to 512 none, up to 1024 one, above
        // that two. So 600 x 400 is sampled at every second pixel, and both 1100 x 300 and 300 x
        // 1030 at every fourth.
        const int32_t n = std::max(w, h) > 1024 ? 2 : std::max(w, h) > 512 ? 1 : 0;
        std::vector<uint8_t> samples;
        // The limits are cut down to a multiple of the step, so a partial step at the end gives no
        // sample. For h = 1030 and n = 2 the limit is 1028: row 1024 is the last one taken and row
        // 1028 is left out.
        for (int32_t y = 0; y < (h >> n) << n; y += 1 << n)
            for (int32_t x = 0; x < (w >> n) << n; x += 1 << n)
                samples.push_back(f.Luma(x, y));
        EXPECT_EQ(LumaMedian(f.Image(), hist), MedianOf(samples)) << w << "x" << h;
    }
}

TEST(Median, BlockSamplingEqualsTheSampleList)
{
    std::mt19937 rng(5);
    int32_t hist[256];
    CTestFrame f(UFX_FMT_UYVY, 640, 480, 2);
    RandomLuma(rng, f);
    struct Case {
        int32_t x0, y0, w, h;
    };
    // The blocks cover each path of the sampling rule: no halving for 60 rows, one for 129, two
    // for 375 and 300, and widths that leave columns over after the last whole group.
    for (const Case& c : {Case{0, 0, 80, 60}, Case{16, 8, 500, 375}, Case{100, 40, 123, 129}, Case{2, 0, 31, 300}}) {
        int32_t n = 0;
        // Here the height alone sets the step. 375 rows go to 187 and then 93, so n = 2 and the
        // step is 4.
        while ((c.h >> n) > 128)
            ++n;
        const int32_t s = 1 << n;
        // Columns are taken in groups of 4 * s, with the first four neighbouring pixels of each
        // group counted. For a width of 500 and s = 4, 31 groups of 16 cover 496 columns and give
        // 124 samples.
        const int32_t grouped = (c.w / (4 * s)) * 4 * s;
        std::vector<uint8_t> samples;
        for (int32_t y = 0; y < c.h; y += s)
            for (int32_t x = 0; x < c.w; ++x) {
                // Columns past the last whole group are taken singly, one per s, and only if a
                // full step still fits. For a width of 123 and s = 2, grouped is 120: x = 120 is
                // taken, but x = 122 exceeds 121 and is dropped, giving 60 + 1 = 61 samples.
                const bool take = x < grouped ? (x % (4 * s)) < 4 : ((x - grouped) % s == 0 && x <= c.w - s);
                if (take)
                    samples.push_back(f.Luma(c.x0 + x, c.y0 + y));
            }
        // Packed pixels take two bytes each, hence 2 * x0. The pointer addresses the start of the
        // pixel's byte pair, not its luma byte, and BlockMedian is given the format to find the
        // luma. The x0 values are even, so each block starts on a whole chroma pair.
        const uint8_t* luma = f.Image()->planes[0] + static_cast<size_t>(c.y0) * f.Image()->pitches[0] + 2 * c.x0;
        EXPECT_EQ(BlockMedian(c.w, c.h, luma, f.Image()->pitches[0], UFX_FMT_UYVY, hist), MedianOf(samples))
            << c.w << "x" << c.h;
        // A check on the list itself: rows round up and columns round down. The 123 x 129 block
        // with a step of 2 gives 65 rows of 61 samples.
        EXPECT_EQ(samples.size(), static_cast<size_t>(((c.h + s - 1) / s) * (c.w >> n)));
    }
}

TEST(Binarise, EqualsThresholdPerSample)
{
    std::mt19937 rng(11);
    for (uint32_t format : {UFX_FMT_PLANAR420, UFX_FMT_YUYV, UFX_FMT_UYVY}) {
        CTestFrame f(format, 300, 200, 3);
        RandomLuma(rng, f);
        for (int32_t s : {0, 1, 2, 3}) {
            const int32_t samples = 300 >> s;
            const int32_t rows = 200 >> s;
            const int32_t rowBytes = UfxBitRowBytes(samples);
            // Starting from all ones means that every zero found later, padding included, was
            // really written by BinariseImage.
            std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * rows, 0xFF);
            BinariseImage(127, 300, 200, s, f.Image()->planes[0], f.Image()->pitches[0], format, out.data(), rowBytes);
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < rowBytes * 8; ++x) {
                    // The comparison is strict: a luma of 127 gives 0 and 128 gives 1. Bits from
                    // samples up to the end of the row must be 0, and the loop runs over the whole
                    // row to see that.
                    const int expected = x < samples ? f.Luma(x << s, y << s) > 127 : 0;
                    ASSERT_EQ(Bit(out.data(), rowBytes, x, y), expected) << s << " " << x << "," << y;
                }
        }
    }
}

TEST(HalveBits, TwoSetBitsDependOnTheLevelParity)
{
    // One 2 x 2 block with two set bits (the upper pair).
    const int32_t rowBytes = UfxBitRowBytes(2);
    // Exactly half of the block is set, which is the one count where the two thresholds disagree:
    // odd levels need three set bits, even levels two.
    std::vector<uint8_t> src(static_cast<size_t>(rowBytes) * 2, 0);
    SetBit(src.data(), rowBytes, 0, 0);
    SetBit(src.data(), rowBytes, 1, 0);
    const int32_t outRowBytes = UfxBitRowBytes(1);
    std::vector<uint8_t> out(outRowBytes, 0xFF);
    HalveBits(src.data(), 2, 2, rowBytes, 3, out.data(), outRowBytes);
    EXPECT_EQ(Bit(out.data(), outRowBytes, 0, 0), 0);
    // The same source and output are used again with only the level changed. The output now holds
    // a 0 from the call before, so the 1 expected next has to be written by this call.
    HalveBits(src.data(), 2, 2, rowBytes, 4, out.data(), outRowBytes);
    EXPECT_EQ(Bit(out.data(), outRowBytes, 0, 0), 1);
    for (int32_t i = 1; i < outRowBytes; ++i)
        EXPECT_EQ(out[i], 0); // the rest of the row is cleared
    // Three set bits give 1 either way.
    SetBit(src.data(), rowBytes, 1, 1);
    HalveBits(src.data(), 2, 2, rowBytes, 3, out.data(), outRowBytes);
    EXPECT_EQ(Bit(out.data(), outRowBytes, 0, 0), 1);
}

TEST(HalveBits, EqualsTheBlockRuleOnRandomImages)
{
    std::mt19937 rng(13);
    // The sizes mix even and odd widths and heights, widths on and off a 32-bit boundary, and a
    // single sample, so blocks without a right or lower neighbour occur.
    for (auto [w, rows] : {std::pair{64, 32}, std::pair{77, 33}, std::pair{130, 9}, std::pair{1, 1}, std::pair{31, 2}}) {
        const int32_t rowBytes = UfxBitRowBytes(w);
        const auto src = RandomBits(rng, w, rows, rowBytes);
        // The output size rounds up, so an odd last column or row still gets a block of its own:
        // 77 x 33 becomes 39 x 17.
        const int32_t ow = (w + 1) / 2, orows = (rows + 1) / 2;
        const int32_t outRowBytes = UfxBitRowBytes(ow);
        for (int32_t level : {1, 2}) {
            std::vector<uint8_t> out(static_cast<size_t>(outRowBytes) * orows, 0xFF);
            HalveBits(src.data(), w, rows, rowBytes, level, out.data(), outRowBytes);
            for (int32_t y = 0; y < orows; ++y)
                for (int32_t x = 0; x < outRowBytes * 8; ++x) {
                    int expected = 0;
                    if (x < ow) {
                        // The two edges follow different rules. A missing lower row is replaced by
                        // the upper one, which then counts twice, while a missing right column
                        // counts as zero. A lone set sample in the corner of a 77 x 33 image
                        // therefore counts 2, giving 0 at an odd level and 1 at an even one.
                        const int32_t y2 = 2 * y + 1 < rows ? 2 * y + 1 : 2 * y;
                        const int n = Bit(src.data(), rowBytes, 2 * x, 2 * y) +
                                      (2 * x + 1 < w ? Bit(src.data(), rowBytes, 2 * x + 1, 2 * y) : 0) +
                                      Bit(src.data(), rowBytes, 2 * x, y2) +
                                      (2 * x + 1 < w ? Bit(src.data(), rowBytes, 2 * x + 1, y2) : 0);
                        expected = n >= ((level & 1) ? 3 : 2);
                    }
                    ASSERT_EQ(Bit(out.data(), outRowBytes, x, y), expected) << w << " " << x << "," << y;
                }
        }
    }
}

TEST(LevelGeometry, FourThousandByThreeThousandWithSevenLevels)
{
    struct Case {
        int32_t levelIndex, width, rows, rowBytes, originX, originY;
    };
    // The image is a 4 x 4 grid of sub-blocks. At level 7 each is 128 x 94 samples, covers 1000 x
    // 750 pixels of the frame divided by 8 and rounded up, and is centred in its cell: (1000 -
    // 128) / 2 = 436 and (750 - 94) / 2 = 328. Rows take 512 / 8 = 64 bytes plus 4.
    const Case cases[] = {
        {7, 512, 376, 68, 436, 328}, // full resolution: s = 3
        {6, 512, 376, 68, 188, 140}, // 2000 x 1500: s = 2
        {5, 512, 376, 68, 60, 46},   // 1000 x 750: s = 1
        {4, 256, 188, 36, 32, 23},   // 500 x 375: s stays 1
    };
    for (const Case& c : cases) {
        UfxPyramidLevel level;
        // The last argument of 0 asks for the geometry alone, so bits must come back null and
        // there is nothing to free.
        ASSERT_EQ(LevelGeometry(nullptr, 7, 4000, 3000, c.levelIndex, &level, 0), UFX_OK);
        EXPECT_EQ(level.bits, nullptr);
        EXPECT_EQ(level.width, c.width) << c.levelIndex;
        EXPECT_EQ(level.rows, c.rows) << c.levelIndex;
        EXPECT_EQ(level.rowBytes, c.rowBytes) << c.levelIndex;
        EXPECT_EQ(level.originX, c.originX) << c.levelIndex;
        EXPECT_EQ(level.originY, c.originY) << c.levelIndex;
    }
}

TEST(LevelGeometry, AllocatesAClearedImageOrNothing)
{
    // Taken before both calls, so the final comparison covers the freed image of the first call as
    // well as the failed second one.
    const int32_t live = UfxTestLiveHeapBlocks();
    UfxPyramidLevel level;
    ASSERT_EQ(LevelGeometry(nullptr, 6, 1200, 900, 6, &level, 1), UFX_OK);
    ASSERT_NE(level.bits, nullptr);
    for (int32_t i = 0; i < level.rowBytes * level.rows; ++i)
        ASSERT_EQ(level.bits[i], 0);
    UfxFree(nullptr, level.bits);
    // Arms the failure of the next allocation. The level still holds the pointer freed above, so
    // the null check afterwards shows that a failed call resets it.
    UfxTestFailAllocation(1);
    EXPECT_EQ(LevelGeometry(nullptr, 6, 1200, 900, 6, &level, 1), UFX_ERR_NO_MEMORY);
    EXPECT_EQ(level.bits, nullptr);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
}


TEST(BuildLevel, ValidSubBlocksHoldTheirSamples)
{
    std::mt19937 rng(17);
    const int32_t W = 1200, H = 900, L = 6;
    CTestFrame f(UFX_FMT_YUYV, W, H, 4);
    RandomLuma(rng, f);
    // k counts halvings from the full frame: k = 0 reads each pixel and k = 1 every second one,
    // stored as levels 6 and 5.
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t shiftX : {0, -300, 250}) {
            UfxPyramidLevel level;
            ASSERT_EQ(LevelGeometry(nullptr, L, W, H, L - k, &level, 1), UFX_OK);
            // The shift is given in frame pixels, while originX is in pixels of the level, so it
            // is scaled by k: -300 becomes -150 at half resolution.
            level.originX += shiftX >> k; // as a candidate moved by an estimate
            BuildLevel(&level, 128, f.Image()->planes[0], W, H, f.Image()->pitches[0], k, UFX_FMT_YUYV);
            const int32_t bw = level.width / 4, bh = level.rows / 4;
            int validCount = 0;
            for (int32_t r = 0; r < 4; ++r)
                for (int32_t c = 0; c < 4; ++c) {
                    // The sub-blocks are W / 4 pixels apart in the frame but packed bw samples
                    // apart in the bit image. The sampled areas therefore have gaps between them
                    // in the frame that do not appear in the bits.
                    const int32_t px = level.originX * (1 << k) + c * (W / 4);
                    const int32_t py = level.originY * (1 << k) + r * (H / 4);
                    // A sub-block counts only if it lies in the frame as a whole. Its size is
                    // scaled back by k, since bw samples span bw << k pixels.
                    const bool inside = px >= 0 && py >= 0 && px + (bw << k) <= W && py + (bh << k) <= H;
                    ASSERT_EQ(level.valid[r * 4 + c], inside ? 1 : 0);
                    validCount += inside;
                    for (int32_t j = 0; j < bh; ++j)
                        for (int32_t i = 0; i < bw; ++i) {
                            // Sub-blocks outside the frame read as 0 because LevelGeometry
                            // returned a cleared image and BuildLevel leaves them alone.
                            const int expected = inside ? f.Luma(px + (i << k), py + (j << k)) > 128 : 0;
                            ASSERT_EQ(Bit(level.bits, level.rowBytes, c * bw + i, r * bh + j), expected);
                        }
                }
            if (shiftX == 0)
                EXPECT_EQ(validCount, 16);
            else
                EXPECT_LT(validCount, 16); // moved past the left or right edge
            UfxFree(nullptr, level.bits);
        }
    }
}

TEST(BuildLevel, ASubBlockOnePixelPastTheRightEdgeIsInvalid)
{
    const int32_t W = 1200, H = 900;
    CTestFrame f(UFX_FMT_PLANAR420, W, H);
    f.Fill(200);
    UfxPyramidLevel level;
    ASSERT_EQ(LevelGeometry(nullptr, 6, W, H, 6, &level, 1), UFX_OK);
    const int32_t bw = level.width / 4;
    for (int32_t past : {0, 1}) {
        // Column 3 ends exactly at the edge, or one pixel beyond it.
        level.originX = W - 3 * (W / 4) - bw + past;
        // Both passes use one image. Without this the ones written in the first pass would still
        // be in column 3, and the check for untouched bits would read them in the second.
        UfxFill(level.bits, 0, static_cast<size_t>(level.rowBytes) * level.rows);
        BuildLevel(&level, 100, f.Image()->planes[0], W, H, f.Image()->pitches[0], 0, UFX_FMT_PLANAR420);
        for (int32_t r = 0; r < 4; ++r)
            EXPECT_EQ(level.valid[r * 4 + 3], past ? 0 : 1) << past;
        // An invalid sub-block's bits stay as they were.
        EXPECT_EQ(Bit(level.bits, level.rowBytes, 3 * bw, 0), past ? 0 : 1);
    }
    UfxFree(nullptr, level.bits);
}

// Every test starts from the same random frame because the seed is fixed and the fixture is built
// anew. TearDown disarms a pending allocation failure, so a test that stops early cannot make the
// next one fail.
class Pyramids : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 rng(19);
        RandomLuma(rng, m_frame);
    }
    void TearDown() override { UfxTestFailAllocation(0); }
    // Fixes all arguments except the pool and the level count. The caller owns both results and
    // releases them separately, the pyramid with FreePyramid and the base with UfxFree.
    int32_t Build(UfxMemPool* pool, int32_t levels, UfxPyramid** p, uint8_t** base)
    {
        return BuildPyramid(m_frame.Image()->planes[0], m_frame.Image()->pitches[0], UFX_FMT_PLANAR420, pool, 120, kW,
                            kH, levels, kUfxFrameBottomLevel, kBaseRowBytes, 1, p, base);
    }
    static constexpr int32_t kW = 1200, kH = 900, kLevels = 6;
    // The base is at quarter resolution: 300 bits are rounded up to ten 32-bit words, 40 bytes,
    // plus 4 more, which gives 44. The 1200 has to stay equal to kW.
    static constexpr int32_t kBaseRowBytes = ((1200 >> 2) + 31) / 32 * 4 + 4;
    CTestFrame m_frame{UFX_FMT_PLANAR420, 1200, 900};
};

TEST_F(Pyramids, FineLevelsAndBase)
{
    UfxPyramid* p = nullptr;
    uint8_t* base = nullptr;
    ASSERT_EQ(Build(nullptr, kLevels, &p, &base), UFX_OK);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->topLevel, kLevels);
    EXPECT_EQ(p->bottomLevel, kUfxFrameBottomLevel);
    // The number of fine levels is the distance between the top and bottom level, and levels[0] is
    // the full resolution one. Each is rebuilt on its own and compared whole, padding included.
    for (int32_t k = 0; k < kLevels - kUfxFrameBottomLevel; ++k) {
        UfxPyramidLevel expected;
        ASSERT_EQ(LevelGeometry(nullptr, kLevels, kW, kH, kLevels - k, &expected, 1), UFX_OK);
        BuildLevel(&expected, 120, m_frame.Image()->planes[0], kW, kH, m_frame.Image()->pitches[0], k,
                   UFX_FMT_PLANAR420);
        EXPECT_EQ(p->levels[k].width, expected.width);
        EXPECT_EQ(p->levels[k].originX, expected.originX);
        EXPECT_EQ(memcmp(p->levels[k].valid, expected.valid, 16), 0);
        EXPECT_EQ(memcmp(p->levels[k].bits, expected.bits, static_cast<size_t>(expected.rowBytes) * expected.rows), 0);
        UfxFree(nullptr, expected.bits);
    }
    EXPECT_EQ(PyramidBaseRows(kH, kLevels, kUfxFrameBottomLevel), kH >> 2);
    std::vector<uint8_t> expectedBase(static_cast<size_t>(kBaseRowBytes) * (kH >> 2));
    BinariseImage(120, kW, kH, 2, m_frame.Image()->planes[0], m_frame.Image()->pitches[0], UFX_FMT_PLANAR420,
                  expectedBase.data(), kBaseRowBytes);
    // The comparison covers the bytes after the last sample of each row too, so both images must
    // have the same padding.
    EXPECT_EQ(memcmp(base, expectedBase.data(), expectedBase.size()), 0);

    // The copy is deep and equal.
    UfxPyramid* copy = nullptr;
    uint8_t* baseCopy = nullptr;
    ASSERT_EQ(CopyPyramid(nullptr, p, base, expectedBase.size(), &copy, &baseCopy), UFX_OK);
    ASSERT_NE(copy, nullptr);
    // Different addresses here and for the bits, with equal contents, show that nothing is shared.
    // Otherwise releasing the copy below would leave the original pointing at freed memory.
    EXPECT_NE(copy->levels, p->levels);
    for (int32_t k = 0; k < kLevels - kUfxFrameBottomLevel; ++k) {
        EXPECT_NE(copy->levels[k].bits, p->levels[k].bits);
        EXPECT_EQ(memcmp(copy->levels[k].bits, p->levels[k].bits,
                         static_cast<size_t>(p->levels[k].rowBytes) * p->levels[k].rows),
                  0);
    }
    EXPECT_EQ(memcmp(baseCopy, base, expectedBase.size()), 0);
    // FreePyramid takes the address of the pointer and sets it to null. The base is not part of
    // the pyramid and needs its own UfxFree.
    FreePyramid(nullptr, &copy);
    EXPECT_EQ(copy, nullptr);
    UfxFree(nullptr, baseCopy);
    FreePyramid(nullptr, &p);
    UfxFree(nullptr, base);
    FreePyramid(nullptr, &p); // nothing for a null holder
}

TEST_F(Pyramids, FewLevelsGiveOnlyAFullResolutionBase)
{
    // A non-null starting value that is not dereferenced. It shows that BuildPyramid itself writes
    // the null when there is no fine level to store.
    UfxPyramid* p = reinterpret_cast<UfxPyramid*>(this);
    uint8_t* base = nullptr;
    const int32_t rowBytes = UfxBitRowBytes(kW);
    // Four levels do not rise above the bottom level, so no pyramid is made and the base keeps the
    // full 1200 x 900 samples. The row size passed in has to match that width, not the quarter
    // width used by Build.
    ASSERT_EQ(BuildPyramid(m_frame.Image()->planes[0], m_frame.Image()->pitches[0], UFX_FMT_PLANAR420, nullptr, 120,
                           kW, kH, 4, kUfxFrameBottomLevel, rowBytes, 1, &p, &base),
              UFX_OK);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(PyramidBaseRows(kH, 4, kUfxFrameBottomLevel), kH);
    EXPECT_EQ(Bit(base, rowBytes, 5, kH - 1), m_frame.Luma(5, kH - 1) > 120);
    UfxFree(nullptr, base);
}

TEST_F(Pyramids, OutOfMemoryLeavesNothingAllocated)
{
    // record, level array, two levels' bits, base
    for (int32_t n = 1; n <= 5; ++n) {
        const int32_t live = UfxTestLiveHeapBlocks();
        UfxPyramid* p = nullptr;
        uint8_t* base = nullptr;
        UfxTestFailAllocation(n);
        EXPECT_EQ(Build(nullptr, kLevels, &p, &base), UFX_ERR_NO_MEMORY) << n;
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(base, nullptr);
        EXPECT_EQ(UfxTestLiveHeapBlocks(), live) << n;
    }
    UfxPyramid* p = nullptr;
    uint8_t* base = nullptr;
    // The armed failure affects one allocation only, so this build succeeds without resetting it
    // first.
    ASSERT_EQ(Build(nullptr, kLevels, &p, &base), UFX_OK);
    const size_t baseBytes = static_cast<size_t>(kBaseRowBytes) * (kH >> 2);
    for (int32_t n = 1; n <= 5; ++n) {
        // Counted while the source pyramid and base are still held, so a copy that released part
        // of its source would change the count as well.
        const int32_t live = UfxTestLiveHeapBlocks();
        UfxPyramid* copy = nullptr;
        uint8_t* baseCopy = nullptr;
        UfxTestFailAllocation(n);
        EXPECT_EQ(CopyPyramid(nullptr, p, base, baseBytes, &copy, &baseCopy), UFX_ERR_NO_MEMORY) << n;
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(baseCopy, nullptr);
        EXPECT_EQ(UfxTestLiveHeapBlocks(), live) << n;
    }
    FreePyramid(nullptr, &p);
    UfxFree(nullptr, base);
}

TEST_F(Pyramids, PoolTooSmallIsLeftOneFreeBlock)
{
    // Enough for the record, the level array and the first level only.
    const int32_t payload = 8192;
    // Room for an 8-byte header, the payload and an end marker, 1027 words in all. Words of 64
    // bits give the pool 8-byte alignment.
    std::vector<uint64_t> words(payload / 8 + 3, 0);
    UfxMemPool* pool = reinterpret_cast<UfxMemPool*>(words.data());
    pool->size = payload;
    // The end marker sits directly behind the payload, at byte 8 + 8192 = 8200. A walk over the
    // blocks stops there, so it has to be in place before the first allocation.
    reinterpret_cast<UfxMemPool*>(reinterpret_cast<uint8_t*>(words.data()) + 8 + payload)->size = UFX_POOL_END;
    UfxPyramid* p = nullptr;
    uint8_t* base = nullptr;
    EXPECT_EQ(Build(pool, kLevels, &p, &base), UFX_ERR_NO_MEMORY);
    // The first header shows the full size again only if the released blocks were merged.
    // Returning them as separate free blocks would leave a smaller size here.
    EXPECT_EQ(pool->size, payload);
    EXPECT_EQ(pool->used, 0);
}

// Differing samples over the overlap, sample by sample; `counted` picks the samples that take
// part (all when empty).
int32_t NaiveCost(const uint8_t* ref, const uint8_t* cand, int32_t width, int32_t rows, int32_t rowBytes, int32_t dx,
                  int32_t dy, const std::function<bool(int32_t, int32_t)>& counted = {})
{
    int32_t cost = 0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The candidate is read at (x - dx, y - dy), which is the same as moving it by (dx,
            // dy) over the reference. The matching functions have to use the same sign.
            const int32_t cx = x - dx, cy = y - dy;
            // Positions without a partner are skipped, not counted as differences, so a smaller
            // overlap also lowers the cost.
            if (cx < 0 || cx >= width || cy < 0 || cy >= rows || (counted && !counted(x, y)))
                continue;
            cost += Bit(ref, rowBytes, x, y) != Bit(cand, rowBytes, cx, cy);
        }
    return cost;
}

TEST(MatchCost, NarrowOfIdenticalImagesAndPartialOverlap)
{
    std::mt19937 rng(23);
    const int32_t w = 60, rows = 20, rowBytes = UfxBitRowBytes(w);
    const auto image = RandomBits(rng, w, rows, rowBytes);
    EXPECT_EQ(MatchCostNarrow(image.data(), image.data(), w, rows, rowBytes, 0, 0), 0);
    // All ones against all zeros: every compared sample differs, so the count is the overlap.
    std::vector<uint8_t> ones(static_cast<size_t>(rowBytes) * rows, 0), zeros(ones.size(), 0);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < w; ++x)
            SetBit(ones.data(), rowBytes, x, y);
    // The overlap shrinks by the size of the shift on each axis: (3, 0) leaves 57 * 20 = 1140
    // samples and (-7, -3) leaves 53 * 17 = 901.
    for (auto [dx, dy] : {std::pair{3, 0}, std::pair{-5, 0}, std::pair{0, 2}, std::pair{-7, -3}})
        EXPECT_EQ(MatchCostNarrow(ones.data(), zeros.data(), w, rows, rowBytes, dx, dy),
                  (w - std::abs(dx)) * (rows - std::abs(dy)));
}

TEST(MatchCost, NarrowEqualsNaive)
{
    std::mt19937 rng(29);
    // The widths lie below, on and just above one 32-bit word, and over several words. Shifts
    // reach -40, so the narrow images also meet cases without any overlap, where the cost is 0.
    for (int32_t w : {17, 32, 33, 100}) {
        const int32_t rows = 24, rowBytes = UfxBitRowBytes(w);
        const auto a = RandomBits(rng, w, rows, rowBytes);
        const auto b = RandomBits(rng, w, rows, rowBytes);
        for (int32_t dy = -3; dy <= 3; ++dy)
            for (int32_t dx = -40; dx <= 40; dx += 3)
                ASSERT_EQ(MatchCostNarrow(a.data(), b.data(), w, rows, rowBytes, dx, dy),
                          NaiveCost(a.data(), b.data(), w, rows, rowBytes, dx, dy))
                    << w << " " << dx << "," << dy;
    }
}

TEST(MatchCost, WideEqualsNaive)
{
    std::mt19937 rng(31);
    for (int32_t w : {128, 150, 256}) {
        const int32_t rows = 50, rowBytes = UfxBitRowBytes(w);
        const auto a = RandomBits(rng, w, rows, rowBytes);
        const auto b = RandomBits(rng, w, rows, rowBytes);
        for (int32_t s : {2, 3})
            for (int32_t dy = -4; dy <= 4; dy += 2)
                for (int32_t dx = -35; dx <= 35; dx += 5) {
                    // One call gives three costs, for horizontal shifts of dx - 1, dx and dx + 1
                    // in that order. The naive cost is therefore computed once for each entry with
                    // its own shift.
                    int32_t costs[3];
                    MatchCostWide(a.data(), b.data(), w, rows, rowBytes, dx, dy, s, costs);
                    for (int32_t o = 0; o < 3; ++o) {
                        const int32_t e = dx - 1 + o;
                        // Bits 1..30 of each word, the upper or lower half by bands of 16 rows.
                        auto checkerboard = [s](int32_t x, int32_t y) {
                            const int32_t k = x & 31;
                            // The parity of s swaps the pattern. With s = 2 the rows 0 to 15 use
                            // bits 16 to 30 and the rows 16 to 31 use bits 1 to 15; with s = 3 it
                            // is the other way round. The position is taken in the reference,
                            // before any shift.
                            const bool upper = ((y / 16) % 2 == 0) == (s % 2 == 0);
                            return upper ? (k >= 16 && k <= 30) : (k >= 1 && k <= 15);
                        };
                        const int32_t naive = NaiveCost(a.data(), b.data(), w, rows, rowBytes, e, dy, checkerboard);
                        ASSERT_EQ(costs[o], naive) << w << " s" << s << " " << e << "," << dy;
                    }
                }
    }
}

TEST(MatchCost, WideOfIdenticalImagesIsZeroAtTheCentre)
{
    std::mt19937 rng(37);
    const int32_t w = 200, rows = 40, rowBytes = UfxBitRowBytes(w);
    const auto a = RandomBits(rng, w, rows, rowBytes);
    int32_t costs[3];
    // With a centre shift of 0 the middle entry compares the image with itself. The outer two
    // compare random bits with their direct neighbours, so they cannot be expected to vanish.
    MatchCostWide(a.data(), a.data(), w, rows, rowBytes, 0, 0, 3, costs);
    EXPECT_EQ(costs[1], 0);
    EXPECT_GT(costs[0], 0);
    EXPECT_GT(costs[2], 0);
}

// A fine level of random bits with the given valid flags.
UfxPyramidLevel RandomLevel(std::mt19937& rng, std::vector<uint8_t>& storage, int32_t width, int32_t rows)
{
    // The level only borrows its bits from storage. The caller has to keep that vector alive and
    // unchanged in size, and must not pass the bits to UfxFree.
    UfxPyramidLevel level{};
    level.width = width;
    level.rows = rows;
    // The width is rounded up to whole 32-bit words and one more word is added: 128 samples take
    // 16 + 4 = 20 bytes.
    level.rowBytes = (((width + 31) >> 3) & ~3) + 4;
    storage = RandomBits(rng, width, rows, level.rowBytes);
    level.bits = storage.data();
    for (uint8_t& v : level.valid)
        v = (rng() % 4) != 0;
    return level;
}

TEST(MatchCost, BlocksEqualsNaiveAndIgnoresInvalidSubBlocks)
{
    std::mt19937 rng(41);
    std::vector<uint8_t> sa, sb;
    UfxPyramidLevel a = RandomLevel(rng, sa, 128, 48);
    UfxPyramidLevel b = RandomLevel(rng, sb, 128, 48);
    const int32_t bw = 32, bh = 12;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t naive = 0;
            for (int32_t blk = 0; blk < 16; ++blk) {
                // A sub-block takes part only when it is valid in both levels.
                if (!a.valid[blk] || !b.valid[blk])
                    continue;
                const int32_t r = blk / 4, c = blk % 4;
                // A border of one sample is left out on each side. With shifts of at most one, the
                // partner then stays in the same sub-block of b and never falls into a neighbour
                // that may be invalid. A 32 x 12 sub-block compares 30 * 10 = 300 samples.
                for (int32_t y = 1; y <= bh - 2; ++y)
                    for (int32_t x = 1; x <= bw - 2; ++x)
                        naive += Bit(a.bits, a.rowBytes, c * bw + x, r * bh + y) !=
                                 Bit(b.bits, b.rowBytes, c * bw + x - dx, r * bh + y - dy);
            }
            EXPECT_EQ(MatchCostBlocks(&a, &b, dx, dy), naive) << dx << "," << dy;
        }
    // Flipping every bit of a sub-block that is invalid in one level changes nothing.
    a.valid[5] = 1;
    b.valid[5] = 0;
    // Measured after the flags are set, because they alone may change the cost. Sub-block 5 is row
    // 1, column 1 of the grid, which is rows 12 to 23 and columns 32 to 63 flipped below.
    const int32_t before = MatchCostBlocks(&a, &b, 1, -1);
    for (int32_t y = 12; y < 24; ++y)
        for (int32_t x = 32; x < 64; ++x)
            a.bits[static_cast<size_t>(y) * a.rowBytes + x / 8] ^= static_cast<uint8_t>(1 << (x & 7));
    EXPECT_EQ(MatchCostBlocks(&a, &b, 1, -1), before);
    // Sub-blocks of fewer than 3 rows cost nothing.
    a.rows = b.rows = 8;
    EXPECT_EQ(MatchCostBlocks(&a, &b, 0, 0), 0);
}

} // namespace
