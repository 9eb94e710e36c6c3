// The driver behind UFX_Enhancement: validation, reference choice, then registration, fusion,
// seam smoothing, sharpening, valid region, spatial noise reduction and the chroma order of
// a partner-format output, with progress and cancellation between them.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

struct UfxEngine;

// Strength of the luma and chroma weights and filters for levels 0..10.
int32_t UfxLevelStrength(int32_t level);

// UFX_OK, UFX_ERR_INVALID_ARG, UFX_ERR_NO_MEMORY or UFX_ERR_CANCELLED. A second call on an
// engine that is still running one answers UFX_ERR_INVALID_ARG and touches nothing.
int32_t RunEnhancement(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, UfxParam* param,
                       UfxProgressCallback callback, int32_t user);
