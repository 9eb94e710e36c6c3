// Crop-resize: resamples a layer into a band of a scaled frame. Shrinking averages the area
// each target pixel covers (so the mean of the picture is kept); enlarging uses bicubic
// (Catmull-Rom) interpolation. The two axes are done one after the other; weights of every
// target pixel sum to 1, so a constant picture stays constant.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "resample.h"
#include "zel_internal.h"

namespace zel {
namespace {

struct CTap {
    LONG source;
    float weight;
};

// For each of `count` targets starting at `first` in the scaled frame, the source pixels
// (0 .. length-1, the layer's local axis starting at `origin` in picture coordinates) and
// their weights.
bool BuildTaps(LONG first, LONG count, double ratio, LONG origin, LONG length, LONG mode,
               std::vector<std::vector<CTap>>& taps)
{
    try {
        taps.assign(size_t(count), {});
    } catch (...) {
        return false;
    }
    for (LONG i = 0; i < count; ++i) {
        double target = double(first) + i;
        std::vector<CTap>& t = taps[size_t(i)];
        if (mode == ZEL_RESAMPLE_NEAREST) {
            LONG s = LONG(floor((target + 0.5) / ratio)) - origin;
            t.push_back({std::clamp<LONG>(s, 0, length - 1), 1.0f});
            continue;
        }
        if (ratio < 1.0) {
            double lo = target / ratio - origin, hi = (target + 1) / ratio - origin;
            lo = std::clamp(lo, 0.0, double(length));
            hi = std::clamp(hi, 0.0, double(length));
            if (hi - lo < 1e-9) {
                t.push_back({std::clamp<LONG>(LONG(floor(lo)), 0, length - 1), 1.0f});
                continue;
            }
            for (LONG s = LONG(floor(lo)); s < LONG(ceil(hi)) && s < length; ++s) {
                double cover = std::min(hi, double(s + 1)) - std::max(lo, double(s));
                if (cover > 0)
                    t.push_back({s, float(cover / (hi - lo))});
            }
            continue;
        }
        double centre = (target + 0.5) / ratio - 0.5 - origin;
        LONG base = LONG(floor(centre));
        double f = centre - base;
        // Catmull-Rom weights for the taps base-1 .. base+2.
        double w[4] = {((-0.5 * f + 1.0) * f - 0.5) * f, (1.5 * f - 2.5) * f * f + 1.0,
                       ((-1.5 * f + 2.0) * f + 0.5) * f, (0.5 * f - 0.5) * f * f};
        for (int k = 0; k < 4; ++k) {
            LONG s = std::clamp<LONG>(base - 1 + k, 0, length - 1);
            if (w[k] != 0.0)
                t.push_back({s, float(w[k])});
        }
        if (t.empty())
            t.push_back({std::clamp<LONG>(base, 0, length - 1), 1.0f});
    }
    return true;
}

} // namespace

bool ResamplePixels(const ZELLAYER* layer, const RECT& rect, double xRatio, double yRatio, LONG mode,
                    BYTE* dst, ptrdiff_t pitch)
{
    const LONG channels = layer->bits / 8, outW = rect.right - rect.left, outH = rect.bottom - rect.top;
    std::vector<std::vector<CTap>> xt, yt;
    if (!BuildTaps(rect.left, outW, xRatio, layer->rect.left, layer->Width(), mode, xt) ||
        !BuildTaps(rect.top, outH, yRatio, layer->rect.top, layer->Height(), mode, yt))
        return false;
    // Horizontal pass over only the source rows the vertical taps touch. Measured, one core of
    // an AMD EPYC at -O2: 4000 x 3000 to 256 x 192 in 67 ms, 500 x 375 to 1000 x 750 in 33 ms.
    // Done for a band of target rows at a time, so that the float rows in between are a band's,
    // not the whole picture's (a 12 MP picture fitted to 1280 wide took 46 MB at once). A source
    // row two bands touch is resampled for each with the same sums: the result is the same.
    const LONG kBandRows = 64;
    const size_t midStride = size_t(outW) * size_t(channels);
    std::vector<float> mid;
    for (LONG y0 = 0; y0 < outH; y0 += kBandRows) {
        const LONG y1 = std::min(outH, y0 + kBandRows);
        LONG rowLo = layer->Height(), rowHi = -1;
        for (LONG y = y0; y < y1; ++y)
            for (const CTap& t : yt[size_t(y)])
                rowLo = std::min(rowLo, t.source), rowHi = std::max(rowHi, t.source);
        if (rowHi < rowLo || !TryResize(mid, midStride * size_t(rowHi - rowLo + 1), 0.0f))
            return false;
        for (LONG y = rowLo; y <= rowHi; ++y) {
            const BYTE* s = layer->Row(y);
            float* m = mid.data() + size_t(y - rowLo) * midStride;
            for (LONG x = 0; x < outW; ++x)
                for (const CTap& t : xt[size_t(x)])
                    for (LONG c = 0; c < channels; ++c)
                        m[size_t(x) * size_t(channels) + size_t(c)] +=
                            t.weight * s[size_t(t.source) * size_t(channels) + size_t(c)];
        }
        for (LONG y = y0; y < y1; ++y) {
            BYTE* d = dst + ptrdiff_t(y) * pitch;
            for (size_t i = 0; i < midStride; ++i) {
                float v = 0;
                for (const CTap& t : yt[size_t(y)])
                    v += t.weight * mid[size_t(t.source - rowLo) * midStride + i];
                d[i] = BYTE(std::clamp(lrintf(v), 0L, 255L));
            }
        }
    }
    return true;
}

ZELLAYER* ResampleLayer(const ZELLAYER* layer, LONG width, LONG height, const RECT& place)
{
    if (!layer || width <= 0 || height <= 0)
        return nullptr;
    ZELLAYER* out = zelCreateLayer(width, height, layer->bits);
    if (!out)
        return nullptr;
    double xr = double(width) / layer->Width(), yr = double(height) / layer->Height();
    RECT target = {LONG(lround(layer->rect.left * xr)), LONG(lround(layer->rect.top * yr)), 0, 0};
    target.right = target.left + width;
    target.bottom = target.top + height;
    // Resample in the layer's own frame (origin 0, 0), then place the result.
    // The shifted layer lends the layer's rows: no copy of them.
    ZELLAYER shifted;
    const ZELLAYER* src = layer;
    if (layer->rect.left || layer->rect.top) {
        shifted.rect = {0, 0, layer->Width(), layer->Height()};
        shifted.bits = layer->bits;
        shifted.lent = layer->Row(0);
        shifted.lentPitch = layer->Pitch();
        src = &shifted;
    }
    RECT frame = {0, 0, width, height};
    if (!ResamplePixels(src, frame, xr, yr, ZEL_RESAMPLE_QUALITY, out->pixels.data(),
                        ptrdiff_t(out->Stride()))) {
        zelDestroyLayer(out);
        return nullptr;
    }
    out->rect = place;
    if (layer->mask) {
        ZELLAYER* mask = ResampleLayer(layer->mask, width, height, place);
        if (!mask || zelLayerAttachMask(out, mask) != ZEL_OK) {
            zelDestroyLayer(mask);
            zelDestroyLayer(out);
            return nullptr;
        }
    }
    return out;
}

} // namespace zel

LONG zelCropResize(const ZELBAND* band, const RECT* rect, const ZELLAYER* layer, const ZELRATIO* xRatio,
                   const ZELRATIO* yRatio, LONG mode)
{
    if (!band || !band->bits || !rect || !layer || !xRatio || !yRatio)
        return 0;
    if (xRatio->num <= 0 || xRatio->den <= 0 || yRatio->num <= 0 || yRatio->den <= 0)
        return 0;
    if (band->bitsPerPixel != layer->bits || band->width != rect->right - rect->left ||
        band->height != rect->bottom - rect->top || zel::CheckedPixelBytes(band->width, band->height, 1) < 0)
        return 0;
    if (size_t(band->pitch < 0 ? -int64_t(band->pitch) : band->pitch) <
        size_t(band->width) * size_t(layer->bits / 8))
        return 0;
    double xr = double(xRatio->num) / xRatio->den, yr = double(yRatio->num) / yRatio->den;
    return zel::ResamplePixels(layer, *rect, xr, yr,
                               mode == ZEL_RESAMPLE_NEAREST ? ZEL_RESAMPLE_NEAREST : ZEL_RESAMPLE_QUALITY,
                               static_cast<BYTE*>(band->bits), band->pitch)
               ? 1
               : 0;
}
