// Geometry of a picture turned about its centre: the box it needs, where a box pixel comes
// from, which box pixels lie in the picture, and the largest upright rectangle inside it.
// The conversion and the geometry calls share these functions, so they always agree.
#pragma once

#include <cstdint>

namespace negatron {

struct Turn {
    int width = 0, height = 0;       // the picture
    int boxWidth = 0, boxHeight = 0; // the turned picture's box
    double cosine = 1.0, sine = 0.0;
    double originX = 0.0, originY = 0.0; // source position of box pixel (0, 0)
    bool identity = true;                // no turn: box = picture, pixels map one to one
    // The same map in 32.32 fixed point, which the conversion and the inside test share.
    int64_t originX32 = 0, originY32 = 0, cosine32 = int64_t(1) << 32, sine32 = 0;
};

// angle in degrees, positive clockwise on screen; multiples of 90 are exact.
Turn MakeTurn(int width, int height, float angle);

// Source position (pixel indices, fractional) of the centre of box pixel (x, y).
inline void MapToSource(const Turn& t, double x, double y, double* sx, double* sy)
{
    *sx = t.originX + x * t.cosine + y * t.sine;
    *sy = t.originY - x * t.sine + y * t.cosine;
}

// Source position of box pixel (x, y) in 1/256 pixel, the precision of the resampling
// weights; exact integers, so that every caller gets the same answer.
inline void MapToSourceFixed(const Turn& t, int x, int y, int64_t* sx, int64_t* sy)
{
    const int64_t fx = t.originX32 + x * t.cosine32 + y * t.sine32;
    const int64_t fy = t.originY32 - x * t.sine32 + y * t.cosine32;
    *sx = (fx + (int64_t(1) << 23)) >> 24;
    *sy = (fy + (int64_t(1) << 23)) >> 24;
}

// The picture covers source positions 0..width-1 by 0..height-1 (in 1/256 pixel): the span of
// its pixel centres, exactly where bilinear sampling takes no background.
inline bool FixedInPicture(const Turn& t, int64_t sx, int64_t sy)
{
    return sx >= 0 && sy >= 0 && sx <= int64_t(t.width - 1) * 256 && sy <= int64_t(t.height - 1) * 256;
}
bool BoxPixelInPicture(const Turn& t, int x, int y);

struct BoxRect {
    int x, y, width, height;
};
BoxRect InnerRect(const Turn& t);

// The corner pixels of the picture in the box, in the order top-left, top-right, bottom-left,
// bottom-right of the unturned picture.
void Corners(const Turn& t, int xs[4], int ys[4]);

// Crossings of the line through two box points with the picture's border; false on a miss or
// a touch.
bool CrossBorder(const Turn& t, int x1, int y1, int x2, int y2, int* xa, int* ya, int* xb, int* yb);

float WrapDegrees(float angle);

} // namespace negatron
