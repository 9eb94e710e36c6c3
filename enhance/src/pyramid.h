// Registration pyramids of bit images. The coarse levels of a picture are whole bit images
// (the base, halved further during the search); the fine levels are windows of 4 x 4
// sub-blocks, each over the central part of its cell of the picture, so that matching at full
// resolution touches only a fraction of the picture.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

struct UfxPyramidLevel {
    uint8_t* bits; // rows x rowBytes, or null for a record that holds geometry only
    int32_t width; // samples per window row, a multiple of 32
    int32_t rows;  // window rows, a multiple of 4
    int32_t rowBytes;
    int32_t originX; // top-left of the window in samples of this level
    int32_t originY;
    uint8_t valid[16]; // per sub-block of the 4 x 4 grid, row by row: inside the picture and filled
};

// Record k of `levels` describes level topLevel - k, sampled every 2^k pixels of the picture;
// there are topLevel - bottomLevel records.
struct UfxPyramid {
    UfxPyramidLevel* levels;
    int32_t topLevel;
    int32_t bottomLevel;
};

constexpr int32_t kUfxFrameBottomLevel = 4;
constexpr int32_t kUfxTileBottomLevel = 2;

// Geometry of level `levelIndex` of an L-level pyramid over a width x height picture; with
// allocate, also a cleared bit image (UFX_ERR_NO_MEMORY leaves bits null).
int32_t LevelGeometry(UfxMemPool* pool, int32_t levels, int32_t width, int32_t height, int32_t levelIndex,
                      UfxPyramidLevel* level, int32_t allocate);
// Valid flags and bits of record k. `luma` addresses pixel (0, 0) of the picture. For a
// candidate frame the caller first moves the origin by the current estimate.
void BuildLevel(UfxPyramidLevel* level, int32_t threshold, const uint8_t* luma, int32_t width, int32_t height,
                int32_t pitch, int32_t k, uint32_t format);
// The fine levels (when levels > bottomLevel; else *pyramid is null) and the base bit image
// (height >> (levels - bottomLevel) rows of baseRowBytes, at subsampling levels - bottomLevel;
// full resolution when levels <= bottomLevel). luma null or fill 0: allocated and cleared only.
// UFX_ERR_NO_MEMORY gives back everything made so far.
int32_t BuildPyramid(const uint8_t* luma, int32_t pitch, uint32_t format, UfxMemPool* pool, int32_t threshold,
                     int32_t width, int32_t height, int32_t levels, int32_t bottomLevel, int32_t baseRowBytes,
                     int32_t fill, UfxPyramid** pyramid, uint8_t** base);
// Rows of the base bit image BuildPyramid makes.
int32_t PyramidBaseRows(int32_t height, int32_t levels, int32_t bottomLevel);
// Deep copy (records, every level's bits, the base) for the second worker.
int32_t CopyPyramid(UfxMemPool* pool, const UfxPyramid* pyramid, const uint8_t* base, size_t baseBytes,
                    UfxPyramid** copy, uint8_t** baseCopy);
// Gives back every level's bits, the records and the pyramid; nulls the holder.
void FreePyramid(UfxMemPool* pool, UfxPyramid** holder);
