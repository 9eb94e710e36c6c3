// The coarse-to-fine displacement search of registration. Coarse levels compare whole bit
// images (the base and its halvings); fine levels compare only the 16 sub-blocks of a pyramid
// level, built for the candidate around the estimate from the level below. At every level the
// nine offsets around the doubled estimate are tried; "no change" gets a one-bit bonus and,
// on bit levels, ends the search at once when it is already nearly perfect.
#include "registration.h"

#include "bit_image.h"
#include "match_cost.h"

namespace {

// Finds the displacement of a candidate tile against the reference by recursion down to level 0
// and back up. Search descends through the fine levels, binarises the candidate at the bottom
// level and hands over to SearchBits, which halves both images further. On the way back each level
// doubles the vector from below and corrects it by at most one sample per axis: 1 becomes 2, then
// 3 with +1, then 6, then 5 with -1. All levels share one scratch buffer, so SearchScratchBytes
// must follow any change in how it is divided.
constexpr int32_t kWideLevel = 128; // samples from which the checkerboard cost is used
// Compared after the one-bit bonus, so a raw cost of 15 still ends the level.
constexpr int32_t kGoodEnough = 15;

struct SearchContext {
    const uint8_t* referenceBase;
    int32_t baseRowBytes;
    const uint8_t* candidate;
    int32_t pitch;
    uint32_t format;
    int32_t width; // full resolution
    int32_t rows;
    // Also the number of the full-resolution level: level f is scaled down by 2^(levels - f).
    int32_t levels;
    int32_t bottomLevel;
    const UfxPyramid* pyramid;
    int32_t referenceMedian;
    int32_t candidateMedian;
};

// Search on bit images of level f: imgW x imgH samples, costs over c x d.
void SearchBits(const SearchContext& s, const uint8_t* ref, const uint8_t* cand, int32_t imgW, int32_t imgH,
                int32_t rowBytes, int32_t c, int32_t d, int32_t f, uint8_t* scratch, int32_t* vector)
{
    int32_t ex = 0;
    int32_t ey = 0;
    if (f > 0) {
        // Images round up when halved while the compared area c x d rounds down, so the area stays
        // within the image: a width of 45 gives a 23-wide image and 22 compared columns.
        const int32_t hw = (imgW + 1) / 2;
        const int32_t hh = (imgH + 1) / 2;
        const int32_t hrb = UfxBitRowBytes(hw);
        uint8_t* refHalf = scratch;
        uint8_t* candHalf = refHalf + static_cast<size_t>(hrb) * hh;
        HalveBits(ref, imgW, imgH, rowBytes, f, refHalf, hrb);
        HalveBits(cand, imgW, imgH, rowBytes, f, candHalf, hrb);
        int32_t v[2];
        // The deeper level reads these two halves while writing its own, so its scratch begins
        // behind them.
        SearchBits(s, refHalf, candHalf, hw, hh, hrb, c / 2, d / 2, f - 1,
                   candHalf + static_cast<size_t>(hrb) * hh, v);
        ex = 2 * v[0];
        ey = 2 * v[1];
    }
    // An offset must cost less than the number of compared samples; if none does, the doubled
    // estimate stands.
    int32_t best = c * d;
    int32_t bx = ex;
    int32_t by = ey;
    if (c < kWideLevel) {
        for (int32_t ox = -1; ox <= 1; ++ox)
            for (int32_t oy = -1; oy <= 1; ++oy) {
                int32_t cost = MatchCostNarrow(ref, cand, c, d, rowBytes, ex + ox, ey + oy);
                if (ox == 0 && oy == 0) {
                    // A centre cost of 40 counts as 39 and so beats an offset at 40.
                    cost -= 1;
                    // Returns the estimate even if an offset tried earlier scored lower.
                    if (cost < kGoodEnough) {
                        vector[0] = ex;
                        vector[1] = ey;
                        return;
                    }
                }
                if (cost < best) {
                    best = cost;
                    bx = ex + ox;
                    by = ey + oy;
                }
            }
    } else {
        for (int32_t oy = -1; oy <= 1; ++oy) {
            int32_t costs[3];
            // One call yields the costs for ex - 1, ex and ex + 1, so the centre is costs[1].
            MatchCostWide(ref, cand, c, d, rowBytes, ex, ey + oy, s.levels - f, costs);
            if (oy == 0) {
                costs[1] -= 1;
                if (costs[1] < kGoodEnough) {
                    vector[0] = ex;
                    vector[1] = ey;
                    return;
                }
            }
            const int32_t order[3] = {1, 0, 2}; // centre first, then ex - 1, then ex + 1
            for (int32_t i : order)
                if (costs[i] < best) {
                    best = costs[i];
                    bx = ex + i - 1;
                    by = ey + oy;
                }
        }
    }
    vector[0] = bx;
    vector[1] = by;
}

// Starting from zero, levels 0 to f can reach 2^(f + 1) - 1 samples per axis at the scale of level
// f, 63 for f = 5.
int32_t Search(const SearchContext& s, int32_t f, int32_t c, int32_t d, uint8_t* scratch, int32_t* vector)
{
    if (f <= s.bottomLevel || !s.pyramid) {
        // A fine level needs the reference's pyramid blocks to compare with, so a search starting
        // there without a pyramid is refused.
        if (f > s.bottomLevel && s.levels > s.bottomLevel)
            return UFX_ERR_INVALID_ARG;
        // First arrival at a bit level: the candidate's base next to the reference's.
        const int32_t shift = s.levels - f;
        // Shifting back up drops columns that do not fill a whole sample at this level: width 250
        // and shift 2 give c = 62 and 248 columns.
        BinariseImage(s.candidateMedian, c << shift, d << shift, shift, s.candidate, s.pitch, s.format,
                      scratch, s.baseRowBytes);
        const size_t baseBytes = static_cast<size_t>(s.baseRowBytes) * d;
        SearchBits(s, s.referenceBase, scratch, c, d, s.baseRowBytes, c, d, f, scratch + baseBytes, vector);
        return UFX_OK;
    }
    int32_t estimate[2];
    // The levels below are finished with scratch when this returns, so the candidate's bits can
    // take the same bytes.
    const int32_t result = Search(s, f - 1, c / 2, d / 2, scratch, estimate);
    if (result != UFX_OK)
        return result;
    estimate[0] *= 2;
    estimate[1] *= 2;
    const int32_t k = s.levels - f;
    const UfxPyramidLevel* ref = &s.pyramid->levels[k];
    UfxPyramidLevel cand;
    LevelGeometry(nullptr, s.levels, s.width, s.rows, f, &cand, 0);
    cand.bits = scratch;
    // Moving the candidate's blocks by the estimate leaves only offsets of -1 to 1 to try; bx and
    // by are relative to it, unlike in SearchBits.
    cand.originX -= estimate[0];
    cand.originY -= estimate[1];
    BuildLevel(&cand, s.candidateMedian, s.candidate, s.width, s.rows, s.pitch, k, s.format);
    int32_t best = ref->rows * ref->width;
    int32_t bx = 0;
    int32_t by = 0;
    for (int32_t ox = -1; ox <= 1; ++ox)
        for (int32_t oy = -1; oy <= 1; ++oy) {
            const int32_t cost = MatchCostBlocks(ref, &cand, ox, oy) - (ox == 0 && oy == 0 ? 1 : 0);
            if (cost < best) {
                best = cost;
                bx = ox;
                by = oy;
            }
        }
    vector[0] = estimate[0] + bx;
    vector[1] = estimate[1] + by;
    return UFX_OK;
}

} // namespace

size_t SearchScratchBytes(int32_t width, int32_t height, int32_t levels, int32_t bottomLevel,
                          int32_t baseRowBytes)
{
    // Fine and bit levels use the buffer one after the other, so the larger need decides, not the
    // sum.
    size_t fine = 0;
    for (int32_t f = levels; f > bottomLevel; --f) {
        UfxPyramidLevel level;
        LevelGeometry(nullptr, levels, width, height, f, &level, 0);
        const size_t bytes = static_cast<size_t>(level.rowBytes) * level.rows;
        fine = bytes > fine ? bytes : fine;
    }
    const int32_t top = levels < bottomLevel ? levels : bottomLevel;
    const int32_t shift = levels - top;
    int32_t w = width >> shift;
    int32_t h = height >> shift;
    size_t bits = static_cast<size_t>(baseRowBytes) * h;
    // Mirrors SearchBits: behind the candidate's base, two halved images for each level down to 1.
    for (int32_t f = top; f > 0; --f) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        bits += 2 * static_cast<size_t>(UfxBitRowBytes(w)) * h;
    }
    return bits > fine ? bits : fine;
}

int32_t SearchDisplacement(const uint8_t* referenceBits, int32_t baseRowBytes, const uint8_t* candidate,
                           uint8_t* scratch, int32_t width, int32_t rows, int32_t pitch, int32_t f,
                           int32_t bottomLevel, int32_t* vector, const UfxPyramid* pyramid,
                           int32_t referenceMedian, int32_t candidateMedian, uint32_t format, int32_t levels)
{
    const SearchContext s = {referenceBits,   baseRowBytes,   candidate, pitch,       format,
                             width,           rows,           levels,    bottomLevel, pyramid,
                             referenceMedian, candidateMedian};
    // Set first so that a failed search leaves a zero vector. f must not exceed levels, or the
    // shift counts below turn negative.
    vector[0] = vector[1] = 0;
    return Search(s, f, width >> (levels - f), rows >> (levels - f), scratch, vector);
}
