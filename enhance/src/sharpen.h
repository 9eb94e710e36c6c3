// Optional unsharp masking of the fused luma, in place: a separable (2 3 6 3 2)/16 blur, and
// each sample pushed away from its blur by 5/16 of the difference.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

// 0, or UFX_ERR_NO_MEMORY when the 4-row scratch (4 x pitch 0 bytes) cannot be had; the
// target is unchanged then. Chroma and the row padding are not touched.
int32_t SharpenLuma(UfxMemPool* pool, UfxImage* target);
