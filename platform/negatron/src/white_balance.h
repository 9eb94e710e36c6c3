// White balance: the (temperature, tint) model in mireds, its inversion from a measured mean,
// and the two measurements (grey world, a picked square).
#pragma once

#include "state.h"

namespace negatron {

constexpr int kMinTemperature = 2000;
constexpr int kMaxTemperature = 12000;
constexpr int kMinTint = -150;
constexpr int kMaxTint = 150;

// Multipliers of linear light, normalised so that a neutral grey keeps its Rec.709 luminance.
struct WbGains {
    double b = 1.0, g = 1.0, r = 1.0;
    bool neutral = true;
};

WbGains GainsFromPair(int temperature, int tint);
// The pair whose gains make the linear mean (r, g, b) neutral, rounded and clamped to the
// ranges; false (pair untouched) when a channel's mean is too dark to measure.
bool PairFromMean(double r, double g, double b, int* temperature, int* tint);

// Mean linear light over the pixels without a clipped channel (0 or 255); false when none.
bool GreyWorldMean(const SourcePicture& picture, double* r, double* g, double* b);
// Mean linear light over x0..x1, y0..y1 (inclusive, top-down rows), clamped to the picture.
void RegionMean(const SourcePicture& picture, int x0, int x1, int y0, int y1, double* r, double* g,
                double* b);

// The pair a mode develops with (mode 1 measures the picture on first use).
void PairOfMode(IspState* state, int mode, int* temperature, int* tint);

} // namespace negatron
