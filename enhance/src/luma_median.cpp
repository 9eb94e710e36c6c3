// Frame and tile luma medians.
#include "luma_median.h"

#include "formats.h"
#include "memory.h"

namespace {

// Halvings that bring `size` to `limit` or less.
int32_t HalvingsTo(int32_t size, int32_t limit)
{
    // Shifts round down, so 4000 with limit 512 gives 3 (500), and 1025 gives 1 (512).
    int32_t n = 0;
    while ((size >> n) > limit)
        ++n;
    return n;
}

} // namespace

int32_t MedianFromHistogram(const int32_t* histogram, int32_t half)
{
    int32_t sum = 0;
    int32_t m = 0;
    for (; m < 256; ++m) {
        sum += histogram[m];
        if (sum >= half)
            break;
    }
    // Fewer than half samples were counted; without this clamp the next line would read past the
    // last bin.
    if (m == 256)
        m = 255;
    // With half 50, 40 samples below bin 11 and 30 in it, the sum is 70; the overshoot 20 exceeds
    // 15, so the result is 10.
    return (sum - half > histogram[m] / 2) ? m - 1 : m;
}

int32_t LumaMedian(const UfxImage* frame, int32_t* histogram)
{
    UfxFill(histogram, 0, 256 * sizeof(int32_t));
    const int32_t w = frame->width;
    const int32_t h = frame->height;
    // The longer side sets one factor for both axes: 4000 x 3000 gives n = 3 and a grid of 500 x
    // 375 samples.
    const int32_t n = HalvingsTo(w > h ? w : h, 512);
    const int32_t cols = w >> n;
    const int32_t rows = h >> n;
    // The byte step covers 2^n whole pixels, so in packed formats it lands on luma bytes only.
    const size_t step = static_cast<size_t>(UfxLumaStep(frame->format)) << n;
    const uint8_t* luma = frame->planes[0] + UfxLumaOffset(frame->format);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = luma + (static_cast<size_t>(r) << n) * static_cast<size_t>(frame->pitches[0]);
        for (int32_t c = 0; c < cols; ++c)
            ++histogram[row[c * step]];
    }
    return MedianFromHistogram(histogram, (cols * rows) / 2);
}

int32_t BlockMedian(int32_t blockWidth, int32_t blockRows, const uint8_t* luma, int32_t pitch, uint32_t format,
                    int32_t* histogram)
{
    UfxFill(histogram, 0, 256 * sizeof(int32_t));
    // Only the height decides the thinning; a block of up to 128 rows is read at every pixel,
    // however wide it is.
    const int32_t n = HalvingsTo(blockRows, 128);
    const int32_t s = 1 << n;
    const int32_t bytesPerPixel = UfxLumaStep(format);
    const uint8_t* base = luma + UfxLumaOffset(format);
    // Every s-th row; in a row the first 4 pixels of every group of 4s, then every s-th pixel
    // of the tail: blockWidth >> n samples per row.
    const int32_t groups = blockWidth / (4 * s);
    int32_t rowsUsed = 0;
    for (int32_t y = 0; y < blockRows; y += s, ++rowsUsed) {
        const uint8_t* row = base + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int32_t g = 0; g < groups; ++g)
            for (int32_t i = 0; i < 4; ++i)
                ++histogram[row[static_cast<size_t>(g * 4 * s + i) * bytesPerPixel]];
        // Stopping at blockWidth - s keeps the sample count equal to the one assumed below: width
        // 100 with s = 2 gives 12 groups (48 samples) plus x = 96 and 98, which is 50.
        for (int32_t x = groups * 4 * s; x <= blockWidth - s; x += s)
            ++histogram[row[static_cast<size_t>(x) * bytesPerPixel]];
    }
    // Rows are counted in the loop because it rounds up: 257 rows with s = 2 read 129 rows, while
    // 257 >> 1 is 128.
    return MedianFromHistogram(histogram, (rowsUsed * (blockWidth >> n)) / 2);
}
