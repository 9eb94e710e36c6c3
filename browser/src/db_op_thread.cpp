// The metadata cache's writer thread.
#include "browser/db_op_thread.h"

#include "browser/my_db_mgr.h"
#include "xml/com.h"

using namespace Galvane3;

// Runs cache flushes on request: RegisterHandlers ties OnFlushRequest to EVT_THREAD_WORK, and that
// handler passes its first argument on to the manager's Flush. StartThread registers before
// starting the thread, and StopThread unregisters before stopping it.
CDBOPThread::CDBOPThread(CSGVFileView* view, CMyDBMgr* manager) : m_pManager(manager), m_pView(view) {}

void CDBOPThread::OnThreadStart()
{
    CoInitialize(nullptr);
}

void CDBOPThread::OnThreadEnd()
{
    CoUninitialize();
}

HRESULT CDBOPThread::RegisterHandlers(int on)
{
    CGVAutoPtr<IAPPFramework> framework;
    CGVAutoPtr<IGVEventServ> service;
    if (!m_pManager || FAILED(m_pManager->GetFramework(&framework)) || !framework ||
        FAILED(framework->GetEventServ(&service)) || !service)
        return E_FAIL;
    CGVAutoPtr<CGVEvetnHandler> handler(
        new CGVEvetnHandler(this, &CDBOPThread::OnFlushRequest, EVT_THREAD_WORK));
    return on ? RegisterObserver(handler.Get()) : UnregisterObserver(handler.Get());
}

HRESULT CDBOPThread::StartThread()
{
    RegisterHandlers(1);
    int started = 0;
    return Start(&started);
}

HRESULT CDBOPThread::StopThread()
{
    RegisterHandlers(0);
    HRESULT hr = Stop();
    // Cleared only after Stop returns, because OnFlushRequest uses it. Once it is null, flush
    // requests and RegisterHandlers return E_FAIL.
    m_pManager = nullptr;
    return hr;
}

LONG CDBOPThread::OnFlushRequest(UINT forced, LONG, IGVEventParam*)
{
    return m_pManager ? m_pManager->Flush(static_cast<int>(forced)) : E_FAIL;
}
