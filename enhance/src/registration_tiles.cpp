// Tile motion: a displacement per tile of the 8 x 8 grid. Half the tiles (a checkerboard) are
// searched around their frame's global vector; the others take the neighbour vector that agrees
// best with the rest of their neighbours.
#include "registration.h"

#include "bit_image.h"
#include "engine.h"
#include "formats.h"
#include "luma_median.h"
#include "memory.h"
#include "threads.h"
#include "worker_progress.h"

namespace {

// Finds a displacement per tile for every usable frame against the reference frame, in two passes.
// TileMotion sets up buffers for two workers, each running SearchTiles over four rows: it
// binarises the reference tile, then searches the other frames around their global vectors, which
// must already be in engine->globalVectors. Once both workers have ended, FillTileVectors derives
// the remaining tiles from the searched ones. Vectors are x, y pairs, row by row, in
// tileVectors[f]; entries of the reference and of unusable frames are not written.
constexpr int32_t kTilesSearched = 32;
// The limit is exclusive: two neighbours 100 samples apart cost 10000 each and already fall back
// to their mean.
constexpr int32_t kSpreadLimit = 10000; // squared distances summed over the neighbours

// One worker's share. Both tasks point to the same engine, frames, geometry and tileVectors but
// write different tiles; scratch, pyramid, base and histogram are reused for every tile, so each
// task needs its own.
struct TileTask {
    UfxEngine* engine;
    const UfxFrameList* frames;
    const int32_t* usable;
    int32_t referenceIndex;
    int32_t** tileVectors;
    UfxProgress* progress;
    uint8_t* scratch;
    UfxPyramid* pyramid; // geometry and bits of the reference tile's fine levels, or null
    uint8_t* base;       // the reference tile's base bit image
    int32_t* histogram;
    int32_t firstRow;
    int32_t endRow;
    int32_t workerNumber;
    const UfxRegistrationGeometry* geometry;
};

// Points at the start of the pixel, without the luma offset; the functions that get this pointer
// receive the format as well.
const uint8_t* PixelAt(const UfxImage* image, int32_t x, int32_t y)
{
    return image->planes[0] + static_cast<ptrdiff_t>(y) * image->pitches[0] +
           static_cast<ptrdiff_t>(x) * UfxLumaStep(image->format);
}

// Origin of searched tile (row, column): the outer tiles keep the motion limit from the edge,
// so a candidate tile displaced by at most the limit stays inside its frame.
void TileOrigin(const UfxEngine* e, const UfxRegistrationGeometry& g, int32_t row, int32_t column,
                int32_t* x0, int32_t* y0)
{
    // With a tile width of 250 and a limit of 50, columns 0, 1 and 7 start at 48, 248 and 1700.
    // Only x is rounded down to a multiple of 4.
    const int32_t limit = e->motionLimit;
    *y0 = row == 0 ? limit : row == 7 ? 7 * g.tileHeight - limit : g.tileHeight * row;
    *x0 = (column == 0 ? limit : column == 7 ? 7 * g.tileWidth - limit : g.tileWidth * column) & ~3;
}

int32_t SearchTiles(const TileTask* t)
{
    UfxEngine* e = t->engine;
    const UfxRegistrationGeometry& g = *t->geometry;
    const UfxImage* reference = t->frames->frames[t->referenceIndex];
    const int32_t levels = g.tileLevels;
    UfxProgressMeter meter;
    UfxStartMeter(&meter, t->progress);
    // Even rows search columns 0, 2, 4 and 6, odd rows 1, 3, 5 and 7. FillTileVectors relies on
    // this pattern and handles exactly the other columns.
    for (int32_t row = t->firstRow; row < t->endRow; ++row)
        for (int32_t column = row & 1; column < 8; column += 2) {
            int32_t x0 = 0, y0 = 0;
            TileOrigin(e, g, row, column, &x0, &y0);
            const uint8_t* refTile = PixelAt(reference, x0, y0);
            const int32_t refPitch = reference->pitches[0];
            // The reference tile and each candidate tile are binarised with their own medians, so
            // a uniform brightness change between frames largely cancels out.
            const int32_t median =
                BlockMedian(g.tileWindow, g.tileHeight, refTile, refPitch, e->format, t->histogram);
            if (t->pyramid)
                for (int32_t k = 0; k < levels - kUfxTileBottomLevel; ++k)
                    BuildLevel(&t->pyramid->levels[k], median, refTile, g.tileWindow, g.tileHeight, refPitch,
                               k, e->format);
            // The base must have the scale at which SearchDisplacement changes to bit images, or
            // the two sides would not match. With 6 levels and a bottom level of 4 the shift is 2;
            // without fine levels it is 0, full resolution.
            const int32_t shift = levels > kUfxTileBottomLevel ? levels - kUfxTileBottomLevel : 0;
            BinariseImage(median, g.tileWindow, g.tileHeight, shift, refTile, refPitch, e->format, t->base,
                          g.tileRowBytes);
            for (int32_t f = 0; f < t->frames->count; ++f) {
                if (f == t->referenceIndex || !t->usable[f])
                    continue;
                const int32_t gx = e->globalVectors[f][0];
                const int32_t gy = e->globalVectors[f][1];
                // For example 5 gives 4, 6 gives 8 and -6 gives -4. The remainder of at most 2
                // columns is left for the search to find.
                const int32_t rx = (gx + 2) & ~3; // whole 4-pixel steps, halves upward
                const UfxImage* frame = t->frames->frames[f];
                // The window is already displaced by the rounded global vector, so v holds only
                // the rest, and rx and gy have to be added back below.
                const uint8_t* candTile = PixelAt(frame, x0 - rx, y0 - gy);
                const int32_t candMedian = BlockMedian(g.tileWindow, g.tileHeight, candTile,
                                                       frame->pitches[0], e->format, t->histogram);
                int32_t v[2];
                const int32_t result =
                    SearchDisplacement(t->base, g.tileRowBytes, candTile, t->scratch, g.tileWindow,
                                       g.tileHeight, frame->pitches[0], levels, kUfxTileBottomLevel, v,
                                       t->pyramid, median, candMedian, e->format, levels);
                // Tiles finished before a failure keep their new vectors, so tileVectors is only
                // complete when the result is UFX_OK.
                if (result != UFX_OK)
                    return result;
                int32_t* tile = t->tileVectors[f] + 2 * (row * 8 + column);
                tile[0] = v[0] + rx;
                tile[1] = v[1] + gy;
            }
            // Progress counts searched tiles, not frames, against the 32 tiles of both workers
            // together; the same call can also stop the worker.
            const int32_t stop = UfxFinishUnit(e, t->workerNumber, &meter, t->progress, kTilesSearched);
            if (stop != UFX_OK)
                return stop;
        }
    return UFX_OK;
}

int32_t TileMotionWorker(void* argument)
{
    return SearchTiles(static_cast<const TileTask*>(argument));
}

} // namespace

// Picks the candidate with the smallest sum of squared distances to the others; on a tie the
// earlier one stays. For (0, 0), (2, 0) and (40, 0) the costs are 1604, 1448 and 3044, so (2, 0)
// is taken and the outlier does not pull the result. With count 0 the vector is left as it was.
void NeighbourMedianVector(const int32_t (*candidates)[2], int32_t count, int32_t* vector)
{
    int32_t best = kSpreadLimit;
    int32_t chosen = -1;
    int32_t sum[2] = {0, 0};
    for (int32_t i = 0; i < count; ++i) {
        int32_t cost = 0;
        for (int32_t j = 0; j < count; ++j) {
            const int32_t dx = candidates[i][0] - candidates[j][0];
            const int32_t dy = candidates[i][1] - candidates[j][1];
            cost += dx * dx + dy * dy;
        }
        if (cost < best) {
            best = cost;
            chosen = i;
        }
        sum[0] += candidates[i][0];
        sum[1] += candidates[i][1];
    }
    if (chosen >= 0) {
        vector[0] = candidates[chosen][0];
        vector[1] = candidates[chosen][1];
    } else if (count > 0) {
        // Neighbours spread too far for any to stand for the rest: their mean (a sum would
        // multiply the displacement by the number of neighbours).
        vector[0] = sum[0] / count;
        vector[1] = sum[1] / count;
    }
}

// The four direct neighbours of a filled tile all belong to the searched half, so results can be
// written in place without one filled tile feeding another. The flags come from engine->usable,
// while the search reads the array passed to TileMotion, so the two must agree.
void FillTileVectors(const UfxEngine* engine, int32_t frameCount, int32_t referenceIndex,
                     int32_t** tileVectors)
{
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t column = (row & 1) ^ 1; column < 8; column += 2)
            for (int32_t f = 0; f < frameCount; ++f) {
                if (f == referenceIndex || !engine->usable[f])
                    continue;
                const int32_t* v = tileVectors[f];
                int32_t candidates[4][2];
                int32_t n = 0;
                const int32_t neighbours[4][2] = {
                    {row - 1, column}, {row, column - 1}, {row, column + 1}, {row + 1, column}};
                // Two neighbours remain at a corner, three along an edge and four inside.
                for (const auto& nb : neighbours) {
                    if (nb[0] < 0 || nb[0] > 7 || nb[1] < 0 || nb[1] > 7)
                        continue;
                    candidates[n][0] = v[2 * (nb[0] * 8 + nb[1])];
                    candidates[n][1] = v[2 * (nb[0] * 8 + nb[1]) + 1];
                    ++n;
                }
                NeighbourMedianVector(candidates, n, tileVectors[f] + 2 * (row * 8 + column));
            }
}

int32_t TileMotion(UfxEngine* engine, const UfxFrameList* frames, const int32_t* usable,
                   int32_t referenceIndex, int32_t** tileVectors, UfxProgress* progress)
{
    UfxMemPool* pool = engine->pool;
    UfxRegistrationGeometry g;
    ComputeRegistrationGeometry(engine->width, engine->height, &g);
    const size_t scratchBytes =
        SearchScratchBytes(g.tileWindow, g.tileHeight, g.tileLevels, kUfxTileBottomLevel, g.tileRowBytes);
    // Scratch gets room for at least two full-height bit images of a tile, even where the search
    // asks for less.
    const size_t given = static_cast<size_t>(g.tileRowBytes) * g.tileHeight * 2;
    const size_t baseBytes = static_cast<size_t>(g.tileRowBytes) *
                             PyramidBaseRows(g.tileHeight, g.tileLevels, kUfxTileBottomLevel);
    uint8_t* scratch[2] = {nullptr, nullptr};
    UfxPyramid* pyramid[2] = {nullptr, nullptr};
    uint8_t* base[2] = {nullptr, nullptr};
    int32_t result = UFX_OK;
    for (int32_t i = 0; i < 2 && result == UFX_OK; ++i) {
        scratch[i] = static_cast<uint8_t*>(UfxAlloc(pool, scratchBytes > given ? scratchBytes : given));
        if (!scratch[i])
            result = UFX_ERR_NO_MEMORY;
    }
    // No image is passed, because the reference bits change with every tile; SearchTiles writes
    // them into these buffers.
    if (result == UFX_OK)
        result = BuildPyramid(nullptr, 0, engine->format, pool, 0, g.tileWindow, g.tileHeight, g.tileLevels,
                              kUfxTileBottomLevel, g.tileRowBytes, 0, &pyramid[0], &base[0]);
    if (result == UFX_OK)
        result = CopyPyramid(pool, pyramid[0], base[0], baseBytes, &pyramid[1], &base[1]);
    if (result == UFX_OK) {
        // The tasks and g are locals, so this function must not return while a worker still runs.
        TileTask tasks[2];
        for (int32_t i = 0; i < 2; ++i)
            tasks[i] = {engine,         frames,
                        usable,         referenceIndex,
                        tileVectors,    progress,
                        scratch[i],     pyramid[i],
                        base[i],        i == 0 ? engine->histogram : engine->histogram2,
                        i == 0 ? 0 : 4, i == 0 ? 4 : 8,
                        i + 1,          &g};
        result = UfxRunWorkers(engine, TileMotionWorker, &tasks[0], &tasks[1]);
    }
    // Reached on success and on failure; after an early failure some of these pointers are still
    // null.
    for (int32_t i = 1; i >= 0; --i) {
        UfxFree(pool, base[i]);
        FreePyramid(pool, &pyramid[i]);
        UfxFree(pool, scratch[i]);
    }
    // Filling needs the results of both workers, as tiles in row 3 read row 4 and the other way
    // round; after an error or a stop they may be incomplete.
    if (result != UFX_OK)
        return result;
    FillTileVectors(engine, frames->count, referenceIndex, tileVectors);
    return UfxReportProgress(progress, progress->base + progress->span);
}
