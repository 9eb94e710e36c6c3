// Size, scale and angle arithmetic.
#include "photoedit/image_size_funcs.h"

#include <math.h>

#include <algorithm>

// Pure arithmetic on sizes, decode levels and cyclic values, with no shared state. The two fit
// functions return 0 x 0 for a zero side, which callers can test for, and the level functions
// return 0 to 3, the range ScaleDivisor turns into 1, 2, 4 or 8.
SIZE FitSizeInBounds(SIZE bounds, SIZE size)
{
    if (bounds.cx == 0 || bounds.cy == 0 || size.cx == 0 || size.cy == 0)
        return SIZE{0, 0};
    if (size.cx <= bounds.cx && size.cy <= bounds.cy)
        return size;
    SIZE out;
    // The ratios are compared by 64-bit cross products. For 4000 x 3000 in 1440 x 810, 4320000 is
    // not below 3240000, so the height binds and the result is 1080 x 810.
    if (int64_t(size.cy) * bounds.cx < int64_t(bounds.cy) * size.cx) {
        out.cx = bounds.cx;
        out.cy = LONG(floor(double(bounds.cx) * size.cy / size.cx + 0.5));
    } else {
        out.cy = bounds.cy;
        out.cx = LONG(floor(double(size.cx) * bounds.cy / size.cy + 0.5));
    }
    return out;
}

// Unlike FitSizeInBounds, this also enlarges, and it truncates instead of rounding.
SIZE FitAspectInto(SIZE bounds, SIZE aspect)
{
    if (bounds.cx == 0 || bounds.cy == 0 || aspect.cx == 0 || aspect.cy == 0)
        return SIZE{0, 0};
    double x = double(aspect.cx) / aspect.cy;
    if (double(bounds.cx) / bounds.cy <= x)
        return SIZE{bounds.cx, LONG(bounds.cx / x)};
    return SIZE{LONG(x * bounds.cy), bounds.cy};
}

int CalcDecodeScaleLevel(SIZE target, SIZE image)
{
    if (target.cx >= image.cx && target.cy >= image.cy)
        return 0;
    float t = float(std::max(target.cx, target.cy)), i = float(std::max(image.cx, image.cy));
    if (t > i / 2)
        return 0;
    if (t > i / 4)
        return 1;
    if (t > i / 8)
        return 2;
    return 3;
}

int CalcDisplayScaleLevel(SIZE fitted, SIZE image)
{
    if (image.cx <= fitted.cx && image.cy <= fitted.cy)
        return 0;
    float t = float(std::max(fitted.cx, fitted.cy)), i = float(std::max(image.cx, image.cy));
    // Exactly half counts as level 1 here, as it does in CalcDecodeScaleLevel, but just above half
    // is also 1.
    if (t >= i / 2)
        return 1;
    if (t >= i / 4)
        return 2;
    return 3;
}

int ScaleDivisor(int level)
{
    switch (level) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 8;
    default:
        return -1;
    }
}

float WrapToRange(float low, float high, float value)
{
    float period = high - low;
    // The negated test also catches a NaN period.
    if (!(period > 0) || !isfinite(value))
        return value; // no period to move by: a loop would never end
    while (value < low)
        value += period;
    while (value >= high)
        value -= period;
    return value;
}
