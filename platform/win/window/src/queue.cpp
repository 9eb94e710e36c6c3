// Per-thread message queues and the message loop: posting from any thread in posting order,
// sending on the owning thread, WM_QUIT and WM_TIMER made on retrieval, nested loops.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "model.h"
#include "win/desktop.h"

namespace nrwin {
namespace {

std::mutex g_queuesLock;
std::vector<std::weak_ptr<CMsgQueue>> g_queues;

struct CFilter {
    HWND hwnd = nullptr;
    bool threadOnly = false;
    std::vector<HWND> family; // the filter window and its descendants
    UINT min = 0;
    UINT max = 0;

    bool Wants(HWND target, UINT message) const
    {
        // WM_QUIT is never filtered out.
        if (message != WM_QUIT && (min || max) && (message < min || message > max))
            return false;
        if (threadOnly)
            return target == nullptr;
        if (!hwnd)
            return true;
        return std::find(family.begin(), family.end(), target) != family.end();
    }
};

// Snapshot of the filter window's family, taken before the queue lock so that the table lock is
// never taken inside a queue lock. Answers false for a filter window that does not exist.
bool MakeFilter(HWND hwnd, UINT min, UINT max, CFilter* filter)
{
    filter->min = min;
    filter->max = max;
    if (hwnd == reinterpret_cast<HWND>(static_cast<INT_PTR>(-1))) {
        filter->threadOnly = true;
        return true;
    }
    if (!hwnd)
        return true;
    filter->hwnd = hwnd;
    std::lock_guard<std::mutex> guard(Model().lock);
    if (!FindLocked(hwnd))
        return false;
    for (const auto& [h, w] : Model().windows)
        if (h == hwnd || IsDescendantLocked(hwnd, h))
            filter->family.push_back(h);
    return true;
}

MSG Stamp(MSG msg)
{
    msg.time = GetTickCount();
    GetCursorPos(&msg.pt);
    return msg;
}

// Takes (or with `remove` false, copies) the next message the filter wants; the caller holds
// the queue lock.
bool TakeLocked(CMsgQueue& q, const CFilter& f, bool remove, MSG* out)
{
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (f.Wants(it->hwnd, it->message)) {
            *out = *it;
            if (remove)
                q.posted.erase(it);
            return true;
        }
    }
    if (q.quit) {
        *out = Stamp(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, 0, {}});
        if (remove)
            q.quit = false;
        return true;
    }
    ULONGLONG now = NowNanoseconds();
    CTimer* due = nullptr;
    for (auto& t : q.timers) {
        if (t.dueNs <= now && f.Wants(t.hwnd, WM_TIMER) &&
            (!due || t.dueNs < due->dueNs || (t.dueNs == due->dueNs && t.order < due->order)))
            due = &t;
    }
    if (!due)
        return false;
    *out = Stamp(MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), 0, {}});
    if (remove) {
        // One WM_TIMER however late the loop is; the next deadline stays on the timer's cadence.
        ULONGLONG interval = static_cast<ULONGLONG>(due->elapse) * 1000000ull;
        due->dueNs += ((now - due->dueNs) / interval + 1) * interval;
    }
    return true;
}

// Nanoseconds until the earliest timer the filter wants, or false when there is none.
bool NextDeadlineLocked(const CMsgQueue& q, const CFilter& f, ULONGLONG* dueNs)
{
    bool any = false;
    for (const auto& t : q.timers) {
        if (f.Wants(t.hwnd, WM_TIMER) && (!any || t.dueNs < *dueNs)) {
            *dueNs = t.dueNs;
            any = true;
        }
    }
    return any;
}

// Runs the thread's idle hook unlocked (it may post to this queue) and answers the longest
// wait it allows.
DWORD RunIdleHookLocked(CMsgQueue& q, std::unique_lock<std::mutex>& lk)
{
    NR_LOOP_IDLE_HOOK hook = q.idleHook;
    void* context = q.idleContext;
    q.idleHookRan = std::chrono::steady_clock::now();
    lk.unlock();
    DWORD ms = hook(context);
    lk.lock();
    return ms;
}

// A queue that never runs empty would starve the hook, and the display with it: past this it
// runs before the next message is taken.
constexpr auto kIdleHookLongest = std::chrono::milliseconds(50);

void WaitLocked(CMsgQueue& q, std::unique_lock<std::mutex>& lk, const CFilter& f)
{
    ULONGLONG due = 0;
    bool timed = NextDeadlineLocked(q, f, &due);
    if (q.idleHook) {
        // It is called again after at most the time it asks for, whatever the clock, and at
        // once when NrWakeLoop asked for it (also while it ran).
        q.wakeHook = false;
        DWORD ms = RunIdleHookLocked(q, lk);
        MSG ready;
        if (TakeLocked(q, f, false, &ready))
            return;
        auto woken = [&q] { return q.wakeHook; };
        if (timed && ClockIsReal()) {
            ULONGLONG now = NowNanoseconds();
            ULONGLONG left = due > now ? due - now : 0;
            q.wake.wait_for(lk, std::chrono::nanoseconds(std::min<ULONGLONG>(left, ms * 1000000ull)), woken);
        } else {
            q.wake.wait_for(lk, std::chrono::milliseconds(ms), woken);
        }
        return;
    }
    if (ClockIsReal()) {
        if (timed) {
            ULONGLONG now = NowNanoseconds();
            q.wake.wait_for(lk, std::chrono::nanoseconds(due > now ? due - now : 0));
        } else {
            q.wake.wait(lk);
        }
    } else if (NrIsVirtualClock()) {
        // The virtual clock wakes every queue when it moves.
        q.wake.wait(lk);
    } else {
        // A clock of the caller's own cannot wake us: look again now and then.
        q.wake.wait_for(lk, std::chrono::milliseconds(timed ? 1 : 10));
    }
}

} // namespace

std::shared_ptr<CMsgQueue> CurrentQueue()
{
    thread_local std::shared_ptr<CMsgQueue> queue;
    if (!queue) {
        queue = std::make_shared<CMsgQueue>();
        queue->threadId = CurrentThreadId();
        std::lock_guard<std::mutex> guard(g_queuesLock);
        g_queues.erase(std::remove_if(g_queues.begin(), g_queues.end(), [](auto& w) { return w.expired(); }),
                       g_queues.end());
        g_queues.push_back(queue);
    }
    return queue;
}

void WakeAllQueues()
{
    std::vector<std::shared_ptr<CMsgQueue>> queues;
    {
        std::lock_guard<std::mutex> guard(g_queuesLock);
        for (auto& w : g_queues)
            if (auto q = w.lock())
                queues.push_back(q);
    }
    for (auto& q : queues) {
        std::lock_guard<std::mutex> guard(q->lock);
        q->wake.notify_all();
    }
}

bool PostToQueue(const std::shared_ptr<CMsgQueue>& queue, const MSG& msg)
{
    MSG stamped = Stamp(msg);
    std::lock_guard<std::mutex> guard(queue->lock);
    if (queue->posted.size() >= kMaxPostedMessages)
        return false;
    queue->posted.push_back(stamped);
    queue->wake.notify_all();
    return true;
}

} // namespace nrwin

using namespace nrwin;

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<CMsgQueue> queue;
    if (!hwnd) {
        queue = CurrentQueue();
    } else if (hwnd == HWND_BROADCAST) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    } else {
        auto w = AnyWindow(hwnd);
        if (!w)
            return FALSE;
        if (w->remote)
            return PostRemote(*w, msg, wParam, lParam);
        if (!w->queue)
            return TRUE; // the desktop window takes and ignores messages
        queue = w->queue;
    }
    if (!PostToQueue(queue, MSG{hwnd, msg, wParam, lParam, 0, {}})) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto w = AnyWindow(hwnd);
    if (!w)
        return 0;
    if (w->remote || !OwnedByCaller(*w)) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    return Notify(hwnd, msg, wParam, lParam);
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    CFilter filter;
    if (!msg || !MakeFilter(hwnd, filterMin, filterMax, &filter)) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> guard(q->lock);
    return TakeLocked(*q, filter, (removeMsg & PM_REMOVE) != 0, msg) ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    CFilter filter;
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!MakeFilter(hwnd, filterMin, filterMax, &filter)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto q = CurrentQueue();
    std::unique_lock<std::mutex> lk(q->lock);
    if (q->idleHook && std::chrono::steady_clock::now() - q->idleHookRan > kIdleHookLongest)
        RunIdleHookLocked(*q, lk);
    while (!TakeLocked(*q, filter, true, msg))
        WaitLocked(*q, lk, filter);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage()
{
    CFilter all;
    MSG msg;
    auto q = CurrentQueue();
    std::unique_lock<std::mutex> lk(q->lock);
    while (!TakeLocked(*q, all, false, &msg))
        WaitLocked(*q, lk, all);
    return TRUE;
}

BOOL NrWakeLoop(DWORD threadId)
{
    std::vector<std::shared_ptr<CMsgQueue>> queues;
    {
        std::lock_guard<std::mutex> guard(g_queuesLock);
        for (auto& w : g_queues)
            if (auto q = w.lock(); q && q->threadId == threadId)
                queues.push_back(q);
    }
    for (auto& q : queues) {
        std::lock_guard<std::mutex> guard(q->lock);
        q->wakeHook = true;
        q->wake.notify_all();
    }
    return queues.empty() ? FALSE : TRUE;
}

void NrSetLoopIdleHook(NR_LOOP_IDLE_HOOK hook, void* context)
{
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> guard(q->lock);
    q->idleHook = hook;
    q->idleContext = context;
    q->idleHookRan = std::chrono::steady_clock::now();
}

void NrSetDisplayFlushHook(NR_DISPLAY_FLUSH_HOOK hook, void* context)
{
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> guard(q->lock);
    q->flushHook = hook;
    q->flushContext = context;
}

void NrFlushDisplay()
{
    auto q = CurrentQueue();
    NR_DISPLAY_FLUSH_HOOK hook;
    void* context;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        hook = q->flushHook;
        context = q->flushContext;
    }
    if (hook)
        hook(context);
}

DWORD NrWaitDrawing(DWORD count, const NR_WAIT_ITEM* items, DWORD timeoutMs)
{
    if (count == 0 || !items) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!items[i].ready) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    auto q = CurrentQueue();
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(q->lock);
    for (;;) {
        lk.unlock();
        for (DWORD i = 0; i < count; ++i)
            if (items[i].ready(items[i].context))
                return WAIT_OBJECT_0 + i;
        lk.lock();
        auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (timeoutMs != INFINITE && waited.count() >= static_cast<long long>(timeoutMs))
            return WAIT_TIMEOUT;
        DWORD ms = q->idleHook ? RunIdleHookLocked(*q, lk) : 10;
        ms = std::min<DWORD>(ms, 10);
        if (timeoutMs != INFINITE)
            ms = std::min<DWORD>(ms, static_cast<DWORD>(timeoutMs - waited.count()));
        // Posted messages wake the queue too; they stay queued and the items are asked again.
        q->wake.wait_for(lk, std::chrono::milliseconds(ms));
    }
}

void PostQuitMessage(int exitCode)
{
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> guard(q->lock);
    q->quit = true;
    q->quitCode = exitCode;
    q->wake.notify_all();
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a callback that is still registered for this timer is called: lParam is not
        // trusted as a code address.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        auto q = CurrentQueue();
        bool live = false;
        {
            std::lock_guard<std::mutex> guard(q->lock);
            for (const auto& t : q->timers)
                live = live || (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc);
        }
        if (live) {
            CountDelivery();
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        }
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    auto w = LocalWindow(msg->hwnd);
    if (!w)
        return 0;
    if (!OwnedByCaller(*w)) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    return Notify(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    UINT vk = static_cast<UINT>(msg->wParam);
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    wchar_t ch = 0;
    // The display sends the text of these keys itself: a character rebuilt here from the
    // modifiers as they are now could belong to a later key (a quick Shift).
    bool textApart = (static_cast<DWORD>(msg->lParam) & NR_KEYDATA_TEXT_APART) != 0;
    if (textApart)
        ctrl = (static_cast<DWORD>(msg->lParam) & NR_KEYDATA_CONTROL) != 0;
    if (textApart && !(vk >= 'A' && vk <= 'Z' && ctrl) && vk != VK_RETURN && vk != VK_BACK && vk != VK_TAB &&
        vk != VK_ESCAPE)
        return FALSE;
    if (vk >= 'A' && vk <= 'Z')
        ch = ctrl ? static_cast<wchar_t>(vk - 'A' + 1)
                  : static_cast<wchar_t>((shift != caps) ? vk : vk - 'A' + 'a');
    else if (vk >= '0' && vk <= '9' && !shift && !ctrl)
        ch = static_cast<wchar_t>(vk);
    else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE)
        ch = static_cast<wchar_t>(vk);
    if (!ch)
        return FALSE;
    UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    return PostMessageW(msg->hwnd, charMsg, static_cast<WPARAM>(ch), msg->lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return CallProc(proc, hwnd, msg, wParam, lParam);
}
