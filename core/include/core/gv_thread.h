// CGVThread: the base of every worker thread. A worker is an event service of its own: it
// sleeps on one auto-reset wake-up event and, when woken, dispatches its pending events one by
// one to the handlers registered on it. Work is handed over by posting an event to it.
#pragma once

#include <atomic>

#include "core/gv_event_serv.h"
#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"
#include "zel/zel_sync.h"

namespace Galvane3 {

// The usual work request on a worker's own queue.
#define EVT_THREAD_WORK 1u

// {0A531355-BC7C-406A-9367-214C5876581B}
inline constexpr IID IID_IGVThread = {0x0A531355, 0xBC7C, 0x406A, {0x93, 0x67, 0x21, 0x4C, 0x58, 0x76, 0x58, 0x1B}};

struct IGVThread : public IUnknown {
    virtual DWORD GetThreadID() = 0;
    virtual HRESULT Start(int* started) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Run() = 0;
    virtual HRESULT SetPriority(LONG level) = 0;
};

class CGVThread : public IGVThread, public CGVEventServBase {
public:
    CGVThread() = default;
    // Stops the worker when it still runs.
    ~CGVThread() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // 0 when no worker runs.
    DWORD GetThreadID() override;
    // Creates the wake-up event and the worker at the lowest priority; *started is 1 when a
    // worker was started. GV_E_ALREADY_STARTED (the running worker left as it is) when it runs,
    // E_FAIL for a null out-pointer or when the event or thread cannot be made.
    HRESULT Start(int* started) override;
    // Stops the worker, waits for its end, drops the pending events; S_OK also when stopped.
    // Called from the worker's own handler it only asks the worker to stop: the loop ends once
    // the handler returns, and the next Start, Stop or the destructor on another thread
    // collects the ended thread.
    HRESULT Stop() override;
    // The worker's body; called on the worker thread only.
    HRESULT Run() override;
    // Above 200 highest, above 100 normal, below 10 lowest, else unchanged; E_FAIL when no
    // worker runs.
    HRESULT SetPriority(LONG level) override;

    // Only on the worker thread (E_FAIL elsewhere): dispatches at once and answers the result.
    HRESULT SendEvent(UINT eventType, UINT arg1, LONG arg2, IGVEventParam* param) override;
    // Any thread: queues the event and wakes the worker. GV_E_THREAD_NOT_STARTED when the
    // worker does not run, E_FAIL when its queue is full; the event is dropped in both cases.
    HRESULT PostEvent(UINT eventType, UINT arg1, LONG arg2, IGVEventParam* param) override;

    // First and last calls on the worker thread; the base does nothing.
    virtual void OnThreadStart() {}
    virtual void OnThreadEnd() {}

    // 1 before Start and after Stop, 0 while the worker runs.
    bool IsStopped() const { return m_bStopped.load() != 0; }
    // 1 while the worker dispatches queued events, 0 while it waits.
    bool IsBusy() const { return m_bBusy.load() != 0; }
    // True on this object's worker thread.
    bool IsWorkerThread() const;

protected:
    // The platform handle of the running worker, null when none runs.
    ZELTHREAD GetThreadHandle();

    std::atomic<int32_t> m_bStopped{1};
    std::atomic<int32_t> m_bBusy{0};

private:
    static DWORD ThreadProc(void* argument);
    // Waits for an ended or ending worker and frees its handles. Called with m_lifeLock held
    // and never on the worker itself.
    void CollectWorker();

    std::atomic<DWORD> m_dwThreadID{0};
    ZELTHREAD m_hThread = nullptr;  // guarded by m_lock
    ZELEVENT m_hEvent = nullptr;    // guarded by m_lock
    // Guards Start, PostEvent and the handles. PostEvent takes the queue's list lock while it
    // holds it, never the other way. Never held while waiting for the worker.
    CGVLock m_lock;
    // Orders Start and Stop of other threads against each other; the worker never takes it,
    // so waiting for the worker with it held cannot deadlock.
    CGVLock m_lifeLock;
};

} // namespace Galvane3
