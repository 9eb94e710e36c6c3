// The view manager's zoom requests: buttons, wheel, plus and minus keys and the fit /
// actual-size toggle, run by the view's zoom paths (view_zoom.h) over the compare viewer, the
// view toolbar and the edit window.
#include "photoedit/retaska_mgr.h"
#include "photoedit/ui_main_frame.h"
#include "photoedit/view_mgr.h"
#include "photoedit/view_zoom.h"
#include "win/desktop.h"
#include "win/window.h"

namespace {

// The edit window's open-hand cursor (CUICursorSet kind 8).
const int kOpenHandCursor = 8;

} // namespace

// The zoom paths with the view manager as their host.
struct CViewZoomOfMgr final : CViewZoom, IViewZoomHost {
    // A plain pointer is enough, as the manager owns this object through m_zoom.
    CViewMgr* mgr;
    // The object is its own host. The base constructor receives this before mgr is set, so it may
    // store the host but must not call it.
    explicit CViewZoomOfMgr(CViewMgr* owner) : CViewZoom(static_cast<IUnknown*>(owner), this), mgr(owner) {}

    // Asked anew on each call, because InitView replaces the viewer and UnInit clears it. The host
    // methods therefore treat a missing viewer as 0 or do nothing.
    CComparePhotoViewer* Viewer() const { return mgr->GetCompareViewer(); }

    double GetActiveScale() override { return Viewer() ? Viewer()->GetActiveScale() : 0; }
    double GetFitScale() override { return Viewer() ? Viewer()->GetFitScale() : 0; }
    int IsActiveFitMode() override { return Viewer() ? Viewer()->IsActiveFitMode() : 0; }
    void GetActiveOffset(double offset[2]) override
    {
        offset[0] = offset[1] = 0;
        if (Viewer())
            Viewer()->GetActiveOffset(offset);
    }
    void SetScale(double scale) override
    {
        if (Viewer())
            Viewer()->SetScale(scale);
    }
    void SetOffset(const double offset[2]) override
    {
        if (Viewer())
            Viewer()->SetOffset(offset);
    }
    void FitToView() override
    {
        if (Viewer())
            Viewer()->FitToView();
    }
    void SetViewSettled(int settled) override
    {
        if (Viewer())
            Viewer()->SetViewSettled(settled);
    }
    void Invalidate() override
    {
        if (Viewer())
            Viewer()->Invalidate();
    }
    int IsPointerOver() override { return Viewer() ? Viewer()->IsPointerOver() : 0; }
    int CanPan() override { return Viewer() ? Viewer()->CanPan() : 0; }
    int GetHalfImageRect(int half, RECT* rect) override
    {
        // Only a shown half has a picture under the pointer.
        PubLumora::PhotoViewer* v = Viewer() ? Viewer()->GetHalf(half) : nullptr;
        if (!v || !v->IsVisible())
            return 0;
        *rect = RECT{0, 0, 0, 0};
        Viewer()->GetHalfImageRect(half, rect);
        // A rectangle without width or height counts as no picture.
        return rect->left < rect->right && rect->top < rect->bottom;
    }
    // Turns a window point into one relative to the half's canvas. If the half starts at (100, 50)
    // and its canvas at (20, 10), window point (300, 200) gives (180, 140).
    int WindowPointToHalf(int half, POINT point, double local[2]) override
    {
        PubLumora::PhotoViewer* v = Viewer() ? Viewer()->GetHalf(half) : nullptr;
        if (!v)
            return 0;
        PubLumora::LumPoint p = v->PointFromWindow({double(point.x), double(point.y)});
        local[0] = p.x - v->GetCanvasLeft();
        local[1] = p.y - v->GetCanvasTop();
        return 1;
    }
    int GetActiveHalfSize(double size[2]) override
    {
        PubLumora::PhotoViewer* v = Viewer() ? Viewer()->GetActiveHalf() : nullptr;
        if (!v)
            return 0;
        size[0] = v->GetActualWidth();
        size[1] = v->GetActualHeight();
        return 1;
    }
    int GetPointerPosition(POINT* point) override
    {
        PubLumora::Window* window = mgr->GetWindow();
        if (!window || !window->GetHandle() || !GetCursorPos(point))
            return 0;
        // GetCursorPos gives screen coordinates; WindowPointToHalf expects them relative to the
        // window.
        return ScreenToClient(window->GetHandle(), point);
    }
    void SetViewCursor(int hand) override
    {
        if (CUIMainFrame* frame = mgr->GetFrame())
            frame->SetCursorKind(hand ? kOpenHandCursor : EDIT_CURSOR_NORMAL);
    }
    // The frame keeps this flag, and OnZoomToggleClick tests it along with IsViewIdle.
    void SetViewIdle(int idle) override
    {
        if (CUIMainFrame* frame = mgr->GetFrame())
            frame->SetViewIdle(idle);
    }
    void UpdateZoomButtons() override { mgr->UpdateZoomButtons(); }
    void SetZoomToggle(int checked) override
    {
        if (auto* zoom = dynamic_cast<PubLumora::CheckBox*>(mgr->GetViewElement(VIEW_EL_ZOOM)))
            zoom->SetChecked(checked ? TRUE : FALSE);
        // Must follow SetChecked, as the tip is read from the box.
        mgr->RefreshZoomTip();
    }
    CAppAssistWnd* GetZoomAssistWnd() override
    {
        CUIMainFrame* frame = mgr->GetFrame();
        return frame && frame->GetManager() ? frame->GetManager()->GetAssistWnd() : nullptr;
    }
    PubLumora::Application* GetZoomApplication() override { return PubLumora::Application::GetCurrent(); }
};

void CViewZoomDeleter::operator()(CViewZoom* zoom) const
{
    // A view manager that never ran UnInit leaves no timer or frame handler calling a freed zoom.
    zoom->StopAllZoom();
    // The cast restores the type InitZoom created; an object of another type must not be put into
    // m_zoom.
    delete static_cast<CViewZoomOfMgr*>(zoom);
}

void CViewMgr::InitZoom()
{
    m_zoom.reset(new CViewZoomOfMgr(this));
}

// A manager without a zoom counts as idle.
int CViewMgr::IsViewIdle() const
{
    return m_zoom ? m_zoom->IsViewIdle() : 1;
}

// Requests that start a zoom are dropped while there is no viewer. m_zoom itself needs no test,
// being made in the constructor.
void CViewMgr::RequestZoomStep(int zoomIn, int atCursor)
{
    if (m_pViewer)
        m_zoom->RequestZoomStep(zoomIn, atCursor);
}

void CViewMgr::OnZoomKeyDown(int zoomIn)
{
    if (m_pViewer)
        m_zoom->OnZoomKeyDown(zoomIn);
}

// Not tied to a viewer, unlike the starting calls, so a held zoom can end after the viewer has
// gone.
void CViewMgr::OnZoomKeyUp()
{
    m_zoom->OnZoomKeyUp();
}

void CViewMgr::ZoomToActualSize()
{
    if (m_pViewer)
        m_zoom->ZoomToActualSize();
}

void CViewMgr::ZoomToFit()
{
    if (m_pViewer)
        m_zoom->ZoomToFit();
}

// UnInit, ShowView, SetCropMode and OnCompareClick call this before they change the view, so that
// no zoom step lands on the new state.
void CViewMgr::StopAllZoom()
{
    m_zoom->StopAllZoom();
}
