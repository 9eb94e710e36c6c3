// BT.601 full-range conversions in 16-bit fixed point. Luma is what the engine's noise
// reduction and the quality measures care about, so it is rounded, never truncated.
#include "yuv420.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "core/gv_image.h"

namespace {

// Converts between packed BGR rows and separate luma and chroma planes using integer arithmetic.
// On the way in, the header is checked against the buffer size before any pixel is read, then each
// 2 x 2 block yields four luma values and one Cb and Cr pair. On the way out, Yuv420DibSize both
// gives the size to allocate and decides whether a frame is consistent, and each pixel blends four
// chroma samples before the colour sums are clamped.
constexpr int kShift = 16;
constexpr int kHalf = 1 << (kShift - 1);

// Coefficients scaled by 2^16.
constexpr int kYR = 19595, kYG = 38470, kYB = 7471;                      // 0.299 0.587 0.114
// Each chroma row sums to 0 and the luma row to 65536, so grey gives exactly 128 in Cb and Cr, and
// luma stays within 0 to 255 without clamping.
constexpr int kCbR = -11059, kCbG = -21709, kCbB = 32768;                // -0.168736 -0.331264 0.5
constexpr int kCrR = 32768, kCrG = -27439, kCrB = -5329;                 // 0.5 -0.418688 -0.081312
constexpr int kRCr = 91881, kGCb = -22554, kGCr = -46802, kBCb = 116130; // 1.402 0.344136 0.714136 1.772

inline uint8_t Clamp8(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline size_t DibStride(int32_t width)
{
    // Rounds up to a multiple of 4: 5 pixels are 15 bytes and take 16. Widening first keeps the
    // product out of 32-bit arithmetic.
    return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
}

} // namespace

bool DibToYuv420(const uint8_t* dib, size_t dibSize, CYuv420Frame& out)
{
    if (!dib || dibSize < sizeof(BITMAPINFOHEADER))
        return false;
    BITMAPINFOHEADER h;
    // Copied out because the byte buffer need not be aligned for the struct.
    memcpy(&h, dib, sizeof(h));
    // The width test also turns away negative widths, which would become huge strides once cast to
    // size_t.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 24 || h.biWidth < 2 || h.biHeight == 0)
        return false;
    const bool bottomUp = h.biHeight > 0;
    // Widened before negation, since the lowest 32-bit height has no positive counterpart.
    const int64_t rows = bottomUp ? h.biHeight : -static_cast<int64_t>(h.biHeight);
    if (rows < 2)
        return false;
    const size_t stride = DibStride(h.biWidth);
    // The header size is tested first so that the subtraction can't wrap, and dividing by the
    // stride avoids a product that could overflow.
    if (h.biSize > dibSize || (dibSize - h.biSize) / stride < static_cast<uint64_t>(rows))
        return false;
    const uint8_t* pixels = dib + h.biSize;

    // Odd sizes lose their last column or bottom row: 5 x 3 becomes 4 x 2, which takes 12 bytes.
    const int32_t w = h.biWidth & ~1;
    const int32_t hh = static_cast<int32_t>(rows) & ~1;
    try {
        out.bytes.assign(static_cast<size_t>(w) * hh * 3 / 2, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Both sizes must be set before the plane pointers are taken, because Cb() and Cr() compute
    // their offsets from them.
    out.width = w;
    out.height = hh;
    uint8_t* Y = out.Y();
    uint8_t* Cb = out.Cb();
    uint8_t* Cr = out.Cr();
    // Counts from the full row number, not the even one, so in a bottom-up picture of 5 rows the
    // top is stored row 4 and the dropped one is row 0.
    auto row = [&](int32_t y) { return pixels + stride * static_cast<size_t>(bottomUp ? rows - 1 - y : y); };
    for (int32_t y = 0; y < hh; y += 2) {
        const uint8_t* r0 = row(y);
        const uint8_t* r1 = row(y + 1);
        uint8_t* y0 = Y + static_cast<size_t>(y) * w;
        uint8_t* y1 = y0 + w;
        uint8_t* cb = Cb + static_cast<size_t>(y / 2) * (w / 2);
        uint8_t* cr = Cr + static_cast<size_t>(y / 2) * (w / 2);
        for (int32_t x = 0; x < w; x += 2, r0 += 6, r1 += 6) {
            // Four pixels of one 2 x 2 block, BGR each.
            const int b00 = r0[0], g00 = r0[1], R00 = r0[2], b01 = r0[3], g01 = r0[4], R01 = r0[5];
            const int b10 = r1[0], g10 = r1[1], R10 = r1[2], b11 = r1[3], g11 = r1[4], R11 = r1[5];
            y0[x] = static_cast<uint8_t>((kYR * R00 + kYG * g00 + kYB * b00 + kHalf) >> kShift);
            y0[x + 1] = static_cast<uint8_t>((kYR * R01 + kYG * g01 + kYB * b01 + kHalf) >> kShift);
            y1[x] = static_cast<uint8_t>((kYR * R10 + kYG * g10 + kYB * b10 + kHalf) >> kShift);
            y1[x + 1] = static_cast<uint8_t>((kYR * R11 + kYG * g11 + kYB * b11 + kHalf) >> kShift);
            const int sr = R00 + R01 + R10 + R11, sg = g00 + g01 + g10 + g11, sb = b00 + b01 + b10 + b11;
            // Sums of four: two more bits of scale, rounded once.
            cb[x / 2] = Clamp8(128 + ((kCbR * sr + kCbG * sg + kCbB * sb + (kHalf << 2)) >> (kShift + 2)));
            cr[x / 2] = Clamp8(128 + ((kCrR * sr + kCrG * sg + kCrB * sb + (kHalf << 2)) >> (kShift + 2)));
        }
    }
    return true;
}

size_t Yuv420DibSize(const CYuv420Frame& frame)
{
    const int32_t w = frame.width, hh = frame.height;
    // Or-ing the sizes finds an odd one in either with a single test.
    if (w < 2 || hh < 2 || (w | hh) & 1 || frame.bytes.size() != static_cast<size_t>(w) * hh * 3 / 2)
        return 0;
    return sizeof(BITMAPINFOHEADER) + DibStride(w) * hh;
}

void Yuv420ToDib(const CYuv420Frame& frame, uint8_t* dib)
{
    if (!dib || !Yuv420DibSize(frame))
        return;
    const int32_t w = frame.width, hh = frame.height;
    const size_t stride = DibStride(w);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = w;
    h.biHeight = hh;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = static_cast<DWORD>(stride * hh);
    memcpy(dib, &h, sizeof(h));
    uint8_t* pixels = dib + sizeof(h);
    const int32_t cw = w / 2, ch = hh / 2;
    const uint8_t* Cb = frame.Cb();
    const uint8_t* Cr = frame.Cr();
    // Chroma samples sit at the centre of their 2 x 2 block: a pixel lies a quarter sample
    // before or after one, so it takes 3/4 of the near sample and 1/4 of the far one on each axis.
    auto chroma = [&](const uint8_t* plane, int32_t x, int32_t y) {
        const int32_t cx = x / 2, cy = y / 2;
        // At the border the neighbour falls back to the pixel's own sample, so the weights still
        // add up to 16.
        const int32_t nx = std::clamp(x & 1 ? cx + 1 : cx - 1, 0, cw - 1);
        const int32_t ny = std::clamp(y & 1 ? cy + 1 : cy - 1, 0, ch - 1);
        const int a = plane[cy * cw + cx], b = plane[cy * cw + nx];
        const int c = plane[ny * cw + cx], d = plane[ny * cw + nx];
        return (9 * a + 3 * b + 3 * c + d + 8) >> 4;
    };
    for (int32_t y = 0; y < hh; ++y) {
        const uint8_t* Yr = frame.Y() + static_cast<size_t>(y) * w;
        // The positive height in the header means bottom-up, so the top row goes last.
        uint8_t* o = pixels + stride * static_cast<size_t>(hh - 1 - y);
        for (int32_t x = 0; x < w; ++x) {
            const int yy = Yr[x];
            const int cb = chroma(Cb, x, y) - 128, cr = chroma(Cr, x, y) - 128;
            o[x * 3 + 2] = Clamp8(yy + ((kRCr * cr + kHalf) >> kShift));
            o[x * 3 + 1] = Clamp8(yy + ((kGCb * cb + kGCr * cr + kHalf) >> kShift));
            o[x * 3 + 0] = Clamp8(yy + ((kBCb * cb + kHalf) >> kShift));
        }
        // Clears the row padding: 6 pixels fill 18 of 20 bytes, leaving 2 to zero.
        memset(o + static_cast<size_t>(w) * 3, 0, stride - static_cast<size_t>(w) * 3);
    }
}
