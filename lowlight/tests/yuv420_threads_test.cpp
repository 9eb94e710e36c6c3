// The conversions split a large picture's rows across threads: every band, its edges and the
// picture's edges must come out as the plain formulas give them. Rerun under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/gv_image.h"
#include "yuv420.h"

namespace {

// Seeded noise with runs of pure black and white, so the clamps at both ends are reached.
std::vector<uint8_t> NoiseDib(int width, int height, unsigned seed)
{
    const int rows = std::abs(height);
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + stride * rows, 0);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    memcpy(dib.data(), &h, sizeof(h));
    std::mt19937 rng(seed);
    for (int y = 0; y < rows; ++y)
        for (int i = 0; i < width * 3; ++i) {
            const unsigned r = rng();
            dib[sizeof(h) + stride * y + i] = static_cast<uint8_t>(r % 5 == 0   ? 0
                                                                   : r % 5 == 1 ? 255
                                                                                : r >> 8);
        }
    return dib;
}

// Channel c (0 blue, 1 green, 2 red) of pixel (x, y), y counted from the top.
int Pixel(const std::vector<uint8_t>& dib, int x, int y, int c)
{
    BITMAPINFOHEADER h;
    memcpy(&h, dib.data(), sizeof(h));
    const int rows = std::abs(h.biHeight);
    const size_t stride = (static_cast<size_t>(h.biWidth) * 3 + 3) & ~size_t(3);
    const int row = h.biHeight > 0 ? rows - 1 - y : y;
    return dib[sizeof(h) + stride * row + x * 3 + c];
}

struct Shape {
    int width, height; // a negative height is a top-down DIB
};

// Sizes big enough to be split into several bands, odd ones held with a repeated row and column.
const Shape kShapes[] = {{1001, 603}, {640, -701}, {2, 90001}};

TEST(Yuv420ThreadsTest, SplitConversionToPlanesMatchesTheFormulas)
{
    for (const Shape& s : kShapes) {
        const std::vector<uint8_t> dib = NoiseDib(s.width, s.height, 11);
        CYuv420Frame split, alone;
        ASSERT_TRUE(DibToYuv420(dib.data(), dib.size(), split));
        ASSERT_TRUE(DibToYuv420(dib.data(), dib.size(), alone, 1));
        ASSERT_EQ(split.width, (s.width + 1) & ~1);
        ASSERT_EQ(split.height, (std::abs(s.height) + 1) & ~1);
        EXPECT_TRUE(
            std::equal(split.bytes.begin(), split.bytes.end(), alone.bytes.begin(), alone.bytes.end()))
            << s.width << " x " << s.height << ": threads change nothing";
        const int w = split.width, hh = split.height, cw = w / 2;
        // The frame's repeated column and row read the picture's last ones.
        const auto Pixel = [&](const std::vector<uint8_t>& d, int x, int y, int c) {
            return ::Pixel(d, std::min(x, s.width - 1), std::min(y, std::abs(s.height) - 1), c);
        };
        int bad = 0;
        for (int y = 0; y < hh && bad < 5; ++y)
            for (int x = 0; x < w && bad < 5; ++x) {
                const double luma =
                    0.299 * Pixel(dib, x, y, 2) + 0.587 * Pixel(dib, x, y, 1) + 0.114 * Pixel(dib, x, y, 0);
                const int got = split.Y()[static_cast<size_t>(y) * w + x];
                if (std::abs(got - luma) > 0.51) {
                    ADD_FAILURE() << s.width << " x " << s.height << " luma at " << x << "," << y << ": "
                                  << got << " for " << luma;
                    ++bad;
                }
            }
        for (int cy = 0; cy < hh / 2 && bad < 5; ++cy)
            for (int cx = 0; cx < cw && bad < 5; ++cx) {
                double r = 0, g = 0, b = 0;
                for (int k = 0; k < 4; ++k) {
                    const int x = 2 * cx + (k & 1), y = 2 * cy + k / 2;
                    r += Pixel(dib, x, y, 2) / 4.0;
                    g += Pixel(dib, x, y, 1) / 4.0;
                    b += Pixel(dib, x, y, 0) / 4.0;
                }
                const double cb = std::min(255.0, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
                const double cr = std::min(255.0, 128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
                const int gotCb = split.Cb()[static_cast<size_t>(cy) * cw + cx];
                const int gotCr = split.Cr()[static_cast<size_t>(cy) * cw + cx];
                if (std::abs(gotCb - cb) > 0.51 || std::abs(gotCr - cr) > 0.51) {
                    ADD_FAILURE() << s.width << " x " << s.height << " chroma at " << cx << "," << cy << ": "
                                  << gotCb << "," << gotCr << " for " << cb << "," << cr;
                    ++bad;
                }
            }
    }
}

TEST(Yuv420ThreadsTest, SplitConversionBackMatchesTheFormulas)
{
    for (const Shape& s : kShapes) {
        // Any planes will do; noise makes every neighbour differ.
        const std::vector<uint8_t> source = NoiseDib(s.width, s.height, 29);
        CYuv420Frame frame;
        ASSERT_TRUE(DibToYuv420(source.data(), source.size(), frame));
        std::mt19937 rng(5);
        for (auto& byte : frame.bytes)
            byte = static_cast<uint8_t>(rng());
        std::vector<uint8_t> dib(Yuv420DibSize(frame));
        ASSERT_FALSE(dib.empty());
        ASSERT_TRUE(Yuv420ToDib(frame, dib.data()));
        const int w = frame.width, hh = frame.height, cw = w / 2, ch = hh / 2;
        ASSERT_EQ(frame.PictureWidth(), s.width);
        ASSERT_EQ(frame.PictureHeight(), std::abs(s.height));
        // Each pixel blends its chroma sample 3:1 with the next one out on each axis, the
        // picture's edges repeating their last sample. The blend is rounded to a level before
        // it is scaled, so a channel may be off by up to 1.5.
        auto chroma = [&](const uint8_t* plane, int x, int y) {
            const int cx = x / 2, cy = y / 2;
            const int nx = std::clamp(x % 2 ? cx + 1 : cx - 1, 0, cw - 1);
            const int ny = std::clamp(y % 2 ? cy + 1 : cy - 1, 0, ch - 1);
            return (9.0 * plane[cy * cw + cx] + 3.0 * plane[cy * cw + nx] + 3.0 * plane[ny * cw + cx] +
                    plane[ny * cw + nx]) /
                       16 -
                   128;
        };
        int bad = 0;
        for (int y = 0; y < frame.PictureHeight() && bad < 5; ++y)
            for (int x = 0; x < frame.PictureWidth() && bad < 5; ++x) {
                const double yy = frame.Y()[static_cast<size_t>(y) * w + x];
                const double cb = chroma(frame.Cb(), x, y), cr = chroma(frame.Cr(), x, y);
                const double want[3] = {yy + 1.772 * cb, yy - 0.344136 * cb - 0.714136 * cr, yy + 1.402 * cr};
                for (int c = 0; c < 3; ++c) {
                    const double clamped = std::clamp(want[c], 0.0, 255.0);
                    const int got = Pixel(dib, x, y, c);
                    if (std::abs(got - clamped) > 1.5) {
                        ADD_FAILURE() << s.width << " x " << s.height << " channel " << c << " at " << x
                                      << "," << y << ": " << got << " for " << clamped;
                        ++bad;
                    }
                }
            }
    }
}

} // namespace
