// The channel-wise development folded into one 256-entry table per channel: sRGB decode,
// white-balance gain in linear light, encode, brightness, contrast, tone curve.
#pragma once

#include "state.h"
#include "white_balance.h"

#include <cstdint>

namespace negatron {

struct DevelopTables {
    uint8_t lut[3][256]; // B, G, R
    bool identity;       // every table is x -> x
};

void BuildDevelopTables(const DevelopParams& params, const WbGains& gains, bool fillLight,
                        DevelopTables* out);

// Brightness b maps x to x^(2^(-b/100)); contrast c bends an S about mid grey with slope
// 1 + 0.75 c/100 there (monotone for every c in -100..100).
double ApplyBrightness(double x, int brightness);
double ApplyContrast(double x, int contrast);

} // namespace negatron
