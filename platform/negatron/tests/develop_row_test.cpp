// Row development against the per-pixel rule: each channel through its table, then
// saturation about Rec.709 luma in one rounding, for every saturation step, odd row lengths
// (the vector loops' tails) and in place.
#include "develop_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace develop_row_test {

void RulePixel(const negatron::RowDeveloper& dev, const uint8_t* src, uint8_t* dst)
{
    const int b = dev.tables.lut[0][src[0]], g = dev.tables.lut[1][src[1]], r = dev.tables.lut[2][src[2]];
    const int k = dev.saturationScale;
    const int64_t weighted = int64_t(256 - k) * (54 * r + 183 * g + 19 * b);
    const int own[3] = {b, g, r};
    for (int c = 0; c < 3; ++c) {
        const int64_t v = (int64_t(256) * k * own[c] + weighted + 32768) >> 16;
        dst[c] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
}

} // namespace develop_row_test

TEST(NegatronDevelopRow, RowsAreThePerPixelRuleForEverySaturationLengthAndInPlace)
{
    std::mt19937 random(77);
    negatron::RowDeveloper dev{};
    dev.tables.identity = false;
    // Tables that move every code somewhere else, one per channel.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            dev.tables.lut[c][v] = static_cast<uint8_t>((v * (5 + 2 * c) + 31 * c) & 255);
    const int lengths[] = {1, 2, 3, 7, 8, 15, 16, 17, 31, 33, 64, 1001};
    std::vector<uint8_t> src(1001 * 3 + 8), out(src.size()), want(src.size());
    for (uint8_t& v : src)
        v = static_cast<uint8_t>(random());
    // Extremes of every channel side by side, where the clamps act.
    const uint8_t corners[][3] = {{0, 0, 255}, {255, 255, 0}, {0, 255, 0}, {255, 0, 255}};
    for (int i = 0; i < 4; ++i)
        std::copy(corners[i], corners[i] + 3, &src[3 * (100 + i)]);
    int rows = 0;
    for (int saturation = -100; saturation <= 100; ++saturation) {
        dev.saturationScale = 256 + (saturation * 256) / 100;
        for (int n : lengths) {
            std::fill(out.begin(), out.end(), 0xA5);
            negatron::DevelopRow(dev, src.data(), out.data(), n);
            for (int i = 0; i < n; ++i)
                develop_row_test::RulePixel(dev, &src[3 * i], &want[3 * i]);
            ASSERT_TRUE(std::equal(want.begin(), want.begin() + 3 * n, out.begin()))
                << "saturation " << saturation << ", " << n << " pixels";
            ASSERT_EQ(out[3 * n], 0xA5) << "wrote past the row";
            std::vector<uint8_t> inPlace(src.begin(), src.begin() + 3 * n);
            negatron::DevelopRow(dev, inPlace.data(), inPlace.data(), n);
            ASSERT_TRUE(std::equal(inPlace.begin(), inPlace.end(), out.begin()))
                << "in place, " << saturation;
            ++rows;
        }
    }
    EXPECT_EQ(rows, 201 * 12);
}
