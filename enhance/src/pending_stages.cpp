// Stand-ins for the pipeline stages that are not built yet: registration and spatial noise
// reduction. They keep the pipeline's order, results, progress values and cancellation points
// in place: registration leaves every vector (0, 0), so fusion merges the frames unmoved.
// Each stage that lands removes its stand-in from this file.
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

int32_t SpatialNoiseReduction(UfxEngine* engine, UfxImage* target, float lumaFilter, float chromaFilter,
                              UfxProgress* progress, UfxValidRegion region)
{
    return UFX_OK;
}
