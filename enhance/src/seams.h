// Seam smoothing: fusion uses one motion vector per tile, so the fused luma may step where two
// tiles meet; a short ramp across the 7 inner vertical and horizontal seams of the 8 x 8
// motion grid softens it. Chroma is left alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Seam spacing of the motion grid for a format: columns across, rows down.
void SeamSpacing(uint32_t format, int32_t width, int32_t height, int32_t* columns, int32_t* rows);
// The ramp across one seam: samples p[-3 s] .. p[2 s], p the first sample after the seam.
void RampAcrossSeam(uint8_t* p, ptrdiff_t stride);
void SmoothVerticalSeams(uint8_t* luma, int32_t step, int32_t spacingX, int32_t spacingY, int32_t pitch);
void SmoothHorizontalSeams(uint8_t* luma, int32_t step, int32_t spacingX, int32_t spacingY, int32_t pitch);
// 0, or UFX_ERR_UNSUPPORTED_FORMAT (nothing changed) for an unknown format. Grids with a
// spacing below 3 (pictures far below the engine's minimum size) are left unchanged: the ramps
// would reach past the picture.
int32_t SmoothSeams(uint32_t format, uint8_t* luma, int32_t width, int32_t height, int32_t pitch);
