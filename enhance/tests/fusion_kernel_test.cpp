// The fusion kernel against the arithmetic written out directly: every block's window sums
// added up sample by sample (no prefix rings), the class rules, the weights and the rounding,
// for interior tiles and for border tiles whose windows reach outside the picture, in planar
// 4:2:0 and packed 4:2:2 with an odd horizontal displacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits.h>
#include <random>
#include <vector>

#include "burst.h"
#include "engine.h"
#include "formats.h"
#include "fusion_kernel.h"
#include "weight_tables.h"

namespace {

using ufxtest::CTestFrame;

// One tile in luma samples. The kernel works in blocks of 3x3 and units of 6 columns, so tileW and
// tileH are multiples of 6, and x0 and y0 are even so that halving them gives exact chroma
// positions.
struct SCase {
    uint32_t format;
    int32_t tileW, tileH, x0, y0;
    // Entry k - 1 is the (dx, dy) of frame k, subtracted from the tile position; frame 0 is the
    // reference and has no entry.
    std::vector<std::pair<int32_t, int32_t>> vectors; // per non-reference frame
    bool border;
};

// Reads a sample of a source's padded window straight from its frame.
struct SReader {
    const CTestFrame* frame;
    UfxFuseLayout layout;
    // Origin of the padded window, 6 luma samples left of and above the displaced tile. It may be
    // negative for border tiles.
    int32_t lumaX, lumaY, parity, chromaX, chromaY;
    // Parity moves luma alone by one sample; Chroma() leaves it out because the chroma origin is
    // already on a whole pair.
    int32_t Luma(int32_t i, int32_t j) const { return frame->Luma(lumaX + i + parity, lumaY + j); }
    int32_t Chroma(int32_t channel, int32_t i, int32_t j) const
    {
        const UfxImage* im = frame->Image();
        const int32_t plane = channel == 0 ? layout.chromaPlaneU : layout.chromaPlaneV;
        const int32_t offset = channel == 0 ? layout.uOffset : layout.vOffset;
        const int32_t row = chromaY + j * layout.chromaRowStep;
        return im->planes[plane][static_cast<size_t>(row) * im->pitches[plane] +
                                 (chromaX + i) * layout.chromaStep + offset];
    }
};

// Runs the kernel first and then the written-out sums, which read the ranges the kernel stored in
// the sources. A failed ASSERT leaves only this function, so the caller goes on with its next
// case.
void RunCase(const SCase& c, uint32_t seed)
{
    // The corner and right-edge cases depend on this size: 108 + 48 and 126 + 30 both end at
    // column 156, and 96 + 24 ends at row 120.
    const int32_t w = 156, h = 120;
    std::mt19937 rng(seed);
    std::vector<CTestFrame> frames;
    for (size_t k = 0; k <= c.vectors.size(); ++k) {
        // The row padding differs from frame to frame, so mixing up the pitches of two sources
        // would show.
        frames.emplace_back(c.format, w, h, static_cast<int32_t>(3 * k));
        // A smooth picture plus noise, so that classes spread over the whole range.
        const UfxImage* im = frames.back().Image();
        // The noise grows with the frame number, 0..7 in frame 0 and 0..43 in frame 3, which
        // pushes later frames towards lower classes. The largest value is 100 + 49 + 43 = 192, so
        // the byte never wraps.
        for (int p = 0; p < UfxPlaneCount(c.format); ++p)
            for (int32_t y = 0; y < UfxPlaneRows(c.format, p, h); ++y)
                for (size_t i = 0; i < UfxPlaneRowBytes(c.format, p, w); ++i)
                    im->planes[p][static_cast<size_t>(y) * im->pitches[p] + i] =
                        static_cast<uint8_t>(100 + (i + y) % 50 + rng() % (8 + 12 * k));
    }
    UfxFuseLayout layout;
    UfxFuseLayoutOf(c.format, &layout);
    const bool packed = UfxIsPacked(c.format);
    // The window adds 6 samples on each side, which is two 3-sample blocks. A 36x24 tile gives pw
    // 48, ph 36, K = 12 block rows and 6 units.
    const int32_t pw = c.tileW + 12, ph = c.tileH + 12;
    const int32_t K = ph / 3, units = (pw - 12) / 6;
    std::vector<UfxTileSource> sources;
    std::vector<UfxWindowRect> rects;
    std::vector<SReader> readers;
    // The frames vector has stopped growing here, so the addresses stored in the sources and
    // readers stay valid.
    for (size_t k = 0; k <= c.vectors.size(); ++k) {
        const int32_t dx = k ? c.vectors[k - 1].first : 0, dy = k ? c.vectors[k - 1].second : 0;
        const int32_t parity = packed ? (dx & 1) : 0;
        // In packed formats sx stays even so that the window starts on a chroma pair, and parity
        // makes up the rest. With x0 = 48, dx = 3 gives sx = 44 and luma from 45; dx = -5 gives sx
        // = 52 and luma from 53.
        const int32_t sx = packed ? c.x0 - ((dx + 1) & ~1) : c.x0 - dx, sy = c.y0 - dy;
        const UfxImage* im = frames[k].Image();
        UfxTileSource s;
        s.luma = {im->planes[0], im->pitches[0], nullptr, 0, INT_MAX, INT_MAX};
        s.u = {
            im->planes[layout.chromaPlaneU], im->pitches[layout.chromaPlaneU], nullptr, 0, INT_MAX, INT_MAX};
        s.v = {
            im->planes[layout.chromaPlaneV], im->pitches[layout.chromaPlaneV], nullptr, 0, INT_MAX, INT_MAX};
        s.lumaX = sx - 6;
        s.lumaY = sy - 6;
        // Packed luma samples lie two bytes apart, so one sample of parity is two bytes.
        s.lumaOffset = layout.lumaOffset + 2 * parity;
        // The shift rounds down for negative odd positions too: sx = -7 gives -4, where a division
        // would give -3. In the packed branch sx - 6 is even, so its division is exact.
        s.chromaX = packed ? (sx - 6) / 2 : (sx >> 1) - 3;
        s.chromaY = layout.chromaRowStep == 1 ? (sy >> 1) - 3 : sy - 6;
        // Top, left, bottom and right of the padded window, the last two exclusive. The odd luma
        // shift is not in left or right but passed separately as parity.
        rects.push_back({sy - 6, sx - 6, sy + c.tileH + 6, sx + c.tileW + 6, parity});
        sources.push_back(s);
        readers.push_back({&frames[k], layout, s.lumaX, s.lumaY, parity, s.chromaX, s.chromaY});
    }
    std::vector<int32_t> classes(kUfxClassTableEntries), weightY(kUfxWeightTableEntries),
        weightC(kUfxWeightTableEntries);
    BuildWeightTable(classes.data(), 140.0f, weightY.data(), true);
    BuildWeightTable(classes.data(), 70.0f, weightC.data(), false);
    std::vector<int32_t> reciprocals(kUfxReciprocalEntries);
    // Reciprocals are scaled by 2^22, matching the shift by 22 in round below.
    for (int32_t i = 1; i < kUfxReciprocalEntries; ++i)
        reciprocals[i] = 4194304 / i;
    // Entry 0 has no quotient. The weights here start at the reference's 256, so round never reads
    // it.
    reciprocals[0] = reciprocals[1];

    // The kernel, into a separate picture.
    CTestFrame out(c.format, w, h, 5);
    // The source samples are all at least 100, so a sample the kernel failed to write stays 0 and
    // cannot match.
    out.Fill(0);
    UfxImage* o = out.Image();
    // x counts bytes, not samples, so callers multiply by the sample step first.
    auto destOf = [&](int32_t plane, int32_t x, int32_t y) {
        return UfxDestPlane{o->planes[plane] + static_cast<size_t>(y) * o->pitches[plane] + x,
                            o->pitches[plane],
                            nullptr,
                            0,
                            INT_MAX,
                            nullptr,
                            0,
                            INT_MAX,
                            INT_MAX};
    };
    const int32_t cy0 = layout.chromaRowStep == 1 ? c.y0 / 2 : c.y0;
    UfxTileDest dest;
    dest.luma = destOf(0, c.x0 * layout.lumaStep, c.y0);
    // The layout's U and V offsets are not added to these pointers; the comparison below expects
    // the samples at those offsets from here.
    dest.u = destOf(layout.chromaPlaneU, c.x0 / 2 * layout.chromaStep, cy0);
    dest.v = destOf(layout.chromaPlaneV, c.x0 / 2 * layout.chromaStep, cy0);
    if (!packed && !UfxIsSemiPlanar(c.format)) {
        dest.u = destOf(1, c.x0 / 2, cy0);
        dest.v = destOf(2, c.x0 / 2, cy0);
    }
    std::vector<int32_t> scratch(FuseKernelScratchEntries(pw, static_cast<int32_t>(sources.size())));
    const UfxFuseTables tables = {weightY.data(), weightC.data(), reciprocals.data()};
    const int32_t count = static_cast<int32_t>(sources.size());
    // Both kernels leave the ranges they used in the source records.
    if (c.border)
        FuseTileBorder(layout, sources.data(), count, dest, scratch.data(), tables, pw, ph, rects.data(), w,
                       h);
    else
        FuseTileInterior(layout, sources.data(), count, dest, scratch.data(), tables, pw, ph);

    // The same, written out block by block.
    const SReader& ref = readers[0];
    // One sample, the top-left one, stands for a 3x3 block. The range test has to come before the
    // read, because a block out of range may lie outside the picture; it counts as a fixed penalty
    // instead.
    auto lumaDiff = [&](size_t f, int32_t k, int32_t g) {
        const UfxSourceRanges& r = sources[f].ranges;
        if (k < r.diffRowFirst || k >= r.diffRowEnd || g < r.diffGroupFirst || g >= r.diffGroupEnd)
            return kUfxOutsidePenalty;
        return std::abs(ref.Luma(3 * g, 3 * k) - readers[f].Luma(3 * g, 3 * k));
    };
    // A chroma unit spans two luma groups, hence 2 * unit against the group range. k must be even
    // so that 3 * k / 2 is exact: block row 4 starts at chroma row 6.
    auto chromaDiff = [&](size_t f, int32_t channel, int32_t k, int32_t unit) {
        const UfxSourceRanges& r = sources[f].ranges;
        if (k < r.diffRowFirst || k >= r.diffRowEnd || 2 * unit < r.diffGroupFirst ||
            2 * unit >= r.diffGroupEnd)
            return kUfxOutsidePenalty;
        return std::abs(ref.Chroma(channel, 3 * unit, 3 * k / 2) -
                        readers[f].Chroma(channel, 3 * unit, 3 * k / 2));
    };
    // 0x200000 is half of 2^22 and rounds to nearest. For a sum of 27200 and weight 264, the
    // reciprocal is 15887 and the result 103.
    auto round = [&](int64_t sum, int32_t weight) {
        return static_cast<int32_t>((sum * reciprocals[weight] + 0x200000) >> 22);
    };
    // The two outermost block rows at the top and bottom serve only as surroundings for the 5x5
    // windows and are not output.
    for (int32_t kb = 2; kb < K - 2; ++kb) {
        const int32_t newest = kb + 2;
        // Chroma differences exist on even block rows only. Block rows 2 and 3 both use rows 0, 2
        // and 4, so an odd block row has the same chroma sums as the even one before it.
        const int32_t lastChroma = newest & ~1; // the chroma ring's newest sample row
        for (int32_t u = 0; u < units; ++u) {
            int64_t sumA[9] = {}, sumB[9] = {}, sumU[9] = {}, sumV[9] = {};
            int32_t wA = 0, wB = 0, wC = 0;
            // Each of the nine positions keeps its own sum, so samples are averaged across frames
            // and never with their neighbours. The weight is 2^shift.
            auto add = [&](size_t f, int32_t shift, int32_t g, int64_t* sums) {
                for (int32_t i = 0; i < 3; ++i)
                    for (int32_t j = 0; j < 3; ++j)
                        sums[3 * i + j] += static_cast<int64_t>(readers[f].Luma(3 * g + j, 3 * kb + i))
                                           << shift;
            };
            // Unit u + 1 skips the 3 chroma columns of padding. A 3x3 chroma block covers 6x6 luma
            // samples, so it belongs to two block rows and is added only on the even one.
            auto addChroma = [&](size_t f, int32_t shift, int32_t channel, int64_t* sums) {
                for (int32_t i = 0; i < 3; ++i)
                    for (int32_t j = 0; j < 3; ++j)
                        sums[3 * i + j] +=
                            static_cast<int64_t>(readers[f].Chroma(channel, 3 * (u + 1) + j, 3 * kb / 2 + i))
                            << shift;
            };
            const bool chromaRow = (kb & 1) == 0;
            // Groups 0 and 1 are padding, so blocks A and B of unit u are groups 2u + 2 and 2u +
            // 3. The reference takes part with weight 256.
            add(0, 8, 2 * u + 2, sumA);
            add(0, 8, 2 * u + 3, sumB);
            wA = wB = wC = 256;
            if (chromaRow) {
                addChroma(0, 8, 0, sumU);
                addChroma(0, 8, 1, sumV);
            }
            for (size_t f = 1; f < sources.size(); ++f) {
                const UfxSourceRanges& r = sources[f].ranges;
                // The row range is tested against the newest row of the window, two below the
                // block being written.
                if (newest < r.contribRowFirst || newest >= r.contribRowEnd)
                    continue;
                int32_t sy[2] = {0, 0}, su = 0, sv = 0;
                // Luma sums cover 5x5 groups centred on A or B, that is 25 samples; the chroma
                // sums below cover 3x3 units, shared by A and B.
                for (int32_t k = kb - 2; k <= kb + 2; ++k)
                    for (int32_t b = 0; b < 2; ++b)
                        for (int32_t g = std::max(0, 2 * u + 2 + b - 2); g <= 2 * u + 2 + b + 2; ++g)
                            sy[b] += lumaDiff(f, k, g);
                for (int32_t k = lastChroma - 4; k <= lastChroma; k += 2)
                    for (int32_t unit = u; unit <= u + 2; ++unit) {
                        su += chromaDiff(f, 0, k, unit);
                        sv += chromaDiff(f, 1, k, unit);
                    }
                const int32_t cA = weightY[sy[0]];
                // The smallest of the three classes decides for A and for the unit's chroma, so
                // one poor chroma match lowers all of them.
                const int32_t cls = std::min({cA, weightC[su], weightC[sv]});
                int32_t cB = weightY[sy[1]];
                // Chroma lowers B only if it lowered A. With cA = 7 and a chroma class of 5, a cB
                // of 6 drops to 5 and a cB of 4 stays; with cA = 5 and chroma 7, cB keeps its own
                // value.
                if (cls < cA && cB >= cls)
                    cB = cls;
                // Class 0 means the frame is left out, not weight 1. The contribution range counts
                // groups from the tile's edge, while the difference range counts them from the
                // window's.
                if (cls > 0 && 2 * u >= r.contribGroupFirst && 2 * u < r.contribGroupEnd) {
                    add(f, cls, 2 * u + 2, sumA);
                    wA += 1 << cls;
                    if (chromaRow) {
                        addChroma(f, cls, 0, sumU);
                        addChroma(f, cls, 1, sumV);
                        wC += 1 << cls;
                    }
                }
                // B has its own range test, so at the picture's edge a frame may contribute to one
                // half of a unit alone.
                if (cB > 0 && 2 * u + 1 >= r.contribGroupFirst && 2 * u + 1 < r.contribGroupEnd) {
                    add(f, cB, 2 * u + 3, sumB);
                    wB += 1 << cB;
                }
            }
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < 3; ++j) {
                    const int32_t y = c.y0 + 3 * (kb - 2) + i;
                    ASSERT_EQ(out.Luma(c.x0 + 6 * u + j, y), round(sumA[3 * i + j], wA))
                        << std::hex << c.format << std::dec << " block row " << kb << " unit " << u;
                    ASSERT_EQ(out.Luma(c.x0 + 6 * u + 3 + j, y), round(sumB[3 * i + j], wB))
                        << std::hex << c.format << std::dec << " block row " << kb << " unit " << u << " B";
                }
            if (!chromaRow)
                continue;
            // The origin is set back by the padding so that the output is read with the same block
            // indices as the sources. The luma fields stay 0 because luma is read from out
            // directly.
            SReader written = {
                &out, layout, 0, 0, 0, c.x0 / 2 - 3, layout.chromaRowStep == 1 ? c.y0 / 2 - 3 : c.y0 - 6};
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < 3; ++j) {
                    ASSERT_EQ(written.Chroma(0, 3 * (u + 1) + j, 3 * kb / 2 + i), round(sumU[3 * i + j], wC))
                        << "U block row " << kb << " unit " << u;
                    ASSERT_EQ(written.Chroma(1, 3 * (u + 1) + j, 3 * kb / 2 + i), round(sumV[3 * i + j], wC))
                        << "V block row " << kb << " unit " << u;
                }
        }
    }
}

TEST(FusionKernel, MatchesTheArithmeticWrittenOut)
{
    // The interior cases keep every displaced window, padding included, inside the 156x120
    // picture; the border cases each have at least one that reaches outside.
    const SCase cases[] = {
        {UFX_FMT_PLANAR420, 36, 24, 48, 36, {{2, -3}, {-5, 1}, {0, 0}}, false},
        {UFX_FMT_PLANAR420, 36, 30, 0, 0, {{7, 3}, {-9, -4}}, true},     // top-left corner
        {UFX_FMT_PLANAR420, 48, 24, 108, 96, {{-8, -10}, {3, 5}}, true}, // bottom-right corner
        {UFX_FMT_YUYV, 24, 24, 48, 36, {{3, 2}, {-5, -1}, {4, 0}}, false},
        {UFX_FMT_YUYV, 30, 24, 126, 48, {{-7, 0}, {1, 9}}, true}, // right edge, odd dx
        {UFX_FMT_UYVY, 24, 18, 0, 0, {{5, -2}}, true},
    };
    // Each case gets its own fixed seed, so a failure repeats with the same picture.
    uint32_t seed = 1;
    for (const SCase& c : cases)
        RunCase(c, seed++);
}

} // namespace
