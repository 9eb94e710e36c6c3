// CCropRectMgr: the crop frame's elements, pointer gestures, cursors and ruler.
#include "photoedit/crop_rect_mgr.h"

#include <algorithm>

#include "photoedit/compare_photo_viewer.h"
#include "photoedit/ui_main_frame.h"
#include "photoedit/view_mgr.h"

namespace {

// Turns pointer gestures on the crop frame's elements into calls on m_frame, which owns the crop
// rectangle, and lays the frame and the dimming around it out on the overlay. Init finds the
// elements and binds the handlers; after that a press starts a gesture, moves feed it and the
// release ends it, and the panel is told only if the rectangle differs from the one saved at the
// press. While the panel has its rulers on, the same frame handlers drive the straighten ruler
// instead and hand its angle to the panel on release. While shown, the manager also listens to the
// viewer so that the frame can follow the picture.
const char* const kCropRectElementNames[CROP_EL_COUNT] = {"Pan_Crop", "Btn_Center", "Btn_LT", "Btn_LB", "Btn_RT",
                                                  "Btn_RB",   "Btn_T",      "Btn_B",  "Btn_L",  "Btn_R"};
// Index order matters: PlaceCropFrame addresses these strips as 0 top, 1 bottom, 2 left and 3
// right.
const char* const kDimNames[4] = {"Pan_DimTop", "Pan_DimBottom", "Pan_DimLeft", "Pan_DimRight"};

bool SameCropRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void Handled(PubLumora::EventArgs* args)
{
    if (args)
        LumSetEventHandled(args, TRUE);
}

// Places an element over [left, right) x [top, bottom) of its canvas; collapsed when empty.
void PlaceBox(PubLumora::Element* e, double left, double top, double right, double bottom)
{
    if (!e)
        return;
    // A strip vanishes here when the frame reaches the picture's edge: left equals right and
    // nothing is left to dim.
    if (right <= left || bottom <= top) {
        e->SetVisibility(PubLumora::LUM_COLLAPSED);
        return;
    }
    e->SetVisibility(PubLumora::LUM_VISIBLE);
    e->SetCanvasPosition(left, top);
    e->SetWidth(right - left);
    e->SetHeight(bottom - top);
}

} // namespace

CCropRectMgr::CCropRectMgr(PubLumora::Element* root, CUIMainFrame* frame, CViewMgr* viewMgr,
                           ICropRectOwner* panel)
    : CUIComponentBase(root, frame), m_pViewMgr(viewMgr), m_pPanel(panel)
{
    // m_frame works through this object as its host, so the link is cut again in UnInit before the
    // manager's pointers are of no more use.
    m_frame.SetHost(this);
}

CCropRectMgr::~CCropRectMgr()
{
    // Harmless after UnInit: m_listening is already false by then, so the call returns before it
    // needs the view manager.
    ListenToViewer(false);
    UnregisterEventHandlers();
}

// Returns 0 without a frame or root element and touches nothing; otherwise 1, even if some
// elements were not found, which is why the other methods test each element before use.
int CCropRectMgr::Init()
{
    if (!GetFrame() || !m_pRootElement)
        return 0;
    // The name table is indexed by the CROP_EL_ values, so the two must keep the same order.
    // Elements already held are not looked up again.
    for (int i = 0; i < CROP_EL_COUNT; ++i)
        if (!m_elements[i])
            m_pRootElement->FindName(kCropRectElementNames[i], &m_elements[i]);
    for (int i = 0; i < 4; ++i)
        if (!m_dim[i])
            m_pRootElement->FindName(kDimNames[i], &m_dim[i]);
    if (!m_pRuler) {
        m_pRuler = std::make_unique<CropRuler>();
        m_pRuler->FindElements(m_pRootElement);
    }
    ShowHandles(true);
    RegisterEventHandlers();
    return 1;
}

void CCropRectMgr::UnInit()
{
    if (m_pRuler) {
        m_pRuler->ReleaseElements();
        m_pRuler.reset();
    }
    // Must come before m_pViewMgr is cleared: the viewer is reached through it, and without it the
    // listener could not be removed.
    ListenToViewer(false);
    // Done while the elements are still held, ahead of the loops that let go of them.
    UnregisterEventHandlers();
    for (auto& e : m_elements)
        e = nullptr;
    for (auto& e : m_dim)
        e = nullptr;
    SetRootElement(nullptr);
    m_pPanel = nullptr;
    m_pViewMgr = nullptr;
    m_frame.SetHost(nullptr);
}

void CCropRectMgr::RegisterEventHandlers()
{
    PubLumora::Element* pan = m_elements[CROP_EL_PANEL];
    if (pan) {
        BindElementHandler(pan, LUM_EVT_HOVER_MOVE, &CCropRectMgr::OnCropPanelHover);
        // Once: a second binding would run EndCropMode again on the reset rectangle.
        BindElementHandler(pan, LUM_EVT_DOUBLE_CLICK, &CCropRectMgr::OnCropDoubleClick);
        BindElementHandler(pan, LUM_EVT_POINTER_PRESSED, &CCropRectMgr::OnFrameMouseDown);
        BindElementHandler(pan, LUM_EVT_POINTER_MOVE, &CCropRectMgr::OnFrameMouseMove);
        BindElementHandler(pan, LUM_EVT_POINTER_RELEASED, &CCropRectMgr::OnFrameMouseUp);
        BindElementHandler(pan, LUM_EVT_WHEEL_PREVIEW, &CCropRectMgr::OnWheelPreview);
        BindElementHandler(pan, LUM_EVT_ROUTED, &CCropRectMgr::OnPointerRouted);
    }
    // Starting at CROP_EL_LT leaves out the panel and the centre button, which get their own sets
    // of handlers.
    for (int i = CROP_EL_LT; i < CROP_EL_COUNT; ++i) {
        PubLumora::Element* handle = m_elements[i];
        if (!handle)
            continue;
        BindElementHandler(handle, LUM_EVT_ROUTED, &CCropRectMgr::OnPointerRouted);
        BindElementHandler(handle, LUM_EVT_POINTER_PRESSED, &CCropRectMgr::OnHandleDown);
        BindElementHandler(handle, LUM_EVT_POINTER_MOVE, &CCropRectMgr::OnHandleMove);
        BindElementHandler(handle, LUM_EVT_POINTER_RELEASED, &CCropRectMgr::OnHandleUp);
        // Over a handle the wheel event is only marked handled; over the panel OnWheelPreview also
        // sets a flag on it.
        BindElementHandler(handle, LUM_EVT_WHEEL_PREVIEW, &CCropRectMgr::OnMarkHandled);
    }
    // The centre button has a click but no press, move or release handler, because it starts no
    // drag.
    if (PubLumora::Element* centre = m_elements[CROP_EL_CENTER]) {
        BindElementHandler(centre, LUM_EVT_ROUTED, &CCropRectMgr::OnPointerRouted);
        BindElementHandler(centre, LUM_EVT_CLICK, &CCropRectMgr::OnCenterClick);
    }
}

// Switches hit testing for the whole overlay at the root, so the frame stays visible while the
// pointer passes through to what lies under it.
void CCropRectMgr::SetPointerThrough(bool through)
{
    if (m_pRootElement)
        m_pRootElement->SetHitTestVisible(!through);
}

void CCropRectMgr::Show(int visible, void* data)
{
    if (!m_pViewMgr)
        return;
    if (m_pRootElement)
        m_pRootElement->SetVisibility(visible ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
    ListenToViewer(visible != 0);
    // Ends the ruler on showing as well as on hiding, so a line left from an interrupted gesture
    // does not reappear.
    EndRuler();
    StoreShown(visible, data);
}

// m_listening keeps adds and removes paired: asking for the state already in force does nothing,
// so repeated Show calls do not register the listener twice.
void CCropRectMgr::ListenToViewer(bool listen)
{
    if (listen == m_listening)
        return;
    CComparePhotoViewer* viewer = m_pViewMgr ? m_pViewMgr->GetCompareViewer() : nullptr;
    if (!viewer) {
        // With no viewer the flag stays false even if listening was asked for, so a later Show can
        // try again.
        m_listening = false;
        return;
    }
    // Built anew for adding and for removing, so both must use the same object, method and event
    // for the removal to name the listener that was added.
    const CompareViewerListener listener =
        MakeCompareViewerListener(this, &CCropRectMgr::OnViewerChanged, LUM_EVT_ROUTED);
    if (listen)
        viewer->AddListener(listener);
    else
        viewer->RemoveListener(listener);
    m_listening = listen;
}

// Only the crop, geometry, angles and proportion reach the frame; the two sizes and the rotated
// crop are accepted but not used.
void CCropRectMgr::SetupCropRect(const RECT& crop, const IspGeometryParam& geometry, SIZE /*displaySize*/,
                                 SIZE /*fullSize*/, const RECT& /*rotatedCrop*/, int baseAngle,
                                 float straightenAngle, const int* proportion)
{
    m_frame.Setup(crop, geometry, baseAngle, straightenAngle, proportion);
}

void CCropRectMgr::ApplyProportion(const int proportion[2], int keepProportion)
{
    m_frame.ApplyProportion(proportion, keepProportion);
}

void CCropRectMgr::SetStraightenAngle(double angle)
{
    m_frame.SetStraightenAngle(angle);
}

bool CCropRectMgr::SetCropRect(const RECT& r, const int* proportion, int handle)
{
    return m_frame.SetCropRect(r, proportion, handle);
}

void CCropRectMgr::UpdateCropPos()
{
    m_frame.UpdateCropPos();
}

void CCropRectMgr::ResetCropRect()
{
    m_frame.Reset();
    // Cleared along with the frame so that no rectangle from before the reset stays behind as a
    // gesture's start.
    m_gestureStart = RECT{0, 0, 0, 0};
}

// Drops a line in progress without applying it: hiding makes the ruler inactive, and
// OnFrameMouseUp then passes no angle to the panel.
void CCropRectMgr::EndRuler()
{
    if (m_pRuler)
        m_pRuler->Hide();
}

void CCropRectMgr::ShowHandles(bool show)
{
    // Covers the centre button and all the handles but not the panel, so the frame itself stays as
    // it was.
    for (int i = CROP_EL_CENTER; i < CROP_EL_COUNT; ++i)
        if (m_elements[i])
            m_elements[i]->SetVisibility(show ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
}

// Like the two conversions below, returns false and leaves the output untouched when there is no
// view manager.
bool CCropRectMgr::GetImageRectInView(RECT* out)
{
    if (!m_pViewMgr)
        return false;
    m_pViewMgr->GetImageRectInView(out);
    return true;
}

bool CCropRectMgr::ImageRectToView(const RECT& image, RECT* view)
{
    if (!m_pViewMgr)
        return false;
    m_pViewMgr->ImageRectToView(&image, view);
    return true;
}

bool CCropRectMgr::ViewRectToImage(const RECT& view, RECT* image)
{
    if (!m_pViewMgr)
        return false;
    m_pViewMgr->ViewRectToImage(&view, image);
    return true;
}

bool CCropRectMgr::IsProportionFree()
{
    return m_pPanel && m_pPanel->IsProportionFree();
}

// The ruler's existence is part of the answer, so callers that get true may use m_pRuler and
// m_pPanel without checking them again.
bool CCropRectMgr::InStraightenMode() const
{
    return m_pPanel && m_pPanel->IsRulersOn() && m_pRuler;
}

// The rectangle comes in view coordinates while the elements sit on the root's canvas, so the
// root's own offset is taken off: with the root at left 40, a frame at view.left 100 is placed at
// 60.
void CCropRectMgr::PlaceCropFrame(const RECT& view)
{
    if (!m_pRootElement)
        return;
    const double left = m_pRootElement->GetCanvasLeft();
    const double top = m_pRootElement->GetCanvasTop();
    if (PubLumora::Element* pan = m_elements[CROP_EL_PANEL]) {
        pan->SetWidth(static_cast<int>(view.right - view.left));
        pan->SetHeight(static_cast<int>(view.bottom - view.top));
        pan->SetCanvasPosition(static_cast<int>(view.left - left), static_cast<int>(view.top - top));
    }
    // The picture outside the frame is dimmed, within what the overlay shows of it.
    RECT picture{0, 0, 0, 0};
    // The frame has been placed by now; without a view manager or the top strip only the dimming
    // is skipped.
    if (!m_pViewMgr || !m_dim[0])
        return;
    m_pViewMgr->GetImageRectInView(&picture);
    const double width = m_pRootElement->GetActualWidth(), height = m_pRootElement->GetActualHeight();
    // Both helpers shift to overlay coordinates and then limit to its size, so a picture zoomed
    // past the overlay gets strips that end at the overlay's edge.
    auto clipX = [&](double x) { return std::clamp(x - left, 0.0, width); };
    auto clipY = [&](double y) { return std::clamp(y - top, 0.0, height); };
    // The side strips span only these rows, so no spot is covered by two strips. With the picture
    // at 0..400 by 0..300, the frame at 50..350 by 60..240 and an unshifted overlay large enough,
    // the top strip covers rows 0..60, the bottom 240..300, and the sides columns 0..50 and
    // 350..400 over rows 60..240.
    const double frameTop = std::max(view.top, picture.top),
                 frameBottom = std::min(view.bottom, picture.bottom);
    PlaceBox(m_dim[0], clipX(picture.left), clipY(picture.top), clipX(picture.right), clipY(frameTop));
    PlaceBox(m_dim[1], clipX(picture.left), clipY(frameBottom), clipX(picture.right), clipY(picture.bottom));
    PlaceBox(m_dim[2], clipX(picture.left), clipY(frameTop), clipX(std::max(picture.left, view.left)),
             clipY(frameBottom));
    PlaceBox(m_dim[3], clipX(std::min(picture.right, view.right)), clipY(frameTop), clipX(picture.right),
             clipY(frameBottom));
}

// Converts the event's window position through the sender. On false x and y are not written, so
// callers set them to 0 first.
bool CCropRectMgr::PointerOf(PubLumora::Element* sender, PubLumora::EventArgs* args, double* x,
                             double* y) const
{
    if (!sender || !args)
        return false;
    const POINT p = LumGetMousePosition(args);
    const PubLumora::LumPoint at = sender->PointFromWindow(PubLumora::LumPoint{double(p.x), double(p.y)});
    *x = at.x;
    *y = at.y;
    return true;
}

void CCropRectMgr::SetCursorKind(int kind)
{
    if (GetFrame())
        GetFrame()->SetCursorKind(kind);
}

int CCropRectMgr::GetCursorKind() const
{
    return GetFrame() ? GetFrame()->GetCursorKind() : 0;
}

// Compares values, not whether a drag took place: a frame dragged away and back to its old place
// reports nothing. Call it after the gesture has ended, as it reads the current rectangle.
void CCropRectMgr::ReportChangeSince(const RECT& before)
{
    // A press that changed nothing leaves no history entry behind.
    if (m_pPanel && !SameCropRect(before, m_frame.GetCropRect()))
        m_pPanel->OnCropRectChanged();
}

int CCropRectMgr::OnCropPanelHover(PubLumora::Element* /*sender*/, PubLumora::EventArgs* /*args*/)
{
    if (IsShown() && m_pRootElement && m_pRootElement->IsVisible())
        UpdateCursor();
    return 0;
}

int CCropRectMgr::OnCropDoubleClick(PubLumora::Element* /*sender*/, PubLumora::EventArgs* /*args*/)
{
    // Ignored while straightening, where clicks belong to the ruler, and once crop mode is off.
    if (InStraightenMode() || !m_pPanel || !m_pPanel->IsCropModeOn())
        return 0;
    m_pPanel->EndCropMode(1, 1);
    return 0;
}

int CCropRectMgr::OnFrameMouseDown(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    double x = 0, y = 0;
    if (!PointerOf(sender, args, &x, &y))
        return 0;
    // A press on the centre button is its click, not the start of a move.
    PubLumora::Element* source = LumGetEventSource(args);
    PubLumora::Element* centre = m_elements[CROP_EL_CENTER];
    // The source may be an element inside the button, hence the ancestor test. The event is left
    // unhandled so that the button can still turn it into a click.
    if (centre && source && (source == centre || centre->IsAncestorOf(source)))
        return 0;
    if (InStraightenMode()) {
        SetCursorKind(CROP_CURSOR_CROSS);
        m_pRuler->RulerStart(x - m_pRootElement->GetCanvasLeft(), y - m_pRootElement->GetCanvasTop(),
                             m_frame.GetStraightenAngle());
        // Closes a move that may still be open from before the ruler was switched on. The false
        // says that the zeros are not a pointer position, as havePosition does in OnFrameMouseUp.
        m_frame.EndMove(0, 0, false);
    } else {
        // Saved before the move begins, since OnFrameMouseUp needs the untouched rectangle to tell
        // whether anything changed.
        m_gestureStart = m_frame.GetCropRect();
        m_frame.BeginMove(x, y);
    }
    Handled(args);
    return 0;
}

int CCropRectMgr::OnFrameMouseMove(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    double x = 0, y = 0;
    if (!PointerOf(sender, args, &x, &y))
        return 0;
    if (InStraightenMode()) {
        SetCursorKind(CROP_CURSOR_CROSS);
        // Only a line begun by a press is drawn; a hover moves nothing.
        if (m_pRuler->IsActive())
            m_pRuler->RulerDrag(x - m_pRootElement->GetCanvasLeft(), y - m_pRootElement->GetCanvasTop(),
                                m_frame.GetStraightenAngle());
    } else {
        // Reached on plain hovers too, as this handler does not track whether a press came first;
        // that is left to m_frame.
        m_frame.MoveTo(x, y);
    }
    Handled(args);
    return 0;
}

int CCropRectMgr::OnFrameMouseUp(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    double x = 0, y = 0;
    // A missing position does not stop the release: the gesture must end in any case, and EndMove
    // is told whether x and y count.
    const bool havePosition = PointerOf(sender, args, &x, &y);
    if (InStraightenMode()) {
        if (m_pRuler->IsActive()) {
            // The angle reaches the panel once, at the release; during the drag only the ruler's
            // line and digits change.
            const float angle = m_pRuler->RulerEnd();
            if (m_pPanel)
                m_pPanel->SetStraightenAngle(angle);
        }
    } else if (m_frame.EndMove(x, y, havePosition)) {
        ReportChangeSince(m_gestureStart);
    }
    const int kind = GetCursorKind();
    // Resets only the cursors a frame gesture uses, so one set by something else survives the
    // release.
    if (kind == CROP_CURSOR_MOVE || kind == CROP_CURSOR_CROSS)
        SetCursorKind(CROP_CURSOR_ARROW);
    Handled(args);
    return 0;
}

int CCropRectMgr::OnWheelPreview(PubLumora::Element* /*sender*/, PubLumora::EventArgs* args)
{
    if (args)
        LumSetEventFlags(args, LumGetEventFlags(args) | 0x100);
    Handled(args);
    return 0;
}

int CCropRectMgr::OnPointerRouted(PubLumora::Element* /*sender*/, PubLumora::EventArgs* args)
{
    // Only the pointer's notice is the frame's: keys bubbling through it (Enter or Space on the
    // centre button) go on.
    if (LumGetRoutedEventId(args) != LUM_ROUTED_POINTER_OVER)
        return 0;
    UpdateCursor();
    Handled(args);
    return 0;
}

int CCropRectMgr::OnHandleDown(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    double x = 0, y = 0;
    if (PointerOf(sender, args, &x, &y)) {
        // One handler serves all the handles; the sender's name tells m_frame which edge or corner
        // is being dragged.
        m_gestureStart = m_frame.GetCropRect();
        m_frame.BeginHandleDrag(CropHandleOfElementName(sender->GetName()), x, y);
    }
    Handled(args);
    return 0;
}

int CCropRectMgr::OnHandleMove(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    double x = 0, y = 0;
    if (PointerOf(sender, args, &x, &y))
        m_frame.HandleDragMove(x, y);
    Handled(args);
    return 0;
}

int CCropRectMgr::OnHandleUp(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    double x = 0, y = 0;
    const bool havePosition = PointerOf(sender, args, &x, &y);
    // Ends the drag before the change is reported, so the comparison sees the final rectangle.
    const bool dragged = m_frame.EndHandleDrag(x, y, havePosition);
    const int kind = GetCursorKind();
    // The range test relies on the resize cursors having consecutive values from SIZE_NESW to
    // SIZE_NS.
    if (kind >= CROP_CURSOR_SIZE_NESW && kind <= CROP_CURSOR_SIZE_NS)
        SetCursorKind(CROP_CURSOR_ARROW);
    if (dragged)
        ReportChangeSince(m_gestureStart);
    Handled(args);
    return 0;
}

int CCropRectMgr::OnMarkHandled(PubLumora::Element* /*sender*/, PubLumora::EventArgs* args)
{
    Handled(args);
    return 0;
}

int CCropRectMgr::OnCenterClick(PubLumora::Element* /*sender*/, PubLumora::EventArgs* /*args*/)
{
    // Uses its own copy instead of m_gestureStart, because OnFrameMouseDown returns before saving
    // one when the press is on the centre button.
    const RECT before = m_frame.GetCropRect();
    m_frame.TurnAboutCentre();
    ReportChangeSince(before);
    return 0;
}

int CCropRectMgr::OnViewerChanged(PubLumora::PhotoViewer* /*sender*/, PubLumora::EventArgs* args,
                                  int* /*handled*/)
{
    const UINT routed = LumGetRoutedEventId(args);
    // Only these ids re-place the frame, and only while it is shown; other viewer notices pass
    // without effect.
    if (((routed >= 0x22065 && routed <= 0x22068) || routed == 0xA2001 || routed == 0xA2002) && IsShown())
        UpdateCropPos();
    return 0;
}

// The ruler cursor overrides all the element rules. If the pointer is over none of the elements,
// the cursor stays as it is.
void CCropRectMgr::UpdateCursor()
{
    if (InStraightenMode()) {
        SetCursorKind(CROP_CURSOR_RULER);
        return;
    }
    struct Rule {
        int element;
        int cursor;
    };
    // The first match wins, so the panel comes last: the pointer may count as over the panel while
    // it is over a handle. Opposite corners share a diagonal cursor.
    static const Rule kRules[] = {
        {CROP_EL_LT, CROP_CURSOR_SIZE_NWSE},     {CROP_EL_RB, CROP_CURSOR_SIZE_NWSE},
        {CROP_EL_LB, CROP_CURSOR_SIZE_NESW},     {CROP_EL_RT, CROP_CURSOR_SIZE_NESW},
        {CROP_EL_T, CROP_CURSOR_SIZE_NS},        {CROP_EL_B, CROP_CURSOR_SIZE_NS},
        {CROP_EL_L, CROP_CURSOR_SIZE_WE},        {CROP_EL_R, CROP_CURSOR_SIZE_WE},
        {CROP_EL_CENTER, CROP_CURSOR_OPEN_HAND}, {CROP_EL_PANEL, CROP_CURSOR_MOVE},
    };
    for (const Rule& rule : kRules) {
        PubLumora::Element* e = m_elements[rule.element];
        if (e && e->IsMouseOver()) {
            SetCursorKind(rule.cursor);
            return;
        }
    }
}
