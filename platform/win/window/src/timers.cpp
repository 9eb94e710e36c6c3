// SetTimer and KillTimer: timers live in the owning thread's queue, which makes WM_TIMER from
// them when its loop runs.
#include <algorithm>
#include <atomic>

#include "model.h"

namespace nrwin {
namespace {

std::atomic<ULONGLONG> g_timerOrder{0};

// The queue that holds the timers of `hwnd` (the caller's own for a thread timer); null with
// the last error set when the caller may not touch them.
std::shared_ptr<CMsgQueue> TimerQueue(HWND hwnd)
{
    if (!hwnd)
        return CurrentQueue();
    auto w = CallerWindow(hwnd);
    return w ? w->queue : nullptr;
}

} // namespace

void KillWindowTimers(const std::shared_ptr<CMsgQueue>& queue, HWND hwnd)
{
    if (!queue)
        return;
    std::lock_guard<std::mutex> guard(queue->lock);
    auto& t = queue->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [hwnd](const CTimer& x) { return x.hwnd == hwnd; }), t.end());
}

} // namespace nrwin

using namespace nrwin;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    auto q = TimerQueue(hwnd);
    if (!q)
        return 0;
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    ULONGLONG due = NowNanoseconds() + static_cast<ULONGLONG>(elapse) * 1000000ull;
    std::lock_guard<std::mutex> guard(q->lock);
    auto same = [&](const CTimer& t) { return t.hwnd == hwnd && t.id == id; };
    auto it = std::find_if(q->timers.begin(), q->timers.end(), same);
    if (!hwnd && it == q->timers.end()) {
        // A thread timer gets an id of its own unless it names one it already has.
        static std::atomic<UINT_PTR> nextThreadTimer{0x7F00};
        id = nextThreadTimer.fetch_add(1);
    }
    if (it == q->timers.end()) {
        q->timers.push_back(CTimer{hwnd, id, elapse, due, proc, g_timerOrder.fetch_add(1)});
    } else {
        it->elapse = elapse;
        it->dueNs = due;
        it->proc = proc;
    }
    q->wake.notify_all();
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    auto q = TimerQueue(hwnd);
    if (!q)
        return FALSE;
    std::lock_guard<std::mutex> guard(q->lock);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const CTimer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    q->timers.erase(it);
    return TRUE;
}
