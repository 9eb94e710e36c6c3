// Geometry stage: fills output rows from a developed source window through the turn,
// bilinear or nearest, with the background colour outside the picture.
#pragma once

#include "turn.h"

#include <cstddef>
#include <cstdint>

namespace negatron {

// A developed part of the source: columns x0.., rows y0.. (top-down), tight rows.
struct SourceWindow {
    const uint8_t* pixels;
    int x0, y0, width, height;
    size_t stride;
};

struct ResampleJob {
    Turn turn;
    SourceWindow window;
    int left, top; // box position of output pixel (0, 0)
    int width;     // output row length
    bool bilinear;
    uint8_t background[3]; // B, G, R
};

// Output row j (top-down) into dst.
void ResampleRow(const ResampleJob& job, int j, uint8_t* dst);

// The source rows and columns the box rectangle reads, one pixel of margin, clamped.
void SourceFootprint(const Turn& t, int left, int top, int right, int bottom, int* x0, int* y0, int* x1,
                     int* y1);

} // namespace negatron
