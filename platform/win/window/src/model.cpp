// The window table and the registered classes.
#include "model.h"

#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace nrwin {

// Keeps the process's windows and window classes in one table behind one lock, and delivers
// messages to window procedures. Functions whose names end in Locked need the caller to hold
// Model().lock. The lock is not recursive, so functions that take it themselves, such as
// AnyWindow, Notify and the class calls, must not be entered with it held. Lookups return shared
// pointers, which keep a window's object allocated after the lock is dropped, even if its handle
// leaves the table meanwhile.
CModel& Model()
{
    // Never destroyed: windows may still be touched by other libraries' static destructors.
    static CModel* model = new CModel;
    return *model;
}

std::shared_ptr<CWindow> FindLocked(HWND hwnd)
{
    auto& m = Model();
    auto it = m.windows.find(hwnd);
    return it == m.windows.end() ? nullptr : it->second;
}

bool SameClassName(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    // towlower follows the C locale in force, so case folding outside ASCII depends on it.
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower(static_cast<wint_t>(a[i])) != towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

std::wstring LowerName(std::wstring_view name)
{
    std::wstring out(name);
    for (auto& c : out)
        c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
    return out;
}

std::shared_ptr<CWndClass> FindClassLocked(LPCWSTR nameOrAtom)
{
    // Null must be refused first: it would otherwise count as an atom of value 0.
    if (!nameOrAtom)
        return nullptr;
    for (const auto& c : Model().classes) {
        // One argument carries either an atom or a text pointer, told apart by its value. The
        // first class registered has atom 0xC000, so that number cast to a pointer finds it
        // without being read as text.
        if (IS_INTRESOURCE(nameOrAtom) ? c->atom == reinterpret_cast<ULONG_PTR>(nameOrAtom)
                                       : SameClassName(c->name, nameOrAtom))
            return c;
    }
    return nullptr;
}

HWND NewHandleLocked()
{
    auto& m = Model();
    // Handles are never reused, so a stale handle can never reach a newer window.
    HWND h = reinterpret_cast<HWND>(m.nextHandle);
    m.nextHandle += 0x10;
    return h;
}

HWND DesktopLocked()
{
    auto& m = Model();
    if (!m.desktop) {
        // The desktop is made on first request and gets no class, procedure or queue. Its null
        // queue is what OwnedByCaller, CallerWindow and PostMessageW recognise it by, so it must
        // stay null.
        auto w = std::make_shared<CWindow>();
        w->hwnd = NewHandleLocked();
        w->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        w->title = L"";
        m.windows[w->hwnd] = w;
        m.desktop = w->hwnd;
    }
    return m.desktop;
}

bool IsDescendantLocked(HWND ancestor, HWND hwnd)
{
    auto w = FindLocked(hwnd);
    // Follows parent links only, not owners. The test starts at the parent, so a window is not its
    // own descendant, and an unknown handle answers false.
    while (w && w->parent) {
        if (w->parent == ancestor)
            return true;
        w = FindLocked(w->parent);
    }
    return false;
}

HWND TopLevelLocked(HWND hwnd)
{
    auto w = FindLocked(hwnd);
    while (w && w->parent) {
        auto p = FindLocked(w->parent);
        // With the parent already gone from the table, the last live window reached is the answer.
        if (!p)
            break;
        w = p;
    }
    return w ? w->hwnd : nullptr;
}

std::shared_ptr<CWindow> AnyWindow(HWND hwnd)
{
    std::shared_ptr<CWindow> w;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        w = FindLocked(hwnd);
    }
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

std::shared_ptr<CWindow> LocalWindow(HWND hwnd)
{
    auto w = AnyWindow(hwnd);
    if (w && w->remote) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w;
}

std::shared_ptr<CWindow> LocalWindowFor(HWND hwnd, const void* out)
{
    // Tested before the handle, so a call with both a bad handle and no output reports the
    // parameter error.
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LocalWindow(hwnd);
}

std::shared_ptr<CWindow> CallerWindow(HWND hwnd)
{
    auto w = LocalWindow(hwnd);
    // The queue test is needed beside OwnedByCaller, which answers true for the desktop.
    if (w && (!w->queue || !OwnedByCaller(*w))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return w;
}

HWND LiveLocked(HWND hwnd)
{
    return hwnd && FindLocked(hwnd) ? hwnd : nullptr;
}

DWORD CurrentThreadId()
{
    // Cached per thread, so the system call is made once in each thread.
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

bool OwnedByCaller(const CWindow& w)
{
    // The desktop window belongs to no thread and accepts calls from all of them.
    return !w.queue || w.queue->threadId == CurrentThreadId();
}

namespace {
// Relaxed ordering is enough because the number is only a count and publishes no other data.
std::atomic<ULONGLONG> g_deliveries{0};
} // namespace

void CountDelivery()
{
    g_deliveries.fetch_add(1, std::memory_order_relaxed);
}

LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Counted before the null test, so messages that fall through to DefWindowProcW count as well.
    CountDelivery();
    if (!proc)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    try {
        return proc(hwnd, msg, wParam, lParam);
    } catch (const std::exception& e) {
        fprintf(stderr, "window procedure threw on message 0x%x: %s\n", msg, e.what());
    } catch (...) {
        fprintf(stderr, "window procedure threw on message 0x%x\n", msg);
    }
    return 0;
}

LRESULT Notify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The procedure is copied out and the lock dropped before the call, because a procedure may
    // itself call functions that take the lock and would then deadlock. A missing or remote window
    // answers 0 without setting an error.
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        auto w = FindLocked(hwnd);
        if (!w || w->remote)
            return 0;
        proc = w->proc;
    }
    return CallProc(proc, hwnd, msg, wParam, lParam);
}

} // namespace nrwin

using namespace nrwin;

ULONGLONG NrGetDeliveryCount()
{
    return g_deliveries.load(std::memory_order_relaxed);
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc)
{
    // The IS_INTRESOURCE test must come before the first character is read, since an atom value is
    // not a readable address.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        !*wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbWndExtra > 40960) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    // Lookup and insertion share one hold of the lock, so two threads cannot both register a name.
    // Case is ignored: "BUTTON" is refused after "Button".
    if (FindClassLocked(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<CWndClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    // The caller's strings may not outlive this call. The class name lives on in c->name; the menu
    // name is dropped.
    c->wc.lpszClassName = nullptr;
    c->wc.lpszMenuName = nullptr;
    c->atom = m.nextAtom++;
    m.classes.push_back(c);
    return c->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    auto& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    auto c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Live windows keep the class registered; the count is read under the same lock as the
    // removal.
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    m.classes.erase(std::find(m.classes.begin(), m.classes.end(), c));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc)
{
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(Model().lock);
    auto c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = c->wc;
    // The stored copy has a null name, so the caller gets its own argument back, which may be an
    // atom.
    wc->lpszClassName = className;
    return static_cast<BOOL>(c->atom);
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int cchBuffer)
{
    if (!buffer || cchBuffer <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring name;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A remote window carries its class name as text, while a local one without a class takes
        // the fixed name.
        name = w->remote ? w->remoteClass : w->cls ? w->cls->name : std::wstring(L"#32769");
    }
    // One place is reserved for the terminator, which copy does not write: "Button" with a buffer
    // of 4 gives "But" and returns 3.
    size_t n = std::min(name.size(), static_cast<size_t>(cchBuffer - 1));
    name.copy(buffer, n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}
