// Valid region from the tile vectors at the picture edges.
#include "valid_region.h"

#include <algorithm>
#include <functional>

#include "engine.h"

namespace {

int32_t RoundUp8(int32_t x)
{
    return (x + 7) & ~7;
}

} // namespace

void CollectEdgeDisplacements(const UfxEngine* engine, int32_t* const* tileVectors, int32_t edges[4],
                              int32_t referenceIndex, int32_t frameCount)
{
    // Per edge one entry per usable frame, plus the reference's 0.
    int32_t lists[4][UFX_MAX_FRAMES + 1];
    int32_t n = 0;
    for (int32_t e = 0; e < 4; ++e)
        lists[e][0] = 0;
    for (int32_t f = 0; f < frameCount && f < UFX_MAX_FRAMES; ++f) {
        if (f == referenceIndex || !engine->usable[f])
            continue;
        const int32_t* v = tileVectors[f];
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        for (int32_t i = 0; i < 8; ++i) {
            left = std::max(left, v[2 * (i * 8 + 0)]);
            top = std::max(top, v[2 * (0 * 8 + i) + 1]);
            right = std::min(right, v[2 * (i * 8 + 7)]);
            bottom = std::min(bottom, v[2 * (7 * 8 + i) + 1]);
        }
        ++n;
        lists[0][n] = left;
        lists[1][n] = top;
        lists[2][n] = right;
        lists[3][n] = bottom;
    }
    const int32_t entries = n + 1;
    for (int32_t e = 0; e < 4; ++e) {
        // Left and top: larger is more extreme; right and bottom: smaller.
        int32_t* first = lists[e];
        if (e < 2)
            std::sort(first, first + entries, std::greater<int32_t>());
        else
            std::sort(first, first + entries);
        edges[e] = entries <= 3 ? first[0] : first[2];
    }
}

int32_t ComputeValidRegion(const UfxImage* target, int32_t referenceIndex, UfxEngine* engine,
                           int32_t** tileVectors, int32_t frameCount, UfxValidRegion* region)
{
    if (!region)
        return UFX_OK;
    int32_t edges[4];
    CollectEdgeDisplacements(engine, tileVectors, edges, referenceIndex, frameCount);
    const int32_t w = target->width;
    const int32_t h = target->height;
    // Start of the last packed tile column and row: the unfused remainder beyond the grid.
    const int32_t x15 = ((w / 16) * 15) & ~3;
    const int32_t y15 = ((h / 16) * 15) & ~1;
    UfxValidRegion r;
    r.left = std::max(RoundUp8(edges[0]), 8);
    r.top = std::max(RoundUp8(edges[1]), 8);
    r.right = w - RoundUp8((w - x15) % 6 - edges[2]);
    if (r.right + 8 > w)
        r.right = w - 8;
    r.bottom = h - RoundUp8((h - y15) % 6 - edges[3]);
    if (r.bottom + 8 > h)
        r.bottom = h - 8;
    *region = r;
    return UFX_OK;
}
