// The valid region: how far inside the target every merged frame had data. Spatial noise
// reduction filters harder outside it, where fewer frames were averaged.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

struct UfxEngine;

// Luma pixels of the target; left and top at least 8, right at most w - 8 and bottom at most
// h - 8, each a multiple of 8 from its own edge.
struct UfxValidRegion {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The extreme tile displacements at the four picture edges, over every usable frame other
// than the reference: edges[0] the largest dx of tile column 0, edges[1] the largest dy of
// tile row 0, edges[2] the smallest dx of column 7, edges[3] the smallest dy of row 7; each
// starts from 0 (the reference). With more than three frames the two most extreme frames of
// each edge are ignored.
void CollectEdgeDisplacements(const UfxEngine* engine, int32_t* const* tileVectors, int32_t edges[4],
                              int32_t referenceIndex, int32_t frameCount);
// Always 0; with a null region nothing is stored.
int32_t ComputeValidRegion(const UfxImage* target, int32_t referenceIndex, UfxEngine* engine,
                           int32_t** tileVectors, int32_t frameCount, UfxValidRegion* region);
