// Geometry stage. Weights are 8-bit fixed point per axis (products of 16 bits), rounded once;
// a quarter turn lands on whole source pixels and copies them unchanged.
//
// Source positions are linear along an output row, so each row splits into spans found in
// closed form: background on both ends, a few pixels at the picture's border (neighbours may
// be background), and the interior, where all four neighbours lie in the picture and the loop
// needs no test at all. Every pixel gets exactly the value of the per-pixel rule.
#include "resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace negatron {
namespace {

constexpr int64_t kHalf = int64_t(1) << 23; // rounds 32.32 to 1/256 pixel
constexpr int64_t kUnit = int64_t(1) << 24; // one 1/256 step in 32.32

int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

// The pixels i of 0..n-1 whose position (start + i * step + kHalf) >> 24 lies in lo..hi, an
// interval since the position is monotone in i: [*first, *end), empty when *first >= *end.
void Span(int64_t start, int64_t step, int64_t lo, int64_t hi, int n, int64_t* first, int64_t* end)
{
    const int64_t a = lo * kUnit - (start + kHalf), b = (hi + 1) * kUnit - 1 - (start + kHalf);
    int64_t f, e;
    if (step > 0) {
        f = CeilDiv(a, step);
        e = FloorDiv(b, step) + 1;
    } else if (step < 0) {
        f = CeilDiv(b, step);
        e = FloorDiv(a, step) + 1;
    } else {
        f = 0;
        e = (a <= 0 && 0 <= b) ? n : 0;
    }
    *first = std::clamp<int64_t>(f, 0, n);
    *end = std::clamp<int64_t>(e, 0, n);
}

// Pixels i with both positions in their ranges: [*first, *end), *first <= *end.
void BothIn(int64_t fx, int64_t stepX, int64_t loX, int64_t hiX, int64_t fy, int64_t stepY, int64_t loY,
            int64_t hiY, int n, int* first, int* end)
{
    int64_t fx0, fx1, fy0, fy1;
    Span(fx, stepX, loX, hiX, n, &fx0, &fx1);
    Span(fy, stepY, loY, hiY, n, &fy0, &fy1);
    *first = static_cast<int>(std::max(fx0, fy0));
    *end = std::max(*first, static_cast<int>(std::min(fx1, fy1)));
}

struct RowContext {
    const uint8_t* pixels;
    size_t stride, bytes; // the window's rows and its size
    int x0, y0;           // window origin
    int width, height;    // the picture
    int64_t maxX, maxY;   // last pixel centres in 1/256
    bool bilinear;
    uint8_t bg[3];

    const uint8_t* At(int px, int py) const
    {
        return pixels + static_cast<size_t>(py - y0) * stride + static_cast<size_t>(px - x0) * 3;
    }
};

// The rule for one pixel at (sx, sy) in 1/256 pixel, wherever it lies.
void AnyPixel(const RowContext& c, int64_t sx, int64_t sy, uint8_t* dst)
{
    const bool inside = sx >= 0 && sy >= 0 && sx <= c.maxX && sy <= c.maxY;
    if (!c.bilinear) {
        const uint8_t* p =
            inside ? c.At(static_cast<int>((sx + 128) >> 8), static_cast<int>((sy + 128) >> 8)) : c.bg;
        dst[0] = p[0];
        dst[1] = p[1];
        dst[2] = p[2];
        return;
    }
    if (sx < -256 || sy < -256 || sx > c.maxX + 256 || sy > c.maxY + 256) {
        dst[0] = c.bg[0];
        dst[1] = c.bg[1];
        dst[2] = c.bg[2];
        return;
    }
    // A neighbour outside the picture reads the background colour.
    const int x0 = static_cast<int>(sx >> 8), y0 = static_cast<int>(sy >> 8);
    const int ax = static_cast<int>(sx & 255), ay = static_cast<int>(sy & 255); // weights of x0 + 1, y0 + 1
    const int wt[4] = {(256 - ax) * (256 - ay), ax * (256 - ay), (256 - ax) * ay, ax * ay};
    const uint8_t* q[4];
    for (int k = 0; k < 4; ++k) {
        const int px = x0 + (k & 1), py = y0 + (k >> 1);
        q[k] = (!wt[k] || px < 0 || py < 0 || px >= c.width || py >= c.height) ? c.bg : c.At(px, py);
    }
    for (int k = 0; k < 3; ++k)
        dst[k] = static_cast<uint8_t>(
            (wt[0] * q[0][k] + wt[1] * q[1][k] + wt[2] * q[2][k] + wt[3] * q[3][k] + 32768) >> 16);
}

// Pixels whose four neighbours all lie in the picture: (sx, sy) in 0..maxX-1 by 0..maxY-1.
// Interpolating along x and then along y as a + w (b - a) gives the same sums as the four
// products of the rule, with fewer multiplications.
void InteriorPlain(const RowContext& c, int64_t fx, int64_t fy, int64_t stepX, int64_t stepY, int count,
                   uint8_t* dst)
{
    const uint8_t* const base = c.pixels;
    const size_t stride = c.stride;
    const int wx0 = c.x0, wy0 = c.y0;
    for (int i = 0; i < count; ++i, fx += stepX, fy += stepY) {
        const int64_t sx = (fx + kHalf) >> 24, sy = (fy + kHalf) >> 24;
        const int ax = static_cast<int>(sx & 255), ay = static_cast<int>(sy & 255);
        const uint8_t* p0 = base + static_cast<size_t>(static_cast<int>(sy >> 8) - wy0) * stride +
                            static_cast<size_t>(static_cast<int>(sx >> 8) - wx0) * 3;
        const uint8_t* p1 = p0 + stride;
        uint8_t out[3];
        for (int k = 0; k < 3; ++k) {
            const int top = 256 * p0[k] + ax * (p0[3 + k] - p0[k]);
            const int bottom = 256 * p1[k] + ax * (p1[3 + k] - p1[k]);
            out[k] = static_cast<uint8_t>((256 * top + ay * (bottom - top) + 32768) >> 16);
        }
        dst[3 * i] = out[0];
        dst[3 * i + 1] = out[1];
        dst[3 * i + 2] = out[2];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define NEGATRON_SSE41 1
// The same sums with one pixel's three channels side by side: both neighbours of a row in one
// 8-byte load, paired by a shuffle and weighted by one multiply-add; the vertical step in
// 32-bit lanes. Each pixel is stored as 4 bytes whose last one the next pixel overwrites.
__attribute__((target("sse4.1"))) void InteriorSse41(const RowContext& c, int64_t fx, int64_t fy,
                                                     int64_t stepX, int64_t stepY, int count, uint8_t* dst)
{
    const uint8_t* const base = c.pixels;
    const size_t bytes = c.bytes;
    const size_t stride = c.stride;
    const int wx0 = c.x0, wy0 = c.y0;
    // B0 B1 G0 G1 R0 R1 as 16-bit lanes (-1 leaves a zero byte).
    const __m128i pairs = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m128i low3 = _mm_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i round = _mm_set1_epi32(32768);
    int i = 0;
    for (; i < count; ++i, fx += stepX, fy += stepY) {
        const int64_t sx = (fx + kHalf) >> 24, sy = (fy + kHalf) >> 24;
        const int ax = static_cast<int>(sx & 255), ay = static_cast<int>(sy & 255);
        const size_t offset = static_cast<size_t>(static_cast<int>(sy >> 8) - wy0) * stride +
                              static_cast<size_t>(static_cast<int>(sx >> 8) - wx0) * 3;
        if (i + 1 == count || offset + stride + 8 > bytes)
            break; // the last store, and 8-byte reads at the window's end, take the plain loop
        const uint8_t* p0 = base + offset;
        const uint8_t* p1 = p0 + stride;
        const __m128i weights = _mm_set1_epi32((256 - ax) | (ax << 16));
        const __m128i top = _mm_madd_epi16(
            _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)), pairs), weights);
        const __m128i bottom = _mm_madd_epi16(
            _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)), pairs), weights);
        const __m128i sum = _mm_add_epi32(_mm_slli_epi32(top, 8),
                                          _mm_mullo_epi32(_mm_sub_epi32(bottom, top), _mm_set1_epi32(ay)));
        const __m128i out = _mm_shuffle_epi8(_mm_srli_epi32(_mm_add_epi32(sum, round), 16), low3);
        const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
        std::memcpy(dst + 3 * i, &packed, 4);
    }
    InteriorPlain(c, fx, fy, stepX, stepY, count - i, dst + 3 * i);
}
#else
#define NEGATRON_SSE41 0
#endif

void Interior(const RowContext& c, int64_t fx, int64_t fy, int64_t stepX, int64_t stepY, int count,
              uint8_t* dst)
{
#if NEGATRON_SSE41
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    if (sse41) {
        InteriorSse41(c, fx, fy, stepX, stepY, count, dst);
        return;
    }
#endif
    InteriorPlain(c, fx, fy, stepX, stepY, count, dst);
}

void FillBackground(const uint8_t bg[3], int count, uint8_t* dst)
{
    for (int i = 0; i < count; ++i, dst += 3) {
        dst[0] = bg[0];
        dst[1] = bg[1];
        dst[2] = bg[2];
    }
}

} // namespace

void ResampleRow(const ResampleJob& job, int j, uint8_t* dst)
{
    const Turn& t = job.turn;
    const SourceWindow& w = job.window;
    const RowContext c{w.pixels,
                       w.stride,
                       w.stride * static_cast<size_t>(w.height),
                       w.x0,
                       w.y0,
                       t.width,
                       t.height,
                       int64_t(t.width - 1) * 256,
                       int64_t(t.height - 1) * 256,
                       job.bilinear,
                       {job.background[0], job.background[1], job.background[2]}};
    const int n = job.width, y = job.top + j;
    // Integer stepping of MapToSourceFixed: fx and fy stay exactly what it computes.
    const int64_t stepX = t.cosine32, stepY = -t.sine32;
    const int64_t fx = t.originX32 + int64_t(job.left) * t.cosine32 + int64_t(y) * t.sine32;
    const int64_t fy = t.originY32 - int64_t(job.left) * t.sine32 + int64_t(y) * t.cosine32;
    int outerFirst = 0, outerEnd = n, innerFirst = 0, innerEnd = 0;
    if (c.bilinear) {
        BothIn(fx, stepX, -256, c.maxX + 256, fy, stepY, -256, c.maxY + 256, n, &outerFirst, &outerEnd);
        BothIn(fx, stepX, 0, c.maxX - 1, fy, stepY, 0, c.maxY - 1, n, &innerFirst, &innerEnd);
        if (innerFirst >= innerEnd)
            innerFirst = innerEnd = outerEnd;
    }
    auto any = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const int64_t px = fx + int64_t(i) * stepX, py = fy + int64_t(i) * stepY;
            AnyPixel(c, (px + kHalf) >> 24, (py + kHalf) >> 24, dst + 3 * static_cast<size_t>(i));
        }
    };
    FillBackground(c.bg, outerFirst, dst);
    any(outerFirst, innerFirst);
    Interior(c, fx + int64_t(innerFirst) * stepX, fy + int64_t(innerFirst) * stepY, stepX, stepY,
             innerEnd - innerFirst, dst + 3 * static_cast<size_t>(innerFirst));
    any(innerEnd, outerEnd);
    FillBackground(c.bg, n - outerEnd, dst + 3 * static_cast<size_t>(outerEnd));
}

void SourceFootprint(const Turn& t, int left, int top, int right, int bottom, int* x0, int* y0, int* x1,
                     int* y1)
{
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    const int xs[2] = {left, right - 1}, ys[2] = {top, bottom - 1};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            double sx, sy;
            MapToSource(t, xs[a], ys[b], &sx, &sy);
            minX = std::min(minX, sx);
            maxX = std::max(maxX, sx);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
        }
    *x0 = static_cast<int>(std::clamp(std::floor(minX) - 1, 0.0, t.width - 1.0));
    *y0 = static_cast<int>(std::clamp(std::floor(minY) - 1, 0.0, t.height - 1.0));
    *x1 = static_cast<int>(std::clamp(std::ceil(maxX) + 1, 0.0, t.width - 1.0));
    *y1 = static_cast<int>(std::clamp(std::ceil(maxY) + 1, 0.0, t.height - 1.0));
}

} // namespace negatron
