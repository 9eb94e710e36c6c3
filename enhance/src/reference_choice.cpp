// Sharpness scores and the choice of the reference frame.
#include "reference_choice.h"

#include <algorithm>
#include <stdlib.h>

#include "engine.h"
#include "formats.h"
#include "memory.h"
#include "threads.h"

void ComputeSharpnessCrop(int32_t width, int32_t height, UfxSharpnessCrop* crop)
{
    const int32_t cw = std::min(width, 2560);
    const int32_t ch = std::min(height, 1920);
    // Starts are rounded down to a multiple of 4. A 4000 x 3000 frame gives x0 = 720 and y0 = 540,
    // with 640 x 480 samples.
    const int32_t x0 = ((width - cw) >> 1) & ~3;
    const int32_t y0 = ((height - ch) >> 1) & ~3;
    // Rounding the end down as well leaves a full 4 x 4 cell for each sample, so the reads 2
    // pixels to the right and 2 rows down in MeasureSharpness stay inside the picture.
    const int32_t x1 = std::min(x0 + cw, width) & ~3;
    const int32_t y1 = std::min(y0 + ch, height) & ~3;
    crop->x0 = x0;
    crop->y0 = y0;
    crop->nx = std::max((x1 - x0) >> 2, 0);
    crop->ny = std::max((y1 - y0) >> 2, 0);
}

size_t SharpnessScratchBytes(const UfxSharpnessCrop* crop)
{
    const size_t row = (static_cast<size_t>(crop->nx) + 3) & ~static_cast<size_t>(3);
    return std::max<size_t>(2 * row, 4);
}

// 0.52 ms per 4000 x 3000 frame (640 x 480 samples); four frames on two workers 4.0 ms wall
// (bench_umbrafix, Release, 8-core x86-64 under load).
int32_t MeasureSharpness(const UfxImage* frame, uint8_t* scratch, const UfxSharpnessCrop* crop)
{
    const int32_t step = UfxLumaStep(frame->format);
    const uint8_t* luma = frame->planes[0] + UfxLumaOffset(frame->format);
    const size_t pitch = static_cast<size_t>(frame->pitches[0]);
    const size_t rowStride = (static_cast<size_t>(crop->nx) + 3) & ~static_cast<size_t>(3);
    uint8_t* previous = scratch;
    uint8_t* current = scratch + rowStride;
    // The largest crop has 639 x 479 scoring samples of at most 510 each, about 156 million, which
    // fits in 32 bits.
    int32_t score = 0;
    for (int32_t j = 0; j < crop->ny; ++j) {
        const int32_t y = crop->y0 + 4 * j;
        const uint8_t* r0 = luma + static_cast<size_t>(y) * pitch;
        const uint8_t* r2 = r0 + 2 * pitch;
        for (int32_t i = 0; i < crop->nx; ++i) {
            const size_t a = static_cast<size_t>(crop->x0 + 4 * i) * step;
            const size_t b = a + 2 * step;
            // The four pixels lie two apart in both directions; adding 2 rounds the mean to
            // nearest.
            current[i] = static_cast<uint8_t>((r0[a] + r0[b] + r2[a] + r2[b] + 2) >> 2);
        }
        // The first row has no row above it and only fills the buffer. Column 0 is skipped too,
        // including its vertical difference.
        if (j > 0) {
            for (int32_t i = 1; i < crop->nx; ++i)
                score += abs(current[i] - current[i - 1]) + abs(current[i] - previous[i]);
        }
        std::swap(previous, current);
    }
    return score;
}

void ScoreFrameRange(const UfxFrameList* frames, uint8_t* scratch, int32_t* scores, int32_t first,
                     int32_t end)
{
    for (int32_t k = first; k < end; ++k) {
        const UfxImage* frame = frames->frames[k];
        UfxSharpnessCrop crop;
        // The crop follows each frame's own size, but SelectReferenceFrame sizes the scratch from
        // frame 0, so no frame may have a wider crop than that one.
        ComputeSharpnessCrop(frame->width, frame->height, &crop);
        scores[k] = MeasureSharpness(frame, scratch, &crop);
    }
}

void ChooseReferenceFrames(const int32_t* scores, const int32_t* usable, int32_t count, int32_t* sharpest,
                           int32_t* leastSharp)
{
    // Both answers stay 0 when no frame is usable.
    int32_t best = 0;
    int32_t worst = 0;
    int32_t k = 0;
    while (k < count && !usable[k])
        ++k;
    if (k < count) {
        best = worst = k;
        for (++k; k < count; ++k) {
            if (!usable[k])
                continue;
            // The strict comparisons keep the earlier frame on a tie: scores 50, 80, 80, 20 give 1
            // as sharpest and 3 as least sharp. A single usable frame is both.
            if (scores[k] > scores[best])
                best = k;
            else if (scores[k] < scores[worst])
                worst = k;
        }
    }
    *sharpest = best;
    *leastSharp = worst;
}

int32_t SharpnessSplit(int32_t count)
{
    // Five frames split into 3 and 2; a single frame leaves the second worker an empty range.
    return (count + 1) >> 1;
}

int32_t SharpnessWorker(void* task)
{
    UfxSharpnessTask* t = static_cast<UfxSharpnessTask*>(task);
    ScoreFrameRange(t->frames, t->scratch, t->scores, t->first, t->end);
    return UFX_OK;
}

int32_t SelectReferenceFrame(UfxEngine* engine, const UfxFrameList* frames, int32_t* sharpest,
                             int32_t* leastSharp)
{
    // The whole array is cleared, not just the first count entries, so no score of an earlier,
    // longer list remains.
    for (int32_t k = 0; k < UFX_MAX_FRAMES; ++k)
        engine->sharpness[k] = 0;
    UfxSharpnessCrop crop;
    ComputeSharpnessCrop(frames->frames[0]->width, frames->frames[0]->height, &crop);
    const size_t scratchBytes = SharpnessScratchBytes(&crop);
    uint8_t* scratch1 = static_cast<uint8_t*>(UfxAlloc(engine->pool, scratchBytes));
    if (!scratch1)
        return UFX_ERR_NO_MEMORY;
    uint8_t* scratch2 = static_cast<uint8_t*>(UfxAlloc(engine->pool, scratchBytes));
    if (!scratch2) {
        UfxFree(engine->pool, scratch1);
        return UFX_ERR_NO_MEMORY;
    }
    const int32_t split = SharpnessSplit(frames->count);
    // The two ranges do not overlap, so the workers can write into one score array without
    // locking; only the row buffers have to be separate.
    UfxSharpnessTask tasks[2] = {
        {engine, frames, scratch1, engine->sharpness, 0, split, 1},
        {engine, frames, scratch2, engine->sharpness, split, frames->count, 2},
    };
    UfxRunWorkers(engine, SharpnessWorker, &tasks[0], &tasks[1]);
    UfxFree(engine->pool, scratch2);
    UfxFree(engine->pool, scratch1);
    // Usability matters only here. Unusable frames were scored too, and DecideUsableFrames later
    // compares those scores when it looks for another reference.
    ChooseReferenceFrames(engine->sharpness, engine->usable, frames->count, sharpest, leastSharp);
    return UFX_OK;
}
