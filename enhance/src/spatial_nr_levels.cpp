// Pyramid, range filter and correction upsampling of spatial noise reduction. Everything here
// is integer; the weight tables are the only floating point (FillNrTables).
#include "spatial_nr_levels.h"

#include <cmath>
#include <initializer_list>

#include "memory.h"
#include "worker_progress.h"

namespace {

constexpr int32_t kMaxLevels = 3;

int32_t Pitch4(int32_t width)
{
    return (width + 3) & ~3;
}

int32_t Clip(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Taps of output index i of a reduction from `size` samples to `outSize`: the first and last
// outputs take two equal taps, the others [1 2 1] around 2i.
struct Taps {
    int32_t a, b, c; // c < 0: two taps a and b
};

Taps TapsOf(int32_t i, int32_t size, int32_t outSize)
{
    // Tested before the last output, so a single output never gets the negative tap 2 x 1 - 3.
    // With 7 samples to 4 the outputs read 0 1, then 1 2 3, then 3 4 5, then 5 6.
    if (i == 0)
        return {0, size > 1 ? 1 : 0, -1};
    if (i == outSize - 1)
        return {2 * outSize - 3, 2 * outSize - 2, -1};
    return {2 * i - 1, 2 * i, 2 * i + 1};
}

// F at x of the middle row, with or without the columns left and right of it.
inline int32_t RangeFiltered(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t x, bool left,
                             bool right, const uint8_t* table, const int32_t* reciprocals)
{
    const int32_t c = mid[x];
    // The table is centred on entry 255, so t[v] is the weight for the difference v - c, and two
    // byte values stay within entries 0 to 510.
    const uint8_t* t = table + 255 - c;
    int32_t w = 255;
    int32_t s = 255 * c;
    auto add = [&](int32_t v) {
        const int32_t weight = t[v];
        w += weight;
        s += weight * v;
    };
    add(up[x]);
    add(down[x]);
    if (left) {
        add(up[x - 1]);
        add(mid[x - 1]);
        add(down[x - 1]);
    }
    if (right) {
        add(up[x + 1]);
        add(mid[x + 1]);
        add(down[x + 1]);
    }
    // (s + w/2) < 255.5 w, so the product stays below 255.5 x 2^20.
    return ((s + (w >> 1)) * reciprocals[w]) >> 20;
}

// A signed difference kept in an unsigned plane: 97 for a value of 100 is -3, stored as 253, and
// UpsampleCorrectionRow reads it back as signed. Larger differences are cut to -128..127.
uint8_t Correction(int32_t filtered, int32_t value)
{
    return static_cast<uint8_t>(static_cast<int8_t>(Clip(filtered - value, -128, 127)));
}

} // namespace

void FillNrTables(UfxNrTables* tables, float lumaFilter, float chromaFilter)
{
    for (int32_t i = 1; i < kUfxNrReciprocals; ++i)
        tables->reciprocals[i] = 1048576 / i;
    tables->reciprocals[0] = tables->reciprocals[1];

    auto fill = [](uint8_t* slot, double filter, bool inside) {
        for (int32_t d = 0; d < 256; ++d) {
            // Inside, the exponent grows roughly with the square of the difference, outside only
            // linearly. With filter 60 a difference of 10 weighs 94 inside (exponent 60) and 183
            // outside (exponent 20). A filter of 0 or less leaves weight to equal samples only.
            const double exponent = inside ? d * (d / 2 + 1) : 2.0 * d;
            const double e = d == 0 ? 1.0 : filter > 0 ? std::exp(-exponent / filter) : 0.0;
            const uint8_t weight = static_cast<uint8_t>(static_cast<int32_t>(255.0 * e + 0.5));
            slot[255 + d] = slot[255 - d] = weight;
        }
        slot[kUfxNrTableSlot - 1] = 0;
    };
    fill(tables->lumaInside, lumaFilter, true);
    fill(tables->chromaInside, chromaFilter, true);
    // Outside the valid region the strength never drops below 60, even when the caller asks for
    // none.
    fill(tables->lumaOutside, lumaFilter > 60.0f ? lumaFilter : 60.0f, false);
    fill(tables->chromaOutside, chromaFilter > 60.0f ? chromaFilter : 60.0f, false);
}

int32_t NrLevelCount(int32_t width, int32_t height)
{
    // At least one level, because FilterChannel takes its correction from level 1, and at most
    // what its array holds.
    return Clip(UfxHalvingsTo(width > height ? width : height, 640), 1, kMaxLevels);
}

// Separable reduction: the rows are summed into rowSums, which needs fine->width entries, then the
// columns. Nothing is rounded before the final shift.
void ReduceLevel(const UfxNrLevel* fine, UfxNrLevel* coarse, int32_t* rowSums)
{
    const int32_t w = fine->width, r = fine->rows;
    for (int32_t y = 0; y < coarse->rows; ++y) {
        const Taps ty = TapsOf(y, r, coarse->rows);
        const uint8_t* a = fine->pixels + static_cast<ptrdiff_t>(ty.a) * fine->pitch;
        const uint8_t* b = fine->pixels + static_cast<ptrdiff_t>(ty.b) * fine->pitch;
        if (ty.c < 0) {
            for (int32_t x = 0; x < w; ++x)
                rowSums[x] = a[x] + b[x];
        } else {
            const uint8_t* c = fine->pixels + static_cast<ptrdiff_t>(ty.c) * fine->pitch;
            for (int32_t x = 0; x < w; ++x)
                rowSums[x] = a[x] + 2 * b[x] + c[x];
        }
        const int32_t vShift = ty.c < 0 ? 1 : 2;
        uint8_t* out = coarse->pixels + static_cast<ptrdiff_t>(y) * coarse->pitch;
        for (int32_t x = 0; x < coarse->width; ++x) {
            const Taps tx = TapsOf(x, w, coarse->width);
            // The shift matches the sum of the taps: 4 in a corner, 8 along an edge and 16 inside,
            // so shifts of 2, 3 and 4.
            const int32_t shift = vShift + (tx.c < 0 ? 1 : 2);
            const int32_t sum =
                tx.c < 0 ? rowSums[tx.a] + rowSums[tx.b] : rowSums[tx.a] + 2 * rowSums[tx.b] + rowSums[tx.c];
            out[x] = static_cast<uint8_t>((sum + (1 << (shift - 1))) >> shift);
        }
    }
}

// Even positions copy the coarse correction; odd ones average their neighbours, four of them when
// both x and y are odd. The last row and column stand in for a missing neighbour. Between -3 and 4
// the result is (-3 + 4 + 1) >> 1 = 1.
void UpsampleCorrectionRow(const UfxNrLevel* d, int32_t y, int32_t width, int16_t* out)
{
    const int32_t r = y >> 1;
    const int8_t* a = reinterpret_cast<const int8_t*>(d->pixels + static_cast<ptrdiff_t>(r) * d->pitch);
    const int32_t last = d->width - 1;
    if ((y & 1) == 0) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t i = x >> 1;
            out[x] = static_cast<int16_t>((x & 1) ? (a[i] + a[i < last ? i + 1 : i] + 1) >> 1 : a[i]);
        }
        return;
    }
    const int32_t rb = r + 1 < d->rows ? r + 1 : r;
    const int8_t* b = reinterpret_cast<const int8_t*>(d->pixels + static_cast<ptrdiff_t>(rb) * d->pitch);
    for (int32_t x = 0; x < width; ++x) {
        const int32_t i = x >> 1;
        if (x & 1) {
            const int32_t j = i < last ? i + 1 : i;
            out[x] = static_cast<int16_t>((a[i] + a[j] + b[i] + b[j] + 2) >> 2);
        } else {
            out[x] = static_cast<int16_t>((a[i] + b[i] + 1) >> 1);
        }
    }
}

UfxNrZone NrLevelZone(const UfxNrZone* full, int32_t k, int32_t width, int32_t rows)
{
    // Left and top round up while right and bottom round down, so a coarse position counts as
    // inside only when its full-size position is. At k = 2 a zone from 5 to 21 becomes 2 to 5,
    // that is 8 to 20 in full size.
    const int32_t round = (1 << k) - 1;
    UfxNrZone z;
    z.left = (full->left + round) >> k;
    z.top = (full->top + round) >> k;
    z.right = full->right >> k;
    z.bottom = full->bottom >> k;
    z.right = z.right < width - 1 ? z.right : width - 1;
    z.bottom = z.bottom < rows - 1 ? z.bottom : rows - 1;
    return z;
}

// On entry out holds the level's own samples, on return their corrections. Columns x0 - 1 to x1
// are read, so the first and last column are left to the caller.
void FilterSpanPlain(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t x0,
                     int32_t x1, const uint8_t* table, const int32_t* reciprocals)
{
    for (int32_t x = x0; x < x1; ++x)
        out[x] = Correction(RangeFiltered(up, mid, down, x, true, true, table, reciprocals), out[x]);
}

UfxNrSpanRoutine NrFastestSpan()
{
    // Chosen once, on the first call; the initialisation of a local static is thread-safe, and
    // both workers come through here.
    static const UfxNrSpanRoutine span = __builtin_cpu_supports("avx2") ? FilterSpanAvx2 : FilterSpanPlain;
    return span;
}

// Filters copy, which includes the coarser correction, and replaces each sample of the level by
// filtered minus its own unfiltered value. The stored correction is therefore the total of this
// level and the coarser ones.
void FilterLevel(const uint8_t* copy, UfxNrLevel* level, const UfxNrZone* zone, const uint8_t* inside,
                 const uint8_t* outside, const int32_t* reciprocals, UfxNrSpanRoutine span)
{
    const int32_t w = level->width, r = level->rows, pitch = level->pitch;
    // The first and last row and column always take the outside table.
    const int32_t top = zone->top > 1 ? zone->top : 1;
    const int32_t left = zone->left > 1 ? zone->left : 1;
    const int32_t bottom = zone->bottom < r - 1 ? zone->bottom : r - 1;
    const int32_t right = zone->right < w - 1 ? zone->right : w - 1;
    for (int32_t y = 0; y < r; ++y) {
        // A missing row above or below is replaced by the row itself.
        const uint8_t* up = copy + static_cast<ptrdiff_t>(y > 0 ? y - 1 : y) * pitch;
        const uint8_t* mid = copy + static_cast<ptrdiff_t>(y) * pitch;
        const uint8_t* down = copy + static_cast<ptrdiff_t>(y < r - 1 ? y + 1 : y) * pitch;
        uint8_t* out = level->pixels + static_cast<ptrdiff_t>(y) * pitch;
        // A row outside the zone, or an empty zone, sets xa = xb = w - 1, and the first span
        // covers the whole interior. For w = 100 and a zone of 10 to 50 the spans are 1..10,
        // 10..50 and 50..99, ends excluded.
        const bool insideRow = y >= top && y < bottom && left < right;
        const int32_t xa = insideRow ? left : w - 1;
        const int32_t xb = insideRow ? right : w - 1;
        out[0] = Correction(RangeFiltered(up, mid, down, 0, false, w > 1, outside, reciprocals), out[0]);
        // With one column the code after the spans would take the correction just stored in out[0]
        // for a sample.
        if (w == 1)
            continue;
        // Level 1 of a 4000-wide luma band (2000 x 136) on one core: 1.74 ms with the plain span,
        // 1.45 ms with the AVX2 span (bench_umbrafix_floor, BM_NrFilterLevel, a busy 8-core
        // machine); the stage spends most of its time here.
        span(up, mid, down, out, 1, xa, outside, reciprocals);
        span(up, mid, down, out, xa, xb, inside, reciprocals);
        span(up, mid, down, out, xb, w - 1, outside, reciprocals);
        out[w - 1] = Correction(RangeFiltered(up, mid, down, w - 1, true, false, outside, reciprocals), out[w - 1]);
    }
}

// Has to follow the layout in FilterChannel: the levels, a copy as large as level 1, the row sums
// and one upsampled row. Width 100, 20 rows and 1 level need 520 + 520 + 200 + 200 = 1440 bytes.
size_t NrChannelScratchBytes(int32_t width, int32_t rows, int32_t levels)
{
    size_t bytes = 0;
    int32_t w = (width + 1) / 2, r = (rows + 1) / 2;
    const size_t finest = static_cast<size_t>(Pitch4(w)) * r;
    for (int32_t k = 1; k <= levels; ++k) {
        bytes += static_cast<size_t>(Pitch4(w)) * r;
        w = (w + 1) / 2;
        r = (r + 1) / 2;
    }
    const size_t rowSums = sizeof(int32_t) * static_cast<size_t>((width + 1) / 2);
    const size_t upRow = static_cast<size_t>(Pitch4(width)) * sizeof(int16_t);
    return bytes + finest + rowSums + upRow;
}

// Builds a pyramid from every second sample, turns each level from coarse to fine into a
// correction, and adds that of level 1, upsampled, to the own rows. The full-size samples are not
// filtered themselves. scratch must have NrChannelScratchBytes.
void FilterChannel(const UfxNrChannel* ch, int32_t levels, const int32_t* reciprocals, uint8_t* scratch)
{
    UfxNrLevel level[kMaxLevels + 1];
    int32_t w = (ch->width + 1) / 2, r = (ch->rowCount + 1) / 2;
    uint8_t* at = scratch;
    for (int32_t k = 1; k <= levels; ++k) {
        level[k] = {at, w, r, Pitch4(w)};
        at += static_cast<size_t>(level[k].pitch) * r;
        w = (w + 1) / 2;
        r = (r + 1) / 2;
    }
    uint8_t* copy = at;
    at += static_cast<size_t>(level[1].pitch) * level[1].rows;
    // The pieces before this one are multiples of 4 bytes, thanks to Pitch4, so the 32-bit sums
    // keep the alignment of scratch.
    int32_t* rowSums = reinterpret_cast<int32_t*>(at);
    at += sizeof(int32_t) * static_cast<size_t>(level[1].width);
    int16_t* up = reinterpret_cast<int16_t*>(at);

    // Level 1: every second sample of every second row, unfiltered.
    const ptrdiff_t step2 = 2 * static_cast<ptrdiff_t>(ch->step);
    for (int32_t y = 0; y < level[1].rows; ++y) {
        const uint8_t* src = ch->readRows[2 * y] + ch->offset;
        uint8_t* dst = level[1].pixels + static_cast<ptrdiff_t>(y) * level[1].pitch;
        for (int32_t x = 0; x < level[1].width; ++x)
            dst[x] = src[x * step2];
    }
    // The whole pyramid has to be built before any filtering, which overwrites the pixels with
    // corrections.
    for (int32_t k = 1; k < levels; ++k)
        ReduceLevel(&level[k], &level[k + 1], rowSums);

    // Coarse to fine: each level is filtered with the coarser correction already applied.
    for (int32_t k = levels; k >= 1; --k) {
        const UfxNrLevel& lv = level[k];
        for (int32_t y = 0; y < lv.rows; ++y) {
            const uint8_t* src = lv.pixels + static_cast<ptrdiff_t>(y) * lv.pitch;
            uint8_t* dst = copy + static_cast<ptrdiff_t>(y) * lv.pitch;
            if (k == levels) {
                UfxCopy(dst, src, static_cast<size_t>(lv.width));
                continue;
            }
            UpsampleCorrectionRow(&level[k + 1], y, lv.width, up);
            for (int32_t x = 0; x < lv.width; ++x)
                dst[x] = static_cast<uint8_t>(Clip(src[x] + up[x], 0, 255));
        }
        const UfxNrZone zone = NrLevelZone(&ch->zone, k, lv.width, lv.rows);
        FilterLevel(copy, &level[k], &zone, ch->inside, ch->outside, reciprocals, NrFastestSpan());
    }

    // Write back: the band's own rows take the upsampled correction of level 1.
    const ptrdiff_t step = ch->step;
    for (int32_t v = ch->ownFirst; v < ch->ownEnd; ++v) {
        UpsampleCorrectionRow(&level[1], v, ch->width, up);
        if (ch->mask) {
            // The shift rounds towards minus infinity: with mask value 1 a correction of 5 becomes
            // 2 and -5 becomes -3, while -1 stays -1 at any shift.
            for (int32_t x = 0; x < ch->width; ++x)
                up[x] = static_cast<int16_t>(up[x] >> UfxSkinShift(ch->mask, x, ch->maskRow0 + v));
        }
        // Packed chroma gives one correction to two picture rows. It is added to the samples of
        // each, so each row keeps its own detail.
        for (uint8_t* row : {ch->writeRows[v], ch->writeRows2 ? ch->writeRows2[v] : nullptr}) {
            if (!row)
                continue;
            uint8_t* p = row + ch->offset;
            for (int32_t x = 0; x < ch->width; ++x)
                p[x * step] = static_cast<uint8_t>(Clip(p[x * step] + up[x], 0, 255));
        }
    }
}
