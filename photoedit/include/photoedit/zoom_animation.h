// The edit window's eased zoom: the fixed table of zoom levels, the easing curve (a cubic Bezier
// from (0, 0) to (2, 1) kept as a table of 49 points) and the animation record with its start,
// retarget and evaluation operations. No clock reading here but the start time
// (QueryPerformanceCounter); frames hand their own counter to ZoomAnimationFrameFraction.
#pragma once

#include <memory>

#include "win/types.h"

#define ZOOM_LEVEL_COUNT 38
#define ZOOM_LEVEL_ACTUAL 27 // 1.0, one image pixel per screen pixel
#define ZOOM_LEVEL_LAST 37   // 10.0, the largest factor
#define ZOOM_MAX_FACTOR 10.0
// Every animation of the view lasts this long; the basis table matches it (48 segments).
#define ZOOM_ANIMATION_SECONDS 0.8
#define ZOOM_CURVE_BASIS_COUNT 49
#define ZOOM_CURVE_SCALE 65535.0

extern const double ZoomLevelTable[ZOOM_LEVEL_COUNT];

struct ZoomCurvePoint {
    double x; // stored times ZOOM_CURVE_SCALE
    double y; // stored times ZOOM_CURVE_SCALE
    double slope;
};

// The curve's fixed ends and first control point; the second control point is per animation.
struct ZoomEasingCurve {
    static constexpr double P1x = 0.6;
    static constexpr double P1y = 0.9;
    static constexpr double P3x = 2.0;
    static constexpr double P3y = 1.0;
    static constexpr double FreshP2x = 0.01;
    static constexpr double FreshP2y = 0.9;
};

struct tagZOOM_ANIMATION {
    double startScale;
    double targetScale;
    double startOffset[2];
    double targetOffset[2];
    int animateScale;
    int animateOffset;
    int targetIsFit;
    int actualSize;
    int zoomIn;
    LONGLONG startTime;
    int zoomAtCursor;
    std::unique_ptr<ZoomCurvePoint[]> curvePoints;
    int segmentCount;
    double p1x, p1y, p2x, p2y;
    double basis[ZOOM_CURVE_BASIS_COUNT][4];
};

// Fills the basis table and resets the record (no curve).
void InitZoomAnimation(tagZOOM_ANIMATION* anim);
// The reset between animations: scale and offsets 0, animate scale 1, target is fit 1, the other
// flags and the start time 0. The curve is kept.
void ResetZoomAnimation(tagZOOM_ANIMATION* anim);
// Rebuilds the curve unless the segment count and both control points are what it was built from.
void SetEasingCurve(tagZOOM_ANIMATION* anim, double duration, const double p2[2]);
void BuildEasingCurve(tagZOOM_ANIMATION* anim);
// 0 without curve (y and slope untouched), else 1 with the fraction and the chord's slope at x.
int EvaluateEasingCurve(const tagZOOM_ANIMATION* anim, double x, double* y, double* slope);

// Index of the table level nearest to the factor (a factor in the middle goes up); -1 for NaN.
int NearestZoomLevel(double factor);
// A chosen level within 0.005 of the fit scale becomes the fit scale, one within 0.95..1.05
// becomes 1.0; targetIsFit (may be null) tells whether the result is the fit scale.
double ZoomSnapTarget(double target, double fit, int* targetIsFit);
// Steps gathered while the wheel or a button was worked quickly: 3 -> 4, 4 -> 6, 5 -> 7, n -> n + 3.
int AccelerateZoomSteps(int steps);

int BeginZoomAnimation(tagZOOM_ANIMATION* anim, int steps, int zoomAtCursor, int actualSize,
                       double targetOrFit, double current, int exactTarget, int zoomIn);
// As BeginZoomAnimation on a level choice that stops at 1.0 on the way.
int BeginZoomAnimationToActual(tagZOOM_ANIMATION* anim, int steps, int zoomIn, double fit, double current);
// Restarts a running animation from `current` towards a farther level, its curve leaving in the
// direction of `slope` so that the pace carries on.
void RetargetZoomAnimation(tagZOOM_ANIMATION* anim, double slope, double fit, double current, int steps);
void RetargetZoomAnimationToActual(tagZOOM_ANIMATION* anim, double slope, double fit, double current,
                                   int steps);

// Where a frame at `counter` stands: the fraction done (at most 1), the curve's slope there and
// whether the duration has run out. 0 without curve.
int ZoomAnimationFrameFraction(const tagZOOM_ANIMATION* anim, LONGLONG counter, LONGLONG frequency,
                               double* fraction, double* slope, int* finished);
// The factor of a frame at the fraction done, never past the target.
double ZoomAnimationScaleValue(const tagZOOM_ANIMATION* anim, double fraction);
