// The conversions between packed DIBs and the engine's planar 4:2:0 frames.
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <vector>

#include "core/gv_image.h"
#include "yuv420.h"

namespace {

// Builds an uncompressed DIB in memory, with the header followed directly by the rows. pixel gets
// y counted from the top and c as the byte's place in the pixel, 0 blue, 1 green, 2 red. It is a
// plain function pointer, so a lambda passed here can't capture. At 32 bits the fourth byte stays
// 0.
std::vector<uint8_t> MakeDib(int width, int height, int bits, uint8_t (*pixel)(int x, int y, int c))
{
    // Rows are padded to a multiple of 4 bytes: 7 pixels at 24 bits take 21 bytes, so the stride
    // is 24. The padding keeps the vector's zeros, which matters because the tests compare padding
    // bytes too.
    const size_t stride = ((static_cast<size_t>(width) * bits / 8) + 3) & ~size_t(3);
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + stride * height, 0);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biSizeImage = static_cast<DWORD>(stride * height);
    memcpy(dib.data(), &h, sizeof(h));
    // A positive biHeight means bottom-up storage, so y 0 lands in the last stored row: with
    // height 4, in row 3.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                dib[sizeof(h) + stride * (height - 1 - y) + x * (bits / 8) + c] = pixel(x, y, c);
    return dib;
}

// The sum must stay below 256 or the cast wraps and puts a hard edge in the picture. At 64 x 48
// the largest value is 40 + 126 + 47 + 40 = 253.
uint8_t Smooth(int x, int y, int c)
{
    return static_cast<uint8_t>(40 + x * 2 + y + c * 20);
}

// Smooth at any size: slopes up and down every 64 pixels.
uint8_t Waves(int x, int y, int c)
{
    // Rises 0 to 63, holds 63 for one more step, then falls back to 0, so neighbours differ by at
    // most 1. The largest result is 20 + 126 + 63 + 40 = 249, which never wraps.
    const auto tri = [](int v) { return v % 128 < 64 ? v % 128 : 127 - v % 128; };
    return static_cast<uint8_t>(20 + tri(x) * 2 + tri(y) + c * 20);
}

TEST(Yuv420Test, GreyStaysGreyAndLumaIsTheGreyLevel)
{
    for (int level : {0, 1, 77, 128, 254, 255}) {
        // Static so that the captureless lambda can read it; assigned separately because a static
        // initialiser would run only for the first level.
        static int s_level;
        s_level = level;
        auto dib = MakeDib(6, 4, 24, [](int, int, int) { return static_cast<uint8_t>(s_level); });
        CYuv420Frame frame;
        ASSERT_TRUE(DibToYuv420(dib.data(), dib.size(), frame));
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(frame.Y()[i], level);
        // A 6 x 4 picture has 3 x 2 chroma samples, and equal channels cancel out to the neutral
        // 128.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(frame.Cb()[i], 128);
            EXPECT_EQ(frame.Cr()[i], 128);
        }
        std::vector<uint8_t> back(Yuv420DibSize(frame));
        Yuv420ToDib(frame, back.data());
        // Compares the whole buffer, so the header fields and the zero padding must match as well
        // as the pixels.
        EXPECT_EQ(back, dib) << "grey " << level << " comes back exactly";
    }
}

TEST(Yuv420Test, RoundTripOfASmoothPictureKeepsItsPixels)
{
    auto dib = MakeDib(64, 48, 24, Smooth);
    CYuv420Frame frame;
    ASSERT_TRUE(DibToYuv420(dib.data(), dib.size(), frame));
    std::vector<uint8_t> back(Yuv420DibSize(frame));
    // Must hold before the loop below, which indexes back by the size of dib.
    ASSERT_EQ(back.size(), dib.size());
    Yuv420ToDib(frame, back.data());
    double sum = 0;
    int worst = 0;
    for (size_t i = sizeof(BITMAPINFOHEADER); i < dib.size(); ++i) {
        const int d = std::abs(int(back[i]) - int(dib[i]));
        sum += d;
        worst = std::max(worst, d);
    }
    // 64 pixels make 192 bytes, already a multiple of 4, so no padding dilutes the average.
    EXPECT_LT(sum / double(dib.size() - sizeof(BITMAPINFOHEADER)), 1.5);
    EXPECT_LE(worst, 12) << "chroma is shared by 2 x 2 pixels; only its detail may go";
}

TEST(Yuv420Test, FlatColoursComeBackWithinTwoLevels)
{
    // Blue, green, red; pure blue and red push their chroma past the top and are clamped.
    const uint8_t kColours[][3] = {{255, 0, 0},    {0, 255, 0},   {0, 0, 255},     {60, 120, 200},
                                   {200, 180, 20}, {1, 254, 128}, {128, 128, 129}, {30, 30, 240}};
    for (const auto& colour : kColours) {
        static const uint8_t* s_colour;
        s_colour = colour;
        auto dib = MakeDib(10, 6, 24, [](int, int, int c) { return s_colour[c]; });
        CYuv420Frame frame;
        ASSERT_TRUE(DibToYuv420(dib.data(), dib.size(), frame));
        std::vector<uint8_t> back(Yuv420DibSize(frame));
        Yuv420ToDib(frame, back.data());
        // For pure blue, Cb would be 128 + 127.5 = 255.5 and is held at 255; with luma 29 the blue
        // returns as about 29 + 1.772 * 127 = 254, inside the limit.
        for (size_t i = sizeof(BITMAPINFOHEADER); i < dib.size(); ++i)
            ASSERT_LE(std::abs(int(back[i]) - int(dib[i])), 2)
                << "colour " << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]) << " byte "
                << i;
    }
}

TEST(Yuv420Test, OddSizesKeepTheirLastColumnAndRowAndTopRowsComeFirst)
{
    // A red top row over a blue rest: the frame's first luma row is red's luma.
    auto dib = MakeDib(7, 5, 24, [](int, int y, int c) {
        return static_cast<uint8_t>(y == 0 ? (c == 2 ? 255 : 0) : (c == 0 ? 255 : 0));
    });
    CYuv420Frame frame;
    ASSERT_TRUE(DibToYuv420(dib.data(), dib.size(), frame));
    // An odd size is rounded up to even, 7 x 5 to 8 x 6, so luma rows are 8 samples apart in the
    // indexes below.
    EXPECT_EQ(frame.width, 8);
    EXPECT_EQ(frame.height, 6);
    EXPECT_EQ(frame.Y()[0], 76);     // 0.299 * 255
    EXPECT_EQ(frame.Y()[8 * 2], 29); // 0.114 * 255, third row
    EXPECT_EQ(frame.Y()[7], 76) << "the last column repeated";
    EXPECT_EQ(frame.Y()[8 * 5 + 7], 29) << "the last row repeated";

    // Each size comes back whole, its last column and row as near as the rest; the widths
    // take every stride padding (0 to 3 bytes).
    const int kSizes[][2] = {{1919, 1071}, {7, 5}, {2, 3}, {3, 2}, {5, -7}, {6, 4}, {9, 9}};
    // The same frame object takes every size in turn, larger and smaller, so each conversion has
    // to replace the previous dimensions.
    for (const auto& size : kSizes) {
        const int width = size[0], rows = std::abs(size[1]);
        SCOPED_TRACE(testing::Message() << width << " x " << size[1]);
        auto odd = MakeDib(width, rows, 24, Waves);
        if (size[1] < 0) {
            // The same picture top-down.
            auto topDown = odd;
            const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
            for (int y = 0; y < rows; ++y)
                memcpy(topDown.data() + sizeof(BITMAPINFOHEADER) + stride * y,
                       odd.data() + sizeof(BITMAPINFOHEADER) + stride * (rows - 1 - y), stride);
            reinterpret_cast<BITMAPINFOHEADER*>(topDown.data())->biHeight = size[1];
            ASSERT_TRUE(DibToYuv420(topDown.data(), topDown.size(), frame));
        } else {
            ASSERT_TRUE(DibToYuv420(odd.data(), odd.size(), frame));
        }
        EXPECT_EQ(frame.PictureWidth(), width);
        EXPECT_EQ(frame.PictureHeight(), rows);
        std::vector<uint8_t> back(Yuv420DibSize(frame));
        ASSERT_EQ(back.size(), odd.size());
        ASSERT_TRUE(Yuv420ToDib(frame, back.data()));
        BITMAPINFOHEADER h;
        memcpy(&h, back.data(), sizeof(h));
        EXPECT_EQ(h.biWidth, width);
        EXPECT_EQ(h.biHeight, rows);
        int worst = 0;
        // Compared with the bottom-up odd even when the input was top-down, since the way back
        // writes a positive height.
        for (size_t i = sizeof(BITMAPINFOHEADER); i < odd.size(); ++i)
            worst = std::max(worst, std::abs(int(back[i]) - int(odd[i])));
        EXPECT_LE(worst, 12);
    }
}

TEST(Yuv420Test, RefusesWhatIsNotAWholeDib)
{
    auto dib = MakeDib(8, 8, 24, Smooth);
    auto dib32 = MakeDib(8, 8, 32, Smooth);
    auto tiny = MakeDib(1, 8, 24, Smooth);
    CYuv420Frame frame;
    // The full buffer is 40 + 24 * 8 = 232 bytes; a single missing byte is enough for refusal.
    EXPECT_FALSE(DibToYuv420(dib.data(), dib.size() - 1, frame)) << "a row short";
    EXPECT_FALSE(DibToYuv420(dib.data(), 20, frame)) << "a header short";
    EXPECT_FALSE(DibToYuv420(dib32.data(), dib32.size(), frame)) << "32 bits";
    // This buffer is complete, with a stride of 4, so only the width can be the reason.
    EXPECT_FALSE(DibToYuv420(tiny.data(), tiny.size(), frame)) << "one column";
    EXPECT_FALSE(DibToYuv420(nullptr, 100, frame));
    CYuv420Frame empty;
    EXPECT_EQ(Yuv420DibSize(empty), 0u);
}

} // namespace
