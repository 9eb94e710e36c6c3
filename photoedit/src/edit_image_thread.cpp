// The worker of one edit channel.
#include "photoedit/edit_image_thread.h"

#include "photoedit/edit_processor_mgr.h"
#include "photoedit/retaska_mgr.h"
#include "xml/com.h"

using namespace Galvane3;

// Runs one edit channel on its own thread: a process event makes the engine render the full-size
// or the preview picture, as the kind given at construction decides. Done events are watched on
// the assist window instead and handed on to the engine. StartThread registers both handlers
// before the thread starts, and StopThread removes them before it stops.
CEditImageThread::CEditImageThread(CEditProcessorMgr* engine, CRetaskaMgr* manager, int kind)
    : m_pEngine(engine), m_pManager(manager), m_nKind(kind)
{
}

void CEditImageThread::OnThreadStart()
{
    CoInitialize(nullptr);
}

void CEditImageThread::OnThreadEnd()
{
    CoUninitialize();
}

void CEditImageThread::RegisterHandlers(bool on)
{
    CAppAssistWnd* assist = m_pManager ? m_pManager->GetAssistWnd() : nullptr;
    if (!assist || on == m_bRegistered)
        return;
    // Removal is given newly built handlers too, so it relies on a match by target, method and
    // event, not by pointer.
    CGVAutoPtr<IGVEventHandler> process =
        new CGVEvetnHandler(this, &CEditImageThread::OnEditProcess, EVT_EDIT_PROCESS);
    CGVAutoPtr<IGVEventHandler> done =
        new CGVEvetnHandler(this, &CEditImageThread::OnEditDone, EVT_EDIT_DONE);
    if (on) {
        RegisterObserver(process);
        assist->RegisterObserver(done);
    } else {
        UnregisterObserver(process);
        assist->UnregisterObserver(done);
    }
    m_bRegistered = on;
}

HRESULT CEditImageThread::StartThread()
{
    RegisterHandlers(true);
    int started = 0;
    return Start(&started);
}

HRESULT CEditImageThread::StopThread()
{
    RegisterHandlers(false);
    HRESULT hr = Stop();
    // From here on both handlers answer E_FAIL instead of calling the engine.
    m_pEngine = nullptr;
    return hr;
}

LONG CEditImageThread::OnEditProcess(UINT, LONG, IGVEventParam*)
{
    if (!m_pEngine)
        return E_FAIL;
    if (m_nKind == EDIT_CHANNEL_FULL)
        return m_pEngine->RenderFull();
    if (m_nKind == EDIT_CHANNEL_PREVIEW)
        return m_pEngine->RenderPreview();
    return E_FAIL;
}

LONG CEditImageThread::OnEditDone(UINT, LONG, IGVEventParam* param)
{
    return m_pEngine ? m_pEngine->OnEditDone(param) : E_FAIL;
}
