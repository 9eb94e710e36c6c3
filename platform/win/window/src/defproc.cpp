// The default window procedure: what a window gets for the messages it leaves unhandled.
#include <wchar.h>

#include <algorithm>

#include "model.h"

using namespace nrwin;

namespace {

// Turns messages a window leaves unhandled into window calls or fixed answers. Caption clicks are
// sent back to the window as WM_SYSCOMMAND, so its own procedure sees the command first, and
// SysCommand carries it out if it returns here. The text cases work on the title in the window
// table, under the model lock. Messages without a case answer 0.
LRESULT SysCommand(HWND hwnd, WPARAM command)
{
    // The low four bits do not belong to the command: 0xF063 is handled as 0xF060, SC_CLOSE.
    switch (command & 0xFFF0) {
    case SC_CLOSE:
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        break;
    case SC_MINIMIZE:
        ShowWindow(hwnd, SW_MINIMIZE);
        break;
    case SC_MAXIMIZE:
        ShowWindow(hwnd, SW_MAXIMIZE);
        break;
    case SC_RESTORE:
        ShowWindow(hwnd, SW_RESTORE);
        break;
    }
    return 0;
}

bool FocusInside(HWND hwnd)
{
    HWND focus = GetFocus();
    return focus && (focus == hwnd || IsChild(hwnd, focus));
}

} // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_NCACTIVATE:
        return TRUE;
    case WM_ACTIVATE:
        // Focus moves only on activation with a zero high word (not minimised). A focus already on
        // the window or a child stays, so activation does not pull it from an edit field to the
        // frame.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && !FocusInside(hwnd))
            SetFocus(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        return SysCommand(hwnd, wParam);
    case WM_NCLBUTTONUP:
        // The presenter reports a click that ended on a caption button; the window may still
        // intercept the command it becomes.
        if (wParam == HTCLOSE)
            return SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        if (wParam == HTMINBUTTON)
            return SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
        // The zoom state is read at the click, so the same button maximises and restores in turn.
        if (wParam == HTMAXBUTTON)
            return SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION)
            return SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_SETTEXT: {
        auto w = LocalWindow(hwnd);
        if (!w)
            return FALSE;
        std::lock_guard<std::mutex> guard(Model().lock);
        w->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        auto w = LocalWindow(hwnd);
        if (!w || !buffer || wParam == 0)
            return 0;
        std::lock_guard<std::mutex> guard(Model().lock);
        // wParam counts the terminator: with 5, at most 4 characters are copied and the fifth
        // place takes the null. Zero was turned away above, since wParam - 1 would wrap to a huge
        // count.
        size_t n = std::min(w->title.size(), static_cast<size_t>(wParam - 1));
        w->title.copy(buffer, n);
        buffer[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        auto w = LocalWindow(hwnd);
        if (!w)
            return 0;
        std::lock_guard<std::mutex> guard(Model().lock);
        // The length excludes the terminator, so a WM_GETTEXT buffer needs one more character.
        return static_cast<LRESULT>(w->title.size());
    }
    }
    return 0;
}
