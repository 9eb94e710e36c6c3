// Chroma pair byte swap for partner-format outputs.
#include "chroma_order.h"

#include "formats.h"

// Exchanges the two bytes of each interleaved chroma pair in place, so a second call restores the
// first state. Bytes beyond the picture width are left alone, and a null image returns at once.
void SwapChromaOrder(UfxImage* output)
{
    if (!output || !UfxIsSemiPlanar(output->format))
        return;
    const int32_t rows = UfxPlaneRows(output->format, 1, output->height);
    const int32_t pairs = output->width / 2;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = output->planes[1] + static_cast<size_t>(y) * output->pitches[1];
        for (int32_t i = 0; i < pairs; ++i) {
            const uint8_t t = row[2 * i];
            row[2 * i] = row[2 * i + 1];
            row[2 * i + 1] = t;
        }
    }
}
