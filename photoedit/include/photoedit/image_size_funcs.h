// Size, scale and angle arithmetic shared across the photo-edit plug-in: fitting a picture into
// bounds, the decode and display scale levels, their divisors and the angle wrap. Sizes are
// pairs of 32-bit ints; the roundings are part of what callers rely on.
#pragma once

#include "win/types.h"

// (0, 0) when a side of either is 0; the size itself when it fits; else the largest size of
// its shape inside the bounds, the other side rounded half up.
SIZE FitSizeInBounds(SIZE bounds, SIZE size);
// (0, 0) when a side is 0; else the bounds narrowed to the aspect, the other side truncated.
SIZE FitAspectInto(SIZE bounds, SIZE aspect);
// 0..3: how far a decode may reduce the image and still cover the target.
int CalcDecodeScaleLevel(SIZE target, SIZE image);
// 0..3: the power-of-two reduction of the image whose longer side is not above the fitted one
// (at most 1/8).
int CalcDisplayScaleLevel(SIZE fitted, SIZE image);
// 1, 2, 4, 8 for levels 0 to 3; -1 for any other level.
int ScaleDivisor(int level);
// The value moved by whole periods into [low, high).
float WrapToRange(float low, float high, float value);
