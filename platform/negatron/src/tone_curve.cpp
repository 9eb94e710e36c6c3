// Monotone cubic Hermite interpolation (Fritsch-Carlson). A value of +-100 moves its zone's
// centre by half the zone's width; the control points are then made non-decreasing, so the
// interpolant, and every table built from it, never decreases.
#include "tone_curve.h"

#include <algorithm>
#include <cmath>

namespace negatron {

ToneCurve MakeToneCurve(const int values[4], const int splits[3], bool fillLight)
{
    ToneCurve c;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = std::clamp(values[i], -100, 100);
        if (!fillLight && i < 2 && v[i] > 0)
            v[i] = 0;
    }
    // The default curve has identity set, so Eval hands values back untouched, even those outside
    // 0..1.
    if (!v[0] && !v[1] && !v[2] && !v[3])
        return c;
    const double edges[5] = {0.0, splits[0] / 100.0, splits[1] / 100.0, splits[2] / 100.0, 1.0};
    c.count = 6;
    c.x[0] = 0.0;
    c.y[0] = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double width = edges[i + 1] - edges[i];
        c.x[i + 1] = (edges[i] + edges[i + 1]) / 2;
        // With splits 25, 50, 75, darks at 100 move from 0.125 to 0.25 and shadows at -100 from
        // 0.375 to 0.25: the two points meet at the split and the segment between them is flat.
        c.y[i + 1] = c.x[i + 1] + v[i] / 100.0 * width / 2;
    }
    c.x[5] = 1.0;
    c.y[5] = 1.0;
    for (int i = 1; i < 5; ++i)
        c.y[i] = std::clamp(c.y[i], c.y[i - 1], 1.0);

    double d[5];
    for (int i = 0; i < 5; ++i)
        d[i] = (c.y[i + 1] - c.y[i]) / (c.x[i + 1] - c.x[i]);
    c.slope[0] = d[0];
    c.slope[5] = d[4];
    for (int i = 1; i < 5; ++i)
        c.slope[i] = d[i - 1] * d[i] <= 0 ? 0.0 : (d[i - 1] + d[i]) / 2;
    // Slopes are cut back where a and b leave the circle of radius 3: a = 4, b = 3 gives s = 25, t
    // = 0.6 and so 2.4 and 1.8. The next segment may shrink the slope it shares with this one but
    // not enlarge it, so the limit still holds here.
    for (int i = 0; i < 5; ++i) {
        if (d[i] == 0) {
            c.slope[i] = c.slope[i + 1] = 0;
            continue;
        }
        const double a = c.slope[i] / d[i];
        const double b = c.slope[i + 1] / d[i];
        const double s = a * a + b * b;
        if (s > 9) {
            const double t = 3 / std::sqrt(s);
            c.slope[i] = t * a * d[i];
            c.slope[i + 1] = t * b * d[i];
        }
    }
    c.identity = false;
    return c;
}

double ToneCurve::Eval(double v) const
{
    if (identity)
        return v;
    v = std::clamp(v, 0.0, 1.0);
    int i = 0;
    // Stopping at count - 2 keeps i + 1 on a control point, so v = 1 falls in the last segment
    // with t = 1.
    while (i < count - 2 && v > x[i + 1])
        ++i;
    const double h = x[i + 1] - x[i];
    const double t = (v - x[i]) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y[i] + (t3 - 2 * t2 + t) * h * slope[i] + (-2 * t3 + 3 * t2) * y[i + 1] +
           (t3 - t2) * h * slope[i + 1];
}

} // namespace negatron
