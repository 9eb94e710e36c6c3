// Spatial noise reduction, the last image stage: a coarse-to-fine range filter over a small
// pyramid per band of 240 rows, gentle inside the valid region and strong outside it, with
// the luma correction held back on skin for the packed formats. Two workers over row halves.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

#include "progress.h"
#include "valid_region.h"

struct UfxEngine;

constexpr int32_t kUfxNrBandRows = 240;

// In place on the target. 0, UFX_ERR_UNSUPPORTED_FORMAT (format outside the eight),
// UFX_ERR_NO_MEMORY (scratch given back, target untouched) or UFX_ERR_CANCELLED. Reports
// base + 5, base + 10, ... up to base + span from the first worker.
int32_t SpatialNoiseReduction(UfxEngine* engine, UfxImage* target, float lumaFilter, float chromaFilter,
                              UfxProgress* progress, UfxValidRegion region);

// First row of the second worker: the half height rounded up to whole bands.
int32_t NrSplitRow(int32_t height);
// Progress units of a whole run over a target of this format and height (both workers).
int32_t NrTotalUnits(uint32_t format, int32_t height);
