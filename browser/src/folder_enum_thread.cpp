// The enumeration worker: newest-request-only task handling and the report step.
#include "browser/folder_enum_thread.h"

#include "browser/folder_node_builder.h"
#include "browser/my_computer_serv.h"
#include "core/gv_event_handler.h"

using Galvane3::CGVEvetnHandler;
using Galvane3::IGVEventParam;
using Galvane3::IGVEventServ;

// Runs folder enumerations on a worker thread and keeps only the newest request alive. PostTask
// cancels and replaces m_pCurrentTask under m_taskLock, then queues one work event; OnEnumWork
// picks up whatever task is current by then and passes the outcome to SGVFSReportResult. That step
// posts it through the owner's event service, either as a finished node tree or as a pending
// result. StartWorker has to succeed first, as it registers the work handler.
CSGVMyComputerEnumThread::CSGVMyComputerEnumThread(CSGVMyComputerServ* service) : m_pService(service) {}

HRESULT CSGVMyComputerEnumThread::StartWorker()
{
    int started = 0;
    if (FAILED(Start(&started))) {
        UnregisterTaskHandler();
        Stop();
        return E_FAIL;
    }
    CGVAutoPtr<CGVEvetnHandler> handler(
        new CGVEvetnHandler(this, &CSGVMyComputerEnumThread::OnEnumWork, EVT_FS_ENUM_WORK));
    RegisterObserver(handler);
    return S_OK;
}

void CSGVMyComputerEnumThread::UnregisterTaskHandler()
{
    // No pointer to the registered handler is kept, so an equivalent one is built from the same
    // object, method and event id. These must stay in step with StartWorker.
    CGVAutoPtr<CGVEvetnHandler> handler(
        new CGVEvetnHandler(this, &CSGVMyComputerEnumThread::OnEnumWork, EVT_FS_ENUM_WORK));
    UnregisterObserver(handler);
}

HRESULT CSGVMyComputerEnumThread::PostTask(CSGVMyComputerEnumTask* task)
{
    CGVAutoLock_<CGVLock> guard(m_taskLock);
    if (m_pCurrentTask)
        m_pCurrentTask->Cancel();
    // A null task only cancels the current one and leaves the worker with nothing to do.
    if (!task) {
        m_pCurrentTask = nullptr;
        return S_OK;
    }
    m_pCurrentTask = task;
    // Work queued for an older task would run the newest one a second time.
    const UINT work = EVT_FS_ENUM_WORK;
    RemoveEvents(&work, 1);
    return PostEvent(EVT_FS_ENUM_WORK, 0, 0, nullptr);
}

LONG CSGVMyComputerEnumThread::OnEnumWork(UINT, LONG, IGVEventParam*)
{
    if (!m_pService)
        return E_FAIL;
    CGVAutoPtr<CSGVMyComputerEnumTask> task;
    {
        // The lock covers just the copying of the pointer. Held during the enumeration, it would
        // block PostTask and with it the cancel meant to stop this very run.
        CGVAutoLock_<CGVLock> guard(m_taskLock);
        task = m_pCurrentTask.Get();
    }
    if (!task)
        return S_OK;
    const SGVFS_ENUM_REQUEST& request = task->GetRequest();
    if (task->IsCancelled() || request.nType == SGVFT_NONE)
        return E_FAIL;
    CGVAutoPtr<ISGVMyComputerFolder> result;
    // The 1 makes the run cancellable, with this task as the one to poll.
    HRESULT hr = SGVFSEnumerate(request.nFullTree, request.nType, m_pService, request.szLocation,
                                request.szPath, &result, 1, task);
    if (SUCCEEDED(hr) && result && m_pService->GetOwner())
        SGVFSReportResult(m_pService->GetOwner(), result);
    return S_OK;
}

HRESULT SGVFSReportResult(ISGVMyComputerServOwner* owner, ISGVMyComputerFolder* result)
{
    if (!owner || !result)
        return E_FAIL;
    CGVAutoPtr<IGVEventServ> eventServ;
    if (FAILED(owner->GetEventServ(&eventServ)) || !eventServ)
        return E_FAIL;
    if (result->IsAvailable()) {
        CSGVFSDataBase* tree = SGVFSBuildNodeTree(result, owner);
        if (!tree)
            return S_OK;
        // From here the payload owns the tree, whatever becomes of the event.
        CGVAutoPtr<IGVEventParam> param(new CSGVFSDataNotifyParam(tree));
        return eventServ->PostEvent(EVT_FS_DATA_NOTIFY, 0, 0, param);
    }
    // The result is stored before the event is posted, because the event carries no payload and
    // its handler has to find the result with the owner.
    owner->SetPendingResult(result);
    return eventServ->PostEvent(EVT_FS_ENUM_RESULT, 0, 0, nullptr);
}
