// Reference-frame choice: every frame's sharpness is measured once per call with a gradient
// sum over a centre crop at quarter resolution (two workers), and the sharpest and the least
// sharp frame are picked from the scores.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

struct UfxEngine;

// Centre crop of at most 2560 x 1920 pixels, sampled every 4 pixels: nx x ny samples from
// (x0, y0).
struct UfxSharpnessCrop {
    int32_t x0;
    int32_t y0;
    int32_t nx;
    int32_t ny;
};

void ComputeSharpnessCrop(int32_t width, int32_t height, UfxSharpnessCrop* crop);
// Bytes of scratch MeasureSharpness needs: two sample rows, each rounded up to 4 bytes.
size_t SharpnessScratchBytes(const UfxSharpnessCrop* crop);
// Sum of horizontal and vertical absolute differences of the 2 x 2-averaged samples.
int32_t MeasureSharpness(const UfxImage* frame, uint8_t* scratch, const UfxSharpnessCrop* crop);
// Scores frames [first, end) into scores[first..end).
void ScoreFrameRange(const UfxFrameList* frames, uint8_t* scratch, int32_t* scores, int32_t first,
                     int32_t end);
// Sharpest and least sharp usable frame; ties go to the lower index.
void ChooseReferenceFrames(const int32_t* scores, const int32_t* usable, int32_t count, int32_t* sharpest,
                           int32_t* leastSharp);

// First frame of the second worker: the first worker scores the first (count + 1) / 2 frames.
int32_t SharpnessSplit(int32_t count);

struct UfxSharpnessTask {
    UfxEngine* engine;
    const UfxFrameList* frames;
    uint8_t* scratch;
    int32_t* scores;
    int32_t first;
    int32_t end;
    int32_t workerNumber;
};
int32_t SharpnessWorker(void* task);

// UFX_OK, or UFX_ERR_NO_MEMORY when a worker's scratch cannot be had (the scores are then
// cleared and nothing else changed). Scores stay in engine->sharpness.
int32_t SelectReferenceFrame(UfxEngine* engine, const UfxFrameList* frames, int32_t* sharpest,
                             int32_t* leastSharp);
