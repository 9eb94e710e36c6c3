// The zoom-level table, the easing curve and the animation record's operations.
#include "photoedit/zoom_animation.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "win/timers.h"

// Holds the arithmetic of an animated zoom, all of it on one record passed in by the caller. A
// start takes its target as given or picks a level from the table and snaps it, then builds the
// curve and stamps the time; each frame turns elapsed time into a fraction of the way and the
// fraction into a scale. A retarget keeps the direction, begins again at the present scale and
// shapes a new curve from the slope it is given. InitZoomAnimation has to come first, since the
// curves are built from the basis it fills in.
const double ZoomLevelTable[ZOOM_LEVEL_COUNT] = {
    0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.10, 0.11,  0.12, 0.13,       // 0-12
    0.14, 0.16, 0.19, 0.21, 0.25, 0.28, 0.33, 0.38, 0.43, 0.50, 0.57,  0.66, 0.76, 0.87, // 13-26
    1.00, 1.15, 1.32, 1.52, 1.75, 2.01, 2.31, 2.66, 3.06, 3.52, 10.00,                   // 27-37
};

namespace {

const double kFitSnap = 0.005;
const double kSameZoom = 1e-6;

LONGLONG CounterNow()
{
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void ApplySnapRule(tagZOOM_ANIMATION* anim, double target, double fit)
{
    anim->targetScale = ZoomSnapTarget(target, fit, &anim->targetIsFit);
}

int ClampLevel(int i)
{
    return std::clamp(i, 0, ZOOM_LEVEL_LAST);
}

// The level `steps` away from k in the record's direction, held at actual size when the way
// crosses it (stopAtActual) and never below the fit scale when zooming out.
double StepLevel(const tagZOOM_ANIMATION* anim, int k, int i, double fit, bool stopAtActual)
{
    const int a = ZOOM_LEVEL_ACTUAL;
    if (anim->zoomIn) {
        // Only a crossing is held: from level 25 (0.76) four steps up stop at 1.00 instead of
        // 1.32, while a start on 1.00 itself is free to go on.
        if (stopAtActual && k < a && i > a)
            i = a;
        return ZoomLevelTable[ClampLevel(i)];
    }
    if (stopAtActual && k > a && i < a)
        i = a;
    return std::max(ZoomLevelTable[ClampLevel(i)], fit);
}

void RestartFromSlope(tagZOOM_ANIMATION* anim, double slope)
{
    double norm = std::sqrt(1 + slope * slope);
    // Puts p2 at a distance of 0.9 from the origin, in the direction of the slope: 0.75 gives a
    // norm of 1.25 and the point (0.72, 0.54).
    double p2[2] = {0.9 / norm, 0.9 * slope / norm};
    SetEasingCurve(anim, ZOOM_ANIMATION_SECONDS, p2);
    anim->startTime = CounterNow();
}

// The record as a start sets it up, before the target is chosen.
void StartRecord(tagZOOM_ANIMATION* anim, int zoomAtCursor, int actualSize, int exactTarget, int zoomIn,
                 double current)
{
    anim->startOffset[0] = anim->startOffset[1] = 0;
    anim->targetOffset[0] = anim->targetOffset[1] = 0;
    anim->animateScale = 1;
    anim->animateOffset = 0;
    anim->startTime = 0;
    anim->zoomIn = zoomIn;
    anim->zoomAtCursor = zoomAtCursor;
    anim->actualSize = actualSize;
    anim->targetIsFit = exactTarget;
    anim->startScale = current;
    anim->targetScale = 0;
}

// The target `steps` levels from the current factor; false for a factor that is not a number.
bool ChooseLevel(tagZOOM_ANIMATION* anim, int steps, double fit, double current, bool stopAtActual)
{
    int k = NearestZoomLevel(current);
    if (k < 0)
        return false;
    ApplySnapRule(anim, StepLevel(anim, k, anim->zoomIn ? k + steps : k - steps, fit, stopAtActual), fit);
    return true;
}

// Starts the fresh curve when the target differs from the factor; otherwise the record is reset.
int Launch(tagZOOM_ANIMATION* anim, double current, bool chosen)
{
    if (chosen && std::fabs(anim->targetScale - current) > kSameZoom) {
        const double p2[2] = {ZoomEasingCurve::FreshP2x, ZoomEasingCurve::FreshP2y};
        SetEasingCurve(anim, ZOOM_ANIMATION_SECONDS, p2);
        anim->startTime = CounterNow();
        return 1;
    }
    ResetZoomAnimation(anim);
    return 0;
}

void Retarget(tagZOOM_ANIMATION* anim, double slope, double fit, double current, int steps, bool stopAtActual)
{
    int k = NearestZoomLevel(current);
    int j = NearestZoomLevel(anim->targetScale);
    if (k < 0 || j < 0)
        return; // a factor that is not a number has no level to go on from
    anim->startScale = current;
    // Both ways go on from the old target, not from the present level. Zooming out at level 25
    // towards 22 with two more steps gives 25 - 2 - 3 = 20, which is 0.38.
    int i = anim->zoomIn ? j + steps : k - steps - std::abs(j - k);
    ApplySnapRule(anim, StepLevel(anim, k, i, fit, stopAtActual), fit);
    RestartFromSlope(anim, slope);
}

} // namespace

void ResetZoomAnimation(tagZOOM_ANIMATION* anim)
{
    anim->startScale = anim->targetScale = 0;
    anim->startOffset[0] = anim->startOffset[1] = 0;
    anim->targetOffset[0] = anim->targetOffset[1] = 0;
    anim->animateScale = 1;
    anim->animateOffset = 0;
    // An empty record counts as a fit target, so whoever needs the real target has to read it
    // before the reset. The curve is kept for SetEasingCurve to reuse.
    anim->targetIsFit = 1;
    anim->actualSize = 0;
    anim->zoomIn = 0;
    anim->zoomAtCursor = 0;
    anim->startTime = 0;
}

void InitZoomAnimation(tagZOOM_ANIMATION* anim)
{
    for (int i = 0; i < ZOOM_CURVE_BASIS_COUNT; ++i) {
        // Row i holds the four cubic Bezier weights at t = i / (count - 1), so the first row is 1,
        // 0, 0, 0 and the last 0, 0, 0, 1.
        double t = static_cast<double>(i) / (ZOOM_CURVE_BASIS_COUNT - 1), u = 1 - t;
        anim->basis[i][0] = u * u * u;
        anim->basis[i][1] = 3 * t * u * u;
        anim->basis[i][2] = 3 * t * t * u;
        anim->basis[i][3] = t * t * t;
    }
    ResetZoomAnimation(anim);
    anim->curvePoints.reset();
    anim->segmentCount = 0;
    anim->p1x = anim->p1y = anim->p2x = anim->p2y = 0;
}

void SetEasingCurve(tagZOOM_ANIMATION* anim, double duration, const double p2[2])
{
    int n = std::clamp(static_cast<int>(duration * 60), 20, 2000);
    // An unchanged curve is not built again. After InitZoomAnimation segmentCount is 0 while n is
    // at least 20, so the first call does build.
    if (n == anim->segmentCount && anim->p1x == ZoomEasingCurve::P1x && anim->p1y == ZoomEasingCurve::P1y &&
        anim->p2x == p2[0] && anim->p2y == p2[1])
        return;
    anim->segmentCount = n;
    anim->p1x = ZoomEasingCurve::P1x;
    anim->p1y = ZoomEasingCurve::P1y;
    anim->p2x = p2[0];
    anim->p2y = p2[1];
    BuildEasingCurve(anim);
}

void BuildEasingCurve(tagZOOM_ANIMATION* anim)
{
    anim->curvePoints.reset();
    int n = anim->segmentCount;
    // The basis table is made for one duration only; another segment count has no basis rows.
    if (n + 1 > ZOOM_CURVE_BASIS_COUNT || n < 1)
        return;
    // n segments need n + 1 points. If the allocation fails the record has no curve, the
    // evaluation returns 0 and the view's frames end on their target.
    ZoomCurvePoint* points = new (std::nothrow) ZoomCurvePoint[static_cast<size_t>(n) + 1];
    if (!points)
        return;
    for (int i = 0; i <= n; ++i) {
        const double* b = anim->basis[i];
        points[i].x = ZOOM_CURVE_SCALE * (anim->p1x * b[1] + anim->p2x * b[2] + ZoomEasingCurve::P3x * b[3]);
        points[i].y = ZOOM_CURVE_SCALE * (anim->p1y * b[1] + anim->p2y * b[2] + ZoomEasingCurve::P3y * b[3]);
        points[i].slope = 1;
    }
    auto chord = [&](int a, int b) { return (points[b].y - points[a].y) / (points[b].x - points[a].x); };
    // A second pass, as a slope needs both neighbours: point 5 takes the chord from 4 to 6, and
    // the two ends take the chord of their only segment.
    for (int i = 0; i <= n; ++i)
        points[i].slope = chord(i == 0 ? 0 : i - 1, i == n ? n : i + 1);
    anim->curvePoints.reset(points);
}

int EvaluateEasingCurve(const tagZOOM_ANIMATION* anim, double x, double* y, double* slope)
{
    const ZoomCurvePoint* p = anim->curvePoints.get();
    if (!p)
        return 0;
    auto X = [&](int i) { return p[i].x / ZOOM_CURVE_SCALE; };
    auto Y = [&](int i) { return p[i].y / ZOOM_CURVE_SCALE; };
    auto answer = [&](double vy, double vs) {
        if (y)
            *y = vy;
        if (slope)
            *slope = vs;
        return 1;
    };
    int lo = 0, hi = anim->segmentCount;
    // The halving relies on x rising from point to point. A value beyond the ends closes in on the
    // outermost segment.
    while (hi - lo >= 2) {
        int mid = (lo + hi) / 2;
        if (X(mid) < x)
            lo = mid;
        else if (X(mid) > x)
            hi = mid;
        else
            return answer(Y(mid), p[mid].slope);
    }
    if (x == X(lo) || X(lo) == X(hi))
        return answer(Y(lo), p[lo].slope);
    if (x == X(hi))
        return answer(Y(hi), p[hi].slope);
    // Inside a segment the chord, not the stored point slopes: the slope then matches the
    // fraction it is read with.
    double chordSlope = (Y(hi) - Y(lo)) / (X(hi) - X(lo));
    return answer(Y(lo) + (x - X(lo)) * chordSlope, chordSlope);
}

double ZoomSnapTarget(double target, double fit, int* targetIsFit)
{
    // The fit scale is tried first: with fit at 0.998 a target of 1.00 becomes 0.998 and counts as
    // fit, not as actual size.
    if (std::fabs(target - fit) <= kFitSnap)
        target = fit;
    else if (target >= 0.95 && target <= 1.05)
        target = 1.0;
    if (targetIsFit)
        *targetIsFit = std::fabs(target - fit) <= kSameZoom ? 1 : 0;
    return target;
}

int NearestZoomLevel(double factor)
{
    // NaN fails every comparison, so it would pass both end tests and run the loop off the table.
    if (std::isnan(factor))
        return -1;
    if (factor <= ZoomLevelTable[0])
        return 0;
    if (factor >= ZoomLevelTable[ZOOM_LEVEL_LAST])
        return ZOOM_LEVEL_LAST;
    int i = 0;
    while (!(ZoomLevelTable[i] <= factor && factor < ZoomLevelTable[i + 1]))
        ++i;
    // The halfway point goes up: between 0.57 and 0.66 it is 0.615, so 0.60 gives level 23 and
    // 0.62 gives level 24.
    return factor < ZoomLevelTable[i] + (ZoomLevelTable[i + 1] - ZoomLevelTable[i]) / 2 ? i : i + 1;
}

int AccelerateZoomSteps(int steps)
{
    switch (steps) {
    case 3:
        return 4;
    case 4:
        return 6;
    case 5:
        return 7;
    default:
        return steps <= 2 ? steps : steps + 3;
    }
}

int BeginZoomAnimation(tagZOOM_ANIMATION* anim, int steps, int zoomAtCursor, int actualSize,
                       double targetOrFit, double current, int exactTarget, int zoomIn)
{
    StartRecord(anim, zoomAtCursor, actualSize, exactTarget, zoomIn, current);
    // targetOrFit is read two ways: as the target itself with exactTarget, otherwise as the lower
    // limit and snap point for the level. actualSize ignores it.
    if (exactTarget)
        anim->targetScale = targetOrFit;
    else if (actualSize)
        anim->targetScale = 1.0;
    else if (!ChooseLevel(anim, steps, targetOrFit, current, false))
        return Launch(anim, current, false);
    return Launch(anim, current, true);
}

int BeginZoomAnimationToActual(tagZOOM_ANIMATION* anim, int steps, int zoomIn, double fit, double current)
{
    StartRecord(anim, 0, 0, 0, zoomIn, current);
    return Launch(anim, current, ChooseLevel(anim, steps, fit, current, true));
}

void RetargetZoomAnimation(tagZOOM_ANIMATION* anim, double slope, double fit, double current, int steps)
{
    Retarget(anim, slope, fit, current, steps, false);
}

void RetargetZoomAnimationToActual(tagZOOM_ANIMATION* anim, double slope, double fit, double current,
                                   int steps)
{
    Retarget(anim, slope, fit, current, steps, true);
}

int ZoomAnimationFrameFraction(const tagZOOM_ANIMATION* anim, LONGLONG counter, LONGLONG frequency,
                               double* fraction, double* slope, int* finished)
{
    double elapsed = frequency > 0 ? static_cast<double>(counter - anim->startTime) / frequency : 0;
    elapsed = std::max(elapsed, 0.0);
    int done = 0;
    if (elapsed >= ZOOM_ANIMATION_SECONDS) {
        elapsed = ZOOM_ANIMATION_SECONDS;
        done = 1;
    }
    if (finished)
        *finished = done;
    double y = 0, s = 0;
    // Elapsed time is spread over x from 0 to 2, so half the duration reads the curve at 1.
    // finished is already written when a missing curve returns 0.
    if (!EvaluateEasingCurve(anim, 2 * elapsed / ZOOM_ANIMATION_SECONDS, &y, &s))
        return 0;
    if (fraction)
        *fraction = std::min(y, 1.0);
    if (slope)
        *slope = s;
    return 1;
}

double ZoomAnimationScaleValue(const tagZOOM_ANIMATION* anim, double fraction)
{
    double start = anim->startScale, target = anim->targetScale;
    // The direction comes from zoomIn, which must agree with the two scales; otherwise the first
    // value already counts as past the target. From 2.00 to 1.00 a fraction of 0.25 gives 1.75.
    if (anim->zoomIn) {
        double value = start + (target - start) * fraction;
        return value >= target ? target : value;
    }
    double value = start - (start - target) * fraction;
    return value <= target ? target : value;
}
