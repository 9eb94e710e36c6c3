// What the crop frame's and the crop geometry's tests share: rectangles compared and printed,
// an upright picture's geometry, and the "inside the turned picture" check with a pixel's slack.
#pragma once

#include <string>

#include "photoedit/crop_geometry.h"

namespace {

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Str(const RECT& r)
{
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + "}";
}

IspGeometryParam Geo(int w, int h, float angle)
{
    return IspGeometryParam{w, h, {0, 0, 0}, angle};
}

// A corner pixel counts as inside when it or a pixel next to it is.
bool NearlyInside(const IspGeometryParam& geo, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int inside = 0;
            if (ispIsInImage(&geo, x + dx, y + dy, &inside) == 0 && inside)
                return true;
        }
    return false;
}

bool CornersNearlyInside(const IspGeometryParam& geo, const RECT& r)
{
    return NearlyInside(geo, r.left, r.top) && NearlyInside(geo, r.right - 1, r.top) &&
           NearlyInside(geo, r.left, r.bottom - 1) && NearlyInside(geo, r.right - 1, r.bottom - 1);
}

} // namespace
