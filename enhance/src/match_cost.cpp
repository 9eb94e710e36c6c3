// Bit-count matching costs on packed bit images.
#include "match_cost.h"

#include "bit_image.h"

namespace {

int32_t Max0(int32_t v)
{
    return v > 0 ? v : 0;
}
int32_t Min0(int32_t v)
{
    return v < 0 ? v : 0;
}

// Bits of a 32-sample word at sample `first` whose samples lie in [lo, hi).
uint32_t RangeMask(int64_t first, int64_t lo, int64_t hi)
{
    // Both ends are clamped to the word: first 32 with range [1, 50) gives a = 0 and b = 18, so
    // bits 0 to 17 are set. An inverted range, as left by a displacement larger than the width,
    // gives an empty mask.
    int64_t a = lo - first;
    int64_t b = hi - first;
    a = a < 0 ? 0 : a > 32 ? 32 : a;
    b = b < 0 ? 0 : b > 32 ? 32 : b;
    if (b <= a)
        return 0;
    // A full word needs a shift by 32, which is undefined on a 32-bit value, hence the 64-bit one.
    const uint64_t bits = ((uint64_t{1} << (b - a)) - 1) << a;
    return static_cast<uint32_t>(bits);
}

} // namespace

int32_t MatchCostNarrow(const uint8_t* reference, const uint8_t* candidate, int32_t width, int32_t rows,
                        int32_t rowBytes, int32_t dx, int32_t dy)
{
    // The overlap starts at dx in the reference and 0 in the candidate when dx is positive, and at
    // 0 and -dx when it is negative.
    const int32_t x0 = Max0(dx);
    const int32_t count = width - (dx < 0 ? -dx : dx);
    // Zero here means that nothing was compared, though it ranks like a perfect match; the caller
    // has to keep offsets within the size.
    if (count <= 0)
        return 0;
    int32_t cost = 0;
    // With dy = 2, reference rows 2 to rows - 1 meet candidate rows 0 to rows - 3, so neither
    // image is read outside its rows.
    for (int32_t y = Max0(dy); y < rows + Min0(dy); ++y)
        cost += UfxCountDifferingBits(reference + static_cast<size_t>(y) * rowBytes, x0, rowBytes,
                                      candidate + static_cast<size_t>(y - dy) * rowBytes, x0 - dx, rowBytes, count);
    return cost;
}

// 209 us for a 500 x 375 level (4000 x 3000 at 1/8), three offsets (bench_umbrafix, Release).
void MatchCostWide(const uint8_t* reference, const uint8_t* candidate, int32_t width, int32_t rows,
                   int32_t rowBytes, int32_t dx, int32_t dy, int32_t subsampling, int32_t costs[3])
{
    costs[0] = costs[1] = costs[2] = 0;
    const bool evenStartsUpper = (subsampling & 1) == 0;
    const int32_t words = (width + 31) / 32;
    for (int32_t y = Max0(dy); y < rows + Min0(dy); ++y) {
        // The band follows the absolute reference row, not the start of the loop, so dy does not
        // shift the pattern. With subsampling 3, rows 0 to 15 use the lower half and rows 16 to 31
        // the upper.
        const bool upper = (((y >> 4) & 1) == 0) == evenStartsUpper;
        const uint32_t half = upper ? 0x7FFF0000u : 0x0000FFFEu;
        const uint8_t* refRow = reference + static_cast<size_t>(y) * rowBytes;
        const uint8_t* candRow = candidate + static_cast<size_t>(y - dy) * rowBytes;
        for (int32_t j = 0; j < words; ++j) {
            const int64_t first = 32 * static_cast<int64_t>(j);
            // The reference word is loaded once and compared with three candidate words, which is
            // what the single pass saves.
            const uint32_t refWord = UfxLoadBits(refRow, first, rowBytes);
            for (int32_t o = 0; o < 3; ++o) {
                const int32_t e = dx - 1 + o;
                // The last word can reach past the width and first - e can be negative, so bits
                // without a partner are masked out. For e = 4, word 0 keeps samples from 4 on.
                const uint32_t inside = RangeMask(first, Max0(e), width + Min0(e));
                const uint32_t diff = refWord ^ UfxLoadBits(candRow, first - e, rowBytes);
                costs[o] += UfxPopCount(diff & half & inside);
            }
        }
    }
}

// 54 us for the full-resolution level of a 4000 x 3000 frame (bench_umbrafix, Release).
int32_t MatchCostBlocks(const UfxPyramidLevel* reference, const UfxPyramidLevel* candidate, int32_t dx, int32_t dy)
{
    // The level is cut into a 4 x 4 grid by integer division, so leftover rows and columns are not
    // compared. The reference's sizes serve both levels, which must therefore match in size; only
    // the row bytes are taken separately.
    const int32_t blockRows = reference->rows / 4;
    const int32_t blockWidth = reference->width / 4;
    if (blockRows < 3 || blockWidth < 3)
        return 0;
    int32_t cost = 0;
    for (int32_t b = 0; b < 16; ++b) {
        if (!reference->valid[b] || !candidate->valid[b])
            continue;
        const int32_t r = b / 4;
        const int32_t c = b % 4;
        // The one-sample rim replaces clipping: with 10 rows per sub-block, rows 1 to 8 are read,
        // and dy = 1 or -1 reaches candidate rows 0 to 7 or 2 to 9. A larger offset would leave
        // the sub-block.
        for (int32_t y = 1; y <= blockRows - 2; ++y) {
            const int32_t refRow = r * blockRows + y;
            const uint8_t* ref = reference->bits + static_cast<size_t>(refRow) * reference->rowBytes;
            const uint8_t* cand = candidate->bits + static_cast<size_t>(refRow - dy) * candidate->rowBytes;
            cost += UfxCountDifferingBits(ref, c * blockWidth + 1, reference->rowBytes, cand,
                                          c * blockWidth + 1 - dx, candidate->rowBytes, blockWidth - 2);
        }
    }
    return cost;
}
