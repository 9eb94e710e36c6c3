// Table building: each step runs in double precision on [0, 1] and is skipped when it is the
// identity, so that identity settings give back the input codes exactly.
#include "develop_tables.h"

#include "srgb.h"
#include "tone_curve.h"

#include <algorithm>
#include <cmath>

namespace negatron {

double ApplyBrightness(double x, int brightness)
{
    if (!brightness)
        return x;
    // The clamp keeps pow away from a negative base, which gives NaN with a fractional exponent.
    // Brightness 100 means exponent 0.5, so 0.25 becomes 0.5.
    return std::pow(std::clamp(x, 0.0, 1.0), std::exp2(-brightness / 100.0));
}

double ApplyContrast(double x, int contrast)
{
    if (!contrast)
        return x;
    constexpr double kTwoPi = 6.283185307179586;
    const double t = 0.75 * contrast / 100.0;
    // The sine is zero at 0, 0.5 and 1, so those stay fixed. At contrast 100, 0.25 drops to about
    // 0.131.
    return std::clamp(x - t * std::sin(kTwoPi * x) / kTwoPi, 0.0, 1.0);
}

void BuildDevelopTables(const DevelopParams& params, const WbGains& gains, bool fillLight, DevelopTables* out)
{
    const int brightness = std::clamp(params.brightness, -100, 100);
    const int contrast = std::clamp(params.contrast, -100, 100);
    const ToneCurve tone = MakeToneCurve(params.tone, params.splits, fillLight);
    const double* lin = SrgbToLinearTable();
    // The order must match lut: B, G, R.
    const double gain[3] = {gains.b, gains.g, gains.r};
    // DevelopRow relies on this flag to skip the lookups, so every step added below must also be
    // tested here.
    out->identity = gains.neutral && !brightness && !contrast && tone.identity;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            double x = v / 255.0;
            // Gains apply to linear light and clip at 1.0. Neutral gains skip the decode and
            // encode altogether.
            if (!gains.neutral)
                x = SrgbEncode(std::min(lin[v] * gain[c], 1.0));
            x = ApplyBrightness(x, brightness);
            x = ApplyContrast(x, contrast);
            x = tone.Eval(x);
            out->lut[c][v] = static_cast<uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
        }
    }
}

} // namespace negatron
