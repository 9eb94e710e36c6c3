// BT.601 full-range conversions in 16-bit fixed point. Luma is what the engine's noise
// reduction and the quality measures care about, so it is rounded, never truncated. Both
// directions work on one pair of rows at a time (the rows that share a chroma row), with
// straight loops the compiler can vectorise, and split a picture's rows across the cores.
#include "yuv420.h"

#include <sched.h>
#include <sys/mman.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "core/gv_image.h"

namespace {

constexpr int kShift = 16;
constexpr int kHalf = 1 << (kShift - 1);

// Coefficients scaled by 2^16.
constexpr int kYR = 19595, kYG = 38470, kYB = 7471;                      // 0.299 0.587 0.114
constexpr int kCbR = -11059, kCbG = -21709, kCbB = 32768;                // -0.168736 -0.331264 0.5
constexpr int kCrR = 32768, kCrG = -27439, kCrB = -5329;                 // 0.5 -0.418688 -0.081312
constexpr int kRCr = 91881, kGCb = -22554, kGCr = -46802, kBCb = 116130; // 1.402 0.344136 0.714136 1.772

// The chroma coefficients of each row sum to zero, so 128 plus a rounded chroma of a 2 x 2 sum
// is never below 0; only pure blue or red reach 256.
static_assert(kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0);
constexpr int kChromaBias = (128 << (kShift + 2)) + (kHalf << 2);

// The packed rows' stride-3 loads and stores need byte shuffles to vectorise: the row kernels
// are inlined into a plain and an AVX2 build of each row step, one chosen at first use.
#if defined(__x86_64__) && defined(__GNUC__)
#define NR_ROWS_AVX2 1
#define NR_AVX2_TARGET __attribute__((target("avx2")))
#else
#define NR_ROWS_AVX2 0
#endif
#define NR_ROW_KERNEL inline __attribute__((always_inline))

// Rows per band below which another thread costs more than it saves (about 100 k pixels).
constexpr int kMinBandPixels = 1 << 17;
constexpr unsigned kMaxThreads = 8;

inline int Clamp8(int v)
{
    return std::min(std::max(v, 0), 255);
}

inline size_t DibStride(int32_t width)
{
    return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
}

// Cores this process may run on (a benchmark pinned to two cores gets two threads).
unsigned UsableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// Runs `band(first, end)` over [0, pairs) row pairs in contiguous bands, one per thread, the
// first on the calling thread. A thread that cannot be started leaves its band to the caller.
template <class Band> void ForRowPairBands(int32_t pairs, int32_t pairPixels, int maxThreads, Band band)
{
    unsigned threads = std::min(UsableCores(), kMaxThreads);
    if (maxThreads > 0)
        threads = std::min(threads, static_cast<unsigned>(maxThreads));
    const int64_t total = static_cast<int64_t>(pairs) * pairPixels;
    threads = static_cast<unsigned>(std::clamp<int64_t>(total / kMinBandPixels, 1, threads));
    if (threads == 1) {
        band(0, pairs);
        return;
    }
    std::thread helpers[kMaxThreads];
    const auto bandStart = [&](unsigned i) {
        return static_cast<int32_t>(static_cast<int64_t>(pairs) * i / threads);
    };
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers[i] = std::thread(band, bandStart(i), bandStart(i + 1));
        } catch (...) {
            band(bandStart(i), bandStart(i + 1));
        }
    }
    band(0, bandStart(1));
    for (unsigned i = 1; i < threads; ++i)
        if (helpers[i].joinable())
            helpers[i].join();
}

// One luma row from packed BGR.
NR_ROW_KERNEL void LumaRow(const uint8_t* __restrict bgr, uint8_t* __restrict y, int32_t w)
{
    for (int32_t x = 0; x < w; ++x)
        y[x] = static_cast<uint8_t>(
            (kYR * bgr[3 * x + 2] + kYG * bgr[3 * x + 1] + kYB * bgr[3 * x] + kHalf) >> kShift);
}

// One chroma row from the two BGR rows it covers: each sample from its 2 x 2 block's sums.
// The sum is linear, so each column of the pair is weighted first (`cbw`, `crw`: w entries of
// scratch) and neighbouring columns added after; both loops have strides that vectorise.
NR_ROW_KERNEL void ChromaRow(const uint8_t* __restrict r0, const uint8_t* __restrict r1,
                             int32_t* __restrict cbw, int32_t* __restrict crw, uint8_t* __restrict cb,
                             uint8_t* __restrict cr, int32_t cw)
{
    for (int32_t x = 0; x < 2 * cw; ++x) {
        const int b = r0[3 * x] + r1[3 * x], g = r0[3 * x + 1] + r1[3 * x + 1],
                  r = r0[3 * x + 2] + r1[3 * x + 2];
        cbw[x] = kCbR * r + kCbG * g + kCbB * b;
        crw[x] = kCrR * r + kCrG * g + kCrB * b;
    }
    // Sums of four: two more bits of scale, rounded once.
    for (int32_t cx = 0; cx < cw; ++cx) {
        cb[cx] = static_cast<uint8_t>(
            std::min((cbw[2 * cx] + cbw[2 * cx + 1] + kChromaBias) >> (kShift + 2), 255));
        cr[cx] = static_cast<uint8_t>(
            std::min((crw[2 * cx] + crw[2 * cx + 1] + kChromaBias) >> (kShift + 2), 255));
    }
}

// Chroma of one output row's pixels, centred on zero: `near` and `far` are the chroma rows
// blended vertically 3:1, then each pixel blends its column with the next one out 3:1.
// `v` holds the vertical blend with one repeated sample at each end (cw + 2 entries).
NR_ROW_KERNEL void UpsampleRow(const uint8_t* __restrict nearRow, const uint8_t* __restrict farRow,
                               int16_t* __restrict v, int16_t* __restrict out, int32_t cw)
{
    for (int32_t cx = 0; cx < cw; ++cx)
        v[cx + 1] = static_cast<int16_t>(3 * nearRow[cx] + farRow[cx]);
    v[0] = v[1];
    v[cw + 1] = v[cw];
    for (int32_t cx = 0; cx < cw; ++cx) {
        const int centre = 3 * v[cx + 1];
        out[2 * cx] = static_cast<int16_t>(((centre + v[cx] + 8) >> 4) - 128);
        out[2 * cx + 1] = static_cast<int16_t>(((centre + v[cx + 2] + 8) >> 4) - 128);
    }
}

// One BGR row from luma and the row's upsampled chroma.
NR_ROW_KERNEL void BgrRow(const uint8_t* __restrict y, const int16_t* __restrict cb,
                          const int16_t* __restrict cr, uint8_t* __restrict bgr, int32_t w)
{
    for (int32_t x = 0; x < w; ++x) {
        const int yy = y[x], u = cb[x], v = cr[x];
        bgr[3 * x + 2] = static_cast<uint8_t>(Clamp8(yy + ((kRCr * v + kHalf) >> kShift)));
        bgr[3 * x + 1] = static_cast<uint8_t>(Clamp8(yy + ((kGCb * u + kGCr * v + kHalf) >> kShift)));
        bgr[3 * x + 0] = static_cast<uint8_t>(Clamp8(yy + ((kBCb * u + kHalf) >> kShift)));
    }
}

// One pair of rows into luma and one chroma row (`scratch`: 2 w entries).
NR_ROW_KERNEL void PlanesPairBody(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* cb, uint8_t* cr,
                                  int32_t* scratch, int32_t w)
{
    LumaRow(r0, y0, w);
    LumaRow(r1, y0 + w, w);
    ChromaRow(r0, r1, scratch, scratch + w, cb, cr, w / 2);
}

// One BGR row from its luma and its near and far chroma rows (`scratch`: 2 (w / 2 + 2) + 2 w).
NR_ROW_KERNEL void BgrRowBody(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar,
                              const uint8_t* crNear, const uint8_t* crFar, int16_t* scratch, uint8_t* bgr,
                              int32_t w)
{
    const int32_t cw = w / 2;
    int16_t* vb = scratch;
    int16_t* vr = vb + cw + 2;
    int16_t* ucb = vr + cw + 2;
    int16_t* ucr = ucb + w;
    UpsampleRow(cbNear, cbFar, vb, ucb, cw);
    UpsampleRow(crNear, crFar, vr, ucr, cw);
    BgrRow(y, ucb, ucr, bgr, w);
}

void PlanesPairPlain(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* cb, uint8_t* cr,
                     int32_t* scratch, int32_t w)
{
    PlanesPairBody(r0, r1, y0, cb, cr, scratch, w);
}

void BgrRowPlain(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar, const uint8_t* crNear,
                 const uint8_t* crFar, int16_t* scratch, uint8_t* bgr, int32_t w)
{
    BgrRowBody(y, cbNear, cbFar, crNear, crFar, scratch, bgr, w);
}

#if NR_ROWS_AVX2
NR_AVX2_TARGET void PlanesPairAvx2(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* cb,
                                   uint8_t* cr, int32_t* scratch, int32_t w)
{
    PlanesPairBody(r0, r1, y0, cb, cr, scratch, w);
}

NR_AVX2_TARGET void BgrRowAvx2(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar,
                               const uint8_t* crNear, const uint8_t* crFar, int16_t* scratch, uint8_t* bgr,
                               int32_t w)
{
    BgrRowBody(y, cbNear, cbFar, crNear, crFar, scratch, bgr, w);
}
#endif

struct CRowSteps {
    decltype(&PlanesPairPlain) planesPair;
    decltype(&BgrRowPlain) bgrRow;
};

const CRowSteps& RowSteps()
{
#if NR_ROWS_AVX2
    static const CRowSteps steps = __builtin_cpu_supports("avx2") ? CRowSteps{PlanesPairAvx2, BgrRowAvx2}
                                                                  : CRowSteps{PlanesPairPlain, BgrRowPlain};
#else
    static const CRowSteps steps{PlanesPairPlain, BgrRowPlain};
#endif
    return steps;
}

} // namespace

void PreferLargePages(void* data, size_t size)
{
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
#ifdef MADV_HUGEPAGE
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)end;
#endif
}

bool DibToYuv420(const uint8_t* dib, size_t dibSize, CYuv420Frame& out, int maxThreads)
{
    if (!dib || dibSize < sizeof(BITMAPINFOHEADER))
        return false;
    BITMAPINFOHEADER h;
    memcpy(&h, dib, sizeof(h));
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 24 || h.biWidth < 2 || h.biHeight == 0)
        return false;
    const bool bottomUp = h.biHeight > 0;
    const int64_t rows = bottomUp ? h.biHeight : -static_cast<int64_t>(h.biHeight);
    if (rows < 2 || rows > INT32_MAX - 1 || h.biWidth > INT32_MAX - 1)
        return false;
    const size_t stride = DibStride(h.biWidth);
    if (h.biSize > dibSize || (dibSize - h.biSize) / stride < static_cast<uint64_t>(rows))
        return false;
    const uint8_t* pixels = dib + h.biSize;

    const int32_t pw = h.biWidth, ph = static_cast<int32_t>(rows);
    const int32_t w = (pw + 1) & ~1;
    const int32_t hh = (ph + 1) & ~1;
    const int32_t cw = w / 2;
    try {
        // Every byte is written below, each band's pages first touched by its own thread.
        out.bytes.clear();
        out.bytes.resize(static_cast<size_t>(w) * hh * 3 / 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.width = w;
    out.height = hh;
    out.pictureWidth = pw;
    out.pictureHeight = ph;
    uint8_t* Y = out.Y();
    uint8_t* Cb = out.Cb();
    uint8_t* Cr = out.Cr();
    std::atomic<bool> ok{true};
    const CRowSteps& steps = RowSteps();
    // An odd last row is its own pair.
    const auto row = [&](int32_t y) {
        y = std::min(y, ph - 1);
        return pixels + stride * static_cast<size_t>(bottomUp ? rows - 1 - y : y);
    };
    ForRowPairBands(hh / 2, 2 * w, maxThreads, [&](int32_t first, int32_t end) {
        std::vector<int32_t> scratch;
        // An odd width: each row is copied out with its last pixel repeated, since the kernels
        // read whole pairs and the row's padding may not hold a pixel.
        std::vector<uint8_t> widened;
        try {
            scratch.resize(2 * static_cast<size_t>(w));
            if (pw != w)
                widened.resize(6 * static_cast<size_t>(w));
        } catch (const std::bad_alloc&) {
            ok = false;
            return;
        }
        const auto widen = [&](const uint8_t* r, int half) {
            if (pw == w)
                return r;
            uint8_t* copy = widened.data() + half * 3 * static_cast<size_t>(w);
            memcpy(copy, r, 3 * static_cast<size_t>(pw));
            memcpy(copy + 3 * static_cast<size_t>(pw), r + 3 * static_cast<size_t>(pw - 1), 3);
            return static_cast<const uint8_t*>(copy);
        };
        for (int32_t cy = first; cy < end; ++cy) {
            const uint8_t* r0 = widen(row(2 * cy), 0);
            const uint8_t* r1 = widen(row(2 * cy + 1), 1);
            steps.planesPair(r0, r1, Y + static_cast<size_t>(2 * cy) * w, Cb + static_cast<size_t>(cy) * cw,
                             Cr + static_cast<size_t>(cy) * cw, scratch.data(), w);
        }
    });
    if (!ok)
        return false;
    return true;
}

void BgrRowPairToYuv420(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* cb, uint8_t* cr,
                        int32_t* scratch, int32_t w)
{
    RowSteps().planesPair(r0, r1, y0, cb, cr, scratch, w);
}

size_t Yuv420DibSize(const CYuv420Frame& frame)
{
    const int32_t w = frame.width, hh = frame.height, pw = frame.PictureWidth(), ph = frame.PictureHeight();
    if (w < 2 || hh < 2 || (w | hh) & 1 || frame.bytes.size() != static_cast<size_t>(w) * hh * 3 / 2 ||
        (pw != w && pw != w - 1) || (ph != hh && ph != hh - 1))
        return 0;
    return sizeof(BITMAPINFOHEADER) + DibStride(pw) * ph;
}

bool Yuv420ToDib(const CYuv420Frame& frame, uint8_t* dib)
{
    if (!dib || !Yuv420DibSize(frame))
        return false;
    const int32_t w = frame.width, hh = frame.height, pw = frame.PictureWidth(), ph = frame.PictureHeight();
    const size_t stride = DibStride(pw);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = pw;
    h.biHeight = ph;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = static_cast<DWORD>(stride * ph);
    memcpy(dib, &h, sizeof(h));
    uint8_t* pixels = dib + sizeof(h);
    const int32_t cw = w / 2, ch = hh / 2;
    const uint8_t* Cb = frame.Cb();
    const uint8_t* Cr = frame.Cr();
    // Chroma samples sit at the centre of their 2 x 2 block: a pixel lies a quarter sample
    // before or after one, so it takes 3/4 of the near sample and 1/4 of the far one on each
    // axis. The top row of a pair looks to the chroma row above, the bottom row to the one
    // below; the picture's edges repeat their own row. A repeated column or row is dropped.
    std::atomic<bool> ok{true};
    const CRowSteps& steps = RowSteps();
    ForRowPairBands(ch, 2 * w, 0, [&](int32_t first, int32_t end) {
        std::vector<int16_t> scratch;
        // An odd width: the whole row is made here and cut, as the stride may not hold it.
        std::vector<uint8_t> wide;
        try {
            scratch.resize(2 * (static_cast<size_t>(cw) + 2) + 2 * static_cast<size_t>(w));
            if (pw != w)
                wide.resize(3 * static_cast<size_t>(w));
        } catch (const std::bad_alloc&) {
            ok = false;
            return;
        }
        const size_t rowBytes = 3 * static_cast<size_t>(pw);
        for (int32_t cy = first; cy < end; ++cy) {
            const uint8_t* cbNear = Cb + static_cast<size_t>(cy) * cw;
            const uint8_t* crNear = Cr + static_cast<size_t>(cy) * cw;
            for (int half = 0; half < 2; ++half) {
                const int32_t y = 2 * cy + half;
                if (y >= ph)
                    break;
                const size_t farOffset =
                    static_cast<size_t>(std::clamp(half ? cy + 1 : cy - 1, 0, ch - 1)) * cw;
                uint8_t* o = pixels + stride * static_cast<size_t>(ph - 1 - y);
                steps.bgrRow(frame.Y() + static_cast<size_t>(y) * w, cbNear, Cb + farOffset, crNear,
                             Cr + farOffset, scratch.data(), pw == w ? o : wide.data(), w);
                if (pw != w)
                    memcpy(o, wide.data(), rowBytes);
                memset(o + rowBytes, 0, stride - rowBytes);
            }
        }
    });
    return ok;
}
