// The thumbnail reader's thread: drain requests on its own queue, announcements on the UI
// thread.
#include "browser/read_thumb_thread.h"

#include "browser/sgv_file_view.h"
#include "xml/com.h"

using namespace Galvane3;

// Joins the thumbnail loader to two event queues: read requests on the thread's own queue run
// ReadThumbProc, and EVT_THUMB_READY from the framework's event service goes to the loader's
// OnThumbReady. Handlers are registered before the thread starts and removed before it stops.
CReadThumbThread::CReadThumbThread(CThumbLoader* loader, CSGVFileView* view)
    : m_pLoader(loader), m_pView(view)
{
}

void CReadThumbThread::OnThreadStart()
{
    CoInitialize(nullptr);
}

void CReadThumbThread::OnThreadEnd()
{
    CoUninitialize();
}

HRESULT CReadThumbThread::RegisterHandlers(int on)
{
    CGVAutoPtr<IAPPFramework> framework;
    CGVAutoPtr<IGVEventServ> serv;
    // All or nothing: if the event service cannot be reached, the work handler is not registered
    // either.
    if (!m_pView || FAILED(m_pView->GetFramework(&framework)) || !framework ||
        FAILED(framework->GetEventServ(&serv)) || !serv)
        return E_FAIL;
    typedef LONG (CReadThumbThread::*Handler)(UINT, LONG, IGVEventParam*);
    auto apply = [on, this](IGVEventServ* target, Handler handler, UINT type) {
        CGVAutoPtr<IGVEventHandler> entry = new CGVEvetnHandler(this, handler, type);
        if (on)
            target->RegisterObserver(entry);
        else
            target->UnregisterObserver(entry);
    };
    apply(this, &CReadThumbThread::OnWork, EVT_THREAD_WORK);
    apply(serv, &CReadThumbThread::OnThumbReady, EVT_THUMB_READY);
    return S_OK;
}

HRESULT CReadThumbThread::StartThread()
{
    RegisterHandlers(1);
    int started = 0;
    return Start(&started);
}

HRESULT CReadThumbThread::StopThread()
{
    RegisterHandlers(0);
    HRESULT hr = Stop();
    // The loader is let go only after Stop, because a running OnWork still uses it. Events handled
    // later return E_FAIL.
    m_pLoader = nullptr;
    return hr;
}

LONG CReadThumbThread::OnWork(UINT, LONG list, IGVEventParam*)
{
    // The event's second number tells the loader which list to read.
    return m_pLoader ? m_pLoader->ReadThumbProc(static_cast<int>(list)) : E_FAIL;
}

LONG CReadThumbThread::OnThumbReady(UINT, LONG, IGVEventParam* param)
{
    return m_pLoader ? m_pLoader->OnThumbReady(param) : E_FAIL;
}
