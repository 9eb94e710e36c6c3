// The fusion kernel shared by every format. Per non-reference frame it keeps row prefix sums
// of sampled absolute differences in rings (5 luma sample rows, 3 chroma sample rows) and
// their column sums in a window row, so every block's 5 x 5 (luma) or 3 x 3 (chroma) window
// sum is one subtraction. Block rows are fused as soon as their window is complete.
#include "fusion_kernel.h"

#include <algorithm>

#include "formats.h"
#include "memory.h"
#include "weight_tables.h"

namespace {

// Ring slots are chosen by row number modulo the ring size, so a slot is refilled exactly when its
// old row drops out of the window: luma row 7 takes slot 2 from row 2.
constexpr int32_t kLumaRing = 5;
constexpr int32_t kChromaRing = 3;
// Within a unit, A starts at 0, U at 10, B at 20 and V at 30. A and B are the left and right 3 x 3
// luma blocks of a 6-pixel unit, which share one chroma block per plane.
constexpr int32_t kAccumulator = 40; // per unit: A, U, B, V, each a weight and 9 sums

// Scratch of one non-reference frame, and the shared accumulators.
struct FrameScratch {
    int32_t* ringY;   // kLumaRing x groups
    // Entry g + 1 is the sum over the rows now in the ring of all differences in groups 0 to g, so
    // groups a to b together are entry b + 1 minus entry a.
    int32_t* windowY; // groups + 1, entry 0 is 0
    int32_t* ringU;   // kChromaRing x units
    int32_t* ringV;
    int32_t* windowU; // units + 1
    int32_t* windowV;
};

// Must stay equal to what CarveFrame hands out, or the frames' areas would overlap. For 20 groups
// (10 units) it is 100 + 21 + 60 + 22 = 203 entries.
size_t FrameEntries(int32_t groups)
{
    const int32_t units = groups / 2;
    return static_cast<size_t>(kLumaRing) * groups + (groups + 1) + 2 * kChromaRing * units + 2 * (units + 1);
}

// Splits one frame's area in place; the pointers borrow the caller's scratch and nothing is
// allocated. The contents must already be zero before the first UpdateDifferenceRow.
FrameScratch CarveFrame(int32_t* p, int32_t groups)
{
    const int32_t units = groups / 2;
    FrameScratch s;
    s.ringY = p;
    s.windowY = s.ringY + kLumaRing * groups;
    s.ringU = s.windowY + groups + 1;
    s.ringV = s.ringU + kChromaRing * units;
    s.windowU = s.ringV + kChromaRing * units;
    s.windowV = s.windowU + units + 1;
    return s;
}

inline int32_t AbsDiff(int32_t a, int32_t b)
{
    return a > b ? a - b : b - a;
}

// The range is half-open, and one whose end is at or below its start matches nothing. Narrowed
// ranges can end up like that and then simply switch the frame off.
bool InRange(int32_t v, int32_t first, int32_t end)
{
    return v >= first && v < end;
}

// Adds padded block row k of one frame to its rings and window rows.
void UpdateDifferenceRow(const UfxFuseLayout& layout, const UfxTileSource& ref, const UfxTileSource& frame,
                         const FrameScratch& s, int32_t k, int32_t groups)
{
    const UfxSourceRanges& r = frame.ranges;
    // Only the frame's own ranges are tested here, although both pictures are read. The
    // reference's limits must therefore already be merged in, which FuseTileBorder does before it
    // calls FuseTile.
    const bool rowInside = InRange(k, r.diffRowFirst, r.diffRowEnd);
    const int32_t step = layout.lumaStep;
    int32_t* ring = s.ringY + (k % kLumaRing) * groups;
    {
        const uint8_t* a = nullptr;
        const uint8_t* b = nullptr;
        if (rowInside) {
            a = ref.luma.Row(ref.lumaY + 3 * k) + ref.lumaOffset;
            b = frame.luma.Row(frame.lumaY + 3 * k) + frame.lumaOffset;
        }
        int32_t prefix = 0;
        for (int32_t g = 0; g < groups; ++g) {
            // The row pointers stay null for a row outside the range, so rowInside has to be
            // tested before any pixel is read. Samples outside still add a penalty, which keeps
            // every window at its full 25 terms.
            if (rowInside && InRange(g, r.diffGroupFirst, r.diffGroupEnd))
                prefix += AbsDiff(a[static_cast<ptrdiff_t>(ref.lumaX + 3 * g) * step],
                                  b[static_cast<ptrdiff_t>(frame.lumaX + 3 * g) * step]);
            else
                prefix += kUfxOutsidePenalty;
            // The slot still holds the prefix from five rows back, or zero early in the tile. It
            // must be subtracted before the next statement overwrites it.
            s.windowY[g + 1] += prefix - ring[g];
            ring[g] = prefix;
        }
    }
    // One chroma sample row covers two luma block rows, so chroma advances on even k only. On odd
    // k the chroma windows keep the state of the row before, whose chroma block also spans this
    // luma row.
    if (k & 1)
        return;
    const int32_t units = groups / 2;
    const int32_t slot = (k / 2) % kChromaRing;
    int32_t* ringU = s.ringU + slot * units;
    int32_t* ringV = s.ringV + slot * units;
    const uint8_t* au = nullptr;
    const uint8_t* av = nullptr;
    const uint8_t* bu = nullptr;
    const uint8_t* bv = nullptr;
    if (rowInside) {
        // k is even here, so the division is exact: k = 4 gives chroma sample row 6. With a
        // chromaRowStep of 2 that is plane row 12 below chromaY, as every second row is sampled.
        const int32_t row = 3 * k / 2;
        au = ref.u.Row(ref.chromaY + row * layout.chromaRowStep) + layout.uOffset;
        av = ref.v.Row(ref.chromaY + row * layout.chromaRowStep) + layout.vOffset;
        bu = frame.u.Row(frame.chromaY + row * layout.chromaRowStep) + layout.uOffset;
        bv = frame.v.Row(frame.chromaY + row * layout.chromaRowStep) + layout.vOffset;
    }
    const int32_t cstep = layout.chromaStep;
    int32_t prefixU = 0;
    int32_t prefixV = 0;
    for (int32_t u = 0; u < units; ++u) {
        // A unit covers groups 2u and 2u + 1. Range limits move in pairs of groups, so testing the
        // first is enough for both.
        if (rowInside && InRange(2 * u, r.diffGroupFirst, r.diffGroupEnd)) {
            const ptrdiff_t ia = static_cast<ptrdiff_t>(ref.chromaX + 3 * u) * cstep;
            const ptrdiff_t ib = static_cast<ptrdiff_t>(frame.chromaX + 3 * u) * cstep;
            prefixU += AbsDiff(au[ia], bu[ib]);
            prefixV += AbsDiff(av[ia], bv[ib]);
        } else {
            prefixU += kUfxOutsidePenalty;
            prefixV += kUfxOutsidePenalty;
        }
        s.windowU[u + 1] += prefixU - ringU[u];
        ringU[u] = prefixU;
        s.windowV[u + 1] += prefixV - ringV[u];
        ringV[u] = prefixV;
    }
}

// Adds the 3 x 3 luma block at padded (row 3 kb, group g) of a source, shifted by `shift`.
void AddLumaBlock(const UfxFuseLayout& layout, const UfxTileSource& src, int32_t kb, int32_t g, int32_t shift,
                  int32_t* acc)
{
    for (int32_t i = 0; i < 3; ++i) {
        const uint8_t* row = src.luma.Row(src.lumaY + 3 * kb + i) + src.lumaOffset +
                             static_cast<ptrdiff_t>(src.lumaX + 3 * g) * layout.lumaStep;
        for (int32_t j = 0; j < 3; ++j)
            acc[1 + 3 * i + j] += row[j * layout.lumaStep] << shift;
    }
    // The weight is counted once per block, not per pixel, as all nine pixels share it. A shift of
    // 4 adds 16 times each pixel and 16 to the weight.
    acc[0] += 1 << shift;
}

// Adds the 3 x 3 chroma block of padded unit pu whose first sample row is `crow`.
void AddChromaBlock(const UfxFuseLayout& layout, const UfxRowSource& plane, int32_t offset,
                    const UfxTileSource& src, int32_t crow, int32_t pu, int32_t shift, int32_t* acc)
{
    for (int32_t i = 0; i < 3; ++i) {
        const uint8_t* row = plane.Row(src.chromaY + (crow + i) * layout.chromaRowStep) + offset +
                             static_cast<ptrdiff_t>(src.chromaX + 3 * pu) * layout.chromaStep;
        for (int32_t j = 0; j < 3; ++j)
            acc[1 + 3 * i + j] += row[j * layout.chromaStep] << shift;
    }
    acc[0] += 1 << shift;
}

// Routes one element to one of three buffers. Rows from rowStart on go to the row buffer at any x,
// so it also owns the corner; above that, columns from colStart on go to the column buffer, and
// the rest to the main plane. Rows at or past rowEnd are dropped.
void Put(const UfxDestPlane& d, int32_t step, int32_t offset, int32_t x, int32_t y, uint8_t value)
{
    if (y >= d.rowEnd)
        return;
    uint8_t* p;
    if (y >= d.rowStart)
        p = d.row + (y - d.rowStart) * d.rowPitch + static_cast<ptrdiff_t>(x) * step;
    else if (x >= d.colStart)
        p = d.column + y * d.columnPitch + static_cast<ptrdiff_t>(x - d.colStart) * step;
    else
        p = d.main + y * d.mainPitch + static_cast<ptrdiff_t>(x) * step;
    p[offset] = value;
}

// Normalises one accumulated block and writes it at element (x, y) of a plane.
void WriteBlock(const UfxDestPlane& d, int32_t step, int32_t offset, int32_t rowStep, const int32_t* acc,
                const int32_t* reciprocals, int32_t x, int32_t y)
{
    // Reciprocals are scaled by 2^22, and 0x200000 is half of that, for rounding to nearest. With
    // weight 256 and reciprocal 16384, a pixel of 100 is stored as 25600 and comes back as 100.
    // The product stays near 255 x 2^22, which fits 32 bits.
    const uint32_t r = static_cast<uint32_t>(reciprocals[acc[0]]);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            const uint8_t v =
                static_cast<uint8_t>((static_cast<uint32_t>(acc[1 + 3 * i + j]) * r + 0x200000u) >> 22);
            // Where chroma has full vertical resolution only every second row was fused, so each
            // result is written to both rows of its pair.
            for (int32_t copy = 0; copy < rowStep; ++copy)
                Put(d, step, offset, x + j, (y + i) * rowStep + copy, v);
        }
}

} // namespace

// Steps are byte distances between neighbouring samples and offsets the first sample's byte. In
// YUYV luma is at 0 and 2, U at 1 and V at 3; the other packed order has luma at 1 and 3, U at 0
// and V at 2.
void UfxFuseLayoutOf(uint32_t format, UfxFuseLayout* layout)
{
    UfxFuseLayout l = {1, 0, 1, 0, 0, 1, 1, 2};
    if (UfxIsPacked(format)) {
        const bool yuyv = format == UFX_FMT_YUYV;
        l = {2, yuyv ? 0 : 1, 4, yuyv ? 1 : 0, yuyv ? 3 : 2, 2, 0, 0};
    } else if (UfxIsSemiPlanar(format)) {
        l = {1, 0, 2, 0, 1, UfxIsVerticallySubsampled(format) ? 1 : 2, 1, 1};
    } else {
        l.chromaRowStep = UfxIsVerticallySubsampled(format) ? 1 : 2;
    }
    *layout = l;
}

// The frame count includes the reference, which needs no difference area. A padded width of 60
// with 4 frames takes 3 x 203 + 40 x 8 = 929 int32 entries.
size_t FuseKernelScratchEntries(int32_t paddedWidth, int32_t frames)
{
    const int32_t groups = paddedWidth / 3;
    const int32_t tileUnits = (paddedWidth - 12) / 6;
    return static_cast<size_t>(frames > 1 ? frames - 1 : 0) * FrameEntries(groups) +
           static_cast<size_t>(kAccumulator) * tileUnits;
}

// Difference ranges count padded block rows and groups. Contribution rows count k, the last row of
// the luma window, hence the start at 4; contribution groups count from the tile's first group,
// two past the padded edge. A 60 x 60 window gives rows 4 to 20 and groups 0 to 16, ends excluded.
void UfxFullRanges(int32_t paddedWidth, int32_t paddedHeight, UfxSourceRanges* r)
{
    const int32_t groups = paddedWidth / 3;
    const int32_t blockRows = paddedHeight / 3;
    *r = {0, blockRows, 0, groups, 4, blockRows, 0, groups - 4};
}

void UfxBorderRanges(int32_t t, int32_t l, int32_t b, int32_t r, int32_t w, int32_t h, int32_t paddedWidth,
                     int32_t paddedHeight, int32_t parity, UfxSourceRanges* out)
{
    const int32_t G = paddedWidth / 3;
    const int32_t K = paddedHeight / 3;
    UfxSourceRanges s;
    // Every range moves in whole 6-pixel steps (2 groups, 2 block rows).
    s.diffRowFirst = t < 0 ? 2 * ((5 - t) / 6) : 0;
    // Starts round up and ends round down, so only whole steps inside the frame remain. With a
    // padded height of 60 and b one past h, 59 / 6 = 9 steps leave 18 of 20 block rows.
    s.diffRowEnd = b > h ? 2 * ((paddedHeight + h - b) / 6) : K;
    s.diffGroupFirst = l < 0 ? 2 * ((5 - l) / 6) : 0;
    s.diffGroupEnd = r > w ? 2 * ((paddedWidth + w - r) / 6) : G;
    // The 6-pixel padding may lie outside without costing a fused block, so nothing is lost down
    // to t = -6. At t = -7 the first block would read frame row -1, and the start moves from 4 to
    // 6.
    s.contribRowFirst = t < -6 ? 4 + 2 * ((-(t + 1)) / 6) : 4;
    s.contribRowEnd = b > h + 6 ? K - 2 * ((b - h - 1) / 6) : K;
    s.contribGroupFirst = l < -6 ? 2 * ((-l - 1) / 6) : 0;
    s.contribGroupEnd = r > w + 6 ? G - 4 - 2 * ((r - w - 1) / 6) : G - 4;
    if (parity) {
        // When the usable span ends exactly at the frame's right edge, one more pair of groups is
        // given up: with a padded width of 60 and r == w, the end goes from 20 to 18.
        if ((r > w && (paddedWidth + w - r) % 6 == 0) || r == w)
            s.diffGroupEnd -= 2;
        // A luma sample read one pixel further right must still lie inside the frame.
        while (s.diffGroupEnd > 0 && l + 3 * (s.diffGroupEnd - 1) + 1 > w - 1)
            s.diffGroupEnd -= 2;
        // And so must every pixel of a block fed: tile group g covers padded pixels
        // 3 (g + 2) .. 3 (g + 2) + 2, read at + 1.
        while (s.contribGroupEnd > 0 && l + 3 * (s.contribGroupEnd - 1 + 2) + 3 > w - 1)
            s.contribGroupEnd -= 2;
    }
    *out = s;
}

void FuseTileInterior(const UfxFuseLayout& layout, UfxTileSource* sources, int32_t count,
                      const UfxTileDest& dest, int32_t* scratch, const UfxFuseTables& tables,
                      int32_t paddedWidth, int32_t paddedHeight)
{
    for (int32_t f = 0; f < count; ++f)
        UfxFullRanges(paddedWidth, paddedHeight, &sources[f].ranges);
    FuseTile(layout, sources, count, dest, scratch, tables, paddedWidth, paddedHeight);
}

void FuseTileBorder(const UfxFuseLayout& layout, UfxTileSource* sources, int32_t count,
                    const UfxTileDest& dest, int32_t* scratch, const UfxFuseTables& tables,
                    int32_t paddedWidth, int32_t paddedHeight, const UfxWindowRect* rects, int32_t width,
                    int32_t height)
{
    for (int32_t f = 0; f < count; ++f) {
        const UfxWindowRect& r = rects[f];
        UfxBorderRanges(r.top, r.left, r.bottom, r.right, width, height, paddedWidth, paddedHeight, r.parity,
                        &sources[f].ranges);
    }
    // Needs the ranges of all sources, the reference's included, so it can only run after the
    // loop.
    UfxNarrowToReference(sources, count);
    FuseTile(layout, sources, count, dest, scratch, tables, paddedWidth, paddedHeight);
}

void UfxNarrowToReference(UfxTileSource* sources, int32_t count)
{
    // Intersects each frame's ranges with those of source 0, because a difference needs a pixel
    // from both pictures. Source 0 itself is left unchanged.
    const UfxSourceRanges& ref = sources[0].ranges;
    for (int32_t f = 1; f < count; ++f) {
        UfxSourceRanges& s = sources[f].ranges;
        s.diffRowFirst = std::max(s.diffRowFirst, ref.diffRowFirst);
        s.diffRowEnd = std::min(s.diffRowEnd, ref.diffRowEnd);
        s.diffGroupFirst = std::max(s.diffGroupFirst, ref.diffGroupFirst);
        s.diffGroupEnd = std::min(s.diffGroupEnd, ref.diffGroupEnd);
        s.contribRowFirst = std::max(s.contribRowFirst, ref.contribRowFirst);
        s.contribRowEnd = std::min(s.contribRowEnd, ref.contribRowEnd);
        s.contribGroupFirst = std::max(s.contribGroupFirst, ref.contribGroupFirst);
        s.contribGroupEnd = std::min(s.contribGroupEnd, ref.contribGroupEnd);
    }
}

// Four 4000 x 3000 frames, two workers: about 100 ms planar 4:2:0 and 110-135 ms packed, to a
// separate output or in place (bench_umbrafix_stages, Release, machine under load).
void FuseTile(const UfxFuseLayout& layout, const UfxTileSource* sources, int32_t count,
              const UfxTileDest& dest, int32_t* scratch, const UfxFuseTables& tables, int32_t paddedWidth,
              int32_t paddedHeight)
{
    const int32_t groups = paddedWidth / 3;
    const int32_t blockRows = paddedHeight / 3;
    const int32_t tileUnits = (paddedWidth - 12) / 6;
    // The running window sums rely on zeroed rings and windows, and scratch may still hold the
    // previous tile. The caller must supply at least FuseKernelScratchEntries entries.
    UfxFill(scratch, 0, FuseKernelScratchEntries(paddedWidth, count) * sizeof(int32_t));
    FrameScratch frames[UFX_MAX_FRAMES];
    for (int32_t f = 1; f < count; ++f)
        frames[f] = CarveFrame(scratch + (f - 1) * FrameEntries(groups), groups);
    int32_t* acc = scratch + (count > 1 ? count - 1 : 0) * FrameEntries(groups);
    const UfxTileSource& ref = sources[0];

    for (int32_t k = 0; k < blockRows; ++k) {
        for (int32_t f = 1; f < count; ++f)
            UpdateDifferenceRow(layout, ref, sources[f], frames[f], k, groups);
        // The first four rows only fill the windows. At k = 4 the 5-row window is complete and
        // centred on padded block row 2, the tile's first, just past the 6-pixel padding.
        if (k < 4)
            continue;
        // Fuse padded block row kb = k - 2, the tile's block row k - 4.
        const int32_t kb = k - 2;
        const bool chromaRow = (k & 1) == 0;
        const int32_t crow = 3 * kb / 2;
        UfxFill(acc, 0, static_cast<size_t>(kAccumulator) * tileUnits * sizeof(int32_t));
        for (int32_t u = 0; u < tileUnits; ++u) {
            int32_t* a = acc + kAccumulator * u;
            // The reference goes in unconditionally with weight 256, so no block's weight is ever
            // zero and a block no other frame joins keeps the reference pixels.
            AddLumaBlock(layout, ref, kb, 2 * u + 2, 8, a);
            AddLumaBlock(layout, ref, kb, 2 * u + 3, 8, a + 20);
            if (chromaRow) {
                AddChromaBlock(layout, ref.u, layout.uOffset, ref, crow, u + 1, 8, a + 10);
                AddChromaBlock(layout, ref.v, layout.vOffset, ref, crow, u + 1, 8, a + 30);
            }
        }
        for (int32_t f = 1; f < count; ++f) {
            const UfxTileSource& src = sources[f];
            const UfxSourceRanges& r = src.ranges;
            if (!InRange(k, r.contribRowFirst, r.contribRowEnd))
                continue;
            const FrameScratch& s = frames[f];
            for (int32_t u = 0; u < tileUnits; ++u) {
                // The window spans groups 2u to 2u + 4, centred on block A at 2u + 2; chroma spans
                // units u to u + 2, centred on u + 1. The raw sums index the tables, and the
                // smallest of the three shifts wins.
                const int32_t cA = tables.weightY[s.windowY[2 * u + 5] - s.windowY[2 * u]];
                const int32_t cU = tables.weightC[s.windowU[u + 3] - s.windowU[u]];
                const int32_t cV = tables.weightC[s.windowV[u + 3] - s.windowV[u]];
                const int32_t c = std::min(cA, std::min(cU, cV));
                // Block B has its own window, one group to the right. With shifts A 6, U 4 and V
                // 5, c is 4 and a B of 5 drops to 4, while a B of 3 stays. If A itself is lowest,
                // B is not limited.
                int32_t cB = tables.weightY[s.windowY[2 * u + 6] - s.windowY[2 * u + 1]];
                // Chroma that lowered block A also limits block B.
                if (c < cA && cB >= c)
                    cB = c;
                int32_t* a = acc + kAccumulator * u;
                // A shift of 0 means no contribution rather than a weight of 1. Chroma follows
                // block A's shift and range, never B's.
                if (c > 0 && InRange(2 * u, r.contribGroupFirst, r.contribGroupEnd)) {
                    AddLumaBlock(layout, src, kb, 2 * u + 2, c, a);
                    if (chromaRow) {
                        AddChromaBlock(layout, src.u, layout.uOffset, src, crow, u + 1, c, a + 10);
                        AddChromaBlock(layout, src.v, layout.vOffset, src, crow, u + 1, c, a + 30);
                    }
                }
                if (cB > 0 && InRange(2 * u + 1, r.contribGroupFirst, r.contribGroupEnd))
                    AddLumaBlock(layout, src, kb, 2 * u + 3, cB, a + 20);
            }
        }
        // Writing comes after the whole row is gathered. If the destination is the reference
        // itself, this row's pixels are already in the accumulators and its differences in the
        // rings, and later rows read only further down.
        const int32_t y = 3 * (k - 4);
        for (int32_t u = 0; u < tileUnits; ++u) {
            const int32_t* a = acc + kAccumulator * u;
            WriteBlock(dest.luma, layout.lumaStep, layout.lumaOffset, 1, a, tables.reciprocals, 6 * u, y);
            WriteBlock(dest.luma, layout.lumaStep, layout.lumaOffset, 1, a + 20, tables.reciprocals,
                       6 * u + 3, y);
            if (chromaRow) {
                WriteBlock(dest.u, layout.chromaStep, layout.uOffset, layout.chromaRowStep, a + 10,
                           tables.reciprocals, 3 * u, y / 2);
                WriteBlock(dest.v, layout.chromaStep, layout.vOffset, layout.chromaRowStep, a + 30,
                           tables.reciprocals, 3 * u, y / 2);
            }
        }
    }
}
