// Test pictures as the plug-in hands them over (bottom-up BGR24 rows with the DIB stride) and
// one development pass in the plug-in's order of calls.
#pragma once

#include "negatron/negatron.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace negtest {

using Bgr = std::array<int, 3>; // B, G, R

struct Picture {
    int width = 0, height = 0;
    size_t stride = 0;
    std::vector<uint8_t> bytes; // bottom-up rows, padding zero

    Picture() = default;
    Picture(int w, int h);
    uint8_t* At(int x, int y); // y counted from the top
    const uint8_t* At(int x, int y) const;
    Bgr Pixel(int x, int y) const;
    void Set(int x, int y, Bgr bgr);
};

// Filled pictures.
Picture Flat(int w, int h, Bgr bgr);
Picture Noise(int w, int h, uint32_t seed);
// Smooth gradients with a few soft shapes: detail that resampling keeps comparable.
Picture Scene(int w, int h);

// A pass: dispose, picture, defaults, index 0, colour spaces 0, then setup (parameters),
// then the rectangle (the whole picture when rect is null), conversion; the output copied.
struct Pass {
    int result = ISP_E_INVALID_ARG;
    Picture out;
};
Pass Develop(const Picture& in, const std::function<void(void*)>& setup, const int* rect = nullptr,
             IspImageRecord* record = nullptr);

// Mean of each channel over a rectangle (top-down rows).
std::array<double, 3> Mean(const Picture& p, int x0, int y0, int x1, int y1);

} // namespace negtest
