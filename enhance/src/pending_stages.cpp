// Stand-ins for the pipeline stages that are not built yet: registration, temporal fusion and
// spatial noise reduction. They keep the pipeline's order, results, progress values and cancellation points
// in place, but merge and filter nothing: until the real stages land, every call produces a
// copy of the reference frame (in the output, or left as it is in place). Each stage that
// lands removes its stand-in from this file.
#include "stages.h"

#include "engine.h"
#include "formats.h"
#include "level0_copy.h"

int32_t RegisterFrames(UfxEngine* engine, const UfxFrameList* frames, int32_t* referenceIndex,
                       int32_t requestedReference, int32_t** globalVectors, int32_t** tileVectors,
                       UfxProgress* progress)
{
    // No motion is measured: every vector stays (0, 0) and every frame keeps its flag.
    for (int32_t k = 0; k < frames->count; ++k) {
        globalVectors[k][0] = globalVectors[k][1] = 0;
        for (int32_t i = 0; i < kUfxTileVectorEntries; ++i)
            tileVectors[k][i] = 0;
    }
    // The fixed reports of registration: after the global vectors, at the end of tile motion
    // and after refinement.
    if (UfxReportProgress(progress, progress->base + 5) != UFX_OK)
        return UFX_ERR_CANCELLED;
    progress->base += 5;
    progress->span -= 10;
    if (UfxReportProgress(progress, progress->base + progress->span) != UFX_OK)
        return UFX_ERR_CANCELLED;
    progress->base += progress->span;
    progress->span = 5;
    return UfxReportProgress(progress, progress->base + progress->span);
}

namespace {

// What fusion gives when no other frame takes part in any tile: the reference itself.
int32_t FuseReferenceOnly(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output,
                          int32_t referenceIndex)
{
    if (output)
        CopyImagePlanes(engine->format, frames->frames[referenceIndex], output);
    return UFX_OK;
}

} // namespace

int32_t FusePlanar(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                   int32_t referenceIndex2, UfxProgress* progress)
{
    if (!UfxIsPlanar(engine->format) && !UfxIsSemiPlanar(engine->format))
        return UFX_ERR_INVALID_ARG;
    return FuseReferenceOnly(engine, frames, output, referenceIndex);
}

int32_t FusePacked(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                   int32_t referenceIndex2, UfxProgress* progress)
{
    if (!UfxIsPacked(engine->format))
        return UFX_ERR_INVALID_ARG;
    return FuseReferenceOnly(engine, frames, output, referenceIndex);
}

int32_t SpatialNoiseReduction(UfxEngine* engine, UfxImage* target, float lumaFilter, float chromaFilter,
                              UfxProgress* progress, UfxValidRegion region)
{
    return UFX_OK;
}
