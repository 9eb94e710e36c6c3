// Refinement of tile vectors: the binarised tile search can pick a wrong vector in flat areas,
// repeated patterns or on moving objects. Tiles whose vector stands apart from its neighbours
// or from the frame's global vector are re-decided on grey values among three candidates:
// their own vector, the global vector and the mean of their neighbours.
#include "registration.h"

#include <algorithm>
#include <limits.h>
#include <stdlib.h>

#include "formats.h"
#include "memory.h"

namespace {

// Re-decides vectors that stand out in an 8 x 8 grid stored as 64 x, y pairs. RefineTileVectors
// compares each tile with its neighbours; for a suspicious one, WindowStart shifts the tile's
// window to keep the candidate windows in the frame where it can, and PickVectorCandidate counts
// large grey differences per candidate. Decisions read the unchanged input and go to the scratch
// array, copied back at the end, so the order of tiles does not matter. A vector v pairs reference
// position x with frame position x - v.
constexpr int32_t kLargeDifference = 10;
constexpr int32_t kSampleLimit = 120; // samples per tile side at most

const uint8_t* LumaAt(const UfxImage* image, int32_t x, int32_t y)
{
    return image->planes[0] + static_cast<ptrdiff_t>(y) * image->pitches[0] +
           static_cast<ptrdiff_t>(x) * UfxLumaStep(image->format) + UfxLumaOffset(image->format);
}

bool WindowInside(int32_t x, int32_t y, int32_t w, int32_t h, const UfxImage* image)
{
    return x >= 0 && y >= 0 && x + w <= image->width && y + h <= image->height;
}

// Start of the window along one axis for a tile at index i of 0..7 (cell size `size`).
int32_t WindowStart(int32_t i, int32_t size, int32_t frameSize, const int32_t (*candidates)[2], int32_t axis)
{
    const int32_t c0 = candidates[0][axis], c1 = candidates[1][axis], c2 = candidates[2][axis];
    // Starting at the largest candidate keeps start - d at 0 or above for all three: 12, -5 and 30
    // give a start of 30.
    if (i == 0)
        return std::max(0, std::max(c0, std::max(c1, c2)));
    if (i == 7)
        return 7 * size + std::min(0, std::min(c0, std::min(c1, c2)));
    // A later candidate's move can undo an earlier one, so PickVectorCandidate checks the windows
    // again. With size 100 and frameSize 800, tile 1 and d = 130 give 100 - 130 < 0, so start
    // becomes 130; tile 6 and d = -150 would end at 850, so start becomes 550.
    int32_t start = i * size;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t d = candidates[k][axis];
        if (start - d < 0)
            start = d;
        else if (start - d + size > frameSize)
            start = d + frameSize - size;
    }
    return start;
}

} // namespace

// Both images are read with one bytesPerSample, so they must share a sample layout; only the
// pitches may differ.
int32_t CountLargeDifferences(int32_t step, const uint8_t* reference, int32_t referencePitch,
                              const uint8_t* frame, int32_t framePitch, int32_t width, int32_t height,
                              int32_t bytesPerSample)
{
    int32_t count = 0;
    // Visits height / step rows, rounded down: height 100 and step 3 give rows 0 to 96, 33 in all.
    for (int32_t j = 0; j < height - step + 1; j += step) {
        const uint8_t* a = reference + static_cast<ptrdiff_t>(j) * referencePitch;
        const uint8_t* b = frame + static_cast<ptrdiff_t>(j) * framePitch;
        for (int32_t i = 0; i < width - step + 1; i += step)
            count += abs(a[i * bytesPerSample] - b[i * bytesPerSample]) > kLargeDifference ? 1 : 0;
    }
    return count;
}

int32_t PickVectorCandidate(int32_t x, int32_t y, const UfxImage* reference, const UfxImage* frame,
                            const int32_t (*candidates)[2], int32_t tileWidth, int32_t tileHeight,
                            int32_t step)
{
    // Without a full reference window nothing can be compared, so the tile keeps its own vector.
    if (!WindowInside(x, y, tileWidth, tileHeight, reference))
        return 0;
    int32_t n[3];
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t* c = candidates[k];
        int32_t same = -1;
        for (int32_t j = 0; j < k && same < 0; ++j)
            if (candidates[j][0] == c[0] && candidates[j][1] == c[1])
                same = j;
        if (same >= 0) {
            n[k] = n[same];
            continue;
        }
        // A candidate whose window would leave the frame cannot win.
        const int32_t fx = x - c[0], fy = y - c[1];
        n[k] = WindowInside(fx, fy, tileWidth, tileHeight, frame)
                   ? CountLargeDifferences(step, LumaAt(reference, x, y), reference->pitches[0],
                                           LumaAt(frame, fx, fy), frame->pitches[0], tileWidth, tileHeight,
                                           UfxLumaStep(frame->format))
                   : INT_MAX;
    }
    // The strict comparisons favour the tile's own vector: counts 30, 30, 40 return 0, and so do
    // three times INT_MAX. When the global vector and the mean tie below it, as in 50, 30, 30, the
    // mean wins.
    if (n[1] < n[0] && n[1] < n[2])
        return 1;
    return n[2] < n[0] ? 2 : 0;
}

// Raises the step until the shorter side gives at most 120 samples after integer division: 120
// gives 1, 241 gives 2 (241 / 2 = 120), 300 gives 3. The longer side may still get more.
int32_t RefineSampleStep(int32_t tileWidth, int32_t tileHeight)
{
    const int32_t m = std::min(tileWidth, tileHeight);
    int32_t step = 1;
    if (m > kSampleLimit)
        for (step = 2; m / step > kSampleLimit; ++step) {
        }
    return step;
}

void RefineTileVectors(const UfxImage* reference, const UfxImage* frame, int32_t* tileVectors,
                       const int32_t* globalVector, int32_t* scratch)
{
    const int32_t tileW = reference->width / 8;
    const int32_t tileH = reference->height / 8;
    const int32_t step = RefineSampleStep(tileW, tileH);
    // Tiles that are not re-decided keep their vector through this copy; scratch needs room for
    // 128 values.
    UfxCopy(scratch, tileVectors, 128 * sizeof(int32_t));
    const int32_t gx = globalVector[0], gy = globalVector[1];
    auto at = [&](int32_t r, int32_t c) { return tileVectors + 2 * (r * 8 + c); };

    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) {
            const int32_t* v = at(r, c);
            int32_t sum[2] = {0, 0};
            int32_t count = 0;
            int32_t apart = 0;
            for (int32_t dr = -1; dr <= 1; ++dr)
                for (int32_t dc = -1; dc <= 1; ++dc) {
                    const int32_t nr = r + dr, nc = c + dc;
                    if ((dr == 0 && dc == 0) || nr < 0 || nr > 7 || nc < 0 || nc > 7)
                        continue;
                    const int32_t* n = at(nr, nc);
                    sum[0] += n[0];
                    sum[1] += n[1];
                    ++count;
                    // A neighbour off by 4 and 3 counts as apart, one off by 3 and 3 does not.
                    apart += abs(n[0] - v[0]) + abs(n[1] - v[1]) > 6 ? 1 : 0;
                }
            int32_t mean[2];
            bool tested;
            const bool fromGlobal = abs(v[0] - gx) > 8 || abs(v[1] - gy) > 8;
            // Inner tiles go by the vote of at least five neighbours alone; fromGlobal matters
            // only for border tiles.
            if (count == 8) {
                // The shift rounds halves upward, for negative sums too: 12 gives 2, -12 gives -1.
                mean[0] = (sum[0] + 4) >> 3;
                mean[1] = (sum[1] + 4) >> 3;
                tested = apart >= 5;
            } else {
                const int32_t round = count / 2; // 5 neighbours: + 2, 3 at a corner: + 1
                mean[0] = (sum[0] + round) / count;
                mean[1] = (sum[1] + round) / count;
                // Left-column tiles other than the corners are tested from a distance of 5 to the
                // mean, other border tiles from 7.
                const int32_t limit = (r >= 1 && r <= 6 && c == 0) ? 4 : 6;
                tested = fromGlobal || abs(v[0] - mean[0]) > limit || abs(v[1] - mean[1]) > limit;
            }
            if (!tested)
                continue;
            const int32_t candidates[3][2] = {{v[0], v[1]}, {gx, gy}, {mean[0], mean[1]}};
            const int32_t x = WindowStart(c, tileW, reference->width, candidates, 0);
            const int32_t y = WindowStart(r, tileH, reference->height, candidates, 1);
            const int32_t pick = PickVectorCandidate(x, y, reference, frame, candidates, tileW, tileH, step);
            if (pick != 0) {
                scratch[2 * (r * 8 + c)] = candidates[pick][0];
                scratch[2 * (r * 8 + c) + 1] = candidates[pick][1];
            }
        }
    UfxCopy(tileVectors, scratch, 128 * sizeof(int32_t));
}
