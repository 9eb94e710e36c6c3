// Skin-tone mask: the resampling factor, the colour conversion and its rounding, the hue,
// saturation and value classification, marking at the borders, the 11 x 11 box mean with its
// truncated reciprocals, and the mask of a whole packed picture.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "burst.h"
#include "engine_fixture.h"
#include "skin_mask.h"

namespace {

using ufxtest::CTestFrame;

// A packed picture of one colour, or of `skin` inside [x0, x1) x [y0, y1) and `other` outside.
struct SYuv {
    uint8_t y, cb, cr;
};

void PaintPacked(CTestFrame& f, SYuv inside, SYuv outside, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    UfxImage* im = f.Image();
    const bool uyvy = im->format == UFX_FMT_UYVY;
    for (int32_t y = 0; y < im->height; ++y) {
        uint8_t* row = im->planes[0] + static_cast<size_t>(y) * im->pitches[0];
        for (int32_t x = 0; x < im->width; x += 2) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            const SYuv c = in ? inside : outside;
            uint8_t* p = row + 2 * x;
            if (uyvy) {
                p[0] = c.cb, p[1] = c.y, p[2] = c.cr, p[3] = c.y;
            } else {
                p[0] = c.y, p[1] = c.cb, p[2] = c.y, p[3] = c.cr;
            }
        }
    }
}

// Y 120, Cb 111, Cr 149 converts to B 90, G 111, R 149: hue 11, saturation 101, value 149.
constexpr SYuv kSkin = {120, 111, 149};
constexpr SYuv kGrey = {120, 128, 128};

TEST(SkinMask, FactorAndMaskSize)
{
    struct {
        int32_t w, h, factor;
    } cases[] = {{640, 480, 1}, {480, 640, 1}, {256, 192, 1}, {641, 480, 2},   {1280, 960, 2},
                 {1282, 960, 3}, {1920, 1080, 3}, {4000, 3000, 7}, {3000, 4000, 7}, {6000, 4000, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(SkinMaskFactor(c.w, c.h), c.factor) << c.w << "x" << c.h;
}

TEST(SkinMask, ShiftPositionsBeyondTheMaskTakeItsLastColumnAndRow)
{
    // 4000 x 3000 at factor 7: 571 x 428 positions; pixel 3999 maps to 571, one past the end.
    std::vector<uint8_t> values(572 * 428, 0);
    UfxSkinMask mask = {values.data(), 571, 428, 572, 7};
    values[427 * 572 + 570] = 3;
    values[0] = 1;
    EXPECT_EQ(UfxSkinShift(&mask, 3999, 2999), 3);
    EXPECT_EQ(UfxSkinShift(&mask, 3996, 2996), 3);
    EXPECT_EQ(UfxSkinShift(&mask, 6, 6), 1);
    EXPECT_EQ(UfxSkinShift(&mask, 7, 0), 0);
}

TEST(SkinMask, HsvTablesAndConversion)
{
    int32_t rs[256], rh[256];
    BuildHsvTables(rs, rh);
    EXPECT_EQ(rs[0], 0);
    EXPECT_EQ(rh[0], 0);
    EXPECT_EQ(rs[1], 1044480);
    EXPECT_EQ(rs[150], 6963);
    EXPECT_EQ(rh[59], 2083);
    EXPECT_EQ(rh[255], 482);

    // B, G, R in -> H, S, V out.
    struct {
        uint8_t bgr[3];
        uint8_t hsv[3];
    } cases[] = {
        {{91, 111, 150}, {10, 100, 150}},  // the skin example: 20 degrees
        {{90, 111, 149}, {11, 101, 149}},  // kSkin after conversion
        {{100, 100, 100}, {0, 0, 100}},    // grey: no hue, no saturation
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 0, 0}, {120, 255, 255}},    // blue, 240 degrees
        {{0, 255, 0}, {60, 255, 255}},     // green, 120 degrees
        {{100, 0, 200}, {165, 255, 200}},  // magenta-red: a negative numerator wraps by 180
        {{0, 100, 200}, {15, 255, 200}},
    };
    for (const auto& c : cases) {
        uint8_t p[3] = {c.bgr[0], c.bgr[1], c.bgr[2]};
        RgbToHsv(p, 1, rs, rh);
        EXPECT_EQ(p[0], c.hsv[0]) << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
        EXPECT_EQ(p[1], c.hsv[1]) << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
        EXPECT_EQ(p[2], c.hsv[2]) << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
    }
}

TEST(SkinMask, ResampleConvertsEveryPixelAtFactorOne)
{
    for (uint32_t format : {UFX_FMT_YUYV, UFX_FMT_UYVY}) {
        CTestFrame f(format, 20, 6, 4);
        PaintPacked(f, kSkin, kGrey, 0, 0, 10, 6);
        std::vector<int32_t> maps(4 * 20 + 2 * 6);
        std::vector<uint8_t> rgb(60 * 6);
        ResampleToRgb(f.Image(), 20, 6, maps.data(), maps.data() + 80, rgb.data(), 60);
        for (int32_t y = 0; y < 6; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                const uint8_t* p = &rgb[y * 60 + 3 * x];
                if (x < 10) {
                    EXPECT_EQ(p[0], 90);
                    EXPECT_EQ(p[1], 111);
                    EXPECT_EQ(p[2], 149);
                } else {
                    EXPECT_EQ(p[0], 120);
                    EXPECT_EQ(p[1], 120);
                    EXPECT_EQ(p[2], 120);
                }
            }
        }
        EXPECT_TRUE(f.PaddingIntact());
    }
}

TEST(SkinMask, ResampleInterpolatesHalfwayAndRoundsUp)
{
    // 1280 x 720 at factor 2: every output pixel lies halfway between two columns and two rows
    // (weights 64 / 128), so a horizontal ramp of luma x % 200 gives 2i + 0.5, rounded up.
    CTestFrame f(UFX_FMT_YUYV, 1280, 720);
    for (int32_t y = 0; y < 720; ++y) {
        uint8_t* row = f.Image()->planes[0] + static_cast<size_t>(y) * f.Image()->pitches[0];
        for (int32_t x = 0; x < 1280; ++x) {
            row[2 * x] = static_cast<uint8_t>(x % 200);
            row[2 * x + 1] = 128;
        }
    }
    std::vector<int32_t> maps(4 * 640 + 2 * 360);
    std::vector<uint8_t> rgb(1920 * 360);
    ResampleToRgb(f.Image(), 640, 360, maps.data(), maps.data() + 4 * 640, rgb.data(), 1920);
    EXPECT_EQ(maps[3], 64);              // column weight
    EXPECT_EQ(maps[4 * 640 + 1], 64);    // row weight
    for (int32_t i : {0, 1, 10, 50, 98, 100, 101, 300}) {
        const int32_t a = (2 * i) % 200, b = (2 * i + 1) % 200;
        const int32_t expected = (128 * (128 * a + 64 * (b - a)) + 8192) >> 14;
        EXPECT_EQ(rgb[100 * 1920 + 3 * i], expected) << i;
        EXPECT_EQ(rgb[100 * 1920 + 3 * i + 2], expected) << i;
    }
    EXPECT_EQ(rgb[3 * 10], 21); // 20.5 rounds to 21
}

// Reference box mean, written the slow way.
std::vector<uint8_t> NaiveBoxMean(const std::vector<uint8_t>& m, int32_t w, int32_t h)
{
    std::vector<uint8_t> out(m.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t sum = 0, count = 0;
            for (int32_t yy = std::max(0, y - 5); yy <= std::min(h - 1, y + 5); ++yy)
                for (int32_t xx = std::max(0, x - 5); xx <= std::min(w - 1, x + 5); ++xx) {
                    sum += m[yy * w + xx];
                    ++count;
                }
            out[y * w + x] = static_cast<uint8_t>((sum * (8388608 / count)) >> 23);
        }
    return out;
}

TEST(SkinMask, BoxMeanOfThreesAndCutWindows)
{
    // All 3s: a full 121-position window gives 2 (the reciprocal is truncated); a window cut
    // to 8 x 8 divides 2^23 and keeps 3; the 6 x 6 corner window gives 2 again.
    const int32_t w = 24, h = 20;
    std::vector<uint8_t> m(w * h, 3);
    std::vector<uint8_t> ring(6 * w);
    std::vector<int32_t> sums(w);
    BoxMeanMask(m.data(), w, h, w, ring.data(), sums.data());
    EXPECT_EQ(m[10 * w + 10], 2);
    EXPECT_EQ(m[2 * w + 2], 3);
    EXPECT_EQ(m[0], 2);
    EXPECT_EQ(m[(h - 3) * w + (w - 3)], 3);
}

TEST(SkinMask, BoxMeanMatchesTheSlowSumEverywhere)
{
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair{37, 23}, std::pair{5, 9}, std::pair{1, 1}, std::pair{12, 1}, std::pair{64, 48}}) {
        std::vector<uint8_t> m(w * h);
        for (auto& v : m)
            v = static_cast<uint8_t>(rng() % 4);
        const auto expected = NaiveBoxMean(m, w, h);
        std::vector<uint8_t> ring(6 * w);
        std::vector<int32_t> sums(w);
        BoxMeanMask(m.data(), w, h, w, ring.data(), sums.data());
        EXPECT_EQ(m, expected) << w << "x" << h;
    }
}

// An HSV picture with skin (H 10, S 100, V 150) at the given pixels, grey elsewhere.
std::vector<uint8_t> HsvPicture(int32_t w, int32_t h, const std::vector<std::pair<int32_t, int32_t>>& skin)
{
    std::vector<uint8_t> hsv(3 * w * h);
    for (int32_t i = 0; i < w * h; ++i)
        hsv[3 * i + 2] = 120;
    for (auto [x, y] : skin) {
        hsv[3 * (y * w + x)] = 10;
        hsv[3 * (y * w + x) + 1] = 100;
        hsv[3 * (y * w + x) + 2] = 150;
    }
    return hsv;
}

TEST(SkinMask, ClassificationLimits)
{
    // One interior pixel with each (H, S, V): whether its 3 x 3 block is marked.
    struct {
        uint8_t h, s, v;
        bool skin;
    } cases[] = {{10, 100, 150, true},  {24, 100, 150, true}, {25, 100, 150, false}, {10, 40, 150, true},
                 {10, 39, 150, false},  {10, 172, 200, true}, {10, 173, 200, false}, {10, 60, 89, true},
                 {10, 60, 88, false},   {10, 100, 101, true}, {10, 100, 100, false}, {0, 50, 90, true}};
    for (const auto& c : cases) {
        auto hsv = HsvPicture(5, 5, {});
        hsv[3 * 12] = c.h, hsv[3 * 12 + 1] = c.s, hsv[3 * 12 + 2] = c.v;
        std::vector<uint8_t> mask(8 * 5, 0);
        MarkSkin(hsv.data(), 15, 5, 5, mask.data(), 8);
        const int32_t marked = std::count(mask.begin(), mask.end(), kUfxSkinMark);
        EXPECT_EQ(marked, c.skin ? 9 : 0) << int(c.h) << " " << int(c.s) << " " << int(c.v);
    }
}

TEST(SkinMask, BorderPixelsAreNeverClassifiedButCanBeMarked)
{
    const int32_t w = 8, h = 6;
    // Skin on every border pixel only: nothing is marked.
    std::vector<std::pair<int32_t, int32_t>> border;
    for (int32_t x = 0; x < w; ++x)
        border.push_back({x, 0}), border.push_back({x, h - 1});
    for (int32_t y = 0; y < h; ++y)
        border.push_back({0, y}), border.push_back({w - 1, y});
    auto hsv = HsvPicture(w, h, border);
    std::vector<uint8_t> mask(w * h, 0);
    MarkSkin(hsv.data(), 3 * w, w, h, mask.data(), w);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), w * h);

    // A skin pixel at (1, 1) marks (0..2, 0..2), border pixels included.
    hsv = HsvPicture(w, h, {{1, 1}});
    MarkSkin(hsv.data(), 3 * w, w, h, mask.data(), w);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            EXPECT_EQ(mask[y * w + x], x <= 2 && y <= 2 ? 3 : 0) << x << "," << y;
}

class SkinMaskBuild : public ufxtest::CEngineTest {
protected:
    // Builds the mask of f and checks its geometry.
    void Build(CTestFrame& f, UfxSkinMask* mask, int32_t factor, int32_t width, int32_t height, int32_t pitch)
    {
        ASSERT_EQ(BuildSkinMask(m_engine, f.Image(), mask), UFX_OK);
        EXPECT_EQ(mask->factor, factor);
        EXPECT_EQ(mask->width, width);
        EXPECT_EQ(mask->height, height);
        EXPECT_EQ(mask->pitch, pitch);
    }
};

TEST_F(SkinMaskBuild, SkinAreaGivesTwoInsideAndZeroFarAway)
{
    for (uint32_t format : {UFX_FMT_YUYV, UFX_FMT_UYVY}) {
        CTestFrame f(format, 200, 100, 6);
        PaintPacked(f, kSkin, kGrey, 40, 20, 160, 80);
        UfxSkinMask mask;
        Build(f, &mask, 1, 200, 100, 200);
        auto at = [&](int32_t x, int32_t y) { return mask.values[y * mask.pitch + x]; };
        EXPECT_EQ(at(100, 50), 2);
        EXPECT_EQ(at(46, 26), 2);
        EXPECT_EQ(at(10, 50), 0);
        EXPECT_EQ(at(100, 5), 0);
        EXPECT_EQ(at(199, 99), 0);
        FreeSkinMask(m_engine, &mask);
        EXPECT_EQ(mask.values, nullptr);
    }
}

TEST_F(SkinMaskBuild, SingleSkinPixelAndGreySmoothToZero)
{
    CTestFrame f(UFX_FMT_YUYV, 64, 48);
    // A skin pair of pixels (one packed pair) at the centre, grey elsewhere: a 3 x 4 block of
    // marks at most, which the 121-position mean takes below 1.
    PaintPacked(f, kSkin, kGrey, 32, 24, 34, 25);
    UfxSkinMask mask;
    ASSERT_EQ(BuildSkinMask(m_engine, f.Image(), &mask), UFX_OK);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            ASSERT_EQ(mask.values[y * mask.pitch + x], 0) << x << "," << y;
    FreeSkinMask(m_engine, &mask);

    PaintPacked(f, kGrey, kGrey, 0, 0, 0, 0);
    ASSERT_EQ(BuildSkinMask(m_engine, f.Image(), &mask), UFX_OK);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            ASSERT_EQ(mask.values[y * mask.pitch + x], 0);
    FreeSkinMask(m_engine, &mask);
}

TEST_F(SkinMaskBuild, LargePictureIsClassifiedAtReducedSize)
{
    // 1300 x 200 at factor 3: 433 x 66 positions, the skin half on the left.
    CTestFrame f(UFX_FMT_UYVY, 1300, 200);
    PaintPacked(f, kSkin, kGrey, 0, 0, 650, 200);
    UfxSkinMask mask;
    Build(f, &mask, 3, 433, 66, 436);
    EXPECT_EQ(UfxSkinShift(&mask, 300, 100), 2);
    EXPECT_EQ(UfxSkinShift(&mask, 1299, 199), 0);
    FreeSkinMask(m_engine, &mask);
}

TEST_F(SkinMaskBuild, OtherFormatsAndAllocationFailures)
{
    CTestFrame planar(UFX_FMT_PLANAR420, 64, 48);
    UfxSkinMask mask;
    EXPECT_EQ(BuildSkinMask(m_engine, planar.Image(), &mask), UFX_ERR_UNSUPPORTED_FORMAT);
    EXPECT_EQ(mask.values, nullptr);

    CTestFrame f(UFX_FMT_YUYV, 64, 48);
    PaintPacked(f, kSkin, kGrey, 10, 10, 50, 40);
    const int32_t live = UfxTestLiveHeapBlocks();
    for (int32_t n = 1; n <= 5; ++n) {
        UfxTestFailAllocation(n);
        EXPECT_EQ(BuildSkinMask(m_engine, f.Image(), &mask), UFX_ERR_NO_MEMORY) << n;
        EXPECT_EQ(mask.values, nullptr);
        EXPECT_EQ(UfxTestLiveHeapBlocks(), live) << n;
    }
    UfxTestFailAllocation(6);
    ASSERT_EQ(BuildSkinMask(m_engine, f.Image(), &mask), UFX_OK);
    UfxTestFailAllocation(0);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live + 1); // only the mask itself is kept
    FreeSkinMask(m_engine, &mask);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
}

} // namespace
