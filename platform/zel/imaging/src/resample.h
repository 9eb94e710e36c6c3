// Resampling shared by crop-resize and the importer's shrinking.
#pragma once

#include <stddef.h>

#include "zel_internal.h"

namespace zel {

// Fills `rect` of the frame scaled by xRatio/yRatio from the layer into dst (rows `pitch`
// apart, the layer's depth). False when memory is short.
bool ResamplePixels(const ZELLAYER* layer, const RECT& rect, double xRatio, double yRatio, LONG mode,
                    BYTE* dst, ptrdiff_t pitch);
// A new layer (and mask) of width x height holding the whole layer resampled, at `place`.
ZELLAYER* ResampleLayer(const ZELLAYER* layer, LONG width, LONG height, const RECT& place);

} // namespace zel
