// Events: a flag under a mutex with a condition variable. An auto-reset event is reset by the
// one wait it releases, so a signal is never lost and never wakes two waiters.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "zel/zel_sync.h"
#include "zel_wait.h"

struct ZelEventRec {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
    bool manualReset = false;
};

ZELEVENT ZelCreateEvent(BOOL manualReset, BOOL initialState)
{
    auto* event = new (std::nothrow) ZelEventRec;
    if (!event)
        return nullptr;
    event->manualReset = manualReset != 0;
    event->signalled = initialState != 0;
    return event;
}

BOOL ZelSetEvent(ZELEVENT event)
{
    if (!event)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(event->mutex);
        event->signalled = true;
    }
    if (event->manualReset)
        event->cv.notify_all();
    else
        event->cv.notify_one();
    return TRUE;
}

BOOL ZelResetEvent(ZELEVENT event)
{
    if (!event)
        return FALSE;
    std::lock_guard<std::mutex> guard(event->mutex);
    event->signalled = false;
    return TRUE;
}

int32_t ZelWaitEvent(ZELEVENT event, int32_t timeoutMs)
{
    if (!event)
        return ZEL_WAIT_FAILED;
    std::unique_lock<std::mutex> guard(event->mutex);
    if (!ZelWaitUntil(event->cv, guard, timeoutMs, [event] { return event->signalled; }))
        return ZEL_WAIT_TIMEOUT;
    if (!event->manualReset)
        event->signalled = false;
    return ZEL_WAIT_OBJECT_0;
}

void ZelCloseEvent(ZELEVENT event)
{
    delete event;
}
