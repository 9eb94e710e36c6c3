// Window rectangles and the show state: moving and sizing, showing and hiding, minimising,
// maximising through WM_GETMINMAXINFO, restoring, and the placement record.
#include <algorithm>

#include "model.h"
#include "win/desktop.h"

namespace nrwin {
namespace {

enum class EState { Normal, Minimized, Maximized };

// Minimised wins when both bits are set.
EState StateOf(DWORD style)
{
    return (style & WS_MINIMIZE)   ? EState::Minimized
           : (style & WS_MAXIMIZE) ? EState::Maximized
                                   : EState::Normal;
}

// The show state as the WPARAM of WM_SIZE.
WPARAM SizeKind(DWORD style)
{
    switch (StateOf(style)) {
    case EState::Minimized:
        return SIZE_MINIMIZED;
    case EState::Maximized:
        return SIZE_MAXIMIZED;
    default:
        return SIZE_RESTORED;
    }
}

LONG Width(const RECT& r)
{
    return r.right - r.left;
}

LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}

// Changes the rectangle (and, with `state`, the show state) and tells the window.
void ApplyRect(HWND hwnd, const RECT& rect, DWORD stateBits, bool setState)
{
    RECT old;
    DWORD style;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        auto w = FindLocked(hwnd);
        if (!w)
            return;
        // The old rectangle and state are read in the same locked step that replaces them, so the
        // comparisons below describe exactly this change.
        old = w->rect;
        DWORD oldState = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
        if (setState) {
            w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | stateBits;
            // With the same state and the same size there is no WM_SIZE, but a changed position
            // still gives WM_MOVE.
            if (oldState == stateBits && Width(old) == Width(rect) && Height(old) == Height(rect))
                setState = false; // nothing for WM_SIZE to report
        }
        w->rect = rect;
        // Only the normal state updates the restore rectangle. A maximised or minimised window
        // thus remembers where Restore has to put it.
        if (StateOf(w->style) == EState::Normal)
            w->normal = rect;
        style = w->style;
    }
    // Going from (0,0,100,50) to (10,0,110,50) counts as moved but not sized, so WM_MOVE goes out
    // alone. The messages are sent unlocked because handlers may call back into these functions.
    bool moved = old.left != rect.left || old.top != rect.top;
    bool sized = Width(old) != Width(rect) || Height(old) != Height(rect);
    if (moved)
        Notify(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    if (sized || setState) {
        // Minimising keeps the rectangle, so WM_SIZE is sent because of the state change and
        // reports a size of 0 by 0.
        bool minimized = StateOf(style) == EState::Minimized;
        Notify(hwnd, WM_SIZE, SizeKind(style), minimized ? 0 : MAKELPARAM(Width(rect), Height(rect)));
    }
}

// Sets or clears WS_VISIBLE, sending WM_SHOWWINDOW first when it changes.
bool SetVisible(HWND hwnd, bool visible)
{
    bool was;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        auto w = FindLocked(hwnd);
        if (!w)
            return false;
        was = (w->style & WS_VISIBLE) != 0;
    }
    if (was != visible) {
        Notify(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
        std::lock_guard<std::mutex> guard(Model().lock);
        // Looked up again, as the WM_SHOWWINDOW handler may have destroyed the window.
        if (auto w = FindLocked(hwnd))
            w->style = visible ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
    }
    // Comes after WS_VISIBLE is cleared, so the window is already hidden when its focus and
    // activation are given up.
    if (!visible && was)
        ForgetWindow(hwnd);
    return was;
}

// False for children, which keeps ShowWindow and SetWindowPos from activating a parent by way of
// its child.
bool IsTopLevelEnabled(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    return w && !w->parent && !(w->style & WS_DISABLED);
}

// Moves a point by the window's screen origin, `sign` -1 into client coordinates, 1 out.
BOOL OffsetPoint(HWND hwnd, POINT* point, int sign)
{
    if (!LocalWindowFor(hwnd, point))
        return FALSE;
    POINT origin;
    // With the origin at (200,100), the screen point (250,130) becomes the client point (50,30)
    // for sign -1, and sign 1 turns it back.
    ScreenOrigin(hwnd, &origin);
    point->x += sign * origin.x;
    point->y += sign * origin.y;
    return TRUE;
}

void Restore(HWND hwnd)
{
    RECT normal;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        auto w = FindLocked(hwnd);
        if (!w)
            return;
        // Copied out so that the lock is free again when ApplyRect takes it.
        normal = w->normal;
        w->restoreToMax = false;
    }
    ApplyRect(hwnd, normal, 0, true);
}

} // namespace

// Adds up the positions along the parent chain, since a child's rectangle is relative to its
// parent: a child at (10,20) in a window at (200,100) starts at (210,120). It takes the lock
// itself, so callers must not hold it. An unknown window gives (0,0).
void ScreenOrigin(HWND hwnd, POINT* origin)
{
    *origin = {0, 0};
    std::lock_guard<std::mutex> guard(Model().lock);
    for (auto w = FindLocked(hwnd); w; w = w->parent ? FindLocked(w->parent) : nullptr) {
        origin->x += w->rect.left;
        origin->y += w->rect.top;
    }
}

// The limits a window is offered before WM_GETMINMAXINFO lets it change them. A top-level window
// gets the work area, a child its parent's size.
MINMAXINFO DefaultMinMaxInfo(HWND hwnd)
{
    NR_DESKTOP_FACTS facts;
    NrGetDesktopFacts(&facts);
    // Without a frame to hide, the default maximised window covers the work area exactly.
    MINMAXINFO mmi = {};
    mmi.ptMaxSize = {Width(facts.workArea), Height(facts.workArea)};
    mmi.ptMaxPosition = {facts.workArea.left, facts.workArea.top};
    mmi.ptMinTrackSize = {0, 0};
    mmi.ptMaxTrackSize = {facts.screenWidth, facts.screenHeight};
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    if (w && w->parent) // a child maximises over its parent's client area
        if (auto p = FindLocked(w->parent)) {
            mmi.ptMaxSize = {Width(p->rect), Height(p->rect)};
            // Child coordinates are relative to the parent, so its corner is (0,0) and not a
            // desktop position.
            mmi.ptMaxPosition = {0, 0};
            mmi.ptMaxTrackSize = mmi.ptMaxSize;
        }
    return mmi;
}

void Maximize(HWND hwnd)
{
    MINMAXINFO mmi = DefaultMinMaxInfo(hwnd);
    // The handler edits this local structure in place, so the message must have been handled
    // before the sizes are read.
    Notify(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // The minimum is applied last and wins a conflict: size 1920 with a track limit of 1600 gives
    // 1600, but a minimum of 1800 raises that to 1800.
    LONG cx = std::max(std::min(mmi.ptMaxSize.x, mmi.ptMaxTrackSize.x), mmi.ptMinTrackSize.x);
    LONG cy = std::max(std::min(mmi.ptMaxSize.y, mmi.ptMaxTrackSize.y), mmi.ptMinTrackSize.y);
    RECT r = {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + cx, mmi.ptMaxPosition.y + cy};
    ApplyRect(hwnd, r, WS_MAXIMIZE, true);
}

} // namespace nrwin

using namespace nrwin;

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    auto w = LocalWindowFor(hwnd, rect);
    if (!w)
        return FALSE;
    POINT origin;
    // Called before the lock is taken below, because ScreenOrigin locks the same mutex.
    ScreenOrigin(hwnd, &origin);
    std::lock_guard<std::mutex> guard(Model().lock);
    *rect = {origin.x, origin.y, origin.x + Width(w->rect), origin.y + Height(w->rect)};
    return TRUE;
}

// There is no frame, so the client area is as large as the whole window and starts at (0,0).
BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    auto w = LocalWindowFor(hwnd, rect);
    if (!w)
        return FALSE;
    std::lock_guard<std::mutex> guard(Model().lock);
    *rect = {0, 0, Width(w->rect), Height(w->rect)};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    return OffsetPoint(hwnd, point, -1);
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    return OffsetPoint(hwnd, point, 1);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    auto w = CallerWindow(hwnd);
    if (!w)
        return FALSE;
    RECT r;
    {
        auto& m = Model();
        std::lock_guard<std::mutex> guard(m.lock);
        r = w->rect;
        // The z-order list concerns top-level windows; for a child, insertAfter has no effect.
        if (!(flags & SWP_NOZORDER) && !w->parent) {
            auto& z = m.zorder;
            z.erase(std::find(z.begin(), z.end(), hwnd));
            // The front of the list is the top. With B, C left after taking out A, inserting after
            // C gives B, C, A. The topmost and not-topmost values mean the front here as well, and
            // so does a window that is not in the list.
            auto at = z.begin();
            if (insertAfter == HWND_BOTTOM)
                at = z.end();
            else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST)
                if (auto it = std::find(z.begin(), z.end(), insertAfter); it != z.end())
                    at = it + 1;
            z.insert(at, hwnd);
        }
    }
    if (!(flags & SWP_NOMOVE))
        r = {x, y, x + Width(r), y + Height(r)};
    // Runs after the move so that the size counts from the new corner: x 50 and cx 200 give left
    // 50 and right 250. Negative sizes become 0.
    if (!(flags & SWP_NOSIZE))
        r.right = r.left + std::max(cx, 0), r.bottom = r.top + std::max(cy, 0);
    if (flags & SWP_FRAMECHANGED) {
        WINDOWPOS pos = {hwnd, insertAfter, r.left, r.top, r.right - r.left, r.bottom - r.top, flags};
        // The handler gets copies of the rectangle, so what it writes there does not change r.
        NCCALCSIZE_PARAMS params = {{r, r, r}, &pos};
        Notify(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    }
    // Passing false leaves the minimised or maximised bits alone; only the rectangle changes.
    ApplyRect(hwnd, r, 0, false);
    if (flags & SWP_SHOWWINDOW)
        SetVisible(hwnd, true);
    if (flags & SWP_HIDEWINDOW)
        SetVisible(hwnd, false);
    // Tested after the show and hide steps, so a window shown by this very call can be activated
    // and one just hidden is not.
    if (!(flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd) && IsTopLevelEnabled(hwnd))
        ActivateWindow(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    // SWP_NOZORDER makes the null insertAfter irrelevant; without the flag null would mean
    // HWND_TOP and raise the window.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BringWindowToTop(HWND hwnd)
{
    // The zeros are ignored because of the two flags. SWP_NOACTIVATE is absent, so a visible,
    // enabled top-level window is activated too.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was visible before, so FALSE is also the normal result of showing a
// hidden one.
BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    auto w = CallerWindow(hwnd);
    if (!w)
        return FALSE;
    DWORD style;
    bool restoreToMax;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        style = w->style;
        restoreToMax = w->restoreToMax;
    }
    bool wasVisible = (style & WS_VISIBLE) != 0;
    EState state = StateOf(style);
    bool activate = true;
    switch (cmdShow) {
    case SW_HIDE:
        SetVisible(hwnd, false);
        return wasVisible;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        // A repeated minimise must not get here: it would overwrite restoreToMax with false and
        // lose the maximised state to return to.
        if (state != EState::Minimized) {
            {
                std::lock_guard<std::mutex> guard(Model().lock);
                w->restoreToMax = state == EState::Maximized;
            }
            ApplyRect(hwnd, w->rect, WS_MINIMIZE, true);
        }
        // SW_FORCEMINIMIZE leaves a hidden window hidden; the other three commands show it.
        SetVisible(hwnd, cmdShow != SW_FORCEMINIMIZE || wasVisible);
        // A minimised window gives up activation and focus.
        ForgetWindow(hwnd);
        return wasVisible;
    case SW_SHOWMAXIMIZED:
        Maximize(hwnd);
        break;
    case SW_RESTORE:
        // A window minimised while maximised goes back to maximised; any other that is not normal
        // returns to its normal rectangle.
        if (state == EState::Minimized && restoreToMax)
            Maximize(hwnd);
        else if (state != EState::Normal)
            Restore(hwnd);
        break;
    case SW_SHOWNOACTIVATE:
        activate = false;
        [[fallthrough]];
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        if (state != EState::Normal)
            Restore(hwnd);
        break;
    // Shows the window in its present state, minimised or maximised included, without activating
    // it.
    case SW_SHOWNA:
        activate = false;
        break;
    case SW_SHOW:
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size and state are settled before the window becomes visible, and activation follows
    // last.
    SetVisible(hwnd, true);
    if (activate && IsTopLevelEnabled(hwnd))
        ActivateWindow(hwnd);
    return wasVisible;
}

// The window and its parents must all have WS_VISIBLE, so a child with the bit set is still not
// visible inside a hidden parent. Remote windows count as not visible.
BOOL IsWindowVisible(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    if (!w || w->remote)
        return FALSE;
    for (; w; w = w->parent ? FindLocked(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE))
            return FALSE;
    return TRUE;
}

BOOL IsIconic(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    return w && !w->remote && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    return w && !w->remote && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    auto w = LocalWindowFor(hwnd, placement);
    if (!w)
        return FALSE;
    std::lock_guard<std::mutex> guard(Model().lock);
    placement->length = sizeof(WINDOWPLACEMENT);
    EState state = StateOf(w->style);
    // The flag is reported only while minimised, when it tells what a restore would lead to.
    placement->flags = (state == EState::Minimized && w->restoreToMax) ? WPF_RESTORETOMAXIMIZED : 0;
    placement->showCmd = state == EState::Minimized   ? SW_SHOWMINIMIZED
                         : state == EState::Maximized ? SW_SHOWMAXIMIZED
                                                      : SW_SHOWNORMAL;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    // The remembered normal rectangle, which differs from GetWindowRect while the window is
    // maximised or minimised.
    placement->rcNormalPosition = w->normal;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement)
{
    // showCmd is unsigned, so this one comparison also refuses values that were negative before
    // conversion.
    if (!placement || placement->showCmd > SW_FORCEMINIMIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto w = CallerWindow(hwnd);
    if (!w)
        return FALSE;
    bool normal;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        // Stored before ShowWindow runs: a maximised window given SW_SHOWNORMAL is restored to
        // this new rectangle and not to its former one.
        w->normal = placement->rcNormalPosition;
        w->restoreToMax = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
        normal = StateOf(w->style) == EState::Normal;
    }
    // Only a normal window moves at once. A minimised or maximised one keeps its current rectangle
    // until a restore uses the stored one.
    if (normal)
        ApplyRect(hwnd, placement->rcNormalPosition, 0, false);
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return TRUE;
}
