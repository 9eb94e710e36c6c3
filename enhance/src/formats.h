// What the engine needs to know of its eight frame formats: families, partners, which planes
// a format uses, and where luma sits in a row.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

bool UfxIsKnownFormat(uint32_t format);
bool UfxIsPacked(uint32_t format);     // 0x501, 0x503
bool UfxIsPlanar(uint32_t format);     // 0x601, 0x603
bool UfxIsSemiPlanar(uint32_t format); // 0x801..0x804
// Chroma at half vertical resolution (0x601, 0x801, 0x802): the height must be even.
bool UfxIsVerticallySubsampled(uint32_t format);
// 0x801 <-> 0x802, 0x803 <-> 0x804; 0 for formats without a partner.
uint32_t UfxPartnerFormat(uint32_t format);
// Planes the format uses: 1 (packed), 2 (semi-planar) or 3 (planar); 0 for unknown formats.
int32_t UfxPlaneCount(uint32_t format);
// Visible bytes of one row and number of rows of plane p of a w x h picture.
size_t UfxPlaneRowBytes(uint32_t format, int32_t plane, int32_t width);
int32_t UfxPlaneRows(uint32_t format, int32_t plane, int32_t height);
// Luma of pixel x is byte UfxLumaOffset + x * UfxLumaStep of its row.
int32_t UfxLumaStep(uint32_t format);
int32_t UfxLumaOffset(uint32_t format);
