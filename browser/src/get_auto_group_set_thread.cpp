// An auto-group thread: requests on its own queue, results as notifications on the UI thread.
#include "browser/get_auto_group_set_thread.h"

#include "browser/sgv_file_view.h"
#include "xml/com.h"

using namespace Galvane3;

// Runs auto-group scans on a thread of its own and passes their results on as notifications.
// Requests arrive on the thread's own queue and go to the manager through OnWork, whereas results
// travel over the framework's event service to OnResult. The kind given here is handed to the
// manager with each request. StopThread clears the manager, and both handlers refuse events from
// then on.
CGetAutoGroupSetThread::CGetAutoGroupSetThread(CSGVFileView* view, CMediaSetMgr* manager, int kind)
    : m_pManager(manager), m_pView(view), m_nKind(kind)
{
}

void CGetAutoGroupSetThread::OnThreadStart()
{
    // COM is set up per thread, so this must run on the worker itself and be matched by the
    // CoUninitialize() in OnThreadEnd.
    CoInitialize(nullptr);
}

void CGetAutoGroupSetThread::OnThreadEnd()
{
    CoUninitialize();
}

HRESULT CGetAutoGroupSetThread::RegisterHandlers(int on)
{
    CGVAutoPtr<IAPPFramework> framework;
    CGVAutoPtr<IGVEventServ> serv;
    if (!m_pView || FAILED(m_pView->GetFramework(&framework)) || !framework ||
        FAILED(framework->GetEventServ(&serv)) || !serv)
        return E_FAIL;
    // Fresh handler objects are built for removal too, so target, method and event id must be the
    // same for both values of on.
    CGVAutoPtr<IGVEventHandler> work =
        new CGVEvetnHandler(this, &CGetAutoGroupSetThread::OnWork, EVT_THREAD_WORK);
    CGVAutoPtr<IGVEventHandler> result =
        new CGVEvetnHandler(this, &CGetAutoGroupSetThread::OnResult, EVT_AUTO_GROUP_RESULT);
    if (on) {
        RegisterObserver(work);
        serv->RegisterObserver(result);
    } else {
        UnregisterObserver(work);
        serv->UnregisterObserver(result);
    }
    return S_OK;
}

HRESULT CGetAutoGroupSetThread::StartThread()
{
    // Registered before the thread starts, so that the first request already finds its handler.
    RegisterHandlers(1);
    int started = 0;
    return Start(&started);
}

HRESULT CGetAutoGroupSetThread::StopThread()
{
    // New events are cut off first, then the running scan is told to end, and only then is the
    // thread stopped. The manager is cleared last because OnWork uses it on the worker.
    RegisterHandlers(0);
    m_bCancel = 1; // a running scan ends at its next photo
    HRESULT hr = Stop();
    m_pManager = nullptr;
    return hr;
}

LONG CGetAutoGroupSetThread::OnWork(UINT, LONG, IGVEventParam* param)
{
    if (!m_pManager || !param)
        return E_FAIL;
    return m_pManager->OnAutoGroup(param, m_nKind);
}

LONG CGetAutoGroupSetThread::OnResult(UINT, LONG arg2, IGVEventParam* param)
{
    // E_FAIL so that the other thread's handler of the event still runs.
    if (!param || !m_pManager)
        return E_FAIL;
    int kind = arg2 == 1 ? AUTO_GROUP_KIND_GROUP_SELECT : AUTO_GROUP_KIND_SELECTION;
    const tagGroupCondition* condition = GVGetEventData<tagGroupCondition>(param);
    // A result whose condition has been replaced in the meantime is dropped. One that carries no
    // condition cannot be checked and passes.
    if (condition && !m_pManager->IsCurrentCondition(kind, *condition))
        return E_FAIL;
    // The choice by kind needs AUTO_GROUP_KIND_SELECTION to be zero and the other kind to be
    // nonzero.
    m_pManager->Notify(kind ? MEDIASET_NOTIFY_AUTO_GROUP_SELECT : MEDIASET_NOTIFY_AUTO_GROUP, param);
    return S_OK;
}
