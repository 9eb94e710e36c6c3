// Level-0 copy of the reference frame into a separate output.
#include "level0_copy.h"

#include "formats.h"
#include "memory.h"

// Sizes and layout are derived from the reference alone and nothing is checked here, so the
// output's planes must already have room for them.
void CopyImagePlanes(uint32_t format, const UfxImage* reference, UfxImage* output)
{
    const int32_t planes = UfxPlaneCount(format);
    for (int32_t p = 0; p < planes; ++p) {
        const size_t rowBytes = UfxPlaneRowBytes(format, p, reference->width);
        const int32_t rows = UfxPlaneRows(format, p, reference->height);
        const uint8_t* src = reference->planes[p];
        uint8_t* dst = output->planes[p];
        // The row number is widened before the multiplication, so large offsets are not computed
        // in 32 bits.
        for (int32_t y = 0; y < rows; ++y)
            UfxCopy(dst + static_cast<size_t>(y) * output->pitches[p],
                    src + static_cast<size_t>(y) * reference->pitches[p], rowBytes);
    }
}

int32_t CopyReference(const UfxImage* reference, UfxImage* output)
{
    if (!reference || !output)
        return UFX_ERR_INVALID_ARG;
    if (reference->width != output->width || reference->height != output->height ||
        reference->format != output->format)
        return UFX_ERR_INVALID_ARG;
    // The formats are already known to be equal, so testing the reference's covers the output too.
    if (!UfxIsKnownFormat(reference->format))
        return UFX_ERR_UNSUPPORTED_FORMAT;
    CopyImagePlanes(reference->format, reference, output);
    return UFX_OK;
}
