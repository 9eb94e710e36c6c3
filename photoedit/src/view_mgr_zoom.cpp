// The view manager's zoom requests: buttons, wheel, plus and minus keys and the fit /
// actual-size toggle. Until the animated zoom is built they change nothing; the zoom buttons
// and the view-idle flag already follow the view.
#include "photoedit/ui_main_frame.h"
#include "photoedit/view_mgr.h"

// The zoom animation's record and the request paths' state.
struct CViewZoom {
    int idle = 1;
};

void CViewZoomDeleter::operator()(CViewZoom* zoom) const
{
    delete zoom;
}

void CViewMgr::InitZoom()
{
    m_zoom.reset(new CViewZoom());
}

int CViewMgr::IsViewIdle() const
{
    return m_zoom ? m_zoom->idle : 1;
}

void CViewMgr::RequestZoomStep(int, int) {}

void CViewMgr::OnZoomKeyDown(int) {}

void CViewMgr::OnZoomKeyUp() {}

void CViewMgr::ZoomToActualSize() {}

void CViewMgr::ZoomToFit() {}

void CViewMgr::StopAllZoom()
{
    if (m_pFrame)
        m_pFrame->SetViewIdle(IsViewIdle());
}
