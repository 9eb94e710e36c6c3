// Whole passes: crop, rotation against ImageMagick, the output layout, abort.
#include "picture.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace negtest;

namespace {

// Samples are stored blue first in a Picture but red first in a PPM, so bytes 2, 1, 0 are written
// in that order. The rows follow each other without padding, whatever the width.
void WritePpm(const Picture& p, const std::string& path)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* q = p.At(x, y);
            const char rgb[3] = {char(q[2]), char(q[1]), char(q[0])};
            f.write(rgb, 3);
        }
}

// Reads back a binary PPM with one byte per sample. A file that can't be opened leaves the magic
// empty, and a header comment makes the number parsing fail, so both return false with the picture
// untouched. When the samples run short the picture has already been replaced and is partly
// filled, so callers must not use it after false.
bool ReadPpm(const std::string& path, Picture* p)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    f >> magic >> w >> h >> max;
    // Exactly one white-space byte separates the header from the samples. Skipping more would
    // swallow samples whose value happens to be 10 or 32.
    f.get();
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255)
        return false;
    *p = Picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char rgb[3];
            if (!f.read(rgb, 3))
                return false;
            p->Set(x, y, {uint8_t(rgb[2]), uint8_t(rgb[1]), uint8_t(rgb[0])});
        }
    return true;
}

// The shell's exit status is zero only when the command exists and runs, so a machine without it
// skips the comparison instead of failing.
bool HaveConvert()
{
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

struct AbortCounter {
    int calls = 0;
    int stopAt = 0; // call number that answers non-zero
};

// Counts before comparing: with stopAt 3 the first two calls answer 0 and the third answers 1.
// Later calls keep answering 1 and are still counted, which lets a test notice polling that goes
// on after the abort.
int CountingAbort(void* user)
{
    auto* a = static_cast<AbortCounter*>(user);
    return ++a->calls >= a->stopAt ? 1 : 0;
}

} // namespace

// Without an angle the box is the picture and no resampling takes place, so a crop must copy
// pixels exactly. The right and bottom edges are exclusive: 0 to 40 gives 40 columns.
TEST(NegatronConvert, CropOfTheTopLeftQuarterIsThatQuarter)
{
    const Picture in = Noise(81, 61, 3);
    const int rect[4] = {0, 40, 0, 30}; // left, right, top, bottom
    const Pass pass = Develop(in, nullptr, rect);
    ASSERT_EQ(pass.result, ISP_OK);
    ASSERT_EQ(pass.out.width, 40);
    ASSERT_EQ(pass.out.height, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pass.out.Pixel(x, y), in.Pixel(x, y)) << x << "," << y;
    // The order is left, right, top, bottom: a wide strip at the bottom right.
    const int strip[4] = {50, 81, 55, 61};
    // 81 - 50 = 31 columns and 61 - 55 = 6 rows, so output pixel (30, 5) is source pixel (80, 60),
    // the picture's last one. Read as left, top, right, bottom, the same numbers would give a
    // width of 5 and a negative height.
    const Pass s = Develop(in, nullptr, strip);
    ASSERT_EQ(s.result, ISP_OK);
    EXPECT_EQ(s.out.width, 31);
    EXPECT_EQ(s.out.height, 6);
    EXPECT_EQ(s.out.Pixel(0, 0), in.Pixel(50, 55));
    EXPECT_EQ(s.out.Pixel(30, 5), in.Pixel(80, 60));
}

TEST(NegatronConvert, RectangleIsClampedToTheBoxAndTheWholeBoxWithAnAngle)
{
    const Picture in = Scene(120, 80);
    IspImageRecord rec{};
    ispSetBGR24ImageColorSpace(&rec, in.bytes.data(), 120, 80, 0, 0);
    int w = 0, h = 0;
    // Each edge is clamped on its own and the rectangle is not shifted: -10..50 becomes 0..50 and
    // 70..500 becomes 70..80, hence 50 by 10.
    EXPECT_EQ(ispSetRectRegion(&rec, -10, 50, 70, 500, &w, &h), ISP_OK);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(50, 10));
    // Both 130 and 150 lie beyond the width of 120, so no column is left. The empty region stays
    // in the record, and the conversion below must report it too instead of falling back to the
    // earlier rectangle.
    EXPECT_EQ(ispSetRectRegion(&rec, 130, 150, 0, 10, &w, &h), ISP_E_EMPTY_REGION);
    unsigned char* bits;
    int ow, oh, stride;
    EXPECT_EQ(ispConvertImageByParam(&rec, 0, &bits, &ow, &oh, &stride), ISP_E_EMPTY_REGION);
    // (0, 0, w, h) with an angle: the crop mode's uncropped picture, the whole box.
    ispSetParamRotation(&rec, 10.0f);
    EXPECT_EQ(ispSetRectRegion(&rec, 0, 120, 0, 80, &w, &h), ISP_OK);
    // The geometry call takes size and angle without a record, so it provides the expected sizes
    // separately from the conversion. For 120 by 80 at 10 degrees the box is about 132 by 100.
    const IspGeometryParam g{120, 80, {0, 0, 0}, 10.0f};
    int bw, bh, ix, iy, iw, ih;
    ispGetLargeAndInnerSize(&g, &bw, &bh, &ix, &iy, &iw, &ih);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(bw, bh));
    ASSERT_EQ(ispConvertImageByParam(&rec, 0, &bits, &ow, &oh, &stride), ISP_OK);
    EXPECT_EQ(std::make_pair(ow, oh), std::make_pair(bw, bh));
    // Rows are padded to a multiple of four bytes: a width of 133 needs 399 bytes and gets 400.
    EXPECT_EQ(stride, (bw * 3 + 3) & ~3);
    // The box corner is background; the inner rectangle of the same angle has none.
    EXPECT_EQ(bits[size_t(oh - 1) * stride], 228);
    // The angle is still set, but these edges are not the unturned picture's full size, so they
    // count as an ordinary crop in box coordinates.
    EXPECT_EQ(ispSetRectRegion(&rec, ix, ix + iw, iy, iy + ih, &w, &h), ISP_OK);
    ASSERT_EQ(ispConvertImageByParam(&rec, 0, &bits, &ow, &oh, &stride), ISP_OK);
    EXPECT_EQ(std::make_pair(ow, oh), std::make_pair(iw, ih));
    // Counts pixels whose three channels all equal the background grey. A count of zero also
    // relies on Scene having no such grey in this area.
    int grey = 0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            const unsigned char* p = bits + size_t(y) * stride + size_t(x) * 3;
            grey += p[0] == 228 && p[1] == 228 && p[2] == 228;
        }
    EXPECT_EQ(grey, 0);
    ispDisposeRawImage(&rec);
}

TEST(NegatronConvert, TenDegreesMatchesImageMagickInTheCentre)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed (tools/setup installs it)";
    nrtest::CTempDir dir;
    const Picture in = Scene(240, 160);
    const std::string src = (dir / "in.ppm").string(), dst = (dir / "out.ppm").string();
    WritePpm(in, src);
    // SRT 10 turns clockwise about the centre, as a positive angle does here. The plus form of
    // distort enlarges the canvas to hold the turned picture, and repage drops the offset that
    // this leaves. The point filter switches off area resampling, so that plain bilinear
    // interpolation is compared with ours. The background matches the grey used here.
    const std::string cmd =
        "convert '" + src +
        "' -background 'rgb(228,228,228)' -virtual-pixel background -interpolate bilinear "
        "-filter point +distort SRT 10 +repage '" +
        dst + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Picture magick;
    ASSERT_TRUE(ReadPpm(dst, &magick));

    const Pass ours = Develop(in, [](void* h) { ispSetParamRotation(h, 10.0f); });
    ASSERT_EQ(ours.result, ISP_OK);
    // Both boxes hold the picture centred; their sizes may differ by a pixel of rounding.
    // Compare the central half, allowing for a shift of up to one pixel between the boxes.
    double best = 1e9;
    // Tries nine placements and keeps the one with the smallest mean difference, so a one-pixel
    // disagreement about the box is not taken for a resampling error.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Halving the size difference lines up the centres. The division drops a half pixel
            // when the difference is odd, which the shift by dx and dy makes up for.
            const int ox = (magick.width - ours.out.width) / 2 + dx,
                      oy = (magick.height - ours.out.height) / 2 + dy;
            double sum = 0;
            long n = 0;
            // From a quarter to three quarters of each side, well away from the turned border,
            // where the two programs may blend the background differently.
            for (int y = ours.out.height / 4; y < ours.out.height * 3 / 4; ++y)
                for (int x = ours.out.width / 4; x < ours.out.width * 3 / 4; ++x) {
                    const Bgr a = ours.out.Pixel(x, y), b = magick.Pixel(x + ox, y + oy);
                    for (int c = 0; c < 3; ++c)
                        sum += std::abs(a[c] - b[c]);
                    n += 3;
                }
            best = std::min(best, sum / n);
        }
    // The mean is per channel sample, in levels of 255.
    EXPECT_LT(best, 2.0);
    EXPECT_NEAR(ours.out.width, magick.width, 4);
    EXPECT_NEAR(ours.out.height, magick.height, 4);
}

TEST(NegatronConvert, AbortStopsALargePassEarly)
{
    const Picture in = Scene(4000, 3000);
    // Covers both the straight and the resampled pass.
    for (float angle : {0.0f, 10.0f}) {
        AbortCounter counter;
        counter.stopAt = 3;
        const Pass pass = Develop(in, [&](void* h) {
            ispSetParamRotation(h, angle);
            // A brightness other than zero makes this a pass with real development work.
            ispSetParamBrightness(h, 30, 0);
            ispSetAbortFunctionForParam(h, CountingAbort, &counter);
        });
        EXPECT_EQ(pass.result, ISP_E_ABORTED) << angle;
        // Polled every few dozen rows, and not polled again once it answered.
        EXPECT_EQ(counter.calls, 3) << angle;
    }
    // An abort function that never fires is polled about once per 32 rows of work.
    AbortCounter never;
    // A call number that no pass of this size reaches, so every poll answers 0.
    never.stopAt = 1 << 30;
    const Pass pass = Develop(in, [&](void* h) {
        // The second byte turns worker threads off, so all 3000 rows are done by the calling
        // thread and the number of polls is predictable.
        const unsigned char single[3] = {1, 0, 0};
        ispSetParamGlobalSetting(single);
        ispSetParamBrightness(h, 30, 0);
        ispSetAbortFunctionForParam(h, CountingAbort, &never);
    });
    const unsigned char standard[3] = {1, 1, 0};
    // The setting takes no handle and would carry over to later tests. It is restored before the
    // assertion, which would leave the function on failure.
    ispSetParamGlobalSetting(standard);
    ASSERT_EQ(pass.result, ISP_OK);
    // 3000 / 32 is 93 in integers, so 93 to 95 polls are accepted.
    EXPECT_GE(never.calls, 3000 / 32);
    EXPECT_LE(never.calls, 3000 / 32 + 2);
}

TEST(NegatronConvert, NearestResamplingAndTheBackgroundColour)
{
    const Picture in = Flat(30, 20, {0, 0, 0});
    IspImageRecord rec{};
    const unsigned char nearest[3] = {0, 1, 0};
    ispSetParamGlobalSetting(nearest);
    // The colour is passed as red, green, blue, while the output stores blue first, so the count
    // below looks for 30, 20, 10.
    ispSetParamBackGroundColor(10, 20, 30);
    ispSetBGR24ImageColorSpace(&rec, in.bytes.data(), 30, 20, 0, 0);
    ispSetParamRotation(&rec, 30.0f);
    unsigned char* bits;
    int w, h, stride;
    ASSERT_EQ(ispConvertImageByParam(&rec, 0, &bits, &w, &h, &stride), ISP_OK);
    // Nearest: only the two colours, nothing in between.
    int black = 0, bg = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = bits + size_t(y) * stride + size_t(x) * 3;
            black += p[0] == 0 && p[1] == 0 && p[2] == 0;
            bg += p[0] == 30 && p[1] == 20 && p[2] == 10;
        }
    // Each pixel is one colour or the other. A bilinear edge would produce mixtures such as 15,
    // 10, 5 and the sum would fall short.
    EXPECT_EQ(black + bg, w * h);
    EXPECT_GT(bg, 0);
    // Resampling and background are shared by all handles, so later tests need the usual values
    // back.
    const unsigned char standard[3] = {1, 1, 0};
    ispSetParamGlobalSetting(standard);
    ispSetParamBackGroundColor(228, 228, 228);
    ispDisposeRawImage(&rec);
}

TEST(NegatronConvert, PooledBuffersAreReusedAndCarryNothingOver)
{
    ispStartSDK();
    const Picture first = Noise(1501, 1000, 11), second = Noise(1203, 900, 12);
    IspImageRecord rec{};
    unsigned char* bits = nullptr;
    int w, h, stride;
    ispSetBGR24ImageColorSpace(&rec, first.bytes.data(), first.width, first.height, 0, 0);
    ASSERT_EQ(ispConvertImageByParam(&rec, 0, &bits, &w, &h, &stride), ISP_OK);
    // Kept for comparing addresses only; the buffer no longer belongs to the record once it is
    // disposed.
    const unsigned char* firstBits = bits;
    ispDisposeRawImage(&rec);
    // The second output needs 3612 x 900 bytes against 4504 x 1000 for the first, so the returned
    // buffer is large enough to serve again.
    ispSetBGR24ImageColorSpace(&rec, second.bytes.data(), second.width, second.height, 0, 0);
    ASSERT_EQ(ispConvertImageByParam(&rec, 0, &bits, &w, &h, &stride), ISP_OK);
    EXPECT_EQ(bits, firstBits) << "the disposed output is reused";
    // The sizes must agree before the comparison below walks through the output. It covers the
    // three padding bytes of each row, where noise left by the first picture would show.
    ASSERT_EQ(size_t(stride) * h, second.bytes.size());
    EXPECT_TRUE(std::equal(second.bytes.begin(), second.bytes.end(), bits))
        << "padding and pixels are this pass's";
    ispDisposeRawImage(&rec);
    ispFinishSDK();
}
