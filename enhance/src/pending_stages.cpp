// Stand-in for the pipeline stage that is not built yet: spatial noise reduction. It keeps the
// pipeline's order and result in place; the stage that lands removes it from this file.
#include "stages.h"

#include "engine.h"
#include "formats.h"
#include "level0_copy.h"

int32_t SpatialNoiseReduction(UfxEngine* engine, UfxImage* target, float lumaFilter, float chromaFilter,
                              UfxProgress* progress, UfxValidRegion region)
{
    return UFX_OK;
}
