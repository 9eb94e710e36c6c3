// Turn geometry. A box pixel's centre (x + 0.5, y + 0.5) is turned back about the box centre
// onto the picture centre; MapToSource folds that into one affine map so that the hot loop
// and ispIsInImage evaluate exactly the same expression.
#include "turn.h"

#include <algorithm>
#include <cmath>

namespace negatron {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEdge = 1e-9; // crossings this close to the border count as on it

int64_t ToFixed32(double v)
{
    return static_cast<int64_t>(std::llround(std::ldexp(v, 32)));
}

bool CornersInside(const Turn& t, const BoxRect& r)
{
    return BoxPixelInPicture(t, r.x, r.y) && BoxPixelInPicture(t, r.x + r.width - 1, r.y) &&
           BoxPixelInPicture(t, r.x, r.y + r.height - 1) &&
           BoxPixelInPicture(t, r.x + r.width - 1, r.y + r.height - 1);
}

// Largest upright rectangle (width, height) inside a w x h rectangle turned by angle; the
// known closed form: either two opposite corners touch the long sides (a thin picture or 45
// degrees) or all four corners touch.
void LargestUpright(double w, double h, double cosA, double sinA, double* rw, double* rh)
{
    const double c = std::fabs(cosA), s = std::fabs(sinA);
    const bool wide = w >= h;
    const double longSide = wide ? w : h, shortSide = wide ? h : w;
    if (shortSide <= 2.0 * s * c * longSide || std::fabs(s - c) < 1e-10) {
        const double half = 0.5 * shortSide;
        *rw = wide ? half / s : half / c;
        *rh = wide ? half / c : half / s;
    } else {
        const double cos2 = c * c - s * s;
        *rw = (w * c - h * s) / cos2;
        *rh = (h * c - w * s) / cos2;
    }
}

} // namespace

float WrapDegrees(float angle)
{
    while (angle < -180.0f)
        angle += 360.0f;
    while (angle >= 180.0f)
        angle -= 360.0f;
    return angle;
}

Turn MakeTurn(int width, int height, float angle)
{
    Turn t;
    t.width = width;
    t.height = height;
    t.boxWidth = width;
    t.boxHeight = height;
    if (!std::isfinite(angle))
        angle = 0.0f;
    angle = WrapDegrees(angle);
    if (angle == 0.0f)
        return t;
    t.identity = false;
    if (angle == 90.0f || angle == -90.0f) {
        t.cosine = 0.0;
        t.sine = angle > 0 ? 1.0 : -1.0;
    } else if (angle == -180.0f) {
        t.cosine = -1.0;
        t.sine = 0.0;
    } else {
        const double r = angle * kPi / 180.0;
        t.cosine = std::cos(r);
        t.sine = std::sin(r);
    }
    const double c = std::fabs(t.cosine), s = std::fabs(t.sine);
    t.boxWidth = static_cast<int>(std::lround(width * c + height * s));
    t.boxHeight = static_cast<int>(std::lround(width * s + height * c));
    const double dx = 0.5 - t.boxWidth / 2.0, dy = 0.5 - t.boxHeight / 2.0;
    t.originX = width / 2.0 - 0.5 + dx * t.cosine + dy * t.sine;
    t.originY = height / 2.0 - 0.5 - dx * t.sine + dy * t.cosine;
    t.originX32 = ToFixed32(t.originX);
    t.originY32 = ToFixed32(t.originY);
    t.cosine32 = ToFixed32(t.cosine);
    t.sine32 = ToFixed32(t.sine);
    return t;
}

bool BoxPixelInPicture(const Turn& t, int x, int y)
{
    if (x < 0 || y < 0 || x >= t.boxWidth || y >= t.boxHeight)
        return false;
    int64_t sx, sy;
    MapToSourceFixed(t, x, y, &sx, &sy);
    return FixedInPicture(t, sx, sy);
}

BoxRect InnerRect(const Turn& t)
{
    if (t.identity)
        return {0, 0, t.boxWidth, t.boxHeight};
    if (t.width < 2 || t.height < 2) // a turned line of pixels holds no rectangle to speak of
        return {t.boxWidth / 2, t.boxHeight / 2, 1, 1};
    if (t.cosine == 0.0 || t.sine == 0.0)
        return {0, 0, t.boxWidth, t.boxHeight};
    // The span of pixel centres is (w - 1) x (h - 1); n centres need n - 1 of span.
    double rw, rh;
    LargestUpright(t.width - 1, t.height - 1, t.cosine, t.sine, &rw, &rh);
    int w = std::clamp(static_cast<int>(std::floor(rw + 1e-9)) + 1, 1, t.boxWidth);
    int h = std::clamp(static_cast<int>(std::floor(rh + 1e-9)) + 1, 1, t.boxHeight);
    // Whole pixels cannot always sit where the exact rectangle is centred, and the exact one
    // touches the border: try giving up a pixel or two of either side at the positions
    // around the centre, keeping the largest that fits.
    for (;;) {
        BoxRect best{0, 0, 0, 0};
        auto area = [](int w, int h) { return int64_t(w) * h; };
        for (int dh = 0; dh <= 3; ++dh)
            for (int dw = 0; dw <= 3; ++dw) {
                const int cw = w - dw, ch = h - dh;
                if (cw < 1 || ch < 1 || area(cw, ch) <= area(best.width, best.height))
                    continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const BoxRect r{(t.boxWidth - cw) / 2 + dx, (t.boxHeight - ch) / 2 + dy, cw, ch};
                        if (r.x >= 0 && r.y >= 0 && r.x + cw <= t.boxWidth && r.y + ch <= t.boxHeight &&
                            area(cw, ch) > area(best.width, best.height) && CornersInside(t, r))
                            best = r;
                    }
            }
        if (best.width)
            return best;
        if (w == 1 && h == 1)
            return {t.boxWidth / 2, t.boxHeight / 2, 1, 1};
        w = std::max(1, w - 3);
        h = std::max(1, h - 3);
    }
}

void Corners(const Turn& t, int xs[4], int ys[4])
{
    // Inverse of MapToSource: box = R (source - origin), R the turn back.
    const double px[4] = {0.0, t.width - 1.0, 0.0, t.width - 1.0};
    const double py[4] = {0.0, 0.0, t.height - 1.0, t.height - 1.0};
    for (int i = 0; i < 4; ++i) {
        const double ux = px[i] - t.originX, uy = py[i] - t.originY;
        xs[i] = static_cast<int>(std::lround(ux * t.cosine - uy * t.sine));
        ys[i] = static_cast<int>(std::lround(ux * t.sine + uy * t.cosine));
    }
}

bool CrossBorder(const Turn& t, int x1, int y1, int x2, int y2, int* xa, int* ya, int* xb, int* yb)
{
    if (x1 == x2 && y1 == y2)
        return false;
    double s1x, s1y, s2x, s2y;
    MapToSource(t, x1, y1, &s1x, &s1y);
    MapToSource(t, x2, y2, &s2x, &s2y);
    // Liang-Barsky on the infinite line p(u) = s1 + u (s2 - s1).
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    const double d[2] = {s2x - s1x, s2y - s1y};
    const double p[2] = {s1x, s1y};
    const double limit[2] = {t.width - 1.0, t.height - 1.0};
    for (int k = 0; k < 2; ++k) {
        if (std::fabs(d[k]) < 1e-12) {
            if (p[k] < -kEdge || p[k] > limit[k] + kEdge)
                return false;
            continue;
        }
        double u0 = (0.0 - p[k]) / d[k], u1 = (limit[k] - p[k]) / d[k];
        if (u0 > u1)
            std::swap(u0, u1);
        lo = std::max(lo, u0);
        hi = std::min(hi, u1);
    }
    const double length = std::hypot(double(x2 - x1), double(y2 - y1));
    if (!(hi - lo > 1e-9 / length))
        return false;
    const double ax = x1 + lo * (x2 - x1), ay = y1 + lo * (y2 - y1);
    const double bx = x1 + hi * (x2 - x1), by = y1 + hi * (y2 - y1);
    auto toward = [](double v, double other) {
        return static_cast<int>(other >= v ? std::ceil(v - 1e-9) : std::floor(v + 1e-9));
    };
    *xa = toward(ax, bx);
    *ya = toward(ay, by);
    *xb = toward(bx, ax);
    *yb = toward(by, ay);
    return true;
}

} // namespace negatron
