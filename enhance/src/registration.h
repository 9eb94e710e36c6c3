// Registration: how far every non-reference frame is displaced against the reference, once
// for the whole frame and then per tile of an 8 x 8 grid, on binarised pictures (pyramid.h,
// match_cost.h); which frames are close enough to be merged; and a final repair of tile vectors
// that disagree with their surroundings by comparing grey values. A displacement (dx, dy) pairs
// reference pixel (x, y) with the frame's pixel (x - dx, y - dy).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

#include "progress.h"
#include "pyramid.h"

struct UfxEngine;

// Sizes registration derives from the picture.
struct UfxRegistrationGeometry {
    int32_t levels;    // L: halvings that bring max(W, H) to 32 or less
    int32_t baseWidth; // samples of the level-4 base bit image
    int32_t baseRows;
    int32_t baseRowBytes;
    int32_t tileWidth; // W / 8 and H / 8
    int32_t tileHeight;
    int32_t tileWindow; // tile width with the two low bits cleared
    int32_t tileLevels; // T: halvings that bring max(tileWidth, tileHeight) to 64 or less
    int32_t tileRowBytes;
};
void ComputeRegistrationGeometry(int32_t width, int32_t height, UfxRegistrationGeometry* g);

// Scratch bytes one search over a width x height picture with `levels` levels needs (the
// candidate's bit images and their halvings, or its finest level).
size_t SearchScratchBytes(int32_t width, int32_t height, int32_t levels, int32_t bottomLevel,
                          int32_t baseRowBytes);

// The displacement of a candidate picture against the reference at the resolution of level f
// (f = levels on the first call) for a width x rows picture. referenceBits is the reference's
// base bit image (rows of baseRowBytes), pyramid its fine levels (null when levels <=
// bottomLevel); candidate addresses the candidate's pixel (0, 0). 0, or UFX_ERR_INVALID_ARG
// for a fine level without a pyramid. Allocates nothing.
int32_t SearchDisplacement(const uint8_t* referenceBits, int32_t baseRowBytes, const uint8_t* candidate,
                           uint8_t* scratch, int32_t width, int32_t rows, int32_t pitch, int32_t f,
                           int32_t bottomLevel, int32_t* vector, const UfxPyramid* pyramid,
                           int32_t referenceMedian, int32_t candidateMedian, uint32_t format, int32_t levels);

// The whole stage: 0, UFX_ERR_NO_MEMORY or UFX_ERR_CANCELLED; *referenceIndex may move to
// another frame when the reference was chosen automatically (requestedReference < 0).
int32_t RegisterFrames(UfxEngine* engine, const UfxFrameList* frames, int32_t* referenceIndex,
                       int32_t requestedReference, int32_t** globalVectors, int32_t** tileVectors,
                       UfxProgress* progress);

// The decisions after the global search: usable flags from the motion limit, a re-choice of an
// automatically chosen reference that leaves too few frames usable, and leaving out the least
// sharp frame. Answers the reference index in use.
int32_t DecideUsableFrames(UfxEngine* engine, int32_t frameCount, int32_t referenceIndex,
                           int32_t requestedReference);

// First and end frame of the two workers: worker 2 starts at the ((n + 2) >> 1)-th usable
// non-reference frame.
int32_t SplitFrames(const UfxEngine* engine, int32_t frameCount, int32_t referenceIndex);

// Tile motion: 32 searched tiles per frame (checkerboard), the other 32 from their neighbours.
int32_t TileMotion(UfxEngine* engine, const UfxFrameList* frames, const int32_t* usable,
                   int32_t referenceIndex, int32_t** tileVectors, UfxProgress* progress);
void FillTileVectors(const UfxEngine* engine, int32_t frameCount, int32_t referenceIndex,
                     int32_t** tileVectors);
// The candidate closest to all others (squared distances summed, below 10000); when none is,
// the mean of the candidates.
void NeighbourMedianVector(const int32_t (*candidates)[2], int32_t count, int32_t* vector);

// Lattice step of the grey-value comparison: at most 120 samples along a tile's shorter side.
int32_t RefineSampleStep(int32_t tileWidth, int32_t tileHeight);
// Refinement of one frame's 64 tile vectors against grey values; scratch is 64 pairs.
void RefineTileVectors(const UfxImage* reference, const UfxImage* frame, int32_t* tileVectors,
                       const int32_t* globalVector, int32_t* scratch);
// 0 (keep), 1 (global) or 2 (neighbour mean) for the window at (x, y) of the reference;
// candidates[i] = (dx, dy). A candidate whose window leaves the frame is not counted.
int32_t PickVectorCandidate(int32_t x, int32_t y, const UfxImage* reference, const UfxImage* frame,
                            const int32_t (*candidates)[2], int32_t tileWidth, int32_t tileHeight,
                            int32_t step);
// Positions on a step-t lattice of a width x height window where the two lumas differ by more
// than 10. Each window is read with its own pitch.
int32_t CountLargeDifferences(int32_t step, const uint8_t* reference, int32_t referencePitch,
                              const uint8_t* frame, int32_t framePitch, int32_t width, int32_t height,
                              int32_t bytesPerSample);
