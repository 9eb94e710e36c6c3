// Medians of luma, the thresholds registration binarises pictures with: of a whole frame
// (sampled down to about 512 pixels on its longer side) and of one tile.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

// The median of a filled 256-bin histogram meant to hold 2 x half samples: the first bin m
// where the running sum reaches half, lowered to m - 1 when the overshoot exceeds hist[m] / 2.
int32_t MedianFromHistogram(const int32_t* histogram, int32_t half);
// Median luma of a frame; histogram is 256 entries of scratch.
int32_t LumaMedian(const UfxImage* frame, int32_t* histogram);
// Median luma of a block of a frame: `luma` addresses the block's first pixel (the format's
// luma offset is added here).
int32_t BlockMedian(int32_t blockWidth, int32_t blockRows, const uint8_t* luma, int32_t pitch, uint32_t format,
                    int32_t* histogram);
