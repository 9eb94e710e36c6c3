// The worker thread: start, stop, its loop and the event service of its own thread.
#include "core/gv_thread.h"

#include "gv_event_report.h"
#include "win/error.h"

namespace Galvane3 {

namespace {

// The worker object whose loop runs on this thread; lets Stop and Start tell a worker acting
// on itself from every other caller, also before Start has stored the new thread's id.
thread_local CGVThread* t_pCurrentWorker = nullptr;

const char kNotStarted[] = "CKavrinThread::PostEvent, thread isn't start yet!\n";
const char kDuplicateStart[] = " CKavrinThread::Start, duplicate start the thread!\n";

} // namespace

CGVThread::~CGVThread()
{
    Stop();
}

HRESULT CGVThread::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualGUID(riid, IID_IGVThread))
        return GVAnswerInterface(static_cast<IGVThread*>(this), ppv);
    if (IsEqualGUID(riid, IID_IGVEventServ))
        return GVAnswerInterface(static_cast<IGVEventServ*>(this), ppv);
    if (IsEqualGUID(riid, IID_IUnknown))
        return GVAnswerInterface(static_cast<IGVThread*>(this), ppv);
    return E_FAIL;
}

bool CGVThread::IsWorkerThread() const
{
    return t_pCurrentWorker == this;
}

DWORD CGVThread::GetThreadID()
{
    return m_dwThreadID.load();
}

ZELTHREAD CGVThread::GetThreadHandle()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_hThread;
}

DWORD CGVThread::ThreadProc(void* argument)
{
    CGVThread* self = static_cast<CGVThread*>(argument);
    t_pCurrentWorker = self;
    static_cast<IGVThread*>(self)->Run();
    t_pCurrentWorker = nullptr;
    return 0;
}

HRESULT CGVThread::Start(int* started)
{
    if (!started)
        return E_FAIL;
    *started = 0;
    if (IsWorkerThread()) {
        // A worker cannot restart itself while its own loop is ending.
        if (IsStopped())
            return E_FAIL;
        GVReportToStdout(kDuplicateStart);
        return GV_E_ALREADY_STARTED;
    }
    CGVAutoLock_<CGVLock> life(m_lifeLock);
    {
        CGVAutoLock_<CGVLock> guard(m_lock);
        if (!IsStopped()) {
            GVReportToStdout(kDuplicateStart);
            return GV_E_ALREADY_STARTED;
        }
    }
    // A worker that stopped itself may not have been collected yet.
    CollectWorker();

    CGVAutoLock_<CGVLock> guard(m_lock);
    ZELEVENT event = ZelCreateEvent(0, 0);
    if (!event) {
        GVReportToStdout(" CKavrinThread::Start, CreateEvent failed, reason=%d\n", static_cast<int>(GetLastError()));
        return E_FAIL;
    }
    m_hEvent = event;
    m_bStopped = 0;
    ZELTHREAD thread = ZelCreateThread(&CGVThread::ThreadProc, this, 0, 0);
    if (!thread) {
        GVReportToStdout(" CKavrinThread::Start, CreateThread failed, reason=%d\n", static_cast<int>(GetLastError()));
        ZelCloseEvent(event);
        m_hEvent = nullptr;
        m_bStopped = 1;
        return E_FAIL;
    }
    m_hThread = thread;
    m_dwThreadID = GetZelThreadID(thread);
    ZelSetThreadPriority(thread, ZEL_THREAD_PRIORITY_LOWEST);
    *started = 1;
    return S_OK;
}

HRESULT CGVThread::Stop()
{
    if (IsWorkerThread()) {
        // From the worker's own handler: waiting for ourselves would never end. Ask the loop
        // to end; whoever next starts, stops or destroys the object collects the thread.
        {
            CGVAutoLock_<CGVLock> guard(m_lock);
            m_bStopped = 1;
            if (m_hEvent)
                ZelSetEvent(m_hEvent);
        }
        m_eventQueue.ClearEvents();
        return S_OK;
    }
    CGVAutoLock_<CGVLock> life(m_lifeLock);
    CollectWorker();
    return S_OK;
}

void CGVThread::CollectWorker()
{
    ZELTHREAD thread = nullptr;
    ZELEVENT event = nullptr;
    {
        CGVAutoLock_<CGVLock> guard(m_lock);
        if (!m_hThread)
            return;
        thread = m_hThread;
        event = m_hEvent;
        // Set under the lock, so no PostEvent signals the event once it may be closed.
        m_bStopped = 1;
        ZelSetEvent(event);
    }
    // The thread lock is free while we wait: the worker's last handler may still post.
    ZelWaitThread(thread, ZEL_INFINITE);
    m_eventQueue.ClearEvents();
    CGVAutoLock_<CGVLock> guard(m_lock);
    ZelCloseEvent(event);
    ZelCloseThreadRef(thread);
    m_hEvent = nullptr;
    m_hThread = nullptr;
    m_dwThreadID = 0;
}

HRESULT CGVThread::Run()
{
    ZELEVENT event = nullptr;
    {
        CGVAutoLock_<CGVLock> guard(m_lock);
        event = m_hEvent;
    }
    OnThreadStart();
    while (!IsStopped()) {
        if (ZelWaitEvent(event, ZEL_INFINITE) != ZEL_WAIT_OBJECT_0)
            continue;
        m_bBusy = 1;
        // After a stop request at most this one more event is handled.
        bool more = m_eventQueue.PopAndDispatch();
        while (more && !IsStopped())
            more = m_eventQueue.PopAndDispatch();
        m_bBusy = 0;
    }
    OnThreadEnd();
    return S_OK;
}

HRESULT CGVThread::SetPriority(LONG level)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (IsStopped() || !m_hThread)
        return E_FAIL;
    if (level > 200)
        ZelSetThreadPriority(m_hThread, ZEL_THREAD_PRIORITY_HIGHEST);
    else if (level > 100)
        ZelSetThreadPriority(m_hThread, ZEL_THREAD_PRIORITY_NORMAL);
    else if (level < 10)
        ZelSetThreadPriority(m_hThread, ZEL_THREAD_PRIORITY_LOWEST);
    return S_OK;
}

HRESULT CGVThread::SendEvent(UINT eventType, UINT arg1, LONG arg2, IGVEventParam* param)
{
    // The item takes a reference at once, so a refused param made for this call is freed.
    tagGVEVENT_ITEM item(eventType, arg1, arg2, param);
    if (IsStopped()) {
        GVReportToStdout(kNotStarted);
        return GV_E_THREAD_NOT_STARTED;
    }
    if (!IsWorkerThread())
        return E_FAIL;
    return m_eventQueue.DispatchEvent(item);
}

HRESULT CGVThread::PostEvent(UINT eventType, UINT arg1, LONG arg2, IGVEventParam* param)
{
    tagGVEVENT_ITEM item(eventType, arg1, arg2, param);
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (IsStopped()) {
        GVReportToStdout(kNotStarted);
        return GV_E_THREAD_NOT_STARTED;
    }
    if (!m_eventQueue.PushEvent(item))
        return E_FAIL;  // dropped at the limit; success here would hide the loss
    ZelSetEvent(m_hEvent);
    return S_OK;
}

} // namespace Galvane3
