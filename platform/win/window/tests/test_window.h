// Test windows that log the messages they receive and let a test answer chosen messages.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win/desktop.h"
#include "win/timers.h"
#include "win/window.h"

namespace nrtest {

struct CLogged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// One log may serve several windows, so a test sees the order across them.
struct CMsgLog {
    std::vector<CLogged> msgs;
    // Answers a message itself, or leaves it to DefWindowProcW with nullopt.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> handler;

    // The messages among `which`, in arrival order.
    std::vector<CLogged> Only(std::initializer_list<UINT> which) const;
    void Clear() { msgs.clear(); }
};

// A window class of its own per test, and the windows made from it; whatever the test leaves
// is destroyed, and the desktop facts and clock are put back.
class CTestWindows {
public:
    CTestWindows();
    ~CTestWindows();
    CTestWindows(const CTestWindows&) = delete;
    CTestWindows& operator=(const CTestWindows&) = delete;

    const std::wstring& ClassName() const { return m_class; }
    HWND Create(CMsgLog* log, DWORD style = WS_POPUP, RECT rect = {100, 100, 500, 400}, HWND parent = nullptr,
                DWORD exStyle = 0);

private:
    std::wstring m_class;
    std::vector<HWND> m_windows;
};

// A class name no other test (or test process) uses.
std::wstring UniqueName(const wchar_t* stem);

} // namespace nrtest
