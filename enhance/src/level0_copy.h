// The pass-through copy: the reference frame's visible bytes copied row by row into the
// output, each image stepped with its own pitches.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

// UFX_OK; UFX_ERR_INVALID_ARG when a record is missing or size or format differ;
// UFX_ERR_UNSUPPORTED_FORMAT for a format outside the eight. Nothing is written on failure.
int32_t CopyReference(const UfxImage* reference, UfxImage* output);
// The copy itself, reading both images as `format` (the output may carry the partner code;
// its pairs then still have the reference's byte order). Used after validation.
void CopyImagePlanes(uint32_t format, const UfxImage* reference, UfxImage* output);
