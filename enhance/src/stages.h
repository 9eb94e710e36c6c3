// The stages of the enhancement pipeline that follow the reference choice, in the order the
// driver calls them (pipeline.cpp). Each is built in a file of its own; those still missing
// are stand-ins in pending_stages.cpp. A stage that lands takes its declaration into its own
// header (included here) and its stand-in out of pending_stages.cpp.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

#include "progress.h"

struct UfxEngine;

// How far inside the target every merged frame had data; spatial noise reduction uses
// stronger filtering outside it.
struct UfxValidRegion {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Registration: global and per-tile displacements of every frame against the reference, the
// usable flags, and possibly a new reference (automatic choice only). Reports 10, 25 and 30.
int32_t RegisterFrames(UfxEngine* engine, const UfxFrameList* frames, int32_t* referenceIndex,
                       int32_t requestedReference, int32_t** globalVectors, int32_t** tileVectors,
                       UfxProgress* progress);
// Right and bottom margins of the reference into a separate output, before fusion.
void CopyMargins(const UfxImage* reference, UfxImage* output);
// Fusion weight tables of both workers from the engine's strengths.
void BuildWeightTables(UfxEngine* engine);
// Temporal fusion into the output, or in place into the reference frame when output is null.
int32_t FusePlanar(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                   int32_t referenceIndex2, UfxProgress* progress);
int32_t FusePacked(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                   int32_t referenceIndex2, UfxProgress* progress);
// Softens luma steps across the inner seams of the 8 x 8 motion grid.
int32_t SmoothSeams(uint32_t format, uint8_t* luma, int32_t width, int32_t height, int32_t pitch);
// Unsharp masking of the target's luma.
int32_t SharpenLuma(UfxMemPool* pool, UfxImage* target);
int32_t ComputeValidRegion(const UfxImage* target, int32_t referenceIndex, UfxEngine* engine,
                           int32_t** tileVectors, int32_t frameCount, UfxValidRegion* region);
// Multi-scale spatial noise reduction of the target (skin mask for the packed formats).
int32_t SpatialNoiseReduction(UfxEngine* engine, UfxImage* target, float lumaFilter, float chromaFilter,
                              UfxProgress* progress, UfxValidRegion region);
