// First step of every UFX_Enhancement call: the frame list and output record are checked
// before any work, so that no stage reads or writes outside a plane.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

struct UfxEngine;

// UFX_OK or UFX_ERR_INVALID_ARG (the rules are listed in umbrafix.h). On success the frames'
// width, height and format are stored in the engine.
int32_t ValidateFrames(UfxEngine* engine, const UfxFrameList* frames, const UfxImage* output);
