// The C interface of the turn geometry, used by the crop tool without a handle.
#include "negatron/negatron.h"

#include "turn.h"

#include <cmath>

using namespace negatron;

namespace {

// Shared check of the geometry calls: a null block or an empty size is refused and leaves *t
// unset, while an angle that is not finite counts as 0.
bool MakeFrom(const IspGeometryParam* g, Turn* t)
{
    if (!g || g->width <= 0 || g->height <= 0)
        return false;
    *t = MakeTurn(g->width, g->height, std::isfinite(g->angle) ? g->angle : 0.0f);
    return true;
}

} // namespace

extern "C" {

int ispGetLargeAndInnerSize(const IspGeometryParam* geometry, int* boxWidth, int* boxHeight, int* innerX,
                            int* innerY, int* innerWidth, int* innerHeight)
{
    Turn t;
    // MakeFrom runs first in the condition, so t is filled whenever the test passes. On an error
    // no output is written.
    if (!MakeFrom(geometry, &t) || !boxWidth || !boxHeight || !innerX || !innerY || !innerWidth ||
        !innerHeight)
        return ISP_E_INVALID_ARG;
    const BoxRect r = InnerRect(t);
    *boxWidth = t.boxWidth;
    *boxHeight = t.boxHeight;
    *innerX = r.x;
    *innerY = r.y;
    *innerWidth = r.width;
    *innerHeight = r.height;
    return ISP_OK;
}

int ispGetInnerRectByParam(const IspGeometryParam* geometry, int* left, int* right, int* top, int* bottom)
{
    Turn t;
    if (!MakeFrom(geometry, &t) || !left || !right || !top || !bottom)
        return ISP_E_INVALID_ARG;
    const BoxRect r = InnerRect(t);
    *left = r.x;
    *right = r.x + r.width;
    *top = r.y;
    *bottom = r.y + r.height;
    return ISP_OK;
}

int ispIsInImage(const IspGeometryParam* geometry, int x, int y, int* inside)
{
    Turn t;
    // A point outside the picture is not an error: the call returns ISP_OK with *inside set to 0.
    if (!MakeFrom(geometry, &t) || !inside)
        return ISP_E_INVALID_ARG;
    *inside = BoxPixelInPicture(t, x, y) ? 1 : 0;
    return ISP_OK;
}

int ispGetFourPointsCorrdinate(const IspGeometryParam* geometry, int xs[4], int ys[4])
{
    Turn t;
    if (!MakeFrom(geometry, &t) || !xs || !ys)
        return ISP_E_INVALID_ARG;
    Corners(t, xs, ys);
    return ISP_OK;
}

int ispIntersectImage(const IspGeometryParam* geometry, int x1, int y1, int x2, int y2, int* xa, int* ya,
                      int* xb, int* yb)
{
    Turn t;
    if (!MakeFrom(geometry, &t) || !xa || !ya || !xb || !yb)
        return ISP_E_INVALID_ARG;
    // ISP_E_NO_CROSSING means the arguments were valid but CrossBorder found no crossing.
    return CrossBorder(t, x1, y1, x2, y2, xa, ya, xb, yb) ? ISP_OK : ISP_E_NO_CROSSING;
}

int ispRotationRect(int width, int height, int left, int right, int top, int bottom, int* outLeft,
                    int* outRight, int* outTop, int* outBottom, int angle)
{
    if (!outLeft || !outRight || !outTop || !outBottom)
        return ISP_E_INVALID_ARG;
    if (angle % 90 != 0)
        return ISP_E_NOT_QUARTER;
    // C++ remainders keep the sign, so 4 is added before the second one: -90 gives -1, then 3, and
    // 450 gives 5, then 1.
    const int turns = ((angle / 90) % 4 + 4) % 4;
    int l = left, r = right, t = top, b = bottom;
    switch (turns) {
    case 1: // clockwise: (x, y) -> (height - y, x)
        // In a 400 x 300 picture, left 10, right 50, top 20, bottom 80 becomes left 220, right
        // 280, top 10, bottom 50. The old bottom supplies the new left, which keeps the edges in
        // order.
        l = height - bottom, r = height - top, t = left, b = right;
        break;
    case 2:
        l = width - right, r = width - left, t = height - bottom, b = height - top;
        break;
    case 3: // (x, y) -> (y, width - x)
        // The same rectangle here becomes left 20, right 80, top 350, bottom 390.
        l = top, r = bottom, t = width - right, b = width - left;
        break;
    default:
        break;
    }
    *outLeft = l;
    *outRight = r;
    *outTop = t;
    *outBottom = b;
    return ISP_OK;
}

} // extern "C"
