// Fusion kernels: one tile of the picture replaced, 3 x 3 block by 3 x 3 block, by a weighted
// mean over the frames taking part, each frame's weight falling with a sampled difference sum
// between its neighbourhood and the reference's. One arithmetic serves every format; a layout
// record says where luma and chroma bytes sit.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

// Where the samples of a format sit. Chroma rows are "sample rows": 4:2:0 chroma rows as
// they are; in 4:2:2 and packed formats only every other real row is read (chromaRowStep 2)
// and every fused value is written to its row and the row below.
struct UfxFuseLayout {
    int32_t lumaStep;   // bytes per pixel in plane 0
    int32_t lumaOffset; // luma byte inside a pixel
    int32_t chromaStep; // bytes between two chroma samples of one channel
    int32_t uOffset;
    int32_t vOffset;
    int32_t chromaRowStep; // real rows per chroma sample row
    int32_t chromaPlaneU;  // plane of U and of V (0 for packed, 1 for semi-planar)
    int32_t chromaPlaneV;
};

void UfxFuseLayoutOf(uint32_t format, UfxFuseLayout* layout);

// Rows of one plane as the kernels read them: rows [snapshotFirst, snapshotEnd) come from a
// copy taken before the workers started (the band seam when fusing in place).
struct UfxRowSource {
    const uint8_t* base;
    ptrdiff_t pitch;
    const uint8_t* snapshot;
    ptrdiff_t snapshotPitch;
    int32_t snapshotFirst;
    int32_t snapshotEnd;

    const uint8_t* Row(int32_t y) const
    {
        if (y >= snapshotFirst && y < snapshotEnd)
            return snapshot + (y - snapshotFirst) * snapshotPitch;
        return base + y * pitch;
    }
};

// Which samples of a source are real differences and which blocks it may feed (border tiles;
// an interior tile gets the full ranges). Rows are padded block rows, groups 3-pixel columns.
struct UfxSourceRanges {
    int32_t diffRowFirst, diffRowEnd;
    int32_t diffGroupFirst, diffGroupEnd;
    int32_t contribRowFirst, contribRowEnd;     // difference-row numbers k of the fused row k - 2
    int32_t contribGroupFirst, contribGroupEnd; // groups of the tile
};

// One frame taking part in a tile (the reference first): its padded window. Luma sample (i, j)
// of the window is pixel (lumaX + i, lumaY + j) of the frame; chroma sample (i, j) is chroma
// column chromaX + i of real chroma row chromaY + j x chromaRowStep.
struct UfxTileSource {
    UfxRowSource luma;
    UfxRowSource u;
    UfxRowSource v;
    int32_t lumaX, lumaY;
    int32_t lumaOffset; // the layout's, plus 2 for a packed frame displaced by an odd dx
    int32_t chromaX, chromaY;
    UfxSourceRanges ranges;
};

// Where a tile's results go: element (x, y) of a plane (pixels, or chroma samples and real
// rows) is written to the row band from row rowStart on, else to the column band from column
// colStart on, else to the destination; rows from rowEnd on are not written at all.
struct UfxDestPlane {
    uint8_t* main;
    ptrdiff_t mainPitch;
    uint8_t* column;
    ptrdiff_t columnPitch;
    int32_t colStart;
    uint8_t* row;
    ptrdiff_t rowPitch;
    int32_t rowStart;
    int32_t rowEnd;
};

struct UfxTileDest {
    UfxDestPlane luma, u, v;
};

struct UfxFuseTables {
    const int32_t* weightY;
    const int32_t* weightC;
    const int32_t* reciprocals;
};

// Penalty per sample outside a frame's difference range.
constexpr int32_t kUfxOutsidePenalty = 30;

// int32 entries of kernel scratch for tiles up to paddedWidth wide and `frames` sources.
size_t FuseKernelScratchEntries(int32_t paddedWidth, int32_t frames);

// Fuses a (paddedWidth - 12) x (paddedHeight - 12) tile; both padded sizes are multiples of 6.
void FuseTile(const UfxFuseLayout& layout, const UfxTileSource* sources, int32_t count,
              const UfxTileDest& dest, int32_t* scratch, const UfxFuseTables& tables, int32_t paddedWidth,
              int32_t paddedHeight);

// A source's padded window in its own frame: rows [top, bottom), columns [left, right); parity
// 1 when its luma is read one pixel further right (packed frames displaced by an odd dx).
struct UfxWindowRect {
    int32_t top, left, bottom, right, parity;
};

// The kernel family. Interior tiles: every source's padded window lies inside its frame, so
// every sample is a real difference. Border tiles: each source's ranges come from its window
// rectangle in a width x height picture, narrowed to the reference's. The layout selects the
// planar, semi-planar or packed byte positions; the arithmetic is one.
void FuseTileInterior(const UfxFuseLayout& layout, UfxTileSource* sources, int32_t count,
                      const UfxTileDest& dest, int32_t* scratch, const UfxFuseTables& tables,
                      int32_t paddedWidth, int32_t paddedHeight);
void FuseTileBorder(const UfxFuseLayout& layout, UfxTileSource* sources, int32_t count,
                    const UfxTileDest& dest, int32_t* scratch, const UfxFuseTables& tables,
                    int32_t paddedWidth, int32_t paddedHeight, const UfxWindowRect* rects, int32_t width,
                    int32_t height);

// Full ranges: every sample a real difference, every block fed.
void UfxFullRanges(int32_t paddedWidth, int32_t paddedHeight, UfxSourceRanges* ranges);
// Ranges of a source whose padded window is rows [top, bottom) and columns [left, right) of a
// width x height frame; parity 1 reads luma one pixel further right (packed formats).
void UfxBorderRanges(int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t width, int32_t height,
                     int32_t paddedWidth, int32_t paddedHeight, int32_t parity, UfxSourceRanges* ranges);
// Narrows every source's ranges to the reference's (sources[0]).
void UfxNarrowToReference(UfxTileSource* sources, int32_t count);
