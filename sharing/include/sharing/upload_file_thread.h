// CQLUploadFileThread: the worker that prepares and starts one file's upload at a time for the
// upload dialog, so that decoding, converting and handing the file to the web-sharing library
// never block the dialog. One EVT_WORKER_RUN per file, carrying the file's UploadFileInfo.
#pragma once

#include <atomic>

#include "core/gv_thread.h"
#include "sharing/share_payloads.h"
#include "win/types.h"

// The owner's upload step (the upload dialog): uploads one file through its connection and
// answers that step's result. Called on the upload thread.
class IUploadStepOwner {
public:
    virtual LONG RunUploadStep(const UploadFileInfo& info) = 0;

protected:
    ~IUploadStepOwner() = default;
};

class CQLUploadFileThread : public Galvane3::CGVThread {
public:
    // The owner is not counted: it stops the thread before it goes.
    explicit CQLUploadFileThread(IUploadStepOwner* owner);

    // Registers (1) or unregisters (0) the run handler of EVT_WORKER_RUN on the thread's own queue.
    HRESULT RegisterHandlers(int flag);
    // The handler: the owner's upload step with the event's UploadFileInfo; 0 without owner.
    LONG OnRunUpload(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    // Raises the stop request and waits, 10 ms at a time, while the thread is busy and running.
    int WaitIdle();

    void SetStopRequest(int32_t value) { m_stopRequest.store(value); }
    int32_t GetStopRequest() const { return m_stopRequest.load(); }

private:
    std::atomic<int32_t> m_stopRequest{0};
    IUploadStepOwner* m_owner;
};

// Sleeps 10 ms at a time while the worker dispatches and has not been stopped.
void WaitWhileWorkerBusy(const Galvane3::CGVThread& worker);
