// Keyboard focus, activation, the foreground window and the enabled state. Focus and
// activation are one per process: the program and its plug-ins share them.
#include <algorithm>

#include "model.h"
#include "win/desktop.h"

namespace nrwin {
namespace {

// True for the window itself and its descendants, false for null. The caller holds the model lock.
bool Inside(HWND outer, HWND hwnd)
{
    return hwnd && (hwnd == outer || IsDescendantLocked(outer, hwnd));
}

// A popup shows over the window that owns it and leaves it the keyboard: a press on a menu's
// row or a drop-down list's must not take the focus from the box or window it belongs to.
bool TakesNoActivationLocked(HWND topLevel)
{
    auto w = FindLocked(topLevel);
    return w && (w->exStyle & WS_EX_NOACTIVATE);
}

} // namespace

// Accepts a child and activates its top-level window. The state changes under the lock and the
// messages go out after it is released, because handlers may call functions here that take the
// same non-recursive mutex.
void ActivateWindow(HWND hwnd)
{
    HWND old;
    {
        auto& m = Model();
        std::lock_guard<std::mutex> guard(m.lock);
        hwnd = TopLevelLocked(hwnd);
        if (!hwnd || TakesNoActivationLocked(hwnd))
            return;
        m.foreground = hwnd;
        auto& z = m.zorder;
        // Index 0 is the top of the z-order. A window that is not in the list is not added.
        if (auto it = std::find(z.begin(), z.end(), hwnd); it != z.end()) {
            z.erase(it);
            z.insert(z.begin(), hwnd);
        }
        old = m.active;
        // An already active window gets no messages, though it has by now been made foreground and
        // raised.
        if (old == hwnd)
            return;
        m.active = hwnd;
    }
    // The old window hears of the change before the new one, and by then GetActiveWindow already
    // names the new one.
    if (old && IsWindow(old)) {
        Notify(old, WM_NCACTIVATE, FALSE, 0);
        Notify(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(hwnd));
    }
    Notify(hwnd, WM_NCACTIVATE, TRUE, 0);
    Notify(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd)), reinterpret_cast<LPARAM>(old));
}

// Takes focus and activation from a window being hidden or minimised. SetVisible and ShowWindow
// both call it, and a second call finds nothing left to clear and sends nothing.
void ForgetWindow(HWND hwnd)
{
    HWND focus = nullptr;
    HWND owner = nullptr;
    bool wasActive = false;
    {
        auto& m = Model();
        std::lock_guard<std::mutex> guard(m.lock);
        auto w = FindLocked(hwnd);
        if (!w)
            return;
        owner = w->owner;
        // Focus on a descendant counts too, so a dialog's edit box loses it along with the dialog.
        if (Inside(hwnd, m.focus)) {
            focus = m.focus;
            m.focus = nullptr;
        }
        if (m.active == hwnd) {
            wasActive = true;
            m.active = nullptr;
            if (m.foreground == hwnd)
                m.foreground = nullptr;
        }
    }
    if (focus)
        Notify(focus, WM_KILLFOCUS, 0, 0);
    if (!wasActive)
        return;
    Notify(hwnd, WM_NCACTIVATE, FALSE, 0);
    Notify(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(hwnd)), 0);
    // Activation goes back to the owner, as when a dialog closes over its window.
    if (owner && IsWindowVisible(owner) && IsWindowEnabled(owner) && !IsIconic(owner))
        ActivateWindow(owner);
}

} // namespace nrwin

using namespace nrwin;

// Returns the window that had the focus before. Null can mean that none had it or that the request
// was refused; a null argument just clears the focus.
HWND SetFocus(HWND hwnd)
{
    auto& m = Model();
    if (hwnd) {
        if (!CallerWindow(hwnd))
            return nullptr;
        HWND top;
        {
            std::lock_guard<std::mutex> guard(m.lock);
            top = TopLevelLocked(hwnd);
            if (TakesNoActivationLocked(top))
                return nullptr;
        }
        // Activation comes first, so the window gets WM_ACTIVATE ahead of WM_SETFOCUS.
        // ActivateWindow takes the lock itself, hence the closed scope above.
        if (GetActiveWindow() != top)
            ActivateWindow(top);
    }
    HWND old;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        old = m.focus = LiveLocked(m.focus);
    }
    if (old == hwnd)
        return old;
    // The window losing the focus hears of it first, while it still holds it.
    if (old)
        Notify(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have destroyed the target, and a dead handle must not be
    // stored.
    if (hwnd && !IsWindow(hwnd))
        return old;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        // Stored before WM_SETFOCUS goes out, so GetFocus inside that handler already returns this
        // window.
        m.focus = hwnd;
    }
    if (hwnd)
        Notify(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    auto& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    return LiveLocked(m.focus);
}

HWND SetActiveWindow(HWND hwnd)
{
    auto w = LocalWindow(hwnd);
    if (!w)
        return nullptr;
    HWND old = GetActiveWindow();
    ActivateWindow(hwnd);
    return old;
}

HWND GetActiveWindow()
{
    auto& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    return LiveLocked(m.active);
}

BOOL SetForegroundWindow(HWND hwnd)
{
    auto w = LocalWindow(hwnd);
    if (!w || !w->queue)
        return FALSE;
    ActivateWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow()
{
    auto& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    return LiveLocked(m.foreground);
}

// Nothing to attach: threads of the process already share one focus and one active window.
BOOL AttachThreadInput(DWORD, DWORD, BOOL)
{
    return TRUE;
}

// Grants nothing, since SetForegroundWindow here asks for no permission.
BOOL AllowSetForegroundWindow(DWORD)
{
    return TRUE;
}

// Records the foreground window alone: the active window and the z-order stay as they are and no
// message is sent.
void NrSetForegroundFact(HWND hwnd)
{
    auto& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    m.foreground = hwnd;
}

// Returns whether the window was disabled before the call, not whether the call succeeded.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    auto w = LocalWindow(hwnd);
    if (!w)
        return FALSE;
    bool wasDisabled;
    bool focusInside;
    {
        auto& m = Model();
        std::lock_guard<std::mutex> guard(m.lock);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Already in the wanted state: enabling an enabled window compares false with false and
        // returns without WM_ENABLE.
        if (wasDisabled == !enable)
            return wasDisabled;
        w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
        // Found under the lock but acted on after it, as SetFocus locks again. Disabling a parent
        // also drops the focus of a child inside it.
        focusInside = !enable && Inside(hwnd, m.focus);
    }
    if (focusInside)
        SetFocus(nullptr);
    if (OwnedByCaller(*w))
        Notify(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// Looks at the window's own style bit and not at its parents'. A remote window counts as disabled.
BOOL IsWindowEnabled(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    return w && !w->remote && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}
