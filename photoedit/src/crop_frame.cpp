// CCropFrame: handle drags, frame moves and the centre turn of the crop rectangle. The pointer
// works in view coordinates; the rectangle is kept, limited and compared in picture
// coordinates, so that zoom and pan never change it.
#include "photoedit/crop_frame.h"

#include <algorithm>
#include <cstring>

#include "core/gv_tracklog.h"
#include "photoedit/image_size_funcs.h"

namespace {

// Each change to the crop ends in SetCropRect, which fits the proportion, stores the result in
// m_crop and has UpdateCropPos derive m_display from it for the host to place. A handle drag runs
// BeginHandleDrag, HandleDragMove and EndHandleDrag; a frame move runs BeginMove, MoveTo and
// EndMove. Both build the wanted rectangle from m_display, convert it through the host and have it
// limited against m_geometry before it is stored. The proportion, straighten angle and turn entry
// points work on m_crop directly and need no conversion.
const char* const kHandleNames[8] = {"Btn_L", "Btn_LT", "Btn_T", "Btn_RT",
                                     "Btn_R", "Btn_RB", "Btn_B", "Btn_LB"};

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// An inverted rectangle counts as empty too, so left 50 with right 40 is rejected just like zero
// width.
bool EmptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The cast drops the fraction towards zero: 10.9 becomes 10 and -0.5 becomes 0.
LONG Clip(double value)
{
    return static_cast<LONG>(value);
}

} // namespace

// Opposite corners and opposite sides share a cursor, since they resize along the same line. Any
// value that is not one of the eight handles, such as -1, gets the arrow.
int CropHandleCursor(int handle)
{
    switch (handle) {
    case CROP_HANDLE_TOP_LEFT:
    case CROP_HANDLE_BOTTOM_RIGHT:
        return CROP_CURSOR_SIZE_NWSE;
    case CROP_HANDLE_BOTTOM_LEFT:
    case CROP_HANDLE_TOP_RIGHT:
        return CROP_CURSOR_SIZE_NESW;
    case CROP_HANDLE_TOP:
    case CROP_HANDLE_BOTTOM:
        return CROP_CURSOR_SIZE_NS;
    case CROP_HANDLE_LEFT:
    case CROP_HANDLE_RIGHT:
        return CROP_CURSOR_SIZE_WE;
    default:
        return CROP_CURSOR_ARROW;
    }
}

const char* CropHandleElementName(int handle)
{
    return handle >= 0 && handle < 8 ? kHandleNames[handle] : nullptr;
}

// The result is an index into kHandleNames, so it undoes CropHandleElementName. A null or unknown
// name gives -1, the same value m_dragHandle holds when no drag runs.
int CropHandleOfElementName(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(name, kHandleNames[i]) == 0)
            return i;
    return -1;
}

// The host pointer is kept and UpdateCropPos is not called, so the frame the host shows stays
// where it is until the next placement.
void CCropFrame::Reset()
{
    m_geometry = IspGeometryParam{0, 0, {0, 0, 0}, 0.0f};
    m_crop = RECT{0, 0, 0, 0};
    m_display = RECT{0, 0, 0, 0};
    m_dragHandle = -1;
    m_baseAngle = 0;
    m_straightenAngle = 0.0f;
    m_proportion[0] = m_proportion[1] = 0;
    m_moveStartRect = RECT{0, 0, 0, 0};
    m_moveStartX = m_moveStartY = 0.0;
    m_lastX = m_lastY = 0.0;
    m_imageView = RECT{0, 0, 0, 0};
    std::memset(&m_limits, 0, sizeof(m_limits));
}

void CCropFrame::Setup(const RECT& crop, const IspGeometryParam& geometry, int baseAngle,
                       float straightenAngle, const int* proportion)
{
    m_crop = RECT{0, 0, 0, 0};
    m_display = RECT{0, 0, 0, 0};
    m_dragHandle = -1;
    m_lastX = m_lastY = 0.0;
    m_moveStartRect = RECT{0, 0, 0, 0};
    m_moveStartX = m_moveStartY = 0.0;
    // Clearing the flag is enough to drop limits belonging to the previous picture or crop.
    m_limits.valid = 0;
    m_geometry = geometry;
    m_crop = crop;
    m_baseAngle = baseAngle;
    m_straightenAngle = straightenAngle;
    // The geometry and crop must already be set, because ApplyProportion works from both. The
    // proportion is remembered only while the lock is on.
    if (proportion)
        ApplyProportion(proportion, IsProportionLocked() ? 1 : 0);
    // SetCropRect skips the update when the rectangle did not change, so this call makes sure the
    // frame is placed even if the proportion altered nothing.
    UpdateCropPos();
}

// The proportion comes from the argument first, then from the stored one if locked, and otherwise,
// for a move, from the current crop: a 400 by 300 crop is held at 400:300. An unlocked handle drag
// skips this and takes r as given. Returns true only if the crop changed.
bool CCropFrame::SetCropRect(RECT r, const int* proportion, int handle)
{
    if (IsProportionLocked() || handle == CROP_HANDLE_MOVE) {
        int chosen[2] = {0, 0};
        if (proportion) {
            chosen[0] = proportion[0];
            chosen[1] = proportion[1];
        } else if (IsProportionLocked()) {
            if (m_proportion[0] != 0 && m_proportion[1] != 0) {
                chosen[0] = m_proportion[0];
                chosen[1] = m_proportion[1];
            }
        } else if (m_crop.right - m_crop.left != 0 && m_crop.bottom - m_crop.top != 0) {
            chosen[0] = m_crop.right - m_crop.left;
            chosen[1] = m_crop.bottom - m_crop.top;
        }
        // A zero here means no usable proportion was found, for instance a lock with nothing
        // stored yet, and r then passes unfitted.
        if (chosen[0] != 0) {
            RECT held = r;
            ConstrainRectToRatio(&r, chosen, &held, handle);
            r = held;
        }
    }
    if (SameRect(r, m_crop))
        return false;
    m_crop = r;
    UpdateCropPos();
    return true;
}

void CCropFrame::UpdateCropPos()
{
    if (!m_host)
        return;
    // The conversion writes to a copy, so if it fails the last good m_display is kept and placed
    // again.
    RECT display = m_display;
    if (m_host->ImageRectToView(m_crop, &display))
        m_display = display;
    GV_TRACE_LOG(L"--->CCropRectMgr::UpdateCropPos : m_rtCrop Rect:(%d,%d,%d,%d)\n", m_crop.left, m_crop.top,
                 m_crop.right, m_crop.bottom);
    GV_TRACE_LOG(L"--->CCropRectMgr::UpdateCropPos : m_rtDispCrop Rect:(%d,%d,%d,%d)\n", m_display.left,
                 m_display.top, m_display.right, m_display.bottom);
    m_host->PlaceCropFrame(m_display);
}

void CCropFrame::ApplyProportion(const int proportion[2], int store)
{
    if (!proportion || proportion[0] <= 0 || proportion[1] <= 0)
        return;
    if (store) {
        m_proportion[0] = proportion[0];
        m_proportion[1] = proportion[1];
    }
    RECT r = m_crop;
    ApplyRatioAtCentre(&r, &m_geometry, &m_crop, proportion);
    // With store set, the null argument makes SetCropRect read the proportion just saved, provided
    // the lock is on. Without it the proportion is passed along for this one call and m_proportion
    // stays untouched.
    SetCropRect(r, store ? nullptr : proportion, CROP_HANDLE_MOVE);
}

void CCropFrame::SetStraightenAngle(double angle)
{
    m_straightenAngle = static_cast<float>(angle);
    // The geometry carries the sum of both angles: a base angle of 90 and a straighten angle of 5
    // give 95. It has to be updated before BringRectIntoImage, which fits the crop against it.
    m_geometry.angle = WrapToRange(-180.0f, 180.0f, m_straightenAngle + static_cast<float>(m_baseAngle));
    RECT r = m_crop;
    BringRectIntoImage(&m_crop, &r, &m_geometry);
    SetCropRect(r, nullptr, CROP_HANDLE_MOVE);
}

int CCropFrame::IsPointInImage(int x, int y) const
{
    int inside = 0;
    // A non-zero return counts as failure and is reported as outside.
    if (ispIsInImage(&m_geometry, x, y, &inside) != 0)
        return 0;
    return inside ? 1 : 0;
}

void CCropFrame::BeginHandleDrag(int handle, double x, double y)
{
    m_lastX = x;
    m_lastY = y;
    // An unknown handle is stored as -1, which makes DragHandleTo return at once and EndHandleDrag
    // report that nothing was running.
    m_dragHandle = handle >= 0 && handle < 8 ? handle : -1;
    RECT view{0, 0, 0, 0};
    // The picture's place in the view is read once here and bounds every step of the drag.
    if (m_host && m_host->GetImageRectInView(&view))
        m_imageView = view;
    m_limits.valid = 0;
}

void CCropFrame::HandleDragMove(double x, double y)
{
    // The last position must be updated after the step, because DragHandleTo measures the
    // pointer's travel from it.
    DragHandleTo(x, y);
    m_lastX = x;
    m_lastY = y;
}

void CCropFrame::DragHandleTo(double x, double y)
{
    const int h = m_dragHandle;
    if (h < 0 || h > 7)
        return;
    // Less than one whole pixel of travel on both axes is ignored: from 10.0 to 10.9 the cast
    // gives 0. The rectangle is built from the absolute pointer position, so a later, larger step
    // includes the skipped travel.
    if (static_cast<int>(x - m_lastX) == 0 && static_cast<int>(y - m_lastY) == 0)
        return;
    const bool locked = IsProportionLocked();
    if (locked && (m_proportion[0] <= 0 || m_proportion[1] <= 0))
        return;
    if (!m_host)
        return;

    const RECT& D = m_display;
    const RECT& V = m_imageView;
    // Say the frame is (100,100,300,200) in a picture at (0,0,400,300). Dragging the top handle to
    // y 40 gives N.top 40, while y 250 stops at 200, the bottom side. If locked, N.left also opens
    // to 0.
    RECT N = D;
    // The moving corner or side follows the pointer inside the picture, never past the
    // opposite side; a locked side handle opens the free direction to the picture's edge so
    // that the fitted proportion can grow into it.
    switch (h) {
    case CROP_HANDLE_TOP_LEFT:
    case CROP_HANDLE_TOP:
        N.top = std::max<LONG>(V.top, Clip(std::min<double>(D.bottom, y)));
        N.left = h == CROP_HANDLE_TOP_LEFT ? std::max<LONG>(V.left, Clip(std::min<double>(D.right, x)))
                                           : (locked ? V.left : D.left);
        break;
    case CROP_HANDLE_TOP_RIGHT:
    case CROP_HANDLE_RIGHT:
        N.right = std::min<LONG>(V.right, Clip(std::max<double>(D.left, x)));
        N.top = h == CROP_HANDLE_TOP_RIGHT ? std::max<LONG>(V.top, Clip(std::min<double>(D.bottom, y)))
                                           : (locked ? V.top : D.top);
        break;
    case CROP_HANDLE_BOTTOM_RIGHT:
    case CROP_HANDLE_BOTTOM:
        N.bottom = std::min<LONG>(V.bottom, Clip(std::max<double>(D.top, y)));
        N.right = h == CROP_HANDLE_BOTTOM_RIGHT ? std::min<LONG>(V.right, Clip(std::max<double>(D.left, x)))
                                                : (locked ? V.right : D.right);
        break;
    default: // left, bottom-left
        N.left = std::max<LONG>(V.left, Clip(std::min<double>(D.right, x)));
        N.bottom = h == CROP_HANDLE_BOTTOM_LEFT ? std::min<LONG>(V.bottom, Clip(std::max<double>(D.top, y)))
                                                : (locked ? V.bottom : D.bottom);
        break;
    }

    if (locked) {
        const double box[4] = {static_cast<double>(N.left), static_cast<double>(N.top),
                               static_cast<double>(N.right), static_cast<double>(N.bottom)};
        int w = m_proportion[0], hh = m_proportion[1];
        // w and hh go in as the proportion and come back as the fitted size. In a box of
        // (0,40,300,200) a fit of 240 by 160 for 3:2 is then measured from the fixed right and
        // bottom sides, giving left 60 and top 40.
        FitRatioInsideRect(box, &w, &hh);
        switch (h) {
        case CROP_HANDLE_TOP_LEFT:
        case CROP_HANDLE_TOP:
            N.left = D.right - w;
            N.top = D.bottom - hh;
            break;
        case CROP_HANDLE_TOP_RIGHT:
        case CROP_HANDLE_RIGHT:
            N.right = D.left + w;
            N.top = D.bottom - hh;
            break;
        case CROP_HANDLE_BOTTOM_RIGHT:
        case CROP_HANDLE_BOTTOM:
            N.right = D.left + w;
            N.bottom = D.top + hh;
            break;
        default:
            N.left = D.right - w;
            N.bottom = D.top + hh;
            break;
        }
    }

    RECT P{0, 0, 0, 0};
    if (!m_host->ViewRectToImage(N, &P))
        return;
    // The sides the handle does not move stay exactly where they were in the picture, whatever
    // the round trip through the view did to them.
    const RECT& C = m_crop;
    // A locked side handle leaves one more side unpinned, since the fitted proportion moved it as
    // well; pinning it would undo the fit.
    switch (h) {
    case CROP_HANDLE_LEFT:
        P.right = C.right;
        P.top = C.top;
        if (!locked)
            P.bottom = C.bottom;
        break;
    case CROP_HANDLE_BOTTOM_LEFT:
        P.right = C.right;
        P.top = C.top;
        break;
    case CROP_HANDLE_TOP:
        P.right = C.right;
        P.bottom = C.bottom;
        if (!locked)
            P.left = C.left;
        break;
    case CROP_HANDLE_TOP_LEFT:
        P.right = C.right;
        P.bottom = C.bottom;
        break;
    case CROP_HANDLE_RIGHT:
        P.left = C.left;
        P.bottom = C.bottom;
        if (!locked)
            P.top = C.top;
        break;
    case CROP_HANDLE_TOP_RIGHT:
        P.left = C.left;
        P.bottom = C.bottom;
        break;
    case CROP_HANDLE_BOTTOM:
        P.left = C.left;
        P.top = C.top;
        if (!locked)
            P.right = C.right;
        break;
    default: // bottom-right
        P.left = C.left;
        P.top = C.top;
        break;
    }

    RECT R = C;
    if (locked)
        LimitRatioDrag(&m_geometry, &R, &m_limits, C, P, &h, m_proportion);
    else
        LimitFreeDrag(&m_geometry, &R, C, P, &h);
    // An empty result is dropped, so the crop keeps its last usable size.
    if (!EmptyRect(R))
        SetCropRect(R, nullptr, h);
}

bool CCropFrame::EndHandleDrag(double x, double y, bool havePosition)
{
    const bool running = m_dragHandle != -1;
    // The final step needs the handle and last position, so it runs before they are cleared.
    if (running && havePosition)
        DragHandleTo(x, y);
    m_lastX = m_lastY = 0.0;
    m_dragHandle = -1;
    m_limits.valid = 0;
    return running;
}

void CCropFrame::BeginMove(double x, double y)
{
    m_moveStartRect = m_display;
    m_moveStartX = x;
    m_moveStartY = y;
}

// The offset is the whole travel since BeginMove, applied to the starting rectangle, so dropped
// fractions do not add up over many steps. From 10.0 to 15.7 the frame shifts by 5.
void CCropFrame::MoveTo(double x, double y)
{
    if (!IsMoving())
        return;
    RECT r = m_moveStartRect;
    const LONG dx = static_cast<LONG>(x - m_moveStartX);
    const LONG dy = static_cast<LONG>(y - m_moveStartY);
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    MoveFrameTo(r);
}

bool CCropFrame::EndMove(double x, double y, bool havePosition)
{
    if (!IsMoving())
        return false;
    // The last move must come before the start values are cleared, as it is computed from them.
    if (havePosition)
        MoveTo(x, y);
    m_moveStartX = m_moveStartY = 0.0;
    m_moveStartRect = RECT{0, 0, 0, 0};
    return true;
}

void CCropFrame::MoveFrameTo(const RECT& view)
{
    if (!m_host)
        return;
    RECT image{0, 0, 0, 0};
    if (!m_host->ViewRectToImage(view, &image))
        return;
    // A move keeps the size: the view's rounding would otherwise let the frame breathe by a
    // pixel as it goes.
    image.right = image.left + (m_crop.right - m_crop.left);
    image.bottom = image.top + (m_crop.bottom - m_crop.top);
    RECT placed = m_crop;
    PlaceRectInImage(&image, &m_geometry, &placed, m_crop);
    // Without a lock, the null proportion makes SetCropRect hold the current crop's own ratio.
    SetCropRect(placed, nullptr, CROP_HANDLE_MOVE);
}

void CCropFrame::TurnAboutCentre()
{
    const bool locked = IsProportionLocked();
    // The stored proportion turns with the frame, 3:2 becoming 2:3, and must do so before
    // SetCropRect reads it.
    if (locked)
        std::swap(m_proportion[0], m_proportion[1]);
    RECT r = m_crop;
    TurnCropRect(&m_crop, &r, &m_geometry);
    // Unlocked, the turned rectangle's own size is passed as the proportion. Otherwise SetCropRect
    // would take the ratio of the crop before the turn and force a turned 300 by 400 back to
    // 400:300.
    const int own[2] = {static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
    SetCropRect(r, locked ? nullptr : own, CROP_HANDLE_MOVE);
}
