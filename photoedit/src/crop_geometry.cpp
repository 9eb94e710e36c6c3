// Crop geometry of a straightened picture. The roundings, argument orders and the
// single-precision angle wrap are what the crop panel and the rectangle manager rely on.
#include "photoedit/crop_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Radians and Degrees share this shortened value, so an angle taken through both comes back
// unchanged apart from floating-point rounding.
const double kPi = 3.1415926;

double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

double Degrees(double radians)
{
    return radians * 180.0 / kPi;
}

// The angle moved by whole periods into [low, high), in single precision. Far-off values are
// first reduced with fmod: repeated adding would never change a float that large.
float WrapDegrees(float low, float high, float value)
{
    // An empty or reversed range has no period, and an infinity would keep the loops below from
    // ending, so both return the value as it came, as does NaN. PlaceRectInImage counts on a
    // non-finite angle coming out non-finite.
    const float period = high - low;
    if (!(period > 0) || !std::isfinite(value))
        return value;
    // fmod keeps the sign, so a negative remainder is still lifted into the range by the next
    // loop.
    if (std::fabs(value) > 1.0e6f)
        value = std::fmod(value, period);
    while (value < low)
        value += period;
    // This loop has to come second: a tiny negative value plus 360 rounds to exactly 360.0f in
    // single precision, and here it becomes 0, which keeps the upper end excluded.
    while (value >= high)
        value -= period;
    return value;
}

// round as the geometry uses it: truncating x + 0.5 (half up for the non-negative values that
// occur).
int Round(double x)
{
    return static_cast<int>(x + 0.5);
}

// Rounds half up for negative values too, where Round would truncate toward zero: -1.7 gives -2
// here but -1 there. ScaleRectToSize needs this because its offsets can be negative.
int FloorRound(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

void OffsetRect(RECT* r, int dx, int dy)
{
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

// True for whole quarter turns such as 0, -90 or 270, which wrap to exactly 0. The comparison is
// exact, so 89.99 counts as tilted and takes the border-crossing path in the callers.
bool IsAxisAligned(const IspGeometryParam* geo)
{
    return WrapDegrees(0.0f, 90.0f, geo->angle) == 0.0f;
}

// The picture's area in the box of an axis-aligned geometry.
RECT QuarterTurnPictureRect(const IspGeometryParam* geo)
{
    RECT unrotated{};
    GetUnrotatedImageRect(geo, &unrotated);
    RECT area = unrotated;
    // The cast loses nothing as long as the caller has checked IsAxisAligned first: the wrapped
    // angle is then 0, 90, 180 or 270. If the rotation fails, area stays the unrotated rectangle.
    RotateCropRect(&unrotated, &area, geo->width, geo->height,
                   static_cast<int>(WrapDegrees(0.0f, 360.0f, geo->angle)));
    return area;
}

struct Crossing {
    POINT a;
    POINT b;
};

// The two border crossings of the line (x1, y1)-(x2, y2), ordered by x; the library's answer.
int CrossBorder(const IspGeometryParam* geo, int x1, int y1, int x2, int y2, Crossing* c)
{
    int xa = 0, ya = 0, xb = 0, yb = 0;
    int result = ispIntersectImage(geo, x1, y1, x2, y2, &xa, &ya, &xb, &yb);
    if (result != 0)
        return result;
    // With a as the left crossing, callers can read a as the left end of a diagonal and b as its
    // right end. On a vertical line both x are equal and the library's order stays, which is why
    // sides go through RangeOf.
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    c->a = POINT{xa, ya};
    c->b = POINT{xb, yb};
    return 0;
}

// Crossings kept as (smallest, largest) of one coordinate.
void RangeOf(const Crossing& c, bool byX, LONG out[2])
{
    LONG u = byX ? c.a.x : c.a.y;
    LONG v = byX ? c.b.x : c.b.y;
    out[0] = std::min(u, v);
    out[1] = std::max(u, v);
}

// Adding 1 before halving moves an odd sum up: edges 0 and 5 give 3, where plain division gives 2.
// The slide code measures and moves centres with this one rule, so the two agree.
POINT CentreRoundedUp(const RECT& r)
{
    return POINT{(r.left + r.right + 1) / 2, (r.top + r.bottom + 1) / 2};
}

} // namespace

// Stores the diagonal crossings and side ranges, then sets valid. LimitRatioDrag calls this while
// valid is 0 and afterwards reuses the stored numbers, so valid must be cleared before a drag with
// another start rectangle or geometry.
void InitCropDragLimits(tagCROP_DRAG_LIMITS* limits, int mainTopLeftX, int mainTopLeftY, int mainBottomRightX,
                        int mainBottomRightY, int antiBottomLeftX, int antiBottomLeftY, int antiTopRightX,
                        int antiTopRightY, int topMinX, int topMaxX, int bottomMinX, int bottomMaxX,
                        int leftMinY, int leftMaxY, int rightMinY, int rightMaxY)
{
    if (!limits)
        return;
    limits->mainTopLeft = POINT{mainTopLeftX, mainTopLeftY};
    limits->mainBottomRight = POINT{mainBottomRightX, mainBottomRightY};
    limits->antiBottomLeft = POINT{antiBottomLeftX, antiBottomLeftY};
    limits->antiTopRight = POINT{antiTopRightX, antiTopRightY};
    limits->topX[0] = topMinX;
    limits->topX[1] = topMaxX;
    limits->bottomX[0] = bottomMinX;
    limits->bottomX[1] = bottomMaxX;
    limits->leftY[0] = leftMinY;
    limits->leftY[1] = leftMaxY;
    limits->rightY[0] = rightMinY;
    limits->rightY[1] = rightMaxY;
    limits->valid = 1;
}

// The outputs start with the right and left sides, unlike the order in InitCropDragLimits. Any
// output may be null and is then skipped. The valid flag is not consulted, so the stored numbers
// are copied whatever their state.
void GetCropDragLimits(const tagCROP_DRAG_LIMITS* limits, int rightY[2], int leftY[2], int mainTopLeft[2],
                       int mainBottomRight[2], int antiBottomLeft[2], int antiTopRight[2], int topX[2],
                       int bottomX[2])
{
    if (!limits)
        return;
    auto put = [](int* out, LONG a, LONG b) {
        if (out) {
            out[0] = a;
            out[1] = b;
        }
    };
    put(rightY, limits->rightY[0], limits->rightY[1]);
    put(leftY, limits->leftY[0], limits->leftY[1]);
    put(mainTopLeft, limits->mainTopLeft.x, limits->mainTopLeft.y);
    put(mainBottomRight, limits->mainBottomRight.x, limits->mainBottomRight.y);
    put(antiBottomLeft, limits->antiBottomLeft.x, limits->antiBottomLeft.y);
    put(antiTopRight, limits->antiTopRight.x, limits->antiTopRight.y);
    put(topX, limits->topX[0], limits->topX[1]);
    put(bottomX, limits->bottomX[0], limits->bottomX[1]);
}

// Turns the library's position and size into edges. The result is 1 for success, the reverse of
// the library's 0, and on failure box and inner keep what the caller put there;
// GetUnrotatedImageRect relies on that.
int GetInnerImageRect(const IspGeometryParam* geo, SIZE* box, RECT* inner)
{
    int boxW = 0, boxH = 0, x = 0, y = 0, w = 0, h = 0;
    if (ispGetLargeAndInnerSize(geo, &boxW, &boxH, &x, &y, &w, &h) != 0)
        return 0;
    if (box)
        *box = SIZE{boxW, boxH};
    if (inner)
        *inner = RECT{x, y, x + w, y + h};
    return 1;
}

RECT* GetImageRectForSize(int width, int height, RECT* out, SIZE* box)
{
    // The same query for an upright picture of the given size. The library's result is not
    // checked; the locals start at 0, so a failed call that writes nothing yields an empty
    // rectangle and box, which ScaleRectToSize tests for.
    IspGeometryParam geo{width, height, {0, 0, 0}, 0.0f};
    int boxW = 0, boxH = 0, x = 0, y = 0, w = 0, h = 0;
    ispGetLargeAndInnerSize(&geo, &boxW, &boxH, &x, &y, &w, &h);
    if (out)
        *out = RECT{x, y, x + w, y + h};
    if (box)
        *box = SIZE{boxW, boxH};
    return out;
}

// Moves the rectangle back inside bounds and cuts it only when it is larger than they are. Within
// 0..100, edges 90..130 become 60..100 with the width of 40 kept, while -10..140 becomes 0..100.
// Each axis is handled on its own.
void ClampRectKeepSize(RECT* r, const RECT& bounds)
{
    if (!r)
        return;
    const LONG width = r->right - r->left;
    const LONG height = r->bottom - r->top;
    // One branch per axis is enough: the min and max against the opposite bound already cover a
    // rectangle that sticks out on both sides.
    if (r->left < bounds.left) {
        r->left = bounds.left;
        r->right = std::min(bounds.right, bounds.left + width);
    } else if (bounds.right < r->right) {
        r->right = bounds.right;
        r->left = std::max(bounds.left, bounds.right - width);
    }
    if (r->top < bounds.top) {
        r->top = bounds.top;
        r->bottom = std::min(bounds.bottom, bounds.top + height);
    } else if (bounds.bottom < r->bottom) {
        r->bottom = bounds.bottom;
        r->top = std::max(bounds.top, bounds.bottom - height);
    }
}

void FitRatioInside(int* rw, int* rh, int width, int height)
{
    if (!rw || !rh || *rw == 0 || *rh == 0)
        return;
    // Compares the proportions by cross-multiplying, in 64 bits so that large sizes do not
    // overflow. For 3:2 in 600x500, 500*3 = 1500 is at least 600*2 = 1200, so the width fills the
    // box and the height becomes 600*2/3 = 400. The side that is calculated has to be written
    // before the other is overwritten.
    if (static_cast<long long>(height) * *rw >= static_cast<long long>(width) * *rh) {
        *rh = Round(static_cast<double>(width) * *rh / *rw);
        *rw = width;
    } else {
        *rw = Round(static_cast<double>(height) * *rw / *rh);
        *rh = height;
    }
}

double FitRatioCover(int* rw, int* rh, int width, int height)
{
    if (!rw || !rh || *rw == 0 || *rh == 0)
        return 0.0;
    // The larger factor makes both sides reach the box: 3:2 over 600x500 gives max(250, 200) = 250
    // and so 750x500. A zero side or a null pointer leaves the values alone and returns 0.0.
    const double factor = std::max(static_cast<double>(height) / *rh, static_cast<double>(width) / *rw);
    *rw = Round(*rw * factor);
    *rh = Round(*rh * factor);
    return factor;
}

void FitRatioInsideRect(const double rect[4], int* width, int* height)
{
    if (!rect || !width || !height || !(*width > 0 && *height > 0))
        return;
    // The rectangle is read as left, top, right, bottom, and its sides are truncated to whole
    // pixels before the fit.
    FitRatioInside(width, height, static_cast<int>(rect[2] - rect[0]), static_cast<int>(rect[3] - rect[1]));
    // A reversed rectangle has a negative side, which the fit carries into the result; such a
    // result is turned into an empty size.
    if (*width < 0 || *height < 0) {
        *width = 0;
        *height = 0;
    }
}

// Returns 1 when all four corners lie in the picture. The picture is convex, so the whole
// rectangle then lies inside as well. The single flags tell TrimRectCornersIntoImage and
// SlideRectTowardPoint which corners are out; a null output is skipped.
int RectCornersInImage(const RECT* r, const IspGeometryParam* geo, int* lt, int* rt, int* lb, int* rb)
{
    // right and bottom are exclusive, so the last pixels belonging to the rectangle are at right -
    // 1 and bottom - 1. Testing right itself would reject a rectangle that exactly fills an
    // upright picture.
    const POINT corners[4] = {
        {r->left, r->top}, {r->right - 1, r->top}, {r->left, r->bottom - 1}, {r->right - 1, r->bottom - 1}};
    int* outs[4] = {lt, rt, lb, rb};
    int all = 1;
    for (int i = 0; i < 4; ++i) {
        // Reset for each corner, so a library call that writes nothing counts the corner as
        // outside.
        int inside = 0;
        ispIsInImage(geo, corners[i].x, corners[i].y, &inside);
        int flag = inside != 0 ? 1 : 0;
        if (outs[i])
            *outs[i] = flag;
        all &= flag;
    }
    return all;
}

// Halves the sum of points 0 and 3, which are taken as opposite corners; their midpoint stays the
// centre at every angle.
POINT GetRotatedImageCentre(const IspGeometryParam* geo)
{
    int xs[4] = {0, 0, 0, 0};
    int ys[4] = {0, 0, 0, 0};
    ispGetFourPointsCorrdinate(geo, xs, ys);
    return POINT{(xs[0] + xs[3]) / 2, (ys[0] + ys[3]) / 2};
}

RECT* RotateCropRect(const RECT* r, RECT* out, int width, int height, int angle)
{
    *out = *r;
    // The result is collected in locals and copied on success, so a failed rotation leaves out
    // equal to r. The library takes the edges as left, right, top, bottom, not in RECT order.
    int left = 0, right = 0, top = 0, bottom = 0;
    if (ispRotationRect(width, height, r->left, r->right, r->top, r->bottom, &left, &right, &top, &bottom,
                        angle) == 0)
        *out = RECT{left, top, right, bottom};
    return out;
}

RECT* GetUnrotatedImageRect(const IspGeometryParam* geo, RECT* out)
{
    // Works on a copy, so the caller's angle is untouched. If the query fails, out is the zero
    // rectangle.
    IspGeometryParam upright = *geo;
    upright.angle = 0.0f;
    *out = RECT{0, 0, 0, 0};
    GetInnerImageRect(&upright, nullptr, out);
    return out;
}

// Accepts a proposed rectangle that fits. Otherwise it measures how far the picture reaches along
// the start rectangle's diagonals and sides, takes the largest width and height from the corner
// opposite the handle, and shrinks one of them to the ratio. When no limits can be found the start
// rectangle is returned.
RECT* LimitRatioDrag(const IspGeometryParam* geo, RECT* out, tagCROP_DRAG_LIMITS* limits, const RECT& start,
                     const RECT& proposed, const int* handle, const int ratio[2])
{
    if (RectCornersInImage(&proposed, geo, nullptr, nullptr, nullptr, nullptr)) {
        *out = proposed;
        return out;
    }
    if (!handle || *handle < 0 || *handle > 7 || !limits) {
        *out = start;
        return out;
    }
    // The limits depend on start, not on proposed, so one calculation serves the following calls
    // of the same drag.
    if (!limits->valid) {
        if (IsAxisAligned(geo)) {
            const RECT p = QuarterTurnPictureRect(geo);
            InitCropDragLimits(limits, p.left, p.top, p.right, p.bottom, p.left, p.bottom, p.right, p.top,
                               p.left, p.right, p.left, p.right, p.top, p.bottom, p.top, p.bottom);
        } else {
            Crossing main{}, anti{};
            int mainResult = CrossBorder(geo, start.left, start.top, start.right, start.bottom, &main);
            int antiResult = CrossBorder(geo, start.left, start.bottom, start.right, start.top, &anti);
            // Two equal crossings mean that the diagonal merely touches the picture and gives no
            // room to measure. Returning here leaves valid at 0, so the next call tries again.
            bool mainPoint = main.a.x == main.b.x && main.a.y == main.b.y;
            bool antiPoint = anti.a.x == anti.b.x && anti.a.y == anti.b.y;
            if (mainResult != 0 || antiResult != 0 || mainPoint || antiPoint) {
                *out = start;
                return out;
            }
            // The four sides, extended to lines, are crossed with the border as well: a diagonal
            // limits the moving corner, while the two corners next to it travel along the side
            // lines.
            Crossing top{}, bottom{}, left{}, right{};
            if (CrossBorder(geo, start.left, start.top, start.right, start.top, &top) != 0 ||
                CrossBorder(geo, start.left, start.bottom, start.right, start.bottom, &bottom) != 0 ||
                CrossBorder(geo, start.left, start.top, start.left, start.bottom, &left) != 0 ||
                CrossBorder(geo, start.right, start.top, start.right, start.bottom, &right) != 0) {
                *out = start;
                return out;
            }
            LONG topX[2], bottomX[2], leftY[2], rightY[2];
            RangeOf(top, true, topX);
            RangeOf(bottom, true, bottomX);
            RangeOf(left, false, leftY);
            RangeOf(right, false, rightY);
            InitCropDragLimits(limits, main.a.x, main.a.y, main.b.x, main.b.y, anti.a.x, anti.a.y, anti.b.x,
                               anti.b.y, topX[0], topX[1], bottomX[0], bottomX[1], leftY[0], leftY[1],
                               rightY[0], rightY[1]);
        }
    }

    const tagCROP_DRAG_LIMITS& m = *limits;
    const LONG L = proposed.left, T = proposed.top, R = proposed.right, B = proposed.bottom;
    LONG W = 0, H = 0;
    // Each pair of handles keeps the opposite corner still. For 0 and 7 that is the top-right one,
    // so the bottom-left corner is held by the rising diagonal, the top-left one by the top line
    // and the bottom-right one by the right line. The tighter limit wins for the width and for the
    // height.
    switch (*handle) {
    case 0:
    case 7:
        W = R - std::max(m.antiBottomLeft.x, m.topX[0]);
        H = std::min(m.antiBottomLeft.y, m.rightY[1]) - T;
        break;
    case 1:
    case 2:
        W = R - std::max(m.mainTopLeft.x, m.bottomX[0]);
        H = B - std::max(m.mainTopLeft.y, m.rightY[0]);
        break;
    case 3:
    case 4:
        W = std::min(m.antiTopRight.x, m.bottomX[1]) - L;
        H = B - std::max(m.antiTopRight.y, m.leftY[0]);
        break;
    default:
        W = std::min(m.mainBottomRight.x, m.topX[1]) - L;
        H = std::min(m.mainBottomRight.y, m.leftY[1]) - T;
        break;
    }
    // A zero ratio has no proportion to keep (and would divide by zero).
    const int pw = ratio ? ratio[0] : 0;
    const int ph = ratio ? ratio[1] : 0;
    if (pw > 0 && ph > 0) {
        // Shrinks the side that is too long for the ratio. With 3:2, W = 300 and H = 250 give H =
        // 200, while W = 300 and H = 100 give W = 150. The division truncates, so a positive
        // result does not pass the limit.
        if (static_cast<long long>(pw) * H >= static_cast<long long>(ph) * W)
            H = static_cast<LONG>(static_cast<long long>(ph) * W / pw);
        else
            W = static_cast<LONG>(static_cast<long long>(pw) * H / ph);
    }
    // Both free edges are rebuilt from the fixed corner, so any rounding shows at the dragged side
    // and the opposite corner does not creep during the drag.
    switch (*handle) {
    case 0:
    case 7: // top-right fixed
        *out = RECT{R - W, T, R, T + H};
        break;
    case 1:
    case 2: // bottom-right fixed
        *out = RECT{R - W, B - H, R, B};
        break;
    case 3:
    case 4: // bottom-left fixed
        *out = RECT{L, B - H, L + W, B};
        break;
    default: // top-left fixed
        *out = RECT{L, T, L + W, T + H};
        break;
    }
    return out;
}

// Without a ratio each dragged edge can be stopped on its own, so edges the handle does not move
// are taken from proposed as they are. Nothing is stored between calls; the crossings are found
// anew each time.
RECT* LimitFreeDrag(const IspGeometryParam* geo, RECT* out, const RECT& start, const RECT& proposed,
                    const int* handle)
{
    if (RectCornersInImage(&proposed, geo, nullptr, nullptr, nullptr, nullptr)) {
        *out = proposed;
        return out;
    }
    if (!handle || *handle < 0 || *handle > 7) {
        *out = start;
        return out;
    }
    // A crossing the library cannot give keeps the start rectangle's own edge, which is inside.
    Crossing main{{start.left, start.top}, {start.right, start.bottom}};
    Crossing anti{{start.left, start.bottom}, {start.right, start.top}};
    LONG topX[2] = {start.left, start.right}, bottomX[2] = {start.left, start.right};
    LONG leftY[2] = {start.top, start.bottom}, rightY[2] = {start.top, start.bottom};
    // At a quarter turn the borders are the picture rectangle's own edges, so no crossings have to
    // be calculated.
    if (IsAxisAligned(geo)) {
        const RECT p = QuarterTurnPictureRect(geo);
        main = Crossing{{p.left, p.top}, {p.right, p.bottom}};
        anti = Crossing{{p.left, p.bottom}, {p.right, p.top}};
        topX[0] = bottomX[0] = p.left;
        topX[1] = bottomX[1] = p.right;
        leftY[0] = rightY[0] = p.top;
        leftY[1] = rightY[1] = p.bottom;
    } else {
        Crossing c{};
        // The diagonals come from the proposed rectangle because a free drag changes their slope,
        // while the side lines below come from start, where the undragged sides lie. Each failed
        // call leaves its default standing.
        if (CrossBorder(geo, proposed.left, proposed.top, proposed.right, proposed.bottom, &c) == 0)
            main = c;
        if (CrossBorder(geo, proposed.left, proposed.bottom, proposed.right, proposed.top, &c) == 0)
            anti = c;
        if (CrossBorder(geo, start.left, start.top, start.right, start.top, &c) == 0)
            RangeOf(c, true, topX);
        if (CrossBorder(geo, start.left, start.bottom, start.right, start.bottom, &c) == 0)
            RangeOf(c, true, bottomX);
        if (CrossBorder(geo, start.left, start.top, start.left, start.bottom, &c) == 0)
            RangeOf(c, false, leftY);
        if (CrossBorder(geo, start.right, start.top, start.right, start.bottom, &c) == 0)
            RangeOf(c, false, rightY);
    }

    *out = proposed;
    const LONG L = proposed.left, T = proposed.top, R = proposed.right, B = proposed.bottom;
    // Even handles 0, 2, 4 and 6 move the left, top, right and bottom edge; odd ones move the
    // corner between their neighbours, so 1 moves left and top. Left and top edges are limited
    // with max, right and bottom edges with min.
    switch (*handle) {
    case 0:
        // Both ends of the left edge have to stay in the picture, so the nearer crossing counts: L
        // = 10 with crossings at 40 on the top line and 25 on the bottom line gives 40.
        out->left = std::max({L, topX[0], bottomX[0]});
        break;
    case 1:
        // A corner handle uses the diagonal's crossing for the corner itself and the lines of the
        // two undragged sides, here bottom and right, for its neighbours.
        out->left = std::max({L, main.a.x, bottomX[0]});
        out->top = std::max({T, main.a.y, rightY[0]});
        break;
    case 2:
        out->top = std::max({T, leftY[0], rightY[0]});
        break;
    case 3:
        out->right = std::min({R, anti.b.x, bottomX[1]});
        out->top = std::max({T, anti.b.y, leftY[0]});
        break;
    case 4:
        out->right = std::min({R, topX[1], bottomX[1]});
        break;
    case 5:
        out->right = std::min({R, main.b.x, topX[1]});
        out->bottom = std::min({B, main.b.y, leftY[1]});
        break;
    case 6:
        out->bottom = std::min({B, leftY[1], rightY[1]});
        break;
    default:
        out->left = std::max({L, anti.a.x, topX[0]});
        out->bottom = std::min({B, anti.a.y, rightY[1]});
        break;
    }
    return out;
}

// Swaps width and height around the middle: 0,0,100,60 becomes 20,-20,80,80. The far edges are
// calculated from the near ones, so the size is exact even when halving truncates. The result may
// lie outside the picture.
RECT QuarterTurnAboutCentre(const RECT& r)
{
    const LONG w = r.right - r.left;
    const LONG h = r.bottom - r.top;
    RECT t{};
    t.top = (r.top + r.bottom) / 2 - w / 2;
    t.bottom = t.top + w;
    t.left = (r.left + r.right) / 2 - h / 2;
    t.right = t.left + h;
    return t;
}

// Turns the crop and lets BringRectIntoImage move or shrink the result when it no longer fits. The
// turn is made in a local rectangle, so out may point to r.
RECT* TurnCropRect(const RECT* r, RECT* out, const IspGeometryParam* geo)
{
    const RECT turned = QuarterTurnAboutCentre(*r);
    return BringRectIntoImage(&turned, out, geo);
}

RECT* ApplyRatioAtCentre(RECT* out, const IspGeometryParam* geo, const RECT* r, const int ratio[2])
{
    *out = *r;
    // Without a proportion there is nothing to apply; the fit would give an empty rectangle.
    if (!ratio || ratio[0] <= 0 || ratio[1] <= 0)
        return out;
    const int w = r->right - r->left;
    const int h = r->bottom - r->top;
    // Halves the edge sum less the new size in a single division, so only one rounding occurs:
    // edges 10 and 21 with a width of 4 give 13..17.
    auto centred = [r](int cw, int ch) {
        RECT c{};
        c.left = (r->left + r->right - cw) / 2;
        c.top = (r->top + r->bottom - ch) / 2;
        c.right = c.left + cw;
        c.bottom = c.top + ch;
        return c;
    };
    // Tries the smallest rectangle of the ratio that covers r, then the largest one inside it. For
    // 400x300 and 1:1 these are 400x400 and 300x300. The ratio is copied each time because the fit
    // functions overwrite their arguments. If neither lies in the picture, r is returned
    // unchanged.
    int cw = ratio[0], ch = ratio[1];
    FitRatioCover(&cw, &ch, w, h);
    if (cw == w && ch == h)
        return out;
    RECT cover = centred(cw, ch);
    if (RectCornersInImage(&cover, geo, nullptr, nullptr, nullptr, nullptr)) {
        *out = cover;
        return out;
    }
    int iw = ratio[0], ih = ratio[1];
    FitRatioInside(&iw, &ih, w, h);
    RECT inside = centred(iw, ih);
    if (RectCornersInImage(&inside, geo, nullptr, nullptr, nullptr, nullptr))
        *out = inside;
    return out;
}

void TrimRectCornersIntoImage(RECT* r, const IspGeometryParam* geo)
{
    // A step that would take the width under 20 is not made: the loop's own test alone would
    // let a last step of up to 2 pixels a side through.
    for (;;) {
        int lt = 0, rt = 0, lb = 0, rb = 0;
        // Trimming ends as soon as all corners are in. It also ends at the size limits below, so a
        // small rectangle can come out with a corner still outside.
        if (RectCornersInImage(r, geo, &lt, &rt, &lb, &rb))
            break;
        if (r->right < r->left + 20 || r->bottom < r->top + 20)
            break;
        // Each outside corner pulls its own side in by one pixel, two corners on a side by two.
        // The height is not changed, so the corners move in horizontally. With a width of 21 and
        // all four out, the step would leave 17 and is refused.
        const int dl = (lt ? 0 : 1) + (lb ? 0 : 1);
        const int dr = (rt ? 0 : 1) + (rb ? 0 : 1);
        if ((r->right - dr) - (r->left + dl) < 20)
            break;
        r->left += dl;
        r->right -= dr;
    }
}

// Finds a rectangle that fits around the picture's centre and then pushes it back toward r's
// position as far as the border allows. The size is reduced if r is too large for the centre, and
// a last trim removes leftover corners.
RECT* BringRectIntoImage(const RECT* r, RECT* out, const IspGeometryParam* geo)
{
    if (RectCornersInImage(r, geo, nullptr, nullptr, nullptr, nullptr)) {
        *out = *r;
        return out;
    }
    int xs[4] = {0, 0, 0, 0};
    int ys[4] = {0, 0, 0, 0};
    ispGetFourPointsCorrdinate(geo, xs, ys);
    const POINT c{(xs[0] + xs[3]) / 2, (ys[0] + ys[3]) / 2};
    RECT centred = *r;
    // Moves a copy of r to the picture's centre, where the two diagonals have the most even room
    // on both sides.
    OffsetRect(&centred, c.x - (r->left + r->right) / 2, c.y - (r->top + r->bottom) / 2);

    // The centred rectangle's own corners stand in for a crossing the library cannot give.
    Crossing main{{centred.left, centred.top}, {centred.right, centred.bottom}};
    Crossing anti{{centred.left, centred.bottom}, {centred.right, centred.top}};
    Crossing found{};
    if (CrossBorder(geo, centred.left, centred.top, centred.right, centred.bottom, &found) == 0)
        main = found;
    if (CrossBorder(geo, centred.left, centred.bottom, centred.right, centred.top, &found) == 0)
        anti = found;
    // Each edge takes the tighter of the two crossings on its side. As crossings are ordered by x,
    // the upper ends are main.a and anti.b, the lower ends main.b and anti.a.
    const RECT inner{std::max(main.a.x, anti.a.x), std::max(main.a.y, anti.b.y), std::min(main.b.x, anti.b.x),
                     std::min(main.b.y, anti.a.y)};

    const LONG rw = r->right - r->left, rh = r->bottom - r->top;
    // If r reaches the inner size in either direction, the inner rectangle takes its place,
    // shifted to r's centre: 500x300 with an inner size of 400x240 goes on as 400x240. Otherwise r
    // keeps its size and its centred copy serves as the fallback.
    if (rw >= inner.right - inner.left || rh >= inner.bottom - inner.top) {
        RECT moved = inner;
        OffsetRect(&moved, (r->left + r->right) / 2 - (inner.left + inner.right) / 2,
                   (r->top + r->bottom) / 2 - (inner.top + inner.bottom) / 2);
        PlaceRectInImage(&moved, geo, out, inner);
    } else {
        PlaceRectInImage(r, geo, out, centred);
    }

    // The crossings and slides work in whole pixels and can leave a corner slightly outside, so
    // the trim has to come last.
    TrimRectCornersIntoImage(out, geo);
    return out;
}

// Halves the stretch between the target and a point behind the start, looking for the position
// nearest the target at which the needed corners are inside. out begins as r, so it stays there
// when no probe fits.
RECT* SlideRectTowardPoint(const RECT* r, RECT* out, const IspGeometryParam* geo, int needLT, int needRT,
                           int needLB, int needRB, int startX, int startY, int targetX, int targetY)
{
    *out = *r;
    auto fits = [&](const RECT& candidate) {
        int lt = 0, rt = 0, lb = 0, rb = 0;
        RectCornersInImage(&candidate, geo, &lt, &rt, &lb, &rb);
        return (!needLT || lt) && (!needRT || rt) && (!needLB || lb) && (!needRB || rb);
    };
    auto centredOn = [r](LONG x, LONG y) {
        RECT moved = *r;
        const POINT c = CentreRoundedUp(*r);
        OffsetRect(&moved, x - c.x, y - c.y);
        return moved;
    };

    const double dx = static_cast<double>(startX) - targetX;
    const double dy = static_cast<double>(startY) - targetY;
    const double d = std::sqrt(dx * dx + dy * dy);
    // Also guards the divisions by d below.
    if (d == 0.0) {
        // Nothing to search between: the rectangle on the target when it fits there.
        RECT atTarget = centredOn(targetX, targetY);
        if (fits(atTarget))
            *out = atTarget;
        return out;
    }
    const double w = geo->width, h = geo->height;
    // The far end lies on the line from the target through the start, half a picture diagonal
    // beyond the start, so the search can back off behind it. With start (100,0), target (0,0) and
    // a 600x800 picture, s is 100 + 500 = 600, the far end is (600,0) and the first probe has x =
    // 300.
    double s = d + std::sqrt(w * w + h * h) / 2.0;
    LONG ax = static_cast<LONG>(targetX + dx * s / d);
    LONG ay = static_cast<LONG>(targetY + dy * s / d);
    LONG tx = targetX, ty = targetY;
    while (s > 1.0) {
        const LONG mx = (tx + 1 + ax) / 2;
        const LONG my = (ty + 1 + ay) / 2;
        const RECT candidate = centredOn(mx, my);
        // A fit is kept and becomes the new far end, so later probes lie closer to the target; a
        // miss becomes the new near end and sends them back. s halves with the stretch, so s =
        // 1000 takes ten probes.
        if (fits(candidate)) {
            *out = candidate;
            ax = mx;
            ay = my;
        } else {
            tx = mx;
            ty = my;
        }
        s /= 2.0;
    }
    return out;
}

// For a tilted picture, the offset from the picture's centre to r's centre is split along the
// picture's two axes, and the fallback slides along one and then the other. This lets it run along
// a border instead of stopping at the first contact. The fallback has to fit at the centre, since
// both slides start from it.
RECT* PlaceRectInImage(const RECT* r, const IspGeometryParam* geo, RECT* out, const RECT& fallback)
{
    if (RectCornersInImage(r, geo, nullptr, nullptr, nullptr, nullptr)) {
        *out = *r;
        return out;
    }
    // With upright borders a plain clamp gives the nearest position, and the fallback is not
    // needed.
    if (IsAxisAligned(geo)) {
        *out = *r;
        ClampRectKeepSize(out, QuarterTurnPictureRect(geo));
        return out;
    }
    const POINT c = GetRotatedImageCentre(geo);
    const POINT q = CentreRoundedUp(*r);
    const double qx = static_cast<double>(q.x) - c.x;
    const double qy = static_cast<double>(q.y) - c.y;
    const double a = std::sqrt(qx * qx + qy * qy);
    // r is already centred and still does not fit, so there is no direction to slide in.
    if (a == 0.0) {
        *out = fallback;
        return out;
    }
    // Rounding can take the cosine a hair past 1; acos would then give NaN and no quadrant.
    float d = static_cast<float>(Degrees(std::acos(std::clamp(qx / a, -1.0, 1.0))));
    // acos covers 0 to 180 degrees, and y grows downward here, so a centre below the picture's is
    // mirrored: straight down gives 90 and becomes 270.
    if (c.y < q.y)
        d = 360.0f - d;
    // A tilted rectangle has the same axis directions after each quarter turn, so f needs just 0
    // to 90. g is the direction of r's centre measured from those axes.
    const float f = WrapDegrees(0.0f, 90.0f, WrapDegrees(0.0f, 360.0f, -geo->angle));
    const float g = WrapDegrees(0.0f, 360.0f, d - f);

    auto sinD = [](double deg) { return std::sin(Radians(deg)); };
    auto cosD = [](double deg) { return std::cos(Radians(deg)); };
    const double F = f, G = g;
    int need1[4] = {0, 0, 0, 0}; // LT, RT, LB, RB
    int need2[4] = {0, 0, 0, 0};
    double t1x = 0, t1y = 0;
    // Stays -1 if the geometry's angle is not finite, because G then fails every range test.
    int quadrant = -1;
    // The first leg is the part of the offset along one picture axis. With F = 30 and r's centre
    // 100 straight above, G is 60 and the leg goes 43.3 left and 75 up; the second leg then adds
    // 43.3 right and 25 up, which together make 100 up.
    if (G >= 0 && G < 90) {
        quadrant = 0;
        need1[0] = 1;
        need2[1] = 1;
        t1x = c.x - cosD(90 - F) * a * sinD(G);
        t1y = c.y - sinD(90 - F) * a * sinD(G);
    } else if (G >= 90 && G < 180) {
        quadrant = 1;
        need1[2] = 1;
        need2[0] = 1;
        t1x = c.x - sinD(90 - F) * a * sinD(G - 90);
        t1y = c.y + cosD(90 - F) * a * sinD(G - 90);
    } else if (G >= 180 && G < 270) {
        quadrant = 2;
        need1[2] = 1;
        need2[3] = 1;
        t1x = c.x - cosD(F) * a * cosD(G - 180);
        t1y = c.y + sinD(F) * a * cosD(G - 180);
    } else if (G >= 270 && G < 360) {
        quadrant = 3;
        need1[3] = 1;
        need2[1] = 1;
        t1x = c.x + sinD(F) * a * cosD(G - 270);
        t1y = c.y + cosD(F) * a * cosD(G - 270);
    }
    if (quadrant < 0) {
        *out = fallback;
        return out;
    }
    // The table names the one corner that meets the border in each slide; the other corners
    // only keep their distance to it in exact arithmetic, and the integer steps of a long
    // slide can take one of them a pixel or two out. Corners inside where a slide starts are
    // therefore needed too.
    auto keepInside = [geo](const RECT& start, int need[4]) {
        int in[4] = {0, 0, 0, 0};
        RectCornersInImage(&start, geo, &in[0], &in[1], &in[2], &in[3]);
        for (int i = 0; i < 4; ++i)
            need[i] |= in[i];
    };
    keepInside(fallback, need1);
    RECT first{};
    SlideRectTowardPoint(&fallback, &first, geo, need1[0], need1[1], need1[2], need1[3], c.x, c.y,
                         static_cast<int>(t1x), static_cast<int>(t1y));
    // The second leg starts where the first one really stopped, which may be short of its target,
    // so its target is calculated from this centre.
    const POINT ih = CentreRoundedUp(first);
    const double I = ih.x, H = ih.y;
    double t2x = 0, t2y = 0;
    switch (quadrant) {
    case 0:
        t2x = I + cosD(F) * a * cosD(G);
        t2y = H - sinD(F) * a * cosD(G);
        break;
    case 1:
        t2x = I - sinD(F) * a * cosD(G - 90);
        t2y = H - cosD(F) * a * cosD(G - 90);
        break;
    case 2:
        t2x = I + cosD(90 - F) * a * sinD(G - 180);
        t2y = H + sinD(90 - F) * a * sinD(G - 180);
        break;
    default:
        t2x = I + sinD(90 - F) * a * sinD(G - 270);
        t2y = H - cosD(90 - F) * a * sinD(G - 270);
        break;
    }
    // Checked again on the moved rectangle, since the first slide may have changed which corners
    // are inside.
    keepInside(first, need2);
    SlideRectTowardPoint(&first, out, geo, need2[0], need2[1], need2[2], need2[3], ih.x, ih.y,
                         static_cast<int>(t2x), static_cast<int>(t2y));
    return out;
}

// Maps a crop between two sizes of the same picture, measuring it from the image rectangle in each
// box. out must not be r: its left and top are written before r's width and height are read.
void ScaleRectToSize(const RECT* r, RECT* out, int fromWidth, int fromHeight, int toWidth, int toHeight)
{
    RECT from{}, to{};
    SIZE fromBox{}, toBox{};
    GetImageRectForSize(fromWidth, fromHeight, &from, &fromBox);
    GetImageRectForSize(toWidth, toHeight, &to, &toBox);
    // Without a usable image rectangle out is left untouched, so callers have to fill it
    // beforehand.
    if (fromBox.cx == 0 || fromBox.cy == 0 || toBox.cx == 0 || toBox.cy == 0 || from.right == from.left)
        return;
    // One factor, taken from the widths, serves both axes.
    const double g = static_cast<double>(toWidth) / (from.right - from.left);
    if (g == 1.0) {
        *out = *r;
        return;
    }
    // Positions are rounded, while the far edges are truncated. With g = 2.5 and to.left = 0, an
    // offset of 3 gives 7.5 and so 8, and a width of 101 gives 252.5 + 8, cut to 260.
    out->left = to.left + FloorRound(g * (r->left - from.left));
    out->top = to.top + FloorRound(g * (r->top - from.top));
    out->right = static_cast<LONG>(g * (r->right - r->left) + out->left);
    out->bottom = static_cast<LONG>(g * (r->bottom - r->top) + out->top);
}

// Finds the straightening angle that brings the drawn line onto its nearest axis, added to the
// current angle. Swapping the end points leaves the result as it is and turns direction by 180
// degrees.
float AngleFromLine(POINT a, POINT b, float* direction, const float* currentAngle)
{
    const float current = currentAngle ? *currentAngle : 0.0f;
    const double e = std::fabs(static_cast<double>(b.x) - a.x);
    const double f = std::fabs(static_cast<double>(b.y) - a.y);
    // Two equal points have no direction, so the current angle stands.
    if (e == 0 && f == 0) {
        if (direction)
            *direction = 0.0f;
        return current;
    }
    // The line's distance from the nearest axis, 0 to 45 degrees. A line that already lies on an
    // axis keeps 0 and avoids the division.
    double g = 0.0;
    if (e != 0 && f != 0)
        g = Degrees(std::atan(std::min(e, f) / std::max(e, f)));
    double s = 0.0, dir = 0.0;
    // The quadrant and the longer side give the sign of the correction. From (0,0) to (100,10), g
    // is about 5.71, so s is -5.71, dir is 264.29 and direction comes out as 95.71.
    if (a.x < b.x && a.y < b.y) {
        if (f < e) {
            s = -g;
            dir = 270 - g;
        } else {
            s = g;
            dir = g + 180;
        }
    } else if (a.x < b.x) {
        if (e < f) {
            s = -g;
            dir = 360 - g;
        } else {
            s = g;
            dir = g + 270;
        }
    } else if (a.y < b.y) {
        if (e < f) {
            s = -g;
            dir = 180 - g;
        } else {
            s = g;
            dir = g + 90;
        }
    } else {
        if (f < e) {
            s = -g;
            dir = 90 - g;
        } else {
            s = g;
            dir = g;
        }
    }
    // Brings the sum back to -45..45, since a quarter turn straightens the line equally well: 40 +
    // 10 = 50 becomes -40. One step is enough while the current angle is itself in that range.
    float result = current + static_cast<float>(s);
    if (result > 45.0f)
        result -= 90.0f;
    else if (result < -45.0f)
        result += 90.0f;
    if (direction)
        *direction = static_cast<float>(360.0 - dir);
    return result;
}

// Cuts r to the largest rectangle of the ratio, taking the surplus from the edge that the handle
// drags; -1 takes it equally from both sides. A null ratio or a zero side returns r unchanged.
RECT* ConstrainRectToRatio(const RECT* r, const int ratio[2], RECT* out, int handle)
{
    *out = *r;
    const LONG w = r->right - r->left;
    const LONG h = r->bottom - r->top;
    if (!ratio || w == 0 || h == 0 || ratio[0] == 0 || ratio[1] == 0)
        return out;
    const double proportion = static_cast<double>(ratio[0]) / ratio[1];
    LONG e = 0, f = 0;
    // A rectangle too narrow for the ratio keeps its width and loses height, a wide one the
    // reverse: 400x300 at 1:1 becomes 300x300, and with handle -1 the left edge moves in by 50.
    if (static_cast<double>(w) / h <= proportion) {
        e = w;
        f = static_cast<LONG>(w / proportion);
    } else {
        f = h;
        e = static_cast<LONG>(proportion * h);
    }
    if (e < w) {
        // Handles 2 and 6 drag no vertical edge, so they leave the width as it is; 0 and 4 do the
        // same for the height below.
        switch (handle) {
        case 0:
        case 1:
        case 7:
            out->left = out->right - e;
            break;
        case 3:
        case 4:
        case 5:
            out->right = out->left + e;
            break;
        case -1:
            out->left += (w - e) / 2;
            out->right = out->left + e;
            break;
        default:
            break;
        }
    } else if (f < h) {
        switch (handle) {
        case 1:
        case 2:
        case 3:
            out->top = out->bottom - f;
            break;
        case 5:
        case 6:
        case 7:
            out->bottom = out->top + f;
            break;
        case -1:
            out->top += (h - f) / 2;
            out->bottom = out->top + f;
            break;
        default:
            break;
        }
    }
    return out;
}
