// The stages of the enhancement pipeline that follow the reference choice, in the order the
// driver calls them (pipeline.cpp). Each is built in a file of its own; those still missing
// are stand-ins in pending_stages.cpp. A stage that lands takes its declaration into its own
// header (included here) and its stand-in out of pending_stages.cpp.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

#include "progress.h"

#include "fusion_grid.h"
#include "margins.h"
#include "registration.h"
#include "seams.h"
#include "sharpen.h"
#include "valid_region.h"
#include "weight_tables.h"

struct UfxEngine;

// Multi-scale spatial noise reduction of the target (skin mask for the packed formats).
int32_t SpatialNoiseReduction(UfxEngine* engine, UfxImage* target, float lumaFilter, float chromaFilter,
                              UfxProgress* progress, UfxValidRegion region);
