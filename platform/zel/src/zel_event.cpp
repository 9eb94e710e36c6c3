// Events: a flag under a mutex with a condition variable. An auto-reset event is reset by the
// one wait it releases, so a signal is never lost and never wakes two waiters.
// A wait on several events registers one waiter record with each of them; setting an event
// wakes the records under the event's mutex, so a record is never touched after its wait has
// taken itself off every event (lock order: event, then waiter).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "zel/zel_sync.h"
#include "zel_wait.h"

namespace {
struct MultiWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};
} // namespace

struct ZelEventRec {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
    bool manualReset = false;
    std::vector<MultiWaiter*> waiters; // waits on several events that include this one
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
        for (MultiWaiter* waiter : event->waiters) {
            std::lock_guard<std::mutex> wake(waiter->mutex);
            waiter->woken = true;
            waiter->cv.notify_one();
        }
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

int32_t ZelWaitEvents(DWORD count, const ZELEVENT* events, int32_t timeoutMs)
{
    if (!events || count == 0 || count > ZEL_MAXIMUM_WAIT_EVENTS)
        return ZEL_WAIT_FAILED;
    for (DWORD i = 0; i < count; ++i)
        if (!events[i])
            return ZEL_WAIT_FAILED;

    MultiWaiter waiter;
    for (DWORD i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> guard(events[i]->mutex);
        events[i]->waiters.push_back(&waiter);
    }
    // Takes the signal of the first signalled event, lowest index first.
    auto takeFirst = [&]() -> int32_t {
        for (DWORD i = 0; i < count; ++i) {
            std::lock_guard<std::mutex> guard(events[i]->mutex);
            if (events[i]->signalled) {
                if (!events[i]->manualReset)
                    events[i]->signalled = false;
                return ZEL_WAIT_OBJECT_0 + static_cast<int32_t>(i);
            }
        }
        return ZEL_WAIT_TIMEOUT;
    };

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int32_t result = takeFirst();
    while (result == ZEL_WAIT_TIMEOUT) {
        std::unique_lock<std::mutex> guard(waiter.mutex);
        bool woken = true;
        if (timeoutMs < 0)
            waiter.cv.wait(guard, [&] { return waiter.woken; });
        else
            woken = waiter.cv.wait_until(guard, deadline, [&] { return waiter.woken; });
        waiter.woken = false;
        guard.unlock();
        // A signal that came with the time-out still counts.
        result = takeFirst();
        if (!woken)
            break;
    }

    for (DWORD i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> guard(events[i]->mutex);
        auto& list = events[i]->waiters;
        list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
    return result;
}

void ZelCloseEvent(ZELEVENT event)
{
    delete event;
}
