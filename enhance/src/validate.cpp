// Frame-list and output validation.
#include "validate.h"

#include <limits.h>

#include "engine.h"
#include "formats.h"

namespace {

// Planes the format uses must exist, hold a whole row per pitch and stay addressable with
// 32-bit offsets.
bool PlanesUsable(const UfxImage* image)
{
    const int32_t planes = UfxPlaneCount(image->format);
    for (int32_t p = 0; p < planes; ++p) {
        if (!image->planes[p])
            return false;
        const size_t rowBytes = UfxPlaneRowBytes(image->format, p, image->width);
        // The sign is tested before the cast: a pitch of -1 turned into size_t would be huge and
        // pass the row comparison.
        if (image->pitches[p] < 0 || static_cast<size_t>(image->pitches[p]) < rowBytes)
            return false;
        const size_t rows = static_cast<size_t>(UfxPlaneRows(image->format, p, image->height));
        // The product counts every row at full pitch, the last one included. Pitch 65536 with
        // 32768 rows gives 2147483648, one above INT32_MAX, and is refused; 32767 rows pass.
        if (static_cast<size_t>(image->pitches[p]) * rows > static_cast<size_t>(INT32_MAX))
            return false;
    }
    return true;
}

bool SizeAcceptable(uint32_t format, int32_t width, int32_t height)
{
    if (width < UFX_MIN_WIDTH || height < UFX_MIN_HEIGHT)
        return false;
    if (width & 1)
        return false;
    // Odd width is refused for every format, odd height only where chroma rows are halved.
    if ((height & 1) && UfxIsVerticallySubsampled(format))
        return false;
    return true;
}

} // namespace

int32_t ValidateFrames(UfxEngine* engine, const UfxFrameList* frames, const UfxImage* output)
{
    if (!engine || !frames || engine->tag != kUfxEngineTag)
        return UFX_ERR_INVALID_ARG;
    // The count is bounded before any entry of the list is read.
    if (frames->count < 2 || frames->count > UFX_MAX_FRAMES)
        return UFX_ERR_INVALID_ARG;
    const UfxImage* first = frames->frames[0];
    if (!first || !UfxIsKnownFormat(first->format))
        return UFX_ERR_INVALID_ARG;
    const uint32_t format = first->format;
    const int32_t width = first->width;
    const int32_t height = first->height;
    for (int32_t i = 0; i < frames->count; ++i) {
        const UfxImage* f = frames->frames[i];
        if (!f || f->format != format || f->width != width || f->height != height)
            return UFX_ERR_INVALID_ARG;
    }
    if (output) {
        // The output may differ from the frames in format, so its planes are later measured by its
        // own format.
        if (output->format != format && output->format != UfxPartnerFormat(format))
            return UFX_ERR_INVALID_ARG;
        if (output->width != width || output->height != height)
            return UFX_ERR_INVALID_ARG;
    }
    // One size check covers all images, since equal dimensions are already established; the plane
    // checks below then compute from an accepted size.
    if (!SizeAcceptable(format, width, height))
        return UFX_ERR_INVALID_ARG;
    for (int32_t i = 0; i < frames->count; ++i) {
        if (!PlanesUsable(frames->frames[i]))
            return UFX_ERR_INVALID_ARG;
    }
    if (output && !PlanesUsable(output))
        return UFX_ERR_INVALID_ARG;
    // Stored only after the last check, so a refused call leaves the engine's earlier values
    // untouched.
    engine->format = format;
    engine->width = width;
    engine->height = height;
    return UFX_OK;
}
