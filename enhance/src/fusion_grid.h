// Temporal fusion drivers: the tile grids (8 x 8 for planar and semi-planar formats, 16 x 16
// for packed 4:2:2), which frames take part in a tile and where their pixels are read, the
// two workers on bands of tile rows, and in-place fusion into the reference frame.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

#include "progress.h"

struct UfxEngine;

constexpr int32_t kUfxPlanarGrid = 8;
constexpr int32_t kUfxPackedGrid = 16;

// Tile origins and sizes of one grid (all sizes multiples of 6).
struct UfxTileGrid {
    int32_t count; // tiles per row and per column
    int32_t y0[kUfxPackedGrid];
    int32_t height[kUfxPackedGrid];
    int32_t x0[kUfxPackedGrid];
    int32_t width[kUfxPackedGrid];
};

void PlanarTileGrid(int32_t width, int32_t height, UfxTileGrid* grid);
void PackedTileGrid(int32_t width, int32_t height, UfxTileGrid* grid);

// Scratch bytes each worker is given: planar 4 (16 pitch0 + 60 floor(w / 8)), in place plus
// 8 (16 pitch1 + 60 floor(w / 16)); packed 400 floor(w / 16), in place plus 64 pitch0. A picture
// of extreme aspect (taller than about twice its width) may need more for its column bands;
// it then gets what it needs.
size_t FuseScratchBytes(uint32_t format, int32_t width, int32_t height, int32_t pitch0, int32_t pitch1,
                        bool inPlace, int32_t worker);

// The worker record of a fusion stage.
struct UfxFuseTask {
    UfxEngine* engine;
    const UfxFrameList* frames;
    UfxImage* output; // null: in place into the reference
    uint8_t* scratch;
    int32_t usableCount;
    int32_t referenceIndex;
    int32_t referenceIndex2;
    int32_t firstTileRow;
    int32_t endTileRow;
    UfxProgress* progress;
    int32_t result;
    int32_t workerNumber;
    const struct UfxFuseShared* shared; // what both workers read: grid, layout, seam snapshot
};

// Planar and semi-planar (0x601, 0x603, 0x801..0x804): 0, 2 for another format, 4, 6, or a
// worker's other nonzero result. Packed (0x501, 0x503) likewise. Output null fuses in place.
int32_t FusePlanar(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                   int32_t referenceIndex2, UfxProgress* progress);
int32_t FusePacked(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                   int32_t referenceIndex2, UfxProgress* progress);
// Worker bodies: fuse the task's tile rows.
int32_t FuseBand(UfxFuseTask* task);
int32_t FusePackedBand(UfxFuseTask* task);

// Test hook (not exported): called by each worker before every tile with (worker, tile row,
// tile column), to vary the two workers' timing.
void UfxTestSetFuseTileHook(void (*hook)(int32_t worker, int32_t row, int32_t column));
