// Registration stage driver: the global displacement of every frame, the usable flags, the
// re-choice of the reference, then tile motion and refinement.
#include "registration.h"

#include <stdlib.h>

#include "bit_image.h"
#include "engine.h"
#include "formats.h"
#include "luma_median.h"
#include "memory.h"
#include "threads.h"
#include "worker_progress.h"

namespace {

// The larger of the two absolute components, so the motion limit bounds each axis separately: (30,
// -45) gives 45.
int32_t Chebyshev(const int32_t* v)
{
    return abs(v[0]) > abs(v[1]) ? abs(v[0]) : abs(v[1]);
}

// One worker's share of the global search. Scratch and histogram are written during the search and
// must differ between the two tasks; each task also gets its own pyramid and base, while frames
// and geometry are shared for reading.
struct GlobalTask {
    UfxEngine* engine;
    const UfxFrameList* frames;
    uint8_t* scratch;
    const UfxPyramid* pyramid;
    const uint8_t* base;
    int32_t referenceMedian;
    int32_t* histogram;
    int32_t referenceIndex;
    int32_t firstFrame;
    int32_t endFrame;
    const UfxRegistrationGeometry* geometry;
};

int32_t GlobalMotionWorker(void* argument)
{
    const GlobalTask* t = static_cast<const GlobalTask*>(argument);
    UfxEngine* e = t->engine;
    for (int32_t f = t->firstFrame; f < t->endFrame; ++f) {
        int32_t* v = e->globalVectors[f];
        // Zeroed before the skip, because DecideUsableFrames reads the vector of every frame. The
        // reference thus holds (0, 0) and passes the motion limit.
        v[0] = v[1] = 0;
        if (f == t->referenceIndex || !e->usable[f])
            continue;
        const UfxImage* frame = t->frames->frames[f];
        // Each picture is binarised at its own median, so a frame that is brighter or darker than
        // the reference still gives comparable bits.
        const int32_t median = LumaMedian(frame, t->histogram);
        const int32_t result =
            SearchDisplacement(t->base, t->geometry->baseRowBytes, frame->planes[0], t->scratch, e->width,
                               e->height, frame->pitches[0], t->geometry->levels, kUfxFrameBottomLevel, v,
                               t->pyramid, t->referenceMedian, median, e->format, t->geometry->levels);
        if (result != UFX_OK)
            return result;
    }
    return UFX_OK;
}

// Global vectors of every frame (two workers over frame ranges).
int32_t GlobalMotion(UfxEngine* engine, const UfxFrameList* frames, int32_t referenceIndex,
                     const UfxRegistrationGeometry& g)
{
    UfxMemPool* pool = engine->pool;
    const UfxImage* reference = frames->frames[referenceIndex];
    // This uses the first worker's histogram, so it has to be finished before the workers start.
    const int32_t referenceMedian = LumaMedian(reference, engine->histogram);
    UfxPyramid* pyramid[2] = {nullptr, nullptr};
    uint8_t* base[2] = {nullptr, nullptr};
    uint8_t* scratch[2] = {nullptr, nullptr};
    // Must equal the size of the base BuildPyramid allocates, as CopyPyramid reads this many bytes
    // from it. Both take the height shifted by levels minus the bottom level.
    const size_t baseBytes = static_cast<size_t>(g.baseRowBytes) * g.baseRows;
    const size_t scratchBytes =
        SearchScratchBytes(engine->width, engine->height, g.levels, kUfxFrameBottomLevel, g.baseRowBytes);
    int32_t result = BuildPyramid(reference->planes[0], reference->pitches[0], engine->format, pool,
                                  referenceMedian, engine->width, engine->height, g.levels,
                                  kUfxFrameBottomLevel, g.baseRowBytes, 1, &pyramid[0], &base[0]);
    if (result == UFX_OK) {
        for (int32_t i = 0; i < 2 && result == UFX_OK; ++i) {
            scratch[i] = static_cast<uint8_t*>(UfxAlloc(pool, scratchBytes));
            if (!scratch[i])
                result = UFX_ERR_NO_MEMORY;
        }
    }
    if (result == UFX_OK)
        result = CopyPyramid(pool, pyramid[0], base[0], baseBytes, &pyramid[1], &base[1]);
    if (result == UFX_OK) {
        // This split rests on the usable flags as they are before DecideUsableFrames;
        // RegisterFrames computes a new one for the refinement.
        const int32_t split = SplitFrames(engine, frames->count, referenceIndex);
        GlobalTask tasks[2];
        for (int32_t i = 0; i < 2; ++i)
            tasks[i] = {engine,
                        frames,
                        scratch[i],
                        pyramid[i],
                        base[i],
                        referenceMedian,
                        i == 0 ? engine->histogram : engine->histogram2,
                        referenceIndex,
                        i == 0 ? 0 : split,
                        i == 0 ? split : frames->count,
                        &g};
        result = UfxRunWorkers(engine, GlobalMotionWorker, &tasks[0], &tasks[1]);
    }
    // Success and failure both leave through this loop. The arrays started out null, so whatever
    // was not made is still null here.
    for (int32_t i = 1; i >= 0; --i) {
        UfxFree(pool, base[i]);
        FreePyramid(pool, &pyramid[i]);
        UfxFree(pool, scratch[i]);
    }
    return result;
}

// One worker's share of the refinement. The scratch is private to the worker, and tile vectors are
// written only for frames of its own range, so no locking is needed.
struct RefineTask {
    UfxEngine* engine;
    const UfxFrameList* frames;
    int32_t* scratch;
    int32_t referenceIndex;
    int32_t firstFrame;
    int32_t endFrame;
};

int32_t RefineMotionWorker(void* argument)
{
    const RefineTask* t = static_cast<const RefineTask*>(argument);
    UfxEngine* e = t->engine;
    for (int32_t f = t->firstFrame; f < t->endFrame; ++f) {
        if (f == t->referenceIndex || !e->usable[f])
            continue;
        RefineTileVectors(t->frames->frames[t->referenceIndex], t->frames->frames[f], e->tileVectors[f],
                          e->globalVectors[f], t->scratch);
    }
    return UFX_OK;
}

} // namespace

void ComputeRegistrationGeometry(int32_t width, int32_t height, UfxRegistrationGeometry* g)
{
    g->levels = UfxHalvingsTo(width > height ? width : height, 32);
    // A picture with no more than 4 levels gets no shift, and its base is then the full
    // resolution, as in BuildPyramid. For 4000 x 3000, levels is 7, the shift 3 and the base 500 x
    // 375.
    const int32_t shift = g->levels > kUfxFrameBottomLevel ? g->levels - kUfxFrameBottomLevel : 0;
    g->baseWidth = width >> shift;
    g->baseRows = height >> shift;
    g->baseRowBytes = UfxBitRowBytes(g->baseWidth);
    g->tileWidth = width >> 3;
    g->tileHeight = height >> 3;
    g->tileWindow = g->tileWidth & ~3;
    // For 4000 x 3000 a tile is 500 x 375 and needs 3 halvings, since 500 >> 3 = 62.
    g->tileLevels = UfxHalvingsTo(g->tileWidth > g->tileHeight ? g->tileWidth : g->tileHeight, 64);
    g->tileRowBytes = UfxBitRowBytes(g->tileWindow);
}

int32_t SplitFrames(const UfxEngine* engine, int32_t frameCount, int32_t referenceIndex)
{
    int32_t n = 0;
    for (int32_t f = 0; f < frameCount; ++f)
        n += (f != referenceIndex && engine->usable[f]) ? 1 : 0;
    // The first worker gets n / 2 frames rounded down, the second the rest. With four usable
    // frames and reference 0, n is 3 and wanted is 2, so the split is frame 2: frame 1 goes to the
    // first worker, frames 2 and 3 to the second.
    const int32_t wanted = (n + 2) >> 1;
    int32_t seen = 0;
    for (int32_t f = 0; f < frameCount; ++f) {
        if (f == referenceIndex || !engine->usable[f])
            continue;
        if (++seen == wanted)
            return f;
    }
    // Reached only when no frame is left to work on; the second worker's range is then empty.
    return frameCount;
}

int32_t DecideUsableFrames(UfxEngine* e, int32_t count, int32_t reference, int32_t requestedReference)
{
    int32_t usableCount = 0;
    for (int32_t f = 0; f < count; ++f) {
        // Flags are only cleared here, so a frame that was unusable before stays so, however small
        // its vector.
        if (Chebyshev(e->globalVectors[f]) > e->motionLimit)
            e->usable[f] = 0;
        usableCount += e->usable[f] ? 1 : 0;
    }
    // The reference is reconsidered only if the caller did not ask for one, at most 3 frames are
    // usable and at least 2 are not. The last condition also guarantees that another frame exists.
    if (requestedReference < 0 && usableCount <= 3 && count - usableCount >= 2) {
        // The sharpest other frame, whether usable or not.
        int32_t candidate = reference == 0 ? 1 : 0;
        for (int32_t f = candidate + 1; f < count; ++f)
            if (f != reference && e->sharpness[f] > e->sharpness[candidate])
                candidate = f;
        int32_t moved[UFX_MAX_FRAMES][2];
        int32_t count2 = 0;
        for (int32_t f = 0; f < count; ++f) {
            // Displacements against the candidate follow by subtraction, without a new search.
            // With a limit of 64, x values 0, 90, 100, 110 leave one usable frame; against the
            // third frame they become -100, -10, 0, 10 and leave three.
            moved[f][0] = e->globalVectors[f][0] - e->globalVectors[candidate][0];
            moved[f][1] = e->globalVectors[f][1] - e->globalVectors[candidate][1];
            count2 += Chebyshev(moved[f]) <= e->motionLimit ? 1 : 0;
        }
        // A tie keeps the present reference. The new vectors were collected in a separate array
        // because subtracting in place would zero the candidate's own vector before later frames
        // had used it.
        if (count2 > usableCount) {
            reference = candidate;
            for (int32_t f = 0; f < count; ++f) {
                e->globalVectors[f][0] = moved[f][0];
                e->globalVectors[f][1] = moved[f][1];
                e->usable[f] = Chebyshev(moved[f]) <= e->motionLimit ? 1 : 0;
            }
            usableCount = count2;
        }
    }
    // Dropping one frame out of more than three leaves at least three usable.
    if (e->dropLeastSharp && usableCount > 3) {
        // The reference itself must not be dropped, so a neighbouring index takes its place, and
        // the engine keeps that changed index.
        if (e->leastSharpIndex == reference)
            e->leastSharpIndex = reference != 0 ? reference - 1 : 1;
        e->usable[e->leastSharpIndex] = 0;
    }
    return reference;
}

// 28 ms for four 4000 x 3000 frames (bench_umbrafix_stages, Release).
int32_t RegisterFrames(UfxEngine* engine, const UfxFrameList* frames, int32_t* referenceIndex,
                       int32_t requestedReference, int32_t** globalVectors, int32_t** tileVectors,
                       UfxProgress* progress)
{
    UfxRegistrationGeometry g;
    ComputeRegistrationGeometry(engine->width, engine->height, &g);
    const int32_t count = frames->count;
    int32_t reference = *referenceIndex;
    // The workers write into the engine's own vector arrays, while the tiles below are seeded
    // through the parameters, so the caller has to pass those same arrays.
    int32_t result = GlobalMotion(engine, frames, reference, g);
    if (result != UFX_OK)
        return result;

    reference = DecideUsableFrames(engine, count, reference, requestedReference);
    *referenceIndex = reference;

    // The global search does not report progress, so this is the first point in the stage where
    // the caller can cancel.
    if (UfxReportProgress(progress, progress->base + 5) != UFX_OK)
        return UFX_ERR_CANCELLED;
    progress->base += 5;
    progress->span -= 5;
    // Every tile starts from its frame's global vector. This has to follow DecideUsableFrames,
    // which may have rewritten the vectors for another reference.
    for (int32_t f = 0; f < count; ++f)
        for (int32_t t = 0; t < 64; ++t) {
            tileVectors[f][2 * t] = globalVectors[f][0];
            tileVectors[f][2 * t + 1] = globalVectors[f][1];
        }

    // Five percent are held back for the refinement. A stage entered with base 10 and span 50
    // gives TileMotion 15 to 55, and the last report is 60.
    progress->span -= 5;
    result = TileMotion(engine, frames, engine->usable, reference, tileVectors, progress);
    if (result != UFX_OK)
        return result;
    progress->base += progress->span;
    progress->span = 5;

    // The flags and perhaps the reference have changed since the global search, so the frames are
    // divided anew.
    const int32_t split = SplitFrames(engine, count, reference);
    // The histograms are free again after the medians and serve as scratch here, so each must hold
    // at least the 128 values of 64 pairs.
    RefineTask tasks[2] = {{engine, frames, engine->histogram, reference, 0, split},
                           {engine, frames, engine->histogram2, reference, split, count}};
    UfxRunWorkers(engine, RefineMotionWorker, &tasks[0], &tasks[1]);

    // The refinement does not look at progress either, so a cancellation during it takes effect
    // only now.
    if (progress->span > 0 && UfxReportProgress(progress, progress->base + progress->span) != UFX_OK)
        return UFX_ERR_CANCELLED;
    return UFX_OK;
}
