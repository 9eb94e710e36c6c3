// The four-zone tone curve: a monotone cubic through the centres of the zones split at the
// given points (darks, shadows, lights, highlights), each zone's value moving its centre.
#pragma once

namespace negatron {

struct ToneCurve {
    int count = 0; // control points, the ends (0, 0) and (1, 1) included
    double x[6] = {};
    double y[6] = {};
    double slope[6] = {};
    bool identity = true;

    double Eval(double v) const;
};

// values: darks, shadows, lights, highlights in -100..100; splits in percent, increasing.
// Without fill light, positive darks and shadows count as 0.
ToneCurve MakeToneCurve(const int values[4], const int splits[3], bool fillLight);

} // namespace negatron
