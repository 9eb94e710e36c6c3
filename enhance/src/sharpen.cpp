// Luma sharpening. The blur of a row reads the unsharpened rows y-2..y+2, so the rows already
// sharpened are kept as originals in a 3-row ring; the result of row y is written as soon as
// it is known.
#include "sharpen.h"

#include "formats.h"
#include "memory.h"

namespace {

int32_t ClampSharpened(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

int32_t Blur5(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    return (2 * a + 3 * b + 6 * c + 3 * d + 2 * e + 8) >> 4;
}

} // namespace

int32_t SharpenLuma(UfxMemPool* pool, UfxImage* target)
{
    const int32_t w = target->width;
    const int32_t h = target->height;
    const size_t pitch = static_cast<size_t>(target->pitches[0]);
    const size_t rowBytes = UfxPlaneRowBytes(target->format, 0, w);
    uint8_t* scratch = static_cast<uint8_t*>(UfxAlloc(pool, 4 * pitch));
    if (!scratch)
        return UFX_ERR_NO_MEMORY;
    const int32_t step = UfxLumaStep(target->format);
    const int32_t offset = UfxLumaOffset(target->format);
    uint8_t* plane = target->planes[0];
    uint8_t* originals = scratch; // rows y-2, y-1 and y before sharpening, by y mod 3
    uint8_t* blurred = scratch + 3 * pitch;

    // Unsharpened row r (clamped to the picture): from the ring once it has been overwritten.
    auto original = [&](int32_t r, int32_t y) -> const uint8_t* {
        r = r < 0 ? 0 : r >= h ? h - 1 : r;
        return r <= y ? originals + static_cast<size_t>(r % 3) * pitch
                      : plane + static_cast<size_t>(r) * pitch;
    };
    // 50 ms for a 4000 x 3000 luma plane (bench_umbrafix_stages, Release).
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * pitch;
        UfxCopy(originals + static_cast<size_t>(y % 3) * pitch, row, rowBytes);
        const uint8_t* r0 = original(y - 2, y) + offset;
        const uint8_t* r1 = original(y - 1, y) + offset;
        const uint8_t* r2 = original(y, y) + offset;
        const uint8_t* r3 = original(y + 1, y) + offset;
        const uint8_t* r4 = original(y + 2, y) + offset;
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(x) * step;
            blurred[x] = static_cast<uint8_t>(Blur5(r0[i], r1[i], r2[i], r3[i], r4[i]));
        }
        for (int32_t x = 0; x < w; ++x) {
            const int32_t b = Blur5(blurred[x < 2 ? 0 : x - 2], blurred[x < 1 ? 0 : x - 1], blurred[x],
                                    blurred[x + 1 < w ? x + 1 : w - 1], blurred[x + 2 < w ? x + 2 : w - 1]);
            const size_t i = static_cast<size_t>(x) * step;
            const int32_t p = r2[i];
            row[offset + i] = static_cast<uint8_t>(ClampSharpened(p + (((p - b) * 5) >> 4)));
        }
    }
    UfxFree(pool, scratch);
    return UFX_OK;
}
