// Bit images for registration: one bit per sample (brighter than a threshold or not), 32
// samples to a little-endian word, compared by counting differing bits. Sample x of a row is
// bit (x & 7) of byte (x >> 3); bits past a row's last sample are 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

// Set bits of every byte value.
extern const uint8_t kUfxBitCount[256];

// Row size for n samples: whole words plus one spare word.
int32_t UfxBitRowBytes(int32_t samples);

// The bit image of a picture at 1/2^s resolution: (rows >> s) rows of (width >> s) samples,
// sample (i, r) = luma of pixel (i << s, r << s) > threshold. `luma` addresses pixel (0, 0)
// of the picture (the format's luma offset is added here).
void BinariseImage(int32_t threshold, int32_t width, int32_t rows, int32_t s, const uint8_t* luma, int32_t pitch,
                   uint32_t format, uint8_t* out, int32_t rowBytes);

// The next coarser bit image: each output sample from a 2 x 2 block, 1 when at least 3 of
// its 4 bits are set (odd levelIndex) or at least 2 (even levelIndex). The output has
// (width + 1) / 2 samples and (rows + 1) / 2 rows; the last source row is used twice when
// rows is odd. outRowBytes is UfxBitRowBytes((width + 1) / 2).
void HalveBits(const uint8_t* source, int32_t width, int32_t rows, int32_t rowBytes, int32_t levelIndex,
               uint8_t* out, int32_t outRowBytes);

// 32 samples from bit position `first` of a row (samples outside the row's bytes read as 0).
uint32_t UfxLoadBits(const uint8_t* row, int64_t first, int32_t rowBytes);
// Differing bits between `count` samples of two rows starting at the given positions.
int32_t UfxCountDifferingBits(const uint8_t* a, int64_t aFirst, int32_t aRowBytes, const uint8_t* b, int64_t bFirst,
                              int32_t bRowBytes, int32_t count);
int32_t UfxPopCount(uint32_t word);
