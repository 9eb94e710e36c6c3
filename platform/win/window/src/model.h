// Private state of the window model: the window table, the registered classes, the per-thread
// message queues and the process-wide focus and activation. One instance per process (the
// library is shared), guarded by one table lock that is never held while a window procedure
// runs or while a queue lock is taken.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win/timers.h"
#include "win/window.h"

namespace nrwin {

struct CMsgQueue;

struct CWndClass {
    std::wstring name;
    ATOM atom = 0;
    WNDCLASSEXW wc = {}; // lpszClassName and lpszMenuName are not kept
    int windows = 0;     // live windows of the class
};

struct CWindow {
    HWND hwnd = nullptr;
    std::shared_ptr<CWndClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {};   // relative to the parent's client area; screen for a top-level window
    RECT normal = {}; // restored rectangle, same coordinates
    bool restoreToMax = false;
    HWND parent = nullptr;      // WS_CHILD windows only
    HWND owner = nullptr;       // top-level windows only
    std::vector<HWND> children; // front of the z-order first
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    std::vector<BYTE> extra;
    std::wstring title;
    std::shared_ptr<CMsgQueue> queue; // the owning thread's queue
    bool destroying = false;
    // A window of another process, reached through its class socket.
    bool remote = false;
    std::wstring remoteClass;
};

struct CTimer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    ULONGLONG dueNs = 0;
    TIMERPROC proc = nullptr;
    ULONGLONG order = 0; // creation order breaks ties between timers due at once
};

// The message queue of one thread. Posted messages keep posting order; WM_QUIT and WM_TIMER
// are made when the loop looks for a message, as Windows does.
struct CMsgQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
    std::vector<CTimer> timers;
    DWORD threadId = 0;
    NR_LOOP_IDLE_HOOK idleHook = nullptr; // set and called by the owning thread only
    void* idleContext = nullptr;
    std::chrono::steady_clock::time_point idleHookRan;
    NR_DISPLAY_FLUSH_HOOK flushHook = nullptr; // set and called by the owning thread only
    void* flushContext = nullptr;
    bool wakeHook = false; // NrWakeLoop asked for the idle hook to run again
};

constexpr size_t kMaxPostedMessages = 10000;

struct CModel {
    std::mutex lock;
    std::unordered_map<HWND, std::shared_ptr<CWindow>> windows;
    std::vector<HWND> zorder; // top-level windows, front first
    std::vector<std::shared_ptr<CWndClass>> classes;
    UINT_PTR nextHandle = 0x10010;
    ATOM nextAtom = 0xC000;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr; // the desktop's foreground window, null for another program
    HWND desktop = nullptr;
};

CModel& Model();

// Table lookups; the caller holds Model().lock.
std::shared_ptr<CWindow> FindLocked(HWND hwnd);
std::shared_ptr<CWndClass> FindClassLocked(LPCWSTR nameOrAtom);
HWND NewHandleLocked();
HWND DesktopLocked();
bool IsDescendantLocked(HWND ancestor, HWND hwnd);
HWND TopLevelLocked(HWND hwnd);

// A live window (of this process or a stand-in of another's), or null with
// ERROR_INVALID_WINDOW_HANDLE set.
std::shared_ptr<CWindow> AnyWindow(HWND hwnd);
// A live window of this process (not a remote one) or null, with ERROR_INVALID_WINDOW_HANDLE
// set when there is none.
std::shared_ptr<CWindow> LocalWindow(HWND hwnd);
// LocalWindow for a call that writes its answer to `out`: ERROR_INVALID_PARAMETER without one.
std::shared_ptr<CWindow> LocalWindowFor(HWND hwnd, const void* out);
// A window of the calling thread (not the desktop), or null with ERROR_ACCESS_DENIED set for a
// window of another thread.
std::shared_ptr<CWindow> CallerWindow(HWND hwnd);
// `hwnd` while it names a live window, else null; the caller holds Model().lock.
HWND LiveLocked(HWND hwnd);
// The calling thread's queue, made on first use.
std::shared_ptr<CMsgQueue> CurrentQueue();
DWORD CurrentThreadId();
bool OwnedByCaller(const CWindow& w);

// Calls the window procedure without any lock held; an exception thrown inside is reported
// and answered 0, since it must not cross the procedure boundary.
LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Counts one window procedure or timer callback call (NrGetDeliveryCount).
void CountDelivery();
// Calls the window's current procedure (read under the table lock) without the thread check:
// the model's own notifications, and SendMessageW once the thread is checked.
LRESULT Notify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Appends to a queue and wakes its thread; FALSE when the queue is full.
bool PostToQueue(const std::shared_ptr<CMsgQueue>& queue, const MSG& msg);
// Wakes every waiting loop (after the clock moved).
void WakeAllQueues();
// Drops the timers of a destroyed window.
void KillWindowTimers(const std::shared_ptr<CMsgQueue>& queue, HWND hwnd);

// The clock every deadline reads.
ULONGLONG NowNanoseconds();
bool ClockIsReal();

// Case-insensitive comparison of class names.
bool SameClassName(std::wstring_view a, std::wstring_view b);
std::wstring LowerName(std::wstring_view name);

// Geometry helpers shared by creation and the show state.
void ScreenOrigin(HWND hwnd, POINT* origin);
MINMAXINFO DefaultMinMaxInfo(HWND hwnd);
void Maximize(HWND hwnd);

// Focus and activation bookkeeping when a window goes away or is hidden.
void ForgetWindow(HWND hwnd);
void ActivateWindow(HWND hwnd);

// Remote windows: the class socket of a top-level window, and posting to another process.
void AttachClassListener(const std::wstring& className);
void DetachClassListener(const std::wstring& className);
HWND FindRemoteWindow(const std::wstring& className);
bool RemoteWindowAlive(const CWindow& w);
BOOL PostRemote(const CWindow& w, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD RemoteProcessId(const CWindow& w);

} // namespace nrwin
