// Test windows that log their messages.
#include "test_window.h"

#include <unistd.h>

#include <atomic>

namespace nrtest {
namespace {

// The log of the window being created on this thread, null outside Create. It bridges the messages
// that arrive before the window holds its own pointer.
thread_local CMsgLog* t_creating = nullptr;

LRESULT CALLBACK LogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* log = reinterpret_cast<CMsgLog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!log)
        log = t_creating;
    // Messages such as WM_GETMINMAXINFO come before this one and use the fallback above. From here
    // on the window finds its log by itself, after Create has cleared the variable.
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(t_creating));
    if (log) {
        // Logging comes before the handler, so messages that the handler causes are recorded after
        // the one that led to them.
        log->msgs.push_back({hwnd, msg, wParam, lParam});
        if (log->handler)
            if (auto answer = log->handler(hwnd, msg, wParam, lParam))
                return *answer;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

std::vector<CLogged> CMsgLog::Only(std::initializer_list<UINT> which) const
{
    std::vector<CLogged> out;
    for (const auto& m : msgs)
        for (UINT w : which)
            if (m.msg == w)
                out.push_back(m);
    return out;
}

std::wstring UniqueName(const wchar_t* stem)
{
    // The process id keeps parallel test processes apart, and the counter keeps names within one
    // process apart.
    static std::atomic<int> counter{0};
    return std::wstring(stem) + L"-" + std::to_wstring(getpid()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
}

CTestWindows::CTestWindows() : m_class(UniqueName(L"NrTestWindow"))
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = LogProc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = m_class.c_str();
    RegisterClassExW(&wc);
    NrResetDesktopFacts();
}

CTestWindows::~CTestWindows()
{
    // Newest first, so children and owned windows go before the windows they were made for. Those
    // already gone are skipped.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (IsWindow(*it)) {
            // A log declared after the fixture is already destroyed by now, so the window must
            // forget it before WM_DESTROY arrives.
            SetWindowLongPtrW(*it, GWLP_USERDATA, 0);
            DestroyWindow(*it);
        }
    }
    // The class can go only after its windows, since unregistering is refused while one exists.
    UnregisterClassW(m_class.c_str(), nullptr);
    NrResetDesktopFacts();
    NrUseRealClock();
    // Leave no message of this test for the next one.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

HWND CTestWindows::Create(CMsgLog* log, DWORD style, RECT r, HWND parent, DWORD exStyle)
{
    t_creating = log;
    HWND hwnd = CreateWindowExW(exStyle, m_class.c_str(), L"test", style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, parent, nullptr, nullptr, nullptr);
    t_creating = nullptr;
    if (hwnd)
        m_windows.push_back(hwnd);
    return hwnd;
}

} // namespace nrtest
