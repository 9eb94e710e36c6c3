// Helpers shared by the stage tests: luma PSNR against the burst's clean scene, a progress
// recorder that can refuse one value, and flat frame pairs.
#pragma once

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "burst.h"
#include "formats.h"
#include "seams.h"

namespace ufxtest {

// The eight frame formats.
inline constexpr uint32_t kAllFormats[] = {UFX_FMT_YUYV,      UFX_FMT_UYVY,           UFX_FMT_PLANAR420,
                                           UFX_FMT_PLANAR422, UFX_FMT_SEMI420,        UFX_FMT_SEMI420_SWAPPED,
                                           UFX_FMT_SEMI422,   UFX_FMT_SEMI422_SWAPPED};

// PSNR of the luma against the clean scene 8 pixels inside the picture. With skipSeams the
// columns and rows within 3 pixels of the motion grid's seams are left out: the seam ramps
// reshape texture wherever it steps across a seam, noise or not.
inline double LumaPsnr(const CTestFrame& f, bool skipSeams = false)
{
    const UfxImage* im = f.Image();
    int32_t sx = 0, sy = 0;
    SeamSpacing(im->format, im->width, im->height, &sx, &sy);
    auto nearSeam = [](int32_t v, int32_t spacing) {
        for (int32_t k = 1; k < 8; ++k) {
            const int32_t at = 4 * (k * spacing / 4);
            if (v >= at - 3 && v < at + 3)
                return true;
        }
        return false;
    };
    double se = 0;
    int64_t count = 0;
    for (int32_t y = 8; y < im->height - 8; ++y)
        for (int32_t x = 8; x < im->width - 8; ++x) {
            if (skipSeams && ((nearSeam(x, sx) && x < 8 * sx) || (nearSeam(y, sy) && y < 8 * sy)))
                continue;
            const double d = static_cast<double>(f.Luma(x, y)) - SceneLuma(x, y);
            se += d * d;
            ++count;
        }
    return 10 * std::log10(255.0 * 255.0 / (se / count));
}

// Records the values a stage reports (from any thread); answers nonzero at cancelAt.
struct SProgressLog {
    std::mutex mutex;
    std::vector<int32_t> values;
    int32_t cancelAt = -1;
    int32_t reservedSeen = 0; // every reserved argument or-ed together
};
inline SProgressLog* g_progressLog = nullptr;
inline int32_t RecordProgress(int32_t percent, int32_t reserved, int32_t)
{
    std::lock_guard<std::mutex> lock(g_progressLog->mutex);
    g_progressLog->values.push_back(percent);
    g_progressLog->reservedSeen |= reserved;
    return percent == g_progressLog->cancelAt ? 1 : 0;
}

// Writes visible bytes (as CTestFrame::Visible lists them) into a frame of the same format and
// size, whatever its pitches.
inline void SetVisible(CTestFrame& f, const std::vector<uint8_t>& v)
{
    UfxImage* im = f.Image();
    size_t at = 0;
    for (int p = 0; p < UfxPlaneCount(im->format); ++p)
        for (int32_t y = 0; y < UfxPlaneRows(im->format, p, im->height); ++y) {
            const size_t n = UfxPlaneRowBytes(im->format, p, im->width);
            std::copy(v.begin() + at, v.begin() + at + n,
                      im->planes[p] + static_cast<size_t>(y) * im->pitches[p]);
            at += n;
        }
}

inline SBurstSpec Spec(uint32_t format, int32_t count, double noiseSigma = 0)
{
    SBurstSpec spec;
    spec.format = format;
    spec.count = count;
    spec.noiseSigma = noiseSigma;
    return spec;
}

// Two frames with flat luma a and b and chroma 128.
inline std::vector<CTestFrame> FlatPair(uint32_t format, int32_t w, int32_t h, uint8_t a, uint8_t b)
{
    std::vector<CTestFrame> frames;
    for (uint8_t value : {a, b}) {
        frames.emplace_back(format, w, h, 0);
        frames.back().Fill(128);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                frames.back().SetLuma(x, y, value);
    }
    return frames;
}

} // namespace ufxtest
