// The zoom animation record on the virtual clock: the fresh curve's pace, the level table and
// nearest levels, the snap rule, the level choices of starts and retargets, and the factor
// staying continuous through a retarget.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "photoedit/zoom_animation.h"
#include "win/timers.h"

namespace {

// Drives one animation record by hand on a clock that the tests move themselves. A start picks the
// target factor and stamps the counter; each frame then turns the elapsed time into an eased
// fraction, and the fraction into a factor between start and target. A retarget takes the factor
// and slope read at that moment and begins a new run from them, so the order is read, retarget,
// read again. Level choices are checked without moving the clock, pace and continuity by advancing
// it in steps.
LONGLONG Counter()
{
    LARGE_INTEGER c = {};
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

LONGLONG Frequency()
{
    LARGE_INTEGER f = {};
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

// Each test gets a freshly initialised record and a clock reset to the same point; TearDown
// returns to the real clock so that later tests in the process are not left on the virtual one.
class ZoomAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting away from zero lets a stamped startTime be told from the 0 of a reset record.
        NrSetVirtualClock(5000);
        InitZoomAnimation(&anim);
    }
    void TearDown() override { NrUseRealClock(); }

    // The factor of a frame drawn now.
    double FrameScale(int* finished = nullptr)
    {
        double y = 0;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(1, ZoomAnimationFrameFraction(&anim, Counter(), Frequency(), &y, nullptr, finished));
        return ZoomAnimationScaleValue(&anim, y);
    }

    tagZOOM_ANIMATION anim;
};

TEST_F(ZoomAnimationTest, LevelTableRunsFromOneHundredthToTenWithActualSizeAt27)
{
    EXPECT_DOUBLE_EQ(0.01, ZoomLevelTable[0]);
    EXPECT_DOUBLE_EQ(1.0, ZoomLevelTable[ZOOM_LEVEL_ACTUAL]);
    EXPECT_DOUBLE_EQ(3.52, ZoomLevelTable[36]);
    EXPECT_DOUBLE_EQ(10.0, ZoomLevelTable[ZOOM_LEVEL_LAST]);
    // Strictly rising levels leave no duplicates, which is what lets the round trip below demand
    // the very same index for every entry.
    for (int i = 1; i < ZOOM_LEVEL_COUNT; ++i)
        EXPECT_LT(ZoomLevelTable[i - 1], ZoomLevelTable[i]) << i;
    EXPECT_EQ(ZOOM_LEVEL_ACTUAL, NearestZoomLevel(1.0));
    for (int i = 0; i < ZOOM_LEVEL_COUNT; ++i)
        EXPECT_EQ(i, NearestZoomLevel(ZoomLevelTable[i])) << i;
}

TEST_F(ZoomAnimationTest, NearestZoomLevelRoundsToTheCloserLevelAndTheMiddleUp)
{
    // The border is the arithmetic middle of two neighbours: levels 36 and 37 are 3.52 and 10, so
    // 6.76 goes up and 6.75 down. Factors outside the table are held at level 0 or 37, and NaN
    // gives -1 rather than a level.
    const struct {
        double factor;
        int level;
    } cases[] = {
        {0.145, 13}, {0.155, 14},
        {6.76, 37},  {6.75, 36},
        {0.005, 0},  {0.01, 0},
        {-3, 0},     {12, 37},
        {10, 37},    {0.9351, 27},
        {0.934, 26}, {1.07, 27},
        {1.08, 28},  {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.level, NearestZoomLevel(c.factor)) << c.factor;
}

TEST_F(ZoomAnimationTest, AccelerationOfGatheredSteps)
{
    // One and two steps pass unchanged, then half is added and rounded down: 3 gives 4 and 5 gives
    // 7. At 9 the gain is smaller, 12 instead of 13.
    const int in[] = {1, 2, 3, 4, 5, 6, 9};
    const int out[] = {1, 2, 4, 6, 7, 9, 12};
    for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i)
        EXPECT_EQ(out[i], AccelerateZoomSteps(in[i])) << in[i];
}

TEST_F(ZoomAnimationTest, SnapRuleTakesFitFirstThenActualSize)
{
    // The fit scale catches targets within 0.005, actual size those within 0.05. With target 1.0
    // and fit 1.003 both apply and fit wins; with 0.97 and 0.99 the fit scale is 0.02 away, so the
    // result is 1.0.
    const struct {
        double target, fit, result;
        int isFit;
    } cases[] = {
        {0.25, 0.252, 0.252, 1}, {0.25, 0.256, 0.25, 0},  {0.96, 0.3, 1.0, 0},
        {1.05, 0.3, 1.0, 0},     {1.051, 0.3, 1.051, 0},  {0.949, 0.3, 0.949, 0},
        {1.0, 1.003, 1.003, 1},  {0.97, 0.974, 0.974, 1}, {0.97, 0.99, 1.0, 0},
    };
    for (const auto& c : cases) {
        // Neither valid answer, so a flag left unwritten fails the check below.
        int isFit = -1;
        EXPECT_DOUBLE_EQ(c.result, ZoomSnapTarget(c.target, c.fit, &isFit)) << c.target << " fit " << c.fit;
        EXPECT_EQ(c.isFit, isFit) << c.target << " fit " << c.fit;
    }
}

TEST_F(ZoomAnimationTest, CurveIsMissingUntilAnAnimationStarts)
{
    // A refused evaluation must leave the caller's value alone, hence a start value the curve
    // would not give.
    double y = -1, s = -1;
    EXPECT_EQ(0, EvaluateEasingCurve(&anim, 0.5, &y, &s));
    EXPECT_EQ(-1, y);
    EXPECT_EQ(0, ZoomAnimationFrameFraction(&anim, 0, Frequency(), &y, &s, nullptr));
    // Basis rows are the cubic Bernstein weights: they sum to 1.
    for (const auto& row : anim.basis)
        EXPECT_NEAR(1.0, row[0] + row[1] + row[2] + row[3], 1e-12);
}

TEST_F(ZoomAnimationTest, FreshCurveGivesItsPaceOnTheClock)
{
    // After the record come steps, zoom at cursor, actual size, fit scale, current factor, exact
    // target and zoom in.
    ASSERT_EQ(1, BeginZoomAnimation(&anim, 1, 0, 0, 0.2, 1.0, 0, 1));
    EXPECT_EQ(48, anim.segmentCount);
    // The curve is front-loaded: a quarter of the 800 ms already brings 81 % of the change, and
    // the rest eases out.
    const struct {
        ULONGLONG atMs;
        double fraction;
    } pace[] = {{100, 0.446}, {200, 0.814}, {400, 0.936}, {800, 1.0}};
    ULONGLONG now = 0;
    for (const auto& p : pace) {
        // The times count from the start, so the clock moves by the difference: from 200 to 400 it
        // advances 200 ms.
        NrAdvanceVirtualClock(p.atMs - now);
        now = p.atMs;
        double y = 0;
        int finished = -1;
        ASSERT_EQ(1, ZoomAnimationFrameFraction(&anim, Counter(), Frequency(), &y, nullptr, &finished));
        EXPECT_NEAR(p.fraction, y, 0.0005) << p.atMs << " ms";
        EXPECT_EQ(p.atMs >= 800 ? 1 : 0, finished) << p.atMs << " ms";
    }
    // Past the end the clock is held at 0.8 s and the fraction at 1.
    NrAdvanceVirtualClock(500);
    double y = 0;
    ZoomAnimationFrameFraction(&anim, Counter(), Frequency(), &y, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(1.0, y);
}

TEST_F(ZoomAnimationTest, CurveEndsAndChordSlopeInsideASegment)
{
    const double p2[2] = {0.01, 0.9};
    SetEasingCurve(&anim, 0.8, p2);
    double y = -1, s = 0;
    ASSERT_EQ(1, EvaluateEasingCurve(&anim, 0, &y, &s));
    EXPECT_DOUBLE_EQ(0, y);
    // An argument beyond the curve's end is answered with the end value instead of being
    // extrapolated.
    ASSERT_EQ(1, EvaluateEasingCurve(&anim, 2, &y, &s));
    EXPECT_NEAR(1, y, 1e-12);
    // Between two points the answer lies on the chord: its slope moves y linearly there.
    const ZoomCurvePoint* p = anim.curvePoints.get();
    // Points are stored multiplied by ZOOM_CURVE_SCALE and have to be divided before they can
    // serve as arguments.
    double x0 = p[10].x / ZOOM_CURVE_SCALE, x1 = p[11].x / ZOOM_CURVE_SCALE;
    double ya = 0, sa = 0, yb = 0, sb = 0;
    // Both arguments fall in the segment from point 10 to 11, half its width apart, so the rise
    // between them over half the width has to equal the slope returned for either.
    EvaluateEasingCurve(&anim, x0 + (x1 - x0) * 0.25, &ya, &sa);
    EvaluateEasingCurve(&anim, x0 + (x1 - x0) * 0.75, &yb, &sb);
    EXPECT_DOUBLE_EQ(sa, sb);
    EXPECT_NEAR(sa, (yb - ya) / ((x1 - x0) * 0.5), 1e-9);
    // The slope stored with the point differs from the chord's, so returning it would not match
    // how y moves inside the segment.
    EXPECT_NE(sa, p[10].slope);
    // The same curve asked again is not rebuilt.
    const ZoomCurvePoint* before = anim.curvePoints.get();
    SetEasingCurve(&anim, 0.8, p2);
    EXPECT_EQ(before, anim.curvePoints.get());
    const double other[2] = {0.5, 0.7};
    SetEasingCurve(&anim, 0.8, other);
    EXPECT_DOUBLE_EQ(0.5, anim.p2x);
}

TEST_F(ZoomAnimationTest, StepStartsChooseLevelsWithinFitAndTen)
{
    // Steps count from the level nearest the current factor, then fit scale and table ends limit
    // the result. From 1.0, level 27, four steps in reach level 31, 1.75; from 0.5, six steps out
    // would pass below 0.3 and stop there.
    const struct {
        int steps, zoomIn;
        double fit, current;
        int started;
        double target;
        int targetIsFit;
    } cases[] = {
        {4, 1, 0.2, 1.0, 1, 1.75, 0}, // three quick clicks, accelerated to four levels
        {1, 1, 0.2, 0.87, 1, 1.0, 0},     {9, 1, 0.2, 3.06, 1, 10.0, 0}, // held at the last level
        {1, 1, 0.2, 10.0, 0, 0, 1},       // at 10 nothing starts (the record is reset)
        {6, 0, 0.3, 0.5, 1, 0.3, 1},      // zoom out stops at the fit scale
        {2, 0, 0.252, 0.33, 1, 0.252, 1}, // 0.25 lies within 0.005 of the fit scale
        {1, 0, 0.1, 1.15, 1, 1.0, 0},     {40, 0, 0.001, 0.5, 1, 0.01, 0}, // held at the first level
        {1, 0, 0.5, 0.5, 0, 0, 1}, // already at fit: the target equals the factor
    };
    for (const auto& c : cases) {
        // The record is reused, so a refused start has to wipe what the case before it left: the
        // last row must show target 0, not the 0.01 of the row above it.
        int started = BeginZoomAnimation(&anim, c.steps, 1, 0, c.fit, c.current, 0, c.zoomIn);
        EXPECT_EQ(c.started, started) << c.current << " steps " << c.steps;
        EXPECT_DOUBLE_EQ(c.target, anim.targetScale) << c.current << " steps " << c.steps;
        EXPECT_EQ(c.targetIsFit, anim.targetIsFit) << c.current << " steps " << c.steps;
        EXPECT_EQ(started ? c.current : 0, anim.startScale);
        EXPECT_EQ(started ? 1 : 0, anim.zoomAtCursor);
        // The clock stands still during this test, so the stamp can be compared exactly.
        EXPECT_EQ(started ? Counter() : 0, anim.startTime);
    }
}

TEST_F(ZoomAnimationTest, ExactAndActualSizeTargetsAreTakenAsGiven)
{
    // With the exact flag set, the fifth argument is the target itself and is not rounded to a
    // level.
    EXPECT_EQ(1, BeginZoomAnimation(&anim, 0, 0, 0, 0.437, 1.52, 1, 0));
    EXPECT_DOUBLE_EQ(0.437, anim.targetScale);
    EXPECT_EQ(1, anim.targetIsFit);
    EXPECT_EQ(1, BeginZoomAnimation(&anim, 0, 0, 1, 1.0, 0.437, 0, 1));
    EXPECT_DOUBLE_EQ(1.0, anim.targetScale);
    EXPECT_EQ(1, anim.actualSize);
    EXPECT_EQ(0, anim.targetIsFit);
    // A difference of 1e-7 counts as already there, so no animation starts; a NaN factor is
    // refused as well.
    EXPECT_EQ(0, BeginZoomAnimation(&anim, 0, 0, 1, 1.0, 1.0 + 1e-7, 0, 0));
    EXPECT_EQ(0, BeginZoomAnimation(&anim, 1, 0, 0, 0.2, std::numeric_limits<double>::quiet_NaN(), 0, 1));
}

TEST_F(ZoomAnimationTest, ContinuationLevelsStopAtActualSize)
{
    // Steps that would cross 1.0 end on it: 0.5 is level 22, and 11 steps would reach 33, beyond
    // 27. A run that begins at 1.0 is not held there, so three steps in give 1.52. Zooming out
    // still stops at the fit scale, 0.2.
    const struct {
        int steps, zoomIn;
        double current, target;
    } cases[] = {
        {11, 1, 0.5, 1.0},  {3, 1, 1.0, 1.52}, {2, 1, 0.76, 1.0}, {1, 1, 0.5, 0.57},
        {11, 0, 3.06, 1.0}, {3, 0, 1.0, 0.66}, {40, 0, 0.5, 0.2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(1, BeginZoomAnimationToActual(&anim, c.steps, c.zoomIn, 0.2, c.current)) << c.current;
        EXPECT_DOUBLE_EQ(c.target, anim.targetScale) << c.current << " steps " << c.steps;
        EXPECT_EQ(0, anim.zoomAtCursor);
        EXPECT_EQ(0, anim.actualSize);
    }
}

TEST_F(ZoomAnimationTest, RetargetGoesOnFromTheCurrentFactorWithoutAJump)
{
    ASSERT_EQ(1, BeginZoomAnimation(&anim, 1, 0, 0, 0.2, 1.0, 0, 1));
    ASSERT_DOUBLE_EQ(1.15, anim.targetScale);
    NrAdvanceVirtualClock(150);
    double y = 0, slope = 0;
    // The slope has to be read together with the fraction, before the retarget replaces the curve
    // it belongs to.
    ASSERT_EQ(1, ZoomAnimationFrameFraction(&anim, Counter(), Frequency(), &y, &slope, nullptr));
    double before = ZoomAnimationScaleValue(&anim, y);
    ASSERT_GT(before, 1.0);
    ASSERT_LT(before, 1.15);
    RetargetZoomAnimation(&anim, slope, 0.2, before, 1);
    // The step counts from the old target, not from the factor on screen: 1.15 is level 28, one
    // more is 29.
    EXPECT_DOUBLE_EQ(1.32, anim.targetScale);
    EXPECT_DOUBLE_EQ(before, FrameScale());
    // The new curve's control point lies 0.9 from the origin in the direction of the old slope,
    // which carries the speed over. A slope of 1 would put it at about (0.636, 0.636).
    EXPECT_NEAR(0.9, std::hypot(anim.p2x, anim.p2y), 1e-12);
    EXPECT_NEAR(slope, anim.p2y / anim.p2x, 1e-9);
    // The factor keeps rising from there frame by frame and ends on the new target.
    double last = before;
    int finished = 0;
    // Sixty frames of 15 ms bound the loop at 900 ms, so an animation that never finishes fails
    // below instead of hanging.
    for (int i = 0; i < 60 && !finished; ++i) {
        NrAdvanceVirtualClock(15);
        double s = FrameScale(&finished);
        EXPECT_GE(s, last);
        EXPECT_LT(s - last, 0.05);
        last = s;
    }
    EXPECT_EQ(1, finished);
    EXPECT_DOUBLE_EQ(1.32, last);
}

TEST_F(ZoomAnimationTest, RetargetLevelChoices)
{
    // In the formula below, k is the level nearest the current factor and j that of the old
    // target. The last row gives 26 - 2 - 1 = 23, 0.57; it begins below actual size, so 1.0 does
    // not stop it.
    const struct {
        bool toActual;
        int zoomIn;
        double oldTarget, current;
        int steps;
        double target;
    } cases[] = {
        {false, 1, 1.15, 1.05, 2, 1.52}, // in: from the old target's level
        {false, 1, 3.52, 3.3, 5, 10.0},
        {false, 0, 0.76, 0.82, 1, 0.66}, // out: k - steps - |j - k| = 26 - 1 - 1
        {false, 0, 0.33, 0.5, 1, 0.28},  // k 22, j 19: 22 - 1 - 3 = 18
        {false, 0, 0.25, 0.3, 9, 0.26},  // held at the fit scale
        {true, 1, 0.87, 0.7, 3, 1.0},    // k 24 < 27 < 29
        {true, 1, 1.15, 1.05, 2, 1.52},  // already past actual size
        {true, 0, 1.32, 1.42, 4, 1.0},
        {true, 0, 0.76, 0.9, 2, 0.57},
    };
    for (const auto& c : cases) {
        // An exact start plants the old target and current factor directly, without the level
        // choice that is under test.
        ASSERT_EQ(1, BeginZoomAnimation(&anim, 0, 0, 0, c.oldTarget, c.current, 1, c.zoomIn));
        ASSERT_EQ(c.oldTarget, anim.targetScale);
        if (c.toActual)
            RetargetZoomAnimationToActual(&anim, 0.5, 0.26, c.current, c.steps);
        else
            RetargetZoomAnimation(&anim, 0.5, 0.26, c.current, c.steps);
        EXPECT_DOUBLE_EQ(c.target, anim.targetScale) << c.current << " from " << c.oldTarget;
        EXPECT_DOUBLE_EQ(c.current, anim.startScale);
    }
}

TEST_F(ZoomAnimationTest, ScaleValueNeverPassesTheTarget)
{
    ASSERT_EQ(1, BeginZoomAnimation(&anim, 1, 0, 0, 0.2, 1.0, 0, 0));
    EXPECT_DOUBLE_EQ(0.87, anim.targetScale);
    // The factor is start plus fraction times distance: 1.0 - 0.13 * 0.5 = 0.935. A fraction of
    // 1.2 would give 0.844 and is held at 0.87.
    EXPECT_DOUBLE_EQ(1.0, ZoomAnimationScaleValue(&anim, 0));
    EXPECT_DOUBLE_EQ(1.0 - 0.13 * 0.5, ZoomAnimationScaleValue(&anim, 0.5));
    EXPECT_DOUBLE_EQ(0.87, ZoomAnimationScaleValue(&anim, 1.2));
    // The direction decides on which side the target limits, so it changes together with the two
    // scales: 0.5 + 0.07 * 1.5 = 0.605 is held at 0.57.
    anim.zoomIn = 1;
    anim.startScale = 0.5;
    anim.targetScale = 0.57;
    EXPECT_DOUBLE_EQ(0.57, ZoomAnimationScaleValue(&anim, 1.5));
}

} // namespace
