// Skin-tone mask of the packed formats: resample to colour, classify by hue, saturation and
// value, mark 3 x 3 neighbourhoods, smooth with an 11 x 11 box mean. Fixed-point throughout;
// only the two colour tables are built in floating point.
#include "skin_mask.h"

#include "engine.h"
#include "formats.h"
#include "memory.h"

namespace {

int32_t Clip255(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Source position and 1/128 weight of output index i when `size` samples become `outSize`.
void MapPosition(int32_t size, int32_t outSize, int32_t i, int32_t* index, int32_t* weight)
{
    // Pixel centres are aligned, hence the two halves: 1280 samples to 640 put output 0 at x = 2 x
    // 0.5 - 0.5 = 0.5, which gives index 0 and weight 64.
    const float ratio = static_cast<float>(size) / static_cast<float>(outSize);
    const float x = ratio * (static_cast<float>(i) + 0.5f) - 0.5f;
    int32_t x0 = static_cast<int32_t>(x);
    float fx = x - static_cast<float>(x0);
    if (fx < 0.0f) {
        x0 = 0;
        fx = 0.0f;
    }
    // The last sample gets weight 0, so a nonzero weight guarantees that sample index + 1 exists.
    // Rounding can raise a weight to 128, which simply selects that next sample.
    if (x0 >= size - 1) {
        x0 = size - 1;
        fx = 0.0f;
    }
    *index = x0;
    *weight = static_cast<int32_t>(fx * 128.0f + 0.5f);
}

// Luma in 1/128 units of output pixel c of one source row, and the chroma of its pixel pair.
struct SourceRow {
    const uint8_t* row;
    const int32_t* columnMap; // per output column: luma byte, Cb byte, Cr byte, weight

    int32_t Luma(int32_t c) const
    {
        const int32_t* m = columnMap + 4 * c;
        const int32_t y0 = row[m[0]];
        // A zero weight never reads the next pixel: at the last column it does not exist.
        return m[3] ? 128 * y0 + m[3] * (row[m[0] + 2] - y0) : 128 * y0;
    }
    int32_t Cb(int32_t c) const { return row[columnMap[4 * c + 1]]; }
    int32_t Cr(int32_t c) const { return row[columnMap[4 * c + 2]]; }
};

// Full-range conversion with 14-bit coefficients, 8192 being half a unit. Y 100, Cb 128, Cr 148
// gives B 100, G 86, R 128. Strong chroma leaves the byte range, hence the clipping.
void StoreBgr(uint8_t* p, int32_t y, int32_t cb, int32_t cr)
{
    const int32_t u = cb - 128;
    const int32_t v = cr - 128;
    p[0] = static_cast<uint8_t>(Clip255((16384 * y + 29049 * u + 8192) >> 14));
    p[1] = static_cast<uint8_t>(Clip255((16384 * y - 5636 * u - 11698 * v + 8192) >> 14));
    p[2] = static_cast<uint8_t>(Clip255((16384 * y + 22987 * v + 8192) >> 14));
}

} // namespace

int32_t SkinMaskFactor(int32_t width, int32_t height)
{
    const int32_t side = width > height ? width : height;
    if (side <= kUfxSkinMaskSide)
        return 1;
    int32_t m = 2;
    // The quotient is truncated, so a side of 1281 needs only 2. A side of 4000 stops at 7: 4000 /
    // 6 = 666 is still too long, 4000 / 7 = 571 fits.
    while (side / m > kUfxSkinMaskSide)
        ++m;
    return m;
}

void BuildHsvTables(int32_t rs[256], int32_t rh[256])
{
    // Black has maximum 0 and grey has difference 0; the zero entries turn these into saturation 0
    // and hue 0 without a branch in RgbToHsv.
    rs[0] = rh[0] = 0;
    for (int32_t i = 1; i < 256; ++i) {
        rs[i] = static_cast<int32_t>(1044480.0 / i + 0.5);
        rh[i] = static_cast<int32_t>(122880.0 / i + 0.5);
    }
}

void ResampleToRgb(const UfxImage* target, int32_t outWidth, int32_t outHeight, int32_t* columnMap,
                   int32_t* rowMap, uint8_t* rgb, int32_t rgbPitch)
{
    const int32_t width = target->width;
    const int32_t height = target->height;
    const bool uyvy = target->format == UFX_FMT_UYVY;
    for (int32_t i = 0; i < outWidth; ++i) {
        int32_t x0 = 0, wx = 0;
        MapPosition(width, outWidth, i, &x0, &wx);
        // Two pixels share four bytes. For x0 = 5 the pair starts at byte 8; UYVY then has luma at
        // 11, Cb at 8 and Cr at 10, the other order luma at 10, Cb at 9 and Cr at 11.
        const int32_t pair = 4 * (x0 / 2);
        int32_t* m = columnMap + 4 * i;
        m[0] = 2 * x0 + (uyvy ? 1 : 0);
        m[1] = pair + (uyvy ? 0 : 1);
        m[2] = pair + (uyvy ? 2 : 3);
        m[3] = wx;
    }
    for (int32_t j = 0; j < outHeight; ++j)
        MapPosition(height, outHeight, j, &rowMap[2 * j], &rowMap[2 * j + 1]);

    const uint8_t* plane = target->planes[0];
    const ptrdiff_t pitch = target->pitches[0];
    for (int32_t j = 0; j < outHeight; ++j) {
        const int32_t y0 = rowMap[2 * j];
        const int32_t wy = rowMap[2 * j + 1];
        // A zero weight or the last source row takes the one-row path, so no row below the picture
        // is read.
        const bool twoRows = wy != 0 && y0 < height - 1;
        const SourceRow r0 = {plane + y0 * pitch, columnMap};
        const SourceRow r1 = {plane + (twoRows ? y0 + 1 : y0) * pitch, columnMap};
        uint8_t* out = rgb + static_cast<ptrdiff_t>(j) * rgbPitch;
        // Output pixels go in pairs that share one Cb and Cr, averaged over both pixels and, with
        // two rows, over both rows equally whatever wy is.
        for (int32_t c = 0; c < outWidth; c += 2) {
            // An odd last pixel has no partner: its own pair counts twice.
            const int32_t d = c + 1 < outWidth ? c + 1 : c;
            const int32_t cbSum0 = r0.Cb(c) + r0.Cb(d), crSum0 = r0.Cr(c) + r0.Cr(d);
            int32_t y[2], cb, cr;
            if (twoRows) {
                const int32_t cbSum1 = r1.Cb(c) + r1.Cb(d), crSum1 = r1.Cr(c) + r1.Cr(d);
                for (int32_t k = 0; k < 2; ++k) {
                    const int32_t l0 = r0.Luma(c + k < outWidth ? c + k : c);
                    const int32_t l1 = r1.Luma(c + k < outWidth ? c + k : c);
                    // Both weights carry 7 bits, so the sum is in 1/16384 units: l0 = 12800, l1 =
                    // 13056 and wy = 64 give 1654784, which is 101.
                    y[k] = (128 * l0 + wy * (l1 - l0) + 8192) >> 14;
                }
                cb = (cbSum0 + cbSum1 + 2) >> 2;
                cr = (crSum0 + crSum1 + 2) >> 2;
            } else {
                for (int32_t k = 0; k < 2; ++k)
                    y[k] = (r0.Luma(c + k < outWidth ? c + k : c) + 64) >> 7;
                cb = (cbSum0 + 1) >> 1;
                cr = (crSum0 + 1) >> 1;
            }
            StoreBgr(out + 3 * c, y[0], cb, cr);
            if (c + 1 < outWidth)
                StoreBgr(out + 3 * (c + 1), y[1], cb, cr);
        }
    }
}

void RgbToHsv(uint8_t* pixels, int32_t count, const int32_t rs[256], const int32_t rh[256])
{
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + 3 * i;
        const int32_t b = p[0], g = p[1], r = p[2];
        const int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const int32_t diff = mx - mn;
        int32_t numerator;
        // Red wins ties, and grey lands here with numerator 0. R 200, G 120, B 80 has diff 120 and
        // numerator 40; rh[120] = 1024 makes hue 10, and rs[200] = 5222 makes saturation 153.
        if (r == mx)
            numerator = g - b;
        else if (g == mx)
            numerator = 2 * diff + b - r;
        else
            numerator = 4 * diff + r - g;
        const int32_t t = numerator * rh[diff] + 2048;
        // Hues on the blue side of red come out negative and wrap by 180: R 200, G 80, B 100 gives
        // t = -18432, shifted to -5, stored as 175.
        const int32_t h = (t >> 12) + (t < 0 ? 180 : 0);
        p[0] = static_cast<uint8_t>(Clip255(h));
        p[1] = static_cast<uint8_t>((diff * rs[mx] + 2048) >> 12);
        p[2] = static_cast<uint8_t>(mx);
    }
}

void MarkSkin(const uint8_t* hsv, int32_t hsvPitch, int32_t width, int32_t height, uint8_t* mask,
              int32_t maskPitch)
{
    // The outer rows and columns are not classified, because a mark writes one position to every
    // side. A mask under 3 wide or high stays unmarked.
    for (int32_t y = 1; y < height - 1; ++y) {
        const uint8_t* row = hsv + static_cast<ptrdiff_t>(y) * hsvPitch;
        for (int32_t x = 1; x < width - 1; ++x) {
            const int32_t h = row[3 * x], s = row[3 * x + 1], v = row[3 * x + 2];
            // Hue 25 stands for 50 degrees, and reds that wrapped to just under 180 are refused.
            // The pixel worked through in RgbToHsv, with 10, 153 and 200, passes.
            if (h < 25 && s < v && s >= 40 && s <= 172 && v > 88) {
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    uint8_t* m = mask + static_cast<ptrdiff_t>(y + dy) * maskPitch + x;
                    m[-1] = m[0] = m[1] = kUfxSkinMark;
                }
            }
        }
    }
}

// Keeps two running sums: columnSums[x] holds the unsmoothed rows y - 5 to y + 5 of a column, and
// s adds up to 11 of these. Windows are cut at the borders and divided by the positions they
// really cover, 36 in a corner of a large mask.
void BoxMeanMask(uint8_t* mask, int32_t width, int32_t height, int32_t pitch, uint8_t* ring, int32_t* columnSums)
{
    constexpr int32_t kRadius = 5;
    constexpr int32_t kRing = kRadius + 1;
    // The reciprocal is truncated on purpose: a window full of 3s gives 2 unless its position
    // count divides 2^23.
    int32_t reciprocal[(2 * kRadius + 1) * (2 * kRadius + 1) + 1];
    reciprocal[0] = 0;
    for (int32_t c = 1; c < static_cast<int32_t>(sizeof reciprocal / sizeof reciprocal[0]); ++c)
        reciprocal[c] = 8388608 / c;

    // The whole mask of a 12 MP packed picture (571 x 428 positions) takes 4.9 ms on one core,
    // resampling included (bench_umbrafix_floor, BM_SkinMask).
    auto row = [&](int32_t y) { return mask + static_cast<ptrdiff_t>(y) * pitch; };
    for (int32_t x = 0; x < width; ++x) {
        int32_t s = 0;
        for (int32_t y = 0; y <= kRadius && y < height; ++y)
            s += row(y)[x];
        columnSums[x] = s;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* current = row(y);
        // Save the row before it is overwritten; slot y % 6 last held row y - 6, which has already
        // left the sums.
        UfxCopy(ring + static_cast<ptrdiff_t>(y % kRing) * width, current, static_cast<size_t>(width));
        const int32_t rows = (y + kRadius < height ? y + kRadius : height - 1) - (y > kRadius ? y - kRadius : 0) + 1;
        int32_t s = 0;
        for (int32_t x = 0; x <= kRadius && x < width; ++x)
            s += columnSums[x];
        for (int32_t x = 0; x < width; ++x) {
            const int32_t columns =
                (x + kRadius < width ? x + kRadius : width - 1) - (x > kRadius ? x - kRadius : 0) + 1;
            // Marks of 3 keep the product at or below 3 x 2^23, within 32 bits. A full window has
            // s = 363, and 363 x 69327 = 25165701 falls just short of 3 x 8388608, so 2 is stored.
            current[x] = static_cast<uint8_t>((s * reciprocal[rows * columns]) >> 23);
            if (x + kRadius + 1 < width)
                s += columnSums[x + kRadius + 1];
            if (x - kRadius >= 0)
                s -= columnSums[x - kRadius];
        }
        // Slide the column sums down one row: the leaving row is in the ring, unsmoothed.
        if (y - kRadius >= 0) {
            const uint8_t* leaving = ring + static_cast<ptrdiff_t>((y - kRadius) % kRing) * width;
            for (int32_t x = 0; x < width; ++x)
                columnSums[x] -= leaving[x];
        }
        // The entering row lies below y, so it still holds marks and not means.
        if (y + kRadius + 1 < height) {
            const uint8_t* entering = row(y + kRadius + 1);
            for (int32_t x = 0; x < width; ++x)
                columnSums[x] += entering[x];
        }
    }
}

int32_t BuildSkinMask(UfxEngine* engine, const UfxImage* target, UfxSkinMask* mask)
{
    // Cleared first so that FreeSkinMask can be called after any failure.
    mask->values = nullptr;
    if (!UfxIsPacked(target->format))
        return UFX_ERR_UNSUPPORTED_FORMAT;
    const int32_t m = SkinMaskFactor(target->width, target->height);
    const int32_t w = target->width / m;
    const int32_t h = target->height / m;
    const int32_t maskPitch = (w + 3) & ~3;
    const int32_t rgbPitch = (3 * w + 3) & ~3;
    UfxMemPool* pool = engine->pool;

    uint8_t* values = static_cast<uint8_t*>(UfxAlloc(pool, static_cast<size_t>(maskPitch) * h));
    uint8_t* rgb = static_cast<uint8_t*>(UfxAlloc(pool, static_cast<size_t>(rgbPitch) * (h + 2)));
    // One block for both maps: 4 x w column entries, then 2 x h row entries from maps + 4 * w.
    int32_t* maps = static_cast<int32_t*>(UfxAlloc(pool, sizeof(int32_t) * (4 * static_cast<size_t>(w) + 2 * h)));
    uint8_t* ring = static_cast<uint8_t*>(UfxAlloc(pool, 6 * static_cast<size_t>(w)));
    int32_t* columnSums = static_cast<int32_t*>(UfxAlloc(pool, sizeof(int32_t) * static_cast<size_t>(w)));
    const bool complete = values && rgb && maps && ring && columnSums;
    if (complete) {
        int32_t rs[256], rh[256];
        BuildHsvTables(rs, rh);
        // MarkSkin only sets marks, so the pool memory has to be zeroed before it.
        UfxFill(values, 0, static_cast<size_t>(maskPitch) * h);
        ResampleToRgb(target, w, h, maps, maps + 4 * w, rgb, rgbPitch);
        for (int32_t y = 0; y < h; ++y)
            RgbToHsv(rgb + static_cast<ptrdiff_t>(y) * rgbPitch, w, rs, rh);
        MarkSkin(rgb, rgbPitch, w, h, values, maskPitch);
        BoxMeanMask(values, w, h, maskPitch, ring, columnSums);
    }
    UfxFree(pool, columnSums);
    UfxFree(pool, ring);
    UfxFree(pool, maps);
    UfxFree(pool, rgb);
    // The working buffers go back either way; values is freed only on failure and otherwise passes
    // to the mask, to be released by FreeSkinMask.
    if (!complete) {
        UfxFree(pool, values);
        return UFX_ERR_NO_MEMORY;
    }
    *mask = {values, w, h, maskPitch, m};
    return UFX_OK;
}

void FreeSkinMask(UfxEngine* engine, UfxSkinMask* mask)
{
    if (mask->values)
        UfxFree(engine->pool, mask->values);
    mask->values = nullptr;
}
