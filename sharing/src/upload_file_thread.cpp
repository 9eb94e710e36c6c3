// The upload worker.
#include "sharing/upload_file_thread.h"

#include "sharing/share_events.h"
#include "zel/zel_sync.h"

using namespace Galvane3;

CQLUploadFileThread::CQLUploadFileThread(IUploadStepOwner* owner) : m_owner(owner) {}

HRESULT CQLUploadFileThread::RegisterHandlers(int flag)
{
    return RegisterShareHandler(this, this, &CQLUploadFileThread::OnRunUpload, EVT_WORKER_RUN, flag);
}

LONG CQLUploadFileThread::OnRunUpload(UINT, LONG, IGVEventParam* param)
{
    if (!m_owner)
        return 0;
    return m_owner->RunUploadStep(GVEventDataCast<UploadFileInfo>(param));
}

int CQLUploadFileThread::WaitIdle()
{
    m_stopRequest.store(1);
    WaitWhileWorkerBusy(*this);
    return 1;
}

void WaitWhileWorkerBusy(const CGVThread& worker)
{
    // A worker that was never started, or has stopped, has nothing to wait for.
    while (worker.IsBusy() && !worker.IsStopped())
        ZelSleep(10);
}
