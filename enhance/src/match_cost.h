// Matching costs of registration: the number of differing bits between a reference bit image
// and a candidate displaced by (dx, dy), where reference sample (x, y) pairs with candidate
// sample (x - dx, y - dy). Lower is better.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pyramid.h"

// Every sample of the overlap: rows - |dy| rows of width - |dx| samples.
int32_t MatchCostNarrow(const uint8_t* reference, const uint8_t* candidate, int32_t width, int32_t rows,
                        int32_t rowBytes, int32_t dx, int32_t dy);
// Costs of dx - 1, dx and dx + 1 in one pass (levels 128 samples wide or more), on a
// checkerboard half of the samples: in each 32-sample word only bits 1..30 take part, the
// upper half (bits 16..30) in one band of 16 reference rows and the lower half (bits 1..15) in
// the next; rows 0..15 use the upper half when the level's subsampling exponent is even. For
// each offset a sample counts when it and its partner lie inside the rows (overlap as above).
void MatchCostWide(const uint8_t* reference, const uint8_t* candidate, int32_t width, int32_t rows,
                   int32_t rowBytes, int32_t dx, int32_t dy, int32_t subsampling, int32_t costs[3]);
// Fine levels: over the sub-blocks valid in both levels, the reference's interior (rows and
// samples 1 .. size - 2 of the sub-block) against the candidate's sub-block displaced by
// (dx, dy), each -1, 0 or 1. 0 when sub-blocks have fewer than 3 rows.
int32_t MatchCostBlocks(const UfxPyramidLevel* reference, const UfxPyramidLevel* candidate, int32_t dx, int32_t dy);
