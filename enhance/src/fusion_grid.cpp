// Temporal fusion: grids, tile sources, the two workers and in-place fusion.
//
// In place, a tile reads the reference 6 pixels beyond its own edges, so no tile may replace
// reference pixels a later tile still reads: inside one worker, a tile's right columns go to a
// column band (copied back after the next tile) and a tile row's bottom rows to a row band
// (copied back after the next tile row). Between the two workers there is no order at all:
// the reference rows each side of the band seam are copied before the workers start, and both
// read those rows from the copy. Packed tile rows 7 and 8 also write shared rows; worker 1
// stops at the first row of worker 2's band, so the later tile wins as it does in one thread.
#include "fusion_grid.h"

#include <algorithm>
#include <atomic>
#include <limits.h>

#include "engine.h"
#include "formats.h"
#include "fusion_kernel.h"
#include "memory.h"
#include "threads.h"
#include "weight_tables.h"
#include "worker_progress.h"

namespace {

// Cuts the picture into a grid of tiles and fuses each one from the reference and the
// motion-shifted windows of the other usable frames. FusePlanar and FusePacked check the format
// family and enter RunFusion, which prepares the shared record, both scratch blocks and the seam
// copy before starting two workers. In FuseRows a worker walks its half of the tile rows: it
// gathers sources, picks destinations, calls the kernel and then copies back bands that are no
// longer in the way. Grid, band sizes and scratch offsets are recomputed from format and size
// wherever needed, so these functions must stay deterministic and agree with each other.
std::atomic<void (*)(int32_t, int32_t, int32_t)> g_tileHook{nullptr};

// Margin on all four sides of a tile: a W x H tile reads a window of W + 12 by H + 12. It has to
// stay even, as halved chroma uses 3.
constexpr int32_t kPad = 6;
constexpr size_t kAlign = 16;

// Rounds up to a multiple of 16: 17 becomes 32, 16 stays 16. The mask works because kAlign is a
// power of two.
size_t AlignUp(size_t n)
{
    return (n + kAlign - 1) & ~(kAlign - 1);
}

// Bytes and rows of plane p for a span of luma pixels and rows.
struct PlaneShape {
    // Bytes per luma pixel as a fraction, since planar chroma has half a byte. Ten pixels give 20
    // bytes in packed rows, 10 in luma or semi-planar chroma rows and 5 in planar chroma rows.
    int32_t bytesNum;
    int32_t bytesDen;
    int32_t rowDiv;
    size_t Bytes(int32_t pixels) const { return static_cast<size_t>(pixels) * bytesNum / bytesDen; }
    int32_t Rows(int32_t lumaRows) const { return lumaRows / rowDiv; }
};

PlaneShape ShapeOf(uint32_t format, int32_t plane)
{
    if (plane == 0)
        return {UfxLumaStep(format), 1, 1};
    const int32_t rowDiv = UfxIsVerticallySubsampled(format) ? 2 : 1;
    // Semi-planar chroma has w / 2 pairs of two bytes, which is again one byte per luma pixel.
    return UfxIsPlanar(format) ? PlaneShape{1, 2, rowDiv} : PlaneShape{1, 1, rowDiv};
}

// Band sizes a grid needs: columns and rows each tile defers for its successor.
struct BandSizes {
    int32_t columnPixels;
    int32_t rowBandRows;
    int32_t maxTileWidth;
    int32_t maxTileHeight;
};

BandSizes BandSizesOf(const UfxTileGrid& g)
{
    BandSizes b = {kPad, kPad, 0, 0};
    for (int32_t i = 0; i < g.count; ++i) {
        b.maxTileWidth = std::max(b.maxTileWidth, g.width[i]);
        b.maxTileHeight = std::max(b.maxTileHeight, g.height[i]);
        if (i + 1 < g.count) {
            // Measures how far a tile reaches past the first column its successor reads. Abutting
            // planar tiles give 6. Packed tiles may overlap: at width 1280 tile 0 is 84 wide and
            // tile 1 starts at 80, so 84 - (80 - 6) = 10.
            b.columnPixels = std::max(b.columnPixels, g.x0[i] + g.width[i] - (g.x0[i + 1] - kPad));
            b.rowBandRows = std::max(b.rowBandRows, g.y0[i] + g.height[i] - (g.y0[i + 1] - kPad));
        }
    }
    return b;
}

void GridOf(uint32_t format, int32_t w, int32_t h, UfxTileGrid* grid)
{
    if (UfxIsPacked(format))
        PackedTileGrid(w, h, grid);
    else
        PlanarTileGrid(w, h, grid);
}

// Rows [first, end) of the reference each side of the band seam, in luma rows.
void SeamRows(const UfxTileGrid& g, int32_t* first, int32_t* end)
{
    // The first tile row of worker 2. The range runs from the top margin of that row to the lower
    // of the two margins' ends. Packed at height 720: the row starts at 360 and the one above ends
    // at 362, so rows 354 up to 368 are copied.
    const int32_t seam = g.count / 2;
    *first = g.y0[seam] - kPad;
    *end = std::max(g.y0[seam] + kPad, g.y0[seam - 1] + g.height[seam - 1] + kPad);
}

// Layout of one worker's scratch block.
struct ScratchLayout {
    // Byte offsets from the start of the block. The leading 2 of the band arrays is the parity of
    // the tile column or row: a tile's band must survive while its successor fills its own.
    size_t kernel;
    size_t columnBand[2][3];
    size_t rowBand[2][3];
    size_t snapshot[3];
    size_t total;
};

// RunFusion, FuseScratchBytes and the workers each call this on their own, so the same arguments
// must give the same offsets. Whatever changes the layout here also changes the allocated size.
ScratchLayout LayoutScratch(uint32_t format, int32_t w, int32_t h, bool inPlace, int32_t worker)
{
    UfxTileGrid g;
    GridOf(format, w, h, &g);
    const BandSizes b = BandSizesOf(g);
    ScratchLayout s = {};
    // The kernel's entries come first, at offset 0, sized for the widest tile with both margins
    // and the full number of frames.
    size_t at =
        AlignUp(FuseKernelScratchEntries(b.maxTileWidth + 2 * kPad, UFX_MAX_FRAMES) * sizeof(int32_t));
    if (inPlace) {
        const int32_t planes = UfxPlaneCount(format);
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t p = 0; p < planes; ++p) {
                const PlaneShape sh = ShapeOf(format, p);
                // A column band holds one tile's deferred columns and is as high as the tallest
                // tile. A row band spans the whole picture width, because it collects the deferred
                // rows of all tiles in a row.
                s.columnBand[i][p] = at;
                at += AlignUp(sh.Bytes(b.columnPixels) * sh.Rows(b.maxTileHeight));
                s.rowBand[i][p] = at;
                at += AlignUp(sh.Bytes(w) * sh.Rows(b.rowBandRows));
            }
        // One seam copy serves both workers; it lives in worker 1's block.
        if (worker == 1) {
            int32_t first = 0, end = 0;
            SeamRows(g, &first, &end);
            for (int32_t p = 0; p < planes; ++p) {
                const PlaneShape sh = ShapeOf(format, p);
                s.snapshot[p] = at;
                at += AlignUp(sh.Bytes(w) * sh.Rows(end - first));
            }
        }
    }
    s.total = at;
    return s;
}

} // namespace

// What both workers read.
struct UfxFuseShared {
    // RunFusion fills the record before the workers start, and they see it through a const
    // reference, so it needs no lock.
    UfxTileGrid grid;
    UfxFuseLayout layout;
    uint32_t format;
    bool inPlace;
    UfxImage* target;
    const UfxImage* reference;
    int32_t snapshotFirst, snapshotEnd; // luma rows; empty when not in place
    const uint8_t* snapshot[3];
    BandSizes bands;
};

namespace {

// No copy is attached: the range from INT_MAX to INT_MAX holds no row.
UfxRowSource RowsOf(const UfxImage* image, int32_t plane)
{
    return {image->planes[plane], image->pitches[plane], nullptr, 0, INT_MAX, INT_MAX};
}

// The reference's rows as every tile must see them: in place, the seam rows from the copy.
UfxRowSource ReferenceRows(const UfxFuseShared& s, int32_t plane)
{
    UfxRowSource r = RowsOf(s.inPlace ? s.target : s.reference, plane);
    if (s.inPlace) {
        const PlaneShape sh = ShapeOf(s.format, plane);
        r.snapshot = s.snapshot[plane];
        r.snapshotPitch = static_cast<ptrdiff_t>(sh.Bytes(s.target->width));
        // The seam bounds are luma rows and are scaled to the plane. For 4:2:0 at height 480 they
        // are 234 and 246, so chroma takes rows 117 up to 123 from the copy.
        r.snapshotFirst = sh.Rows(s.snapshotFirst);
        r.snapshotEnd = sh.Rows(s.snapshotEnd);
    }
    return r;
}

void CopyRect(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, size_t bytes,
              int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y)
        UfxCopy(dst + y * dstPitch, src + y * srcPitch, bytes);
}

// One tile's sources and their window rectangles. Answers the number taken part (the
// reference first).
int32_t BuildSources(const UfxFuseShared& s, const UfxFuseTask* t, int32_t row, int32_t column, bool interior,
                     UfxTileSource* sources, UfxWindowRect* rects)
{
    const UfxTileGrid& g = s.grid;
    const bool packed = UfxIsPacked(s.format);
    const bool sub = UfxIsVerticallySubsampled(s.format);
    const int32_t x0 = g.x0[column], y0 = g.y0[row], W = g.width[column], H = g.height[row];
    const int32_t w = s.target->width, h = s.target->height;
    // Vectors exist for an 8 x 8 grid. Four tiles of the 16 x 16 packed grid share one: row 5,
    // column 10 uses entry 2 * 8 + 5 = 21.
    const int32_t vectorIndex = packed ? (row >> 1) * 8 + (column >> 1) : row * 8 + column;
    int32_t count = 0;
    for (int32_t f = -1; f < t->frames->count; ++f) {
        // f = -1 stands for the reference, taken first.
        const bool isRef = f < 0;
        // The reference was already taken at f = -1 and must not count twice; frames marked
        // unusable are left out.
        if (!isRef && (f == t->referenceIndex || !t->engine->usable[f]))
            continue;
        const int32_t dx = isRef ? 0 : t->engine->tileVectors[f][2 * vectorIndex];
        const int32_t dy = isRef ? 0 : t->engine->tileVectors[f][2 * vectorIndex + 1];
        // Packed example: dx = 3 moves the window start by 4 to x0 - 4, and parity 1 brings luma
        // forward to x0 - 3. With dx = -3 the start is x0 + 2 and luma begins at x0 + 3.
        const int32_t parity = packed ? (dx & 1) : 0;
        // Packed frames move by whole pixel pairs; an odd dx is finished on luma by the kernel.
        const int32_t sx = packed ? x0 - ((dx + 1) & ~1) : x0 - dx;
        const int32_t sy = y0 - dy;
        const int32_t top = sy - kPad, left = sx - kPad, bottom = sy + H + kPad, right = sx + W + kPad;
        if (!isRef) {
            // An interior tile takes a frame if its whole window, with the extra parity pixel,
            // lies inside the picture, because the interior kernel gets no rectangles to clip
            // with. A border tile accepts a window that has at least 6 rows and 6 columns inside.
            const bool take = interior ? (left >= 0 && top >= 0 && right + parity <= w && bottom <= h)
                                       : (bottom > 5 && top <= h - 6 && right > 5 && left + parity <= w - 6);
            if (!take)
                continue;
        }
        // Rectangle and source share one index, so the border kernel can pair them. A skipped
        // frame leaves no gap.
        rects[count] = {top, left, bottom, right, parity};
        UfxTileSource& src = sources[count++];
        const UfxImage* frame = t->frames->frames[isRef ? t->referenceIndex : f];
        if (isRef) {
            // In place the reference is also the target, so its rows near the seam must come
            // through the copy; the other frames are read directly.
            src.luma = ReferenceRows(s, 0);
            src.u = ReferenceRows(s, s.layout.chromaPlaneU);
            src.v = ReferenceRows(s, s.layout.chromaPlaneV);
        } else {
            src.luma = RowsOf(frame, 0);
            src.u = RowsOf(frame, s.layout.chromaPlaneU);
            src.v = RowsOf(frame, s.layout.chromaPlaneV);
        }
        src.lumaX = left;
        src.lumaY = top;
        // Two bytes per packed pixel, so parity 1 shifts luma by one pixel while chroma keeps its
        // pair position. Parity is 0 for the other formats.
        src.lumaOffset = s.layout.lumaOffset + 2 * parity;
        // A packed `left` is even, so halving is exact. Elsewhere sx may be odd or negative and
        // the shift rounds down: sx = -5 gives -3, then the margin of 3 leads to -6.
        src.chromaX = packed ? left / 2 : (sx >> 1) - 3;
        src.chromaY = sub ? (sy >> 1) - 3 : top;
    }
    return count;
}

struct WorkerBands {
    uint8_t* column[2][3];
    uint8_t* row[2][3];
};

// Describes where a channel of one tile goes: into the target, into the column band from colStart
// on, into the row band from rowStart on, and nowhere from rowEnd on. The limits arrive in luma
// pixels relative to the tile and leave in units of the channel.
UfxDestPlane DestPlaneOf(const UfxFuseShared& s, const WorkerBands& bands, int32_t channel, int32_t row,
                         int32_t column, int32_t colStart, int32_t rowStart, int32_t rowEnd)
{
    const int32_t plane = channel == 0 ? 0 : channel == 1 ? s.layout.chromaPlaneU : s.layout.chromaPlaneV;
    const PlaneShape sh = ShapeOf(s.format, plane);
    const int32_t xdiv = channel == 0 ? 1 : 2;
    const int32_t rowDiv = channel == 0 ? 1 : sh.rowDiv;
    const int32_t x0 = s.grid.x0[column], y0 = s.grid.y0[row];
    UfxDestPlane d;
    d.main = s.target->planes[plane] + static_cast<ptrdiff_t>(y0 / rowDiv) * s.target->pitches[plane] +
             sh.Bytes(x0);
    d.mainPitch = s.target->pitches[plane];
    // INT_MAX means no limit and must not be divided, or it would turn into an ordinary number.
    // Chroma limits count samples, not bytes, hence the plain division by 2.
    d.colStart = colStart == INT_MAX ? INT_MAX : colStart / xdiv;
    d.column = colStart == INT_MAX ? nullptr : bands.column[column & 1][plane];
    d.columnPitch = static_cast<ptrdiff_t>(sh.Bytes(s.bands.columnPixels));
    d.rowStart = rowStart == INT_MAX ? INT_MAX : rowStart / rowDiv;
    // The row band is as wide as the picture, so the tile's part starts at its own x0; a column
    // band belongs to one tile and starts at 0.
    d.row = rowStart == INT_MAX ? nullptr : bands.row[row & 1][plane] + sh.Bytes(x0);
    d.rowPitch = static_cast<ptrdiff_t>(sh.Bytes(s.target->width));
    d.rowEnd = rowEnd == INT_MAX ? INT_MAX : rowEnd / rowDiv;
    return d;
}

// Column band of tile (row, column) back into the target: the columns up to the next tile.
void FlushColumnBand(const UfxFuseShared& s, const WorkerBands& bands, int32_t row, int32_t column,
                     int32_t rows)
{
    // The band begins 6 columns before the next tile, and just those 6 go back. Any further
    // columns overlap the next tile, which has already written its own result there: at packed
    // width 1280, tile 0 returns columns 74 to 79, not 80 to 83.
    const int32_t xa = s.grid.x0[column + 1] - kPad;
    for (int32_t p = 0; p < UfxPlaneCount(s.format); ++p) {
        const PlaneShape sh = ShapeOf(s.format, p);
        uint8_t* dst = s.target->planes[p] +
                       static_cast<ptrdiff_t>(sh.Rows(s.grid.y0[row])) * s.target->pitches[p] + sh.Bytes(xa);
        CopyRect(dst, s.target->pitches[p], bands.column[column & 1][p],
                 static_cast<ptrdiff_t>(sh.Bytes(s.bands.columnPixels)), sh.Bytes(kPad), sh.Rows(rows));
    }
}

// Row band of tile row `row` back into the target: the rows up to the next tile row.
void FlushRowBand(const UfxFuseShared& s, const WorkerBands& bands, int32_t row)
{
    // Like the column band, this returns 6 rows and leaves the overlap to the later tile row.
    // Packed at height 720, tile row 0 gives back rows 38 to 43.
    const int32_t ya = s.grid.y0[row + 1] - kPad;
    const int32_t last = s.grid.count - 1;
    // Copying stops at the grid's right edge, since no tile has filled the band beyond it.
    const int32_t xEnd = s.grid.x0[last] + s.grid.width[last];
    for (int32_t p = 0; p < UfxPlaneCount(s.format); ++p) {
        const PlaneShape sh = ShapeOf(s.format, p);
        uint8_t* dst = s.target->planes[p] + static_cast<ptrdiff_t>(sh.Rows(ya)) * s.target->pitches[p];
        CopyRect(dst, s.target->pitches[p], bands.row[row & 1][p],
                 static_cast<ptrdiff_t>(sh.Bytes(s.target->width)), sh.Bytes(xEnd), sh.Rows(kPad));
    }
}

// 4:2:2 planar and semi-planar chroma is fused at half vertical resolution and written to
// both rows; the columns right of the grid get the same: each even row copied over the next.
void CopyEvenChromaRowsBeyondGrid(const UfxFuseShared& s, int32_t y0, int32_t rows)
{
    const int32_t last = s.grid.count - 1;
    const int32_t xEnd = s.grid.x0[last] + s.grid.width[last];
    for (int32_t p = 1; p < UfxPlaneCount(s.format); ++p) {
        const PlaneShape sh = ShapeOf(s.format, p);
        // Planar-grid tiles are multiples of 6 wide, so columns can be left over: at width 640 the
        // grid ends at 636, and a semi-planar row has bytes 636 to 639 to copy. Nothing is left
        // when the two ends meet.
        const size_t from = sh.Bytes(xEnd), to = sh.Bytes(s.target->width);
        if (from >= to)
            continue;
        for (int32_t y = y0; y + 1 < y0 + rows; y += 2) {
            uint8_t* even = s.target->planes[p] + static_cast<ptrdiff_t>(y) * s.target->pitches[p];
            UfxCopy(even + s.target->pitches[p] + from, even + from, to - from);
        }
    }
}

// Fuses the tile rows of one worker from top to bottom and left to right. The order matters in
// place: a band may go back just when the tiles that still read the old pixels are done.
int32_t FuseRows(UfxFuseTask* t)
{
    const UfxFuseShared& s = *t->shared;
    UfxEngine* e = t->engine;
    const bool first = t->workerNumber == 1;
    // Each worker reads its own table set; the chroma weight table follows the luma one in the
    // same allocation.
    const UfxFuseTables tables =
        first ? UfxFuseTables{e->weightIndexTables, e->weightIndexTables + kUfxWeightTableEntries,
                              e->reciprocals}
              : UfxFuseTables{e->weightIndexTables2, e->weightIndexTables2 + kUfxWeightTableEntries,
                              e->reciprocals2};
    const ScratchLayout layout =
        LayoutScratch(s.format, s.target->width, s.target->height, s.inPlace, t->workerNumber);
    int32_t* kernelScratch = reinterpret_cast<int32_t*>(t->scratch + layout.kernel);
    WorkerBands bands = {};
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t p = 0; p < 3; ++p) {
            // When not in place these offsets are 0 and the pointers mean nothing; DestPlaneOf
            // then hands out null bands, as both start limits are INT_MAX.
            bands.column[i][p] = t->scratch + layout.columnBand[i][p];
            bands.row[i][p] = t->scratch + layout.rowBand[i][p];
        }
    const UfxTileGrid& g = s.grid;
    const bool packed = UfxIsPacked(s.format);
    const bool halfChroma = !packed && !UfxIsVerticallySubsampled(s.format);
    const int32_t totalTiles = g.count * g.count;
    UfxProgressMeter meter;
    UfxStartMeter(&meter, t->progress);
    UfxTileSource sources[UFX_MAX_FRAMES];
    UfxWindowRect rects[UFX_MAX_FRAMES];
    // Read once per band, so a hook set during a run does not reach a worker that has already
    // started.
    void (*hook)(int32_t, int32_t, int32_t) = g_tileHook.load();

    for (int32_t row = t->firstTileRow; row < t->endTileRow; ++row) {
        // Last row of this worker, not of the picture. It needs no row band: no later tile of this
        // worker reads it, and the other worker reads the seam from the copy.
        const bool lastRow = row == t->endTileRow - 1;
        const int32_t rowStart = s.inPlace && !lastRow ? g.y0[row + 1] - kPad - g.y0[row] : INT_MAX;
        // Worker 1's last tile row stops where worker 2's band begins: the later tile wins.
        const int32_t rowEnd = lastRow && t->endTileRow < g.count ? g.y0[t->endTileRow] - g.y0[row] : INT_MAX;
        // Packed at height 720, tile row 7 starts at 314 and is 48 high, but rowEnd is 360 - 314 =
        // 46, so 46 rows count as written.
        const int32_t writtenRows = std::min(g.height[row], rowEnd);
        for (int32_t column = 0; column < g.count; ++column) {
            if (hook)
                hook(t->workerNumber, row, column);
            // Tiles on the outer ring of the grid have margins that leave the picture, so they
            // take the border kernel, which gets the rectangles and the picture size.
            const bool interior = row >= 1 && row < g.count - 1 && column >= 1 && column < g.count - 1;
            const int32_t count = BuildSources(s, t, row, column, interior, sources, rects);
            const bool colBand = s.inPlace && column < g.count - 1;
            const int32_t colStart = colBand ? g.x0[column + 1] - kPad - g.x0[column] : INT_MAX;
            UfxTileDest dest;
            dest.luma = DestPlaneOf(s, bands, 0, row, column, colStart, rowStart, rowEnd);
            dest.u = DestPlaneOf(s, bands, 1, row, column, colStart, rowStart, rowEnd);
            dest.v = DestPlaneOf(s, bands, 2, row, column, colStart, rowStart, rowEnd);
            const int32_t pw = g.width[column] + 2 * kPad, ph = g.height[row] + 2 * kPad;
            if (interior)
                FuseTileInterior(s.layout, sources, count, dest, kernelScratch, tables, pw, ph);
            else
                FuseTileBorder(s.layout, sources, count, dest, kernelScratch, tables, pw, ph, rects,
                               s.target->width, s.target->height);
            // Must follow the kernel call: this tile has just read the old pixels under its left
            // neighbour's band. Rows from rowStart on are left to the row band, and the last
            // column defers nothing, so no column band is left at the end of a row.
            if (s.inPlace && column > 0)
                FlushColumnBand(s, bands, row, column - 1, std::min(writtenRows, rowStart));

            // Counted against the tiles of both workers, 64 or 256. A result other than UFX_OK
            // ends this band at once and skips the copies still outstanding.
            const int32_t stop = UfxFinishUnit(e, t->workerNumber, &meter, t->progress, totalTiles);
            if (stop != UFX_OK)
                return stop;
        }
        // The row above can go back now that every tile of this row has read its margins.
        if (s.inPlace && row > t->firstTileRow)
            FlushRowBand(s, bands, row - 1);
        if (halfChroma)
            CopyEvenChromaRowsBeyondGrid(s, g.y0[row], writtenRows);
    }
    return UFX_OK;
}

// Thread entry for both workers. The result is stored in the task as well as returned.
int32_t FuseWorker(void* argument)
{
    UfxFuseTask* task = static_cast<UfxFuseTask*>(argument);
    task->result = UfxIsPacked(task->shared->format) ? FusePackedBand(task) : FuseBand(task);
    return task->result;
}

int32_t RunFusion(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                  int32_t referenceIndex2, UfxProgress* progress)
{
    const uint32_t format = engine->format;
    UfxImage* reference = frames->frames[referenceIndex];
    UfxFuseShared shared;
    GridOf(format, engine->width, engine->height, &shared.grid);
    UfxFuseLayoutOf(format, &shared.layout);
    shared.format = format;
    shared.inPlace = output == nullptr;
    shared.target = output ? output : reference;
    shared.reference = reference;
    shared.bands = BandSizesOf(shared.grid);
    shared.snapshotFirst = shared.snapshotEnd = INT_MAX;
    for (int32_t p = 0; p < 3; ++p)
        shared.snapshot[p] = nullptr;

    // Packed formats have no plane 1, so its pitch is not looked at.
    const int32_t pitch1 = UfxPlaneCount(format) > 1 ? reference->pitches[1] : 0;
    uint8_t* scratch[2] = {nullptr, nullptr};
    for (int32_t i = 0; i < 2; ++i) {
        scratch[i] = static_cast<uint8_t*>(
            UfxAlloc(engine->pool, FuseScratchBytes(format, engine->width, engine->height,
                                                    reference->pitches[0], pitch1, shared.inPlace, i + 1)));
        // If the second block fails, the first has to go back before leaving.
        if (!scratch[i]) {
            UfxFree(engine->pool, scratch[0]);
            return UFX_ERR_NO_MEMORY;
        }
    }
    // Must finish before the workers start, since both may overwrite these rows as soon as they
    // run. The layout call uses worker 1's arguments because its block holds the copy.
    if (shared.inPlace) {
        int32_t first = 0, end = 0;
        SeamRows(shared.grid, &first, &end);
        const ScratchLayout layout = LayoutScratch(format, engine->width, engine->height, true, 1);
        for (int32_t p = 0; p < UfxPlaneCount(format); ++p) {
            const PlaneShape sh = ShapeOf(format, p);
            uint8_t* copy = scratch[0] + layout.snapshot[p];
            CopyRect(copy, static_cast<ptrdiff_t>(sh.Bytes(engine->width)),
                     reference->planes[p] + static_cast<ptrdiff_t>(sh.Rows(first)) * reference->pitches[p],
                     reference->pitches[p], sh.Bytes(engine->width), sh.Rows(end - first));
            shared.snapshot[p] = copy;
        }
        shared.snapshotFirst = first;
        shared.snapshotEnd = end;
    }

    int32_t usableCount = 0;
    for (int32_t f = 0; f < frames->count; ++f)
        usableCount += engine->usable[f] ? 1 : 0;
    // Worker 1 gets tile rows 0 to half - 1, worker 2 the rest: 4 and 4 for the planar grid, 8 and
    // 8 for the packed one.
    const int32_t half = shared.grid.count / 2;
    UfxFuseTask tasks[2];
    for (int32_t i = 0; i < 2; ++i) {
        tasks[i] = {engine,
                    frames,
                    output,
                    scratch[i],
                    UfxIsPacked(format) ? usableCount : 0,
                    referenceIndex,
                    referenceIndex2,
                    i == 0 ? 0 : half,
                    i == 0 ? half : shared.grid.count,
                    progress,
                    0,
                    i + 1,
                    &shared};
    }
    // The tasks and the shared record live on this stack and the scratch blocks are freed right
    // after, so both workers must have ended when this call returns.
    const int32_t result = UfxRunWorkers(engine, FuseWorker, &tasks[0], &tasks[1]);
    UfxFree(engine->pool, scratch[1]);
    UfxFree(engine->pool, scratch[0]);
    return result;
}

} // namespace

void PlanarTileGrid(int32_t w, int32_t h, UfxTileGrid* g)
{
    // One eighth of the height, rounded down to a multiple of 6: 1000 gives 120. Widths are
    // multiples of 12, so halved chroma still gets a multiple of 6.
    const int32_t H8 = (h / 48) * 6;
    const int32_t W8 = (w / 96) * 12;
    g->count = kUfxPlanarGrid;
    for (int32_t i = 0; i < kUfxPlanarGrid; ++i) {
        g->y0[i] = i * H8;
        // The last tile takes what remains, again in sixes: at height 1000 it starts at 840 and is
        // 156 high, which leaves rows 996 to 999 outside the grid.
        g->height[i] = i < kUfxPlanarGrid - 1 ? H8 : ((h - 7 * H8) / 6) * 6;
        g->x0[i] = i * W8;
        g->width[i] = i < kUfxPlanarGrid - 1 ? W8 : ((w - 7 * W8) / 6) * 6;
    }
}

void PackedTileGrid(int32_t w, int32_t h, UfxTileGrid* g)
{
    const int32_t e = h / 16;
    const int32_t d = w / 16;
    g->count = kUfxPackedGrid;
    for (int32_t i = 0; i < kUfxPackedGrid; ++i) {
        // Starts are rounded down to even rows, and columns to multiples of 4, which keeps packed
        // pixel pairs whole.
        g->y0[i] = (i * e) & ~1;
        // Sizes are rounded up to a multiple of 6 counted from the rounded start, so neighbours
        // may overlap but leave no gap. The last tile is rounded down instead, to stay inside the
        // picture.
        g->height[i] =
            i < kUfxPackedGrid - 1 ? ((i * e - g->y0[i] + e + 5) / 6) * 6 : ((h - g->y0[i]) / 6) * 6;
        g->x0[i] = (i * d) & ~3;
        g->width[i] =
            i < kUfxPackedGrid - 1 ? ((i * d - g->x0[i] + d + 5) / 6) * 6 : ((w - g->x0[i]) / 6) * 6;
    }
}

size_t FuseScratchBytes(uint32_t format, int32_t w, int32_t h, int32_t pitch0, int32_t pitch1, bool inPlace,
                        int32_t worker)
{
    size_t given;
    if (UfxIsPacked(format)) {
        given = 400 * static_cast<size_t>(w / 16);
        if (inPlace)
            given += 64 * static_cast<size_t>(pitch0);
    } else {
        given = 4 * (16 * static_cast<size_t>(pitch0) + 60 * static_cast<size_t>(w / 8));
        if (inPlace)
            given += 4 * 2 * (16 * static_cast<size_t>(pitch1) + 60 * static_cast<size_t>((w / 2) / 8));
    }
    // The layout total is the lower bound, so the offsets used by the workers fit even when the
    // pitch-based figure is smaller.
    return std::max(given, LayoutScratch(format, w, h, inPlace, worker).total);
}

int32_t FuseBand(UfxFuseTask* task)
{
    return FuseRows(task);
}

int32_t FusePackedBand(UfxFuseTask* task)
{
    return FuseRows(task);
}

int32_t FusePlanar(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                   int32_t referenceIndex2, UfxProgress* progress)
{
    // Tested before anything is allocated, because RunFusion derives the grid from the format
    // without checking the family.
    if (!UfxIsPlanar(engine->format) && !UfxIsSemiPlanar(engine->format))
        return UFX_ERR_INVALID_ARG;
    return RunFusion(engine, frames, output, referenceIndex, referenceIndex2, progress);
}

int32_t FusePacked(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output, int32_t referenceIndex,
                   int32_t referenceIndex2, UfxProgress* progress)
{
    if (!UfxIsPacked(engine->format))
        return UFX_ERR_INVALID_ARG;
    return RunFusion(engine, frames, output, referenceIndex, referenceIndex2, progress);
}

// Null removes the hook. A worker picks the value up when it starts its band.
void UfxTestSetFuseTileHook(void (*hook)(int32_t worker, int32_t row, int32_t column))
{
    g_tileHook.store(hook);
}
