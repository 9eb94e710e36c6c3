// White balance in mireds. A temperature setting says what light the picture was taken in:
// above the neutral 5000 K (200 mired) the picture is warmed, below it cooled, by 1.5 stops of
// red against blue per 100 mired; tint moves green against magenta by one stop per 100 above
// the neutral 10. The model is inverted in closed form, so a measured mean turns neutral
// exactly (before rounding the pair to integers).
#include "white_balance.h"

#include "srgb.h"

#include <algorithm>
#include <cmath>

namespace negatron {
namespace {

constexpr double kNeutralMired = 1e6 / ISP_NEUTRAL_TEMPERATURE;
const double kRedBluePerMired = std::log(2.0) * 1.5 / 100.0;
const double kGreenPerTint = std::log(2.0) / 100.0;
constexpr double kDarkestMean = 1e-4;

} // namespace

WbGains GainsFromPair(int temperature, int tint)
{
    WbGains g;
    if (temperature == ISP_NEUTRAL_TEMPERATURE && tint == ISP_NEUTRAL_TINT)
        return g;
    const double shift = kNeutralMired - 1e6 / temperature;
    g.r = std::exp(kRedBluePerMired * shift / 2);
    g.b = std::exp(-kRedBluePerMired * shift / 2);
    g.g = std::exp(-kGreenPerTint * (tint - ISP_NEUTRAL_TINT));
    const double luma = 0.2126 * g.r + 0.7152 * g.g + 0.0722 * g.b;
    g.r /= luma;
    g.g /= luma;
    g.b /= luma;
    g.neutral = false;
    return g;
}

bool PairFromMean(double r, double g, double b, int* temperature, int* tint)
{
    if (r < kDarkestMean || g < kDarkestMean || b < kDarkestMean)
        return false;
    const double mired = kNeutralMired - std::log(b / r) / kRedBluePerMired;
    const double t = mired > 1e6 / kMaxTemperature ? 1e6 / mired : kMaxTemperature;
    const double n = ISP_NEUTRAL_TINT - std::log(std::sqrt(r * b) / g) / kGreenPerTint;
    *temperature =
        static_cast<int>(std::lround(std::clamp(t, double(kMinTemperature), double(kMaxTemperature))));
    *tint = static_cast<int>(std::lround(std::clamp(n, double(kMinTint), double(kMaxTint))));
    return true;
}

bool GreyWorldMean(const SourcePicture& picture, double* r, double* g, double* b)
{
    // Histograms per channel: the mean of linear light then costs 3 x 256 products, not one
    // table look-up and add per sample.
    const double* lin = SrgbToLinearTable();
    uint64_t hist[3][256] = {};
    uint64_t count = 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* p = picture.Row(y);
        for (int x = 0; x < picture.width; ++x, p += 3) {
            const uint8_t lo = std::min({p[0], p[1], p[2]});
            const uint8_t hi = std::max({p[0], p[1], p[2]});
            if (lo == 0 || hi == 255)
                continue;
            ++hist[0][p[0]];
            ++hist[1][p[1]];
            ++hist[2][p[2]];
            ++count;
        }
    }
    if (!count)
        return false;
    double sum[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            sum[c] += lin[v] * static_cast<double>(hist[c][v]);
    *b = sum[0] / static_cast<double>(count);
    *g = sum[1] / static_cast<double>(count);
    *r = sum[2] / static_cast<double>(count);
    return true;
}

void RegionMean(const SourcePicture& picture, int x0, int x1, int y0, int y1, double* r, double* g, double* b)
{
    const double* lin = SrgbToLinearTable();
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    x0 = std::clamp(x0, 0, picture.width - 1);
    x1 = std::clamp(x1, 0, picture.width - 1);
    y0 = std::clamp(y0, 0, picture.height - 1);
    y1 = std::clamp(y1, 0, picture.height - 1);
    double sum[3] = {0, 0, 0};
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* p = picture.Row(y) + static_cast<size_t>(x0) * 3;
        for (int x = x0; x <= x1; ++x, p += 3)
            for (int c = 0; c < 3; ++c)
                sum[c] += lin[p[c]];
    }
    const double n = static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1);
    *b = sum[0] / n;
    *g = sum[1] / n;
    *r = sum[2] / n;
}

void PairOfMode(IspState* state, int mode, int* temperature, int* tint)
{
    WhiteBalanceParams& wb = state->whiteBalance;
    *temperature = ISP_NEUTRAL_TEMPERATURE;
    *tint = ISP_NEUTRAL_TINT;
    if (mode == ISP_WB_CUSTOM) {
        *temperature = wb.customTemperature;
        *tint = wb.customTint;
    } else if (mode == ISP_WB_AUTO) {
        if (!wb.autoMeasured && state->source.pixels) {
            double r, g, b;
            wb.autoTemperature = ISP_NEUTRAL_TEMPERATURE;
            wb.autoTint = ISP_NEUTRAL_TINT;
            if (GreyWorldMean(state->source, &r, &g, &b))
                PairFromMean(r, g, b, &wb.autoTemperature, &wb.autoTint);
            wb.autoMeasured = true;
        }
        *temperature = wb.autoTemperature;
        *tint = wb.autoTint;
    }
}

} // namespace negatron
