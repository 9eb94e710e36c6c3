// Margin copy into a separate output.
#include "margins.h"

#include "formats.h"
#include "memory.h"

namespace {

constexpr int32_t kMarginRows = 9;

// Bytes at the end of each row of plane p that fusion may leave unfused (with room to spare).
size_t MarginBytes(uint32_t format, int32_t plane)
{
    if (UfxIsPacked(format))
        return 48; // 24 pixels
    if (plane > 0 && UfxIsSemiPlanar(format))
        return 24; // 12 chroma pairs
    return 12;
}

} // namespace

void CopyMargins(const UfxImage* reference, UfxImage* output)
{
    const uint32_t format = reference->format;
    for (int32_t p = 0; p < UfxPlaneCount(format); ++p) {
        const size_t rowBytes = UfxPlaneRowBytes(format, p, reference->width);
        const int32_t rows = UfxPlaneRows(format, p, reference->height);
        const size_t tail = MarginBytes(format, p) < rowBytes ? MarginBytes(format, p) : rowBytes;
        const int32_t firstWholeRow = rows > kMarginRows ? rows - kMarginRows : 0;
        for (int32_t y = 0; y < rows; ++y) {
            const uint8_t* src = reference->planes[p] + static_cast<size_t>(y) * reference->pitches[p];
            uint8_t* dst = output->planes[p] + static_cast<size_t>(y) * output->pitches[p];
            if (y < firstWholeRow)
                UfxCopy(dst + rowBytes - tail, src + rowBytes - tail, tail);
            else
                UfxCopy(dst, src, rowBytes);
        }
    }
}
