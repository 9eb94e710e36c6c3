// sRGB transfer curve: 8-bit codes to linear light and back.
#pragma once

#include <cstdint>

namespace negatron {

// Linear light of each 8-bit sRGB code (a table made once, shared read-only by all threads).
const double* SrgbToLinearTable();
double SrgbDecode(double encoded);
double SrgbEncode(double linear);

} // namespace negatron
