// Crop geometry of a straightened picture: the crop rectangle is an upright rectangle in the
// box of the turned picture and must keep its corners inside the picture. Aspect fitting,
// clamping, the corner test, the limits of a dragged side or corner, bringing a rectangle back
// into the picture, quarter turns, scaling between picture sizes and the straighten angle of a
// drawn line. Free functions without state; the turned picture's own geometry comes from
// negatron. Rectangles are {left, top, right, bottom} with right and bottom exclusive.
#pragma once

#include "negatron/negatron.h"
#include "win/types.h"

// Handle numbers of the crop rectangle.
enum : int {
    CROP_HANDLE_MOVE = -1,
    CROP_HANDLE_LEFT = 0,
    CROP_HANDLE_TOP_LEFT = 1,
    CROP_HANDLE_TOP = 2,
    CROP_HANDLE_TOP_RIGHT = 3,
    CROP_HANDLE_RIGHT = 4,
    CROP_HANDLE_BOTTOM_RIGHT = 5,
    CROP_HANDLE_BOTTOM = 6,
    CROP_HANDLE_BOTTOM_LEFT = 7,
};

// Where lines through the start rectangle of a drag meet the picture border; computed on the
// drag's first step and reused until it ends. The diagonals' crossings are points; the edge
// lines' are ranges (smallest, largest).
struct tagCROP_DRAG_LIMITS {
    int valid;
    POINT mainTopLeft;     // 1
    POINT mainBottomRight; // 2
    POINT antiBottomLeft;  // 3
    POINT antiTopRight;    // 4
    LONG topX[2];          // 5
    LONG bottomX[2];       // 6
    LONG leftY[2];         // 7
    LONG rightY[2];        // 8
};
static_assert(sizeof(tagCROP_DRAG_LIMITS) == 17 * 4, "a flag and eight pairs of ints");

// Sixteen ints in the order of the eight pairs; sets valid.
void InitCropDragLimits(tagCROP_DRAG_LIMITS* limits, int mainTopLeftX, int mainTopLeftY, int mainBottomRightX,
                        int mainBottomRightY, int antiBottomLeftX, int antiBottomLeftY, int antiTopRightX,
                        int antiTopRightY, int topMinX, int topMaxX, int bottomMinX, int bottomMaxX,
                        int leftMinY, int leftMaxY, int rightMinY, int rightMaxY);
// Copies the pairs out in the order 8, 7, 1, 2, 3, 4, 5, 6; each out is two ints.
void GetCropDragLimits(const tagCROP_DRAG_LIMITS* limits, int rightY[2], int leftY[2], int mainTopLeft[2],
                       int mainBottomRight[2], int antiBottomLeft[2], int antiTopRight[2], int topX[2],
                       int bottomX[2]);

// The box of the turned picture and the largest upright rectangle inside it; 1, or 0 when the
// library refused the geometry.
int GetInnerImageRect(const IspGeometryParam* geo, SIZE* box, RECT* inner);
// The whole unturned picture of width x height as a rectangle; box when given.
RECT* GetImageRectForSize(int width, int height, RECT* out, SIZE* box);
void ClampRectKeepSize(RECT* r, const RECT& bounds);
// The largest size of proportion rw : rh inside width x height (nothing for a zero ratio).
void FitRatioInside(int* rw, int* rh, int width, int height);
// The smallest size of proportion rw : rh covering width x height; the factor, 0 for a zero
// ratio.
double FitRatioCover(int* rw, int* rh, int width, int height);
void FitRatioInsideRect(const double rect[4], int* width, int* height);
// 1 when all four corner pixels lie in the turned picture; each flag where its out is given.
int RectCornersInImage(const RECT* r, const IspGeometryParam* geo, int* lt, int* rt, int* lb, int* rb);
POINT GetRotatedImageCentre(const IspGeometryParam* geo);
// r mapped into the box of a quarter turn of the width x height picture.
RECT* RotateCropRect(const RECT* r, RECT* out, int width, int height, int angle);
// The picture rectangle before the turn.
RECT* GetUnrotatedImageRect(const IspGeometryParam* geo, RECT* out);
// A drag with locked proportion ratio {w, h}; limits are filled on the first step.
RECT* LimitRatioDrag(const IspGeometryParam* geo, RECT* out, tagCROP_DRAG_LIMITS* limits, const RECT& start,
                     const RECT& proposed, const int* handle, const int ratio[2]);
RECT* LimitFreeDrag(const IspGeometryParam* geo, RECT* out, const RECT& start, const RECT& proposed,
                    const int* handle);
// r turned a quarter about its own centre (no placement).
RECT QuarterTurnAboutCentre(const RECT& r);
// The quarter turn, then brought into the picture.
RECT* TurnCropRect(const RECT* r, RECT* out, const IspGeometryParam* geo);
RECT* ApplyRatioAtCentre(RECT* out, const IspGeometryParam* geo, const RECT* r, const int ratio[2]);
// The last step of BringRectIntoImage: while a corner is outside, the side of each outside
// corner moves in by a pixel; never below 20 pixels wide or when under 20 high. Top and bottom
// stay.
void TrimRectCornersIntoImage(RECT* r, const IspGeometryParam* geo);
RECT* BringRectIntoImage(const RECT* r, RECT* out, const IspGeometryParam* geo);
// Moves r's centre from the start point as far toward the target as the needed corners allow.
RECT* SlideRectTowardPoint(const RECT* r, RECT* out, const IspGeometryParam* geo, int needLT, int needRT,
                           int needLB, int needRB, int startX, int startY, int targetX, int targetY);
// r when inside; else the nearest placement toward r's position (upright: r clamped; turned:
// fallback, a rectangle on the picture centre, slid toward r).
RECT* PlaceRectInImage(const RECT* r, const IspGeometryParam* geo, RECT* out, const RECT& fallback);
void ScaleRectToSize(const RECT* r, RECT* out, int fromWidth, int fromHeight, int toWidth, int toHeight);
// The straighten angle that makes the line a-b horizontal or vertical, from the current one.
float AngleFromLine(POINT a, POINT b, float* direction, const float* currentAngle);
RECT* ConstrainRectToRatio(const RECT* r, const int ratio[2], RECT* out, int handle);
