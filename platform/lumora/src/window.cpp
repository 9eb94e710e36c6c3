// Windows of the layer over the window model: the class procedure that lays the content out,
// raises LUM_EVT_LOADED and size changes, and turns native pointer and key messages into
// routed events (preview handlers, the running loop's key handlers, then the element tree).
#include <algorithm>

#include "app_core.h"
#include "keystroke.h"
#include "popup_place.h"
#include "tool_tip.h"
#include "lumora/controls.h"
#include "win/desktop.h"
#include "win/timers.h"
#include "win/window.h"

namespace PubLumora {

namespace {
// Private messages the layer posts to its own windows.
constexpr UINT WM_LUM_LAYOUT = WM_USER + 0x3A0;
constexpr UINT WM_LUM_LOADED = WM_USER + 0x3A1;
constexpr UINT WM_LUM_CLOSE_POPUP = WM_USER + 0x3A2;

LRESULT CALLBACK LumWindowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        if (auto* w = static_cast<Window*>(cs->lpCreateParams))
            w->AttachHandle(hwnd);
    }
    auto* w = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!w)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    return w->HandleMessage(msg, wParam, lParam);
}

template <class F> void ForEachElement(Element* e, F&& f)
{
    f(e);
    for (int i = 0; i < e->GetChildCount(); ++i)
        ForEachElement(e->GetChild(i), f);
}

Element* HitElement(Element* e, LumPoint p)
{
    if (e->GetVisibility() != LUM_VISIBLE || !e->IsHitTestVisible())
        return nullptr;
    bool inside = e->GetActualRect().Contains(p.x, p.y);
    if (!inside && e->ClipsChildren())
        return nullptr;
    for (int i = e->GetChildCount() - 1; i >= 0; --i) {
        if (Element* hit = HitElement(e->GetChild(i), p))
            return hit;
    }
    return inside ? e : nullptr;
}

// Pointer position in the element's layout units.
LumPoint Local(Element* e, const POINT& pt)
{
    return e->PointFromWindow({static_cast<double>(pt.x), static_cast<double>(pt.y)});
}

struct CPopup {
    LumPtr<Window> window;
    LumPtr<Element> menu;
    MenuItem* highlight = nullptr; // the keyboard's row, in the menu's tree (not held)
    // The control whose click opened the menu: what its rows open is opened from it.
    LumPtr<Element> opener;
};
// Never destroyed: a menu still open at exit stays as it is rather than being released after
// the window model has gone.
CPopup& g_popup = *new CPopup;

void CollectMenuRows(Element* e, std::vector<MenuItem*>* rows)
{
    if (!e->IsVisible())
        return;
    if (e->GetType() == LUM_KIND_MENU_ITEM && e->IsEnabled())
        rows->push_back(static_cast<MenuItem*>(e));
    for (int i = 0; i < e->GetChildCount(); ++i)
        CollectMenuRows(e->GetChild(i), rows);
}

// Up/Down/Enter/Escape of an open menu; answers whether the key was the menu's. The menu
// leaves the keyboard with its owner, so the owner's keys come here first: while it is open,
// no other key or character reaches the owner's elements (Space would press its button).
bool PopupMenuKey(UINT msg, WPARAM key)
{
    if (!g_popup.window)
        return false;
    if (msg == WM_CHAR || msg == WM_SYSKEYDOWN || msg == WM_SYSCHAR)
        return true;
    if (msg != WM_KEYDOWN)
        return false;
    if (key == VK_ESCAPE) {
        LumClosePopupMenu();
        return true;
    }
    if (key != VK_UP && key != VK_DOWN && key != VK_RETURN)
        return true;
    std::vector<MenuItem*> rows;
    CollectMenuRows(g_popup.menu->GetRoot(), &rows);
    auto at = std::find(rows.begin(), rows.end(), g_popup.highlight);
    if (key == VK_RETURN) {
        if (at == rows.end())
            return true; // nothing highlighted: Enter does nothing rather than guess a row
        LumClick(*at, MSG{g_popup.window->GetHandle(), msg, key, 0, GetTickCount(), {}}, {});
        return true;
    }
    if (rows.empty())
        return true;
    size_t n = rows.size();
    size_t next = (key == VK_DOWN) ? 0 : n - 1;
    if (at != rows.end())
        next = (static_cast<size_t>(at - rows.begin()) + (key == VK_DOWN ? 1 : n - 1)) % n;
    if (g_popup.highlight)
        g_popup.highlight->SetHighlighted(false);
    g_popup.highlight = rows[next];
    g_popup.highlight->SetHighlighted(true);
    return true;
}
} // namespace

void LumClick(Element* e, const MSG& cause, POINT mouse)
{
    LumPtr<Element> keep(e);
    // A row of the open menu opens what it opens from the menu's opener: the row goes with the
    // menu, and a dialog gives the keys back to the control the user reached the menu by.
    LumPtr<Element> opener(e);
    if (g_popup.menu && e->GetRoot() == g_popup.menu->GetRoot())
        opener = g_popup.opener;
    EventArgs click;
    click.message = cause;
    click.mouse = mouse;
    if (e->GetType() == LUM_KIND_MENU_ITEM) {
        // The menu goes before its command runs: a command that opens a dialog runs its loop,
        // which closes the menu, instead of leaving it open over the dialog.
        if (HWND hwnd = e->GetWindowHandle())
            PostMessageW(hwnd, WM_LUM_CLOSE_POPUP, 0, 0);
        click.eventId = LUM_EVT_MENU_ITEM_CLICK;
    } else {
        if (e->GetType() == LUM_KIND_CHECKBOX)
            static_cast<CheckBox*>(e)->SetChecked(!static_cast<CheckBox*>(e)->IsChecked());
        click.eventId = LUM_EVT_CLICK;
    }
    LumRaiseClick(e, opener, &click);
}

Window* Application::CreateWindow(DWORD exStyle, DWORD style, const wchar_t* className, int left, int top,
                                  int width, int height, Window* parent)
{
    if (!Alive(m_core) || !className || !*className)
        return nullptr;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(m_core->instance, className, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = LumWindowProcedure;
        wc.hInstance = m_core->instance;
        wc.lpszClassName = className;
        if (!RegisterClassExW(&wc))
            return nullptr;
    } else if (wc.lpfnWndProc != LumWindowProcedure) {
        LumSetLastError("the window class is registered with a procedure of its own");
        return nullptr;
    }
    auto w = LumPtr<Window>::Adopt(new Window());
    w->m_core = m_core;
    HWND hwnd =
        CreateWindowExW(exStyle, className, L"", style & ~static_cast<DWORD>(WS_VISIBLE), left, top, width,
                        height, parent ? parent->GetHandle() : nullptr, nullptr, m_core->instance, w);
    if (!hwnd)
        return nullptr;
    m_core->windows.push_back(w);
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return w.Detach();
}

Window::~Window()
{
    // No message may reach an object that is being freed.
    if (m_hwnd && IsWindow(m_hwnd))
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    Destroy();
}

void Window::AttachHandle(HWND hwnd)
{
    m_hwnd = hwnd;
}

void Window::Destroy()
{
    if (m_hwnd && IsWindow(m_hwnd)) {
        HWND h = m_hwnd;
        DestroyWindow(h);
    }
    m_hwnd = nullptr;
    SetContent(nullptr, 0);
    m_pressed = nullptr;
    ClearHover();
    if (m_core && Alive(m_core))
        m_core->ForgetWindow(this);
}

BOOL Window::SetContent(Element* root, int flags)
{
    if (root && root->GetParent())
        return FALSE;
    {
        LumPtr<Element> old = std::exchange(m_content, LumPtr<Element>(root));
        ClearHover(); // the old tree is no longer under the pointer; the next move finds the new one
        if (old) {
            if (m_core && Alive(m_core))
                m_core->ElementLeaving(old);
            old->SetHostWindow(nullptr);
        }
    } // the old tree goes before the new one is laid out
    if (!root)
        return TRUE;
    // A tree is the content of one window at a time: the window that showed it lets it go.
    if (Window* other = root->GetHostWindow(); other && other != this)
        other->m_content = nullptr;
    root->SetHostWindow(this);
    UpdateLayout(true);
    if (m_hwnd)
        PostMessageW(m_hwnd, WM_LUM_LOADED, 0, 0);
    return TRUE;
}

BOOL Window::Show(int cmdShow)
{
    if (!m_hwnd)
        return FALSE;
    ShowWindow(m_hwnd, cmdShow);
    return TRUE;
}

BOOL Window::Enable(int enable)
{
    if (!m_hwnd)
        return FALSE;
    EnableWindow(m_hwnd, enable != 0);
    return TRUE;
}

BOOL Window::IsShown() const
{
    return m_hwnd && IsWindowVisible(m_hwnd);
}

void Window::SetCursor(HCURSOR cursor)
{
    m_cursor = cursor;
    if (IsShown())
        ::SetCursor(cursor);
}

void Window::SetLayoutScale(double scale)
{
    if (scale > 0) {
        m_scale = scale;
        InvalidateLayout();
    }
}

void Window::InvalidateLayout()
{
    m_dirty = true;
    m_layoutValid = false;
    if (m_hwnd && !m_layoutPosted) {
        m_layoutPosted = true;
        PostMessageW(m_hwnd, WM_LUM_LAYOUT, 0, 0);
    }
}

void Window::UpdateLayout(bool force)
{
    if (!m_content || (m_layoutValid && !force))
        return;
    RECT rc{};
    if (m_hwnd)
        GetClientRect(m_hwnd, &rc);
    LumSize avail{(rc.right - rc.left) / m_scale, (rc.bottom - rc.top) / m_scale};
    LumPtr<Element> root(m_content); // a handler of the pass may replace the content
    LumMeasure(root, avail);
    LumArrange(root, {0, 0, avail.width, avail.height});
    m_layoutValid = true;
    ReportSizes(root);
}

// Size changes are raised after the whole pass; a handler that changes the layout again only
// marks it stale, so passes never nest.
void Window::ReportSizes(Element* root)
{
    std::vector<LumPtr<Element>> changed;
    bool unloaded = false;
    ForEachElement(root, [&](Element* e) {
        LumSize now{e->GetActualWidth(), e->GetActualHeight()};
        LumSize last = e->GetLastRendered();
        if (now.width != last.width || now.height != last.height) {
            e->SetLastRendered(now);
            changed.emplace_back(e);
        }
        unloaded |= !e->IsLoaded();
    });
    std::vector<LumPtr<Element>> all;
    ForEachElement(root, [&](Element* e) { all.emplace_back(e); });
    for (Element* e : changed) {
        EventArgs args;
        args.eventId = LUM_EVT_SIZE_CHANGED;
        args.routedId = LUM_ROUTED_SIZE_CHANGED;
        e->RaiseEvent(&args, false);
    }
    for (Element* e : all)
        e->OnLayoutPassDone();
    if (unloaded && m_hwnd)
        PostMessageW(m_hwnd, WM_LUM_LOADED, 0, 0);
}

void Window::RaiseLoaded(Element* root)
{
    std::vector<LumPtr<Element>> fresh;
    ForEachElement(root, [&](Element* e) {
        if (!e->IsLoaded()) {
            e->SetLoaded(true);
            fresh.emplace_back(e);
        }
    });
    for (Element* e : fresh) {
        EventArgs args;
        args.eventId = LUM_EVT_LOADED;
        e->RaiseEvent(&args, false);
        e->OnLoaded();
    }
}

Element* Window::HitTest(int x, int y)
{
    if (!m_content)
        return nullptr;
    UpdateLayout(false);
    return HitElement(m_content, {x / m_scale, y / m_scale});
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_LUM_REDRAW) {
        m_dirty = true;
        return 0;
    }
    LumPtr<Window> keep(this); // a handler may let the window go while its message runs
    HWND hwnd = m_hwnd;
    LRESULT result = 0;
    BOOL handled = FALSE;
    // Input, activation, size and the program's own messages may change what shows; a tick
    // changes it only through the elements it touches, which mark the window themselves, and
    // questions (the title, the hit test, the track sizes) change nothing.
    switch (msg) {
    case WM_TIMER:
    case WM_NULL:
    case WM_NCHITTEST:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_GETMINMAXINFO:
    case WM_LUM_LAYOUT:
        break;
    default:
        m_dirty = true;
        break;
    }
    // The keyboard going to another window ends every press in flight (see keystroke.h).
    if ((msg == WM_SETFOCUS || msg == WM_KILLFOCUS) && m_core && Alive(m_core))
        m_core->keystrokes.FocusMoved();
    if (m_proc)
        result = m_proc(this, msg, wParam, lParam, &handled);
    if (!handled) {
        result = 0;
        switch (msg) {
        case WM_SIZE:
            UpdateLayout(true);
            result = DefWindowProcW(hwnd, msg, wParam, lParam);
            break;
        case WM_LUM_LAYOUT:
            m_layoutPosted = false;
            UpdateLayout(false);
            // Content that moved under a resting pointer (scrolled, shown, hidden) changes
            // what is under it as a move would.
            if (m_pointerKnown && m_content) {
                EventArgs base;
                base.mouse = m_lastPointer;
                UpdateHover(HitTest(m_lastPointer.x, m_lastPointer.y), base);
            }
            break;
        case WM_LUM_LOADED:
            if (m_content) {
                UpdateLayout(false);
                RaiseLoaded(m_content);
            }
            break;
        case WM_LUM_CLOSE_POPUP:
            LumClosePopupMenu();
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
        case WM_MOUSEWHEEL:
            DispatchPointer(msg, wParam, lParam);
            break;
        case WM_NCMOUSEMOVE: {
            // Caption and border areas are drawn by the content too (title-row buttons): the
            // pointer over them is over those elements.
            POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (hwnd)
                ScreenToClient(hwnd, &client);
            DispatchPointer(WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
            result = DefWindowProcW(hwnd, msg, wParam, lParam);
            break;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            DispatchKey(msg, wParam, lParam);
            break;
        case WM_NCDESTROY:
            result = DefWindowProcW(hwnd, msg, wParam, lParam);
            if (g_popup.window == this)
                PostMessageW(nullptr, WM_NULL, 0, 0);
            m_hwnd = nullptr;
            if (m_core && Alive(m_core))
                m_core->ForgetWindow(this);
            break;
        default:
            result = DefWindowProcW(hwnd, msg, wParam, lParam);
            break;
        }
    }
    return result;
}

namespace {
bool Preview(CAppCore* core, Element* sender, EventArgs* args)
{
    if (!core || !Alive(core))
        return false;
    std::vector<LumDelegate> handlers = core->preview;
    for (const LumDelegate& d : handlers) {
        LumInvokeSafely(d, sender, args);
        if (args->handled)
            return true;
    }
    return false;
}
} // namespace

BOOL Window::IsPointerOver(const Element* e) const
{
    return e && std::find(m_hoverChain.begin(), m_hoverChain.end(), e) != m_hoverChain.end();
}

void Window::ClearHover()
{
    // Emptied before the references go: a release may reach this window again.
    std::vector<LumPtr<Element>> old = std::exchange(m_hoverChain, {});
}

void Window::UpdateHover(Element* target, const EventArgs& base)
{
    std::vector<LumPtr<Element>> next;
    for (Element* e = target; e; e = e->GetParent())
        next.emplace_back(e);
    if (next == m_hoverChain)
        return;
    std::vector<LumPtr<Element>> old = std::exchange(m_hoverChain, next);
    auto in = [](const std::vector<LumPtr<Element>>& v, Element* e) {
        return std::find(v.begin(), v.end(), e) != v.end();
    };
    // Left ones innermost first, entered ones outermost first, as the pointer crosses borders.
    std::vector<LumPtr<Element>> changed;
    for (Element* e : old) {
        if (!in(next, e))
            changed.emplace_back(e);
    }
    for (auto it = next.rbegin(); it != next.rend(); ++it) {
        if (!in(old, *it))
            changed.push_back(*it);
    }
    for (Element* e : changed) {
        EventArgs notice;
        notice.eventId = LUM_EVT_ROUTED;
        notice.routedId = LUM_ROUTED_POINTER_OVER;
        notice.message = base.message;
        notice.mouse = base.mouse;
        e->RaiseEvent(&notice, false);
    }
}

namespace {
// The id preview handlers see for a pointer message: the event it is raised as.
UINT PointerEventId(UINT msg)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
        return LUM_EVT_POINTER_PRESSED;
    case WM_LBUTTONDBLCLK:
        return LUM_EVT_DOUBLE_CLICK;
    case WM_LBUTTONUP:
        return LUM_EVT_POINTER_RELEASED;
    case WM_RBUTTONDOWN:
        return LUM_EVT_RIGHT_PRESSED;
    case WM_MOUSEMOVE:
        return LUM_EVT_POINTER_MOVE;
    case WM_MOUSEWHEEL:
        return LUM_EVT_MOUSE_WHEEL;
    default:
        return 0;
    }
}
} // namespace

// One pointer message: the point in client pixels, a press elsewhere closing an open menu, the
// open combo list's press, the tooltip, the application's preview handlers, then the step of
// the message's kind. The element under the pointer is held until all of that is done.
void Window::DispatchPointer(UINT msg, WPARAM wParam, LPARAM lParam)
{
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (msg == WM_MOUSEWHEEL && m_hwnd)
        ScreenToClient(m_hwnd, &pt); // wheel positions come in screen coordinates
    EventArgs args;
    args.message = MSG{m_hwnd, msg, wParam, lParam, GetTickCount(), pt};
    args.mouse = pt;
    bool press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN;
    if (press && g_popup.window && g_popup.window != this) {
        LumClosePopupMenu(); // a press outside the menu closes it and goes no further
        return;
    }
    LumPtr<Element> target(HitTest(pt.x, pt.y));
    if ((press || msg == WM_LBUTTONDBLCLK) && LumComboListPress(this, target))
        return;
    if (msg == WM_MOUSEMOVE)
        LumToolTipPointerMoved(this, target, pt);
    else if (msg != WM_LBUTTONUP && msg != WM_RBUTTONUP)
        LumToolTipHide(); // presses and the wheel
    args.eventId = PointerEventId(msg);
    // A preview handler tells where the input goes by its source (a press outside a panel).
    args.source = target ? target.Get() : m_content.Get();
    if (Preview(m_core, args.source, &args))
        return;
    args.eventId = 0;
    args.source = nullptr;
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (target && target->IsEnabled())
            DispatchPress(target, args, msg == WM_LBUTTONDBLCLK);
        break;
    case WM_RBUTTONDOWN:
        if (target && target->IsEnabled()) {
            args.eventId = LUM_EVT_RIGHT_PRESSED;
            target->RaiseEvent(&args, true);
        }
        break;
    case WM_LBUTTONUP:
        DispatchRelease(target, args);
        break;
    case WM_MOUSEMOVE:
        DispatchMove(target, args, wParam);
        break;
    case WM_MOUSEWHEEL:
        if (target && target->IsEnabled())
            DispatchWheel(target, args, static_cast<SHORT>(HIWORD(wParam)));
        break;
    default:
        break;
    }
}

// The pressed element (or the focusable one holding it) takes the focus; an edit box that took
// it this way is told so, as it selects differently after a press than after a key.
void Window::FocusByPress(Element* target, const EventArgs& args)
{
    // A popup (a menu, a drop-down list) takes no focus: the window and the element that own it
    // keep the keyboard while its rows are pressed.
    if (m_hwnd && (GetWindowLongW(m_hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
        return;
    if (m_hwnd && GetFocus() != m_hwnd)
        SetFocus(m_hwnd);
    Element* focusable = target;
    while (focusable && !focusable->IsFocusable())
        focusable = focusable->GetParent();
    if (!focusable || !m_core || !Alive(m_core))
        return;
    bool had = focusable->IsFocused();
    m_core->app->SetFocusedElement(focusable);
    if (!had && focusable->IsFocused() && focusable->GetType() == LUM_KIND_EDIT) {
        static_cast<Edit2*>(focusable)->MarkFocusedByPress();
        EventArgs took = args;
        took.eventId = LUM_EVT_ROUTED;
        took.routedId = LUM_ROUTED_EDIT_FOCUSED_BY_PRESS;
        focusable->RaiseEvent(&took, false);
    }
}

// A left press on an enabled element: focus, the element that owns the gesture until the
// release (the clickable one holding the target), the press event, the controls' own handling
// from the target outwards, and for a double click its event after the press.
void Window::DispatchPress(Element* target, EventArgs& args, bool twice)
{
    POINT pt = args.mouse;
    FocusByPress(target, args);
    Element* clickable = target;
    while (clickable && !clickable->IsClickable())
        clickable = clickable->GetParent();
    m_pressed.Reset(clickable ? clickable : target);
    for (Element* e = target; e; e = e->GetParent()) {
        if (e->TakesPress(Local(e, pt))) {
            m_pressed.Reset(e);
            e->OnPointerPressed(&args, Local(e, pt));
            return;
        }
    }
    args.eventId = LUM_EVT_POINTER_PRESSED;
    target->RaiseEvent(&args, true);
    for (Element* e = target; e && !args.handled; e = e->GetParent()) {
        if (e->OnPointerPressed(&args, Local(e, pt))) {
            // A control pressed on a part of it (a slider on its thumb) drags and releases the
            // gesture itself.
            if (m_pressed && m_pressed != e && !m_pressed->IsClickable() && e->IsAncestorOf(m_pressed))
                m_pressed.Reset(e);
            break;
        }
    }
    if (twice) {
        EventArgs second;
        second.eventId = LUM_EVT_DOUBLE_CLICK;
        second.message = args.message;
        second.mouse = pt;
        target->RaiseEvent(&second, true);
    }
}

// The left release ends the gesture of the pressed element wherever the pointer is; it is a
// click when it happens over that element (or inside it).
void Window::DispatchRelease(Element* target, EventArgs& args)
{
    LumPtr<Element> pressed = std::move(m_pressed);
    if (!pressed)
        return;
    POINT pt = args.mouse;
    bool inside = target && (target == pressed || pressed->IsAncestorOf(target));
    args.eventId = LUM_EVT_POINTER_RELEASED;
    pressed->RaiseEvent(&args, true);
    pressed->OnPointerReleased(&args, Local(pressed, pt), inside);
    if (!inside || !pressed->IsClickable() || !pressed->IsEnabled())
        return;
    LumClick(pressed, args.message, pt);
}

// A move: the drag of the pressed element, the pointer-over states, the move event (to the
// pressed element until the release, else to the one under the pointer) and the hover move.
void Window::DispatchMove(Element* target, EventArgs& args, WPARAM keys)
{
    POINT pt = args.mouse;
    m_lastPointer = pt;
    m_pointerKnown = true;
    // A press keeps the moves, also outside the element and the window, until its release.
    LumPtr<Element> mover(m_pressed ? m_pressed.Get() : target);
    if (m_pressed && (keys & 0x0001)) // MK_LBUTTON: a drag of what was pressed
        m_pressed->OnPointerDrag(&args, Local(m_pressed, pt));
    UpdateHover(target, args);
    if (mover) {
        EventArgs move = args;
        move.eventId = LUM_EVT_POINTER_MOVE;
        mover->RaiseEvent(&move, true);
    }
    if (target) {
        EventArgs hover = args;
        hover.eventId = LUM_EVT_HOVER_MOVE;
        target->RaiseEvent(&hover, true);
    }
}

// The wheel over an enabled element: its preview, which stops it, then the wheel event and the
// first control from the target outwards that scrolls.
void Window::DispatchWheel(Element* target, EventArgs& args, int delta)
{
    // Elements that must not let the wheel reach what lies below them answer the preview
    // (slider thumbs, panel titles, handles of a crop frame).
    EventArgs pre = args;
    pre.eventId = LUM_EVT_WHEEL_PREVIEW;
    target->RaiseEvent(&pre, true);
    if (pre.handled || (pre.flags & LUM_EVENT_FLAG_HANDLED))
        return;
    args.eventId = LUM_EVT_MOUSE_WHEEL;
    target->RaiseEvent(&args, true);
    for (Element* e = target; e && !args.handled; e = e->GetParent()) {
        if (e->OnWheel(&args, delta))
            break;
    }
}

namespace {
// A panel's children in the order a reader meets them, left to right and top to bottom. A dock
// panel lays a strip of what is left at a side for each child in turn, so a strip at the top or
// left comes before the rest and one at the bottom or right after it, the outermost last (a
// title row's buttons docked right one after the other run right to left in the tree). A grid's
// cells go by row, then column. Other panels lay their children out in tree order (a stack) or
// over one another.
std::vector<Element*> InReadingOrder(Element* e)
{
    const int count = e->GetChildCount();
    std::vector<Element*> children;
    for (int i = 0; i < count; ++i)
        children.push_back(e->GetChild(i));
    if (e->GetType() == LUM_KIND_DOCK_PANEL) {
        std::vector<Element*> before, rest, after;
        for (int i = 0; i < count; ++i) {
            // The last child takes what is left, whatever its side (as the layout does).
            const int dock = i == count - 1 ? LUM_DOCK_FILL : children[i]->GetDock();
            if (dock == LUM_DOCK_LEFT || dock == LUM_DOCK_TOP)
                before.push_back(children[i]);
            else if (dock == LUM_DOCK_RIGHT || dock == LUM_DOCK_BOTTOM)
                after.push_back(children[i]);
            else
                rest.push_back(children[i]);
        }
        children = std::move(before);
        children.insert(children.end(), rest.begin(), rest.end());
        children.insert(children.end(), after.rbegin(), after.rend());
    } else if (e->GetType() == LUM_KIND_GRID_PANEL) {
        std::stable_sort(children.begin(), children.end(), [](Element* a, Element* b) {
            return a->GetRow() != b->GetRow() ? a->GetRow() < b->GetRow() : a->GetColumn() < b->GetColumn();
        });
    }
    return children;
}
} // namespace

// Tab stops in reading order; the parts of a control that keeps its own keys (a grid's cells, a
// tree's rows, a slider's thumb) are the control's.
void CollectTabStops(Element* e, std::vector<Element*>& stops)
{
    if (e->GetVisibility() != LUM_VISIBLE)
        return;
    if (e->IsTabStop())
        stops.push_back(e);
    switch (e->GetType()) {
    case LUM_KIND_TEMPLATE_GRID:
    case LUM_KIND_TREE:
    case LUM_KIND_SLIDER:
    case LUM_KIND_EDIT:
    case LUM_KIND_COMBO:
        return;
    default:
        for (Element* child : InReadingOrder(e))
            CollectTabStops(child, stops);
    }
}

void Window::DispatchKey(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CAppCore* core = (m_core && Alive(m_core)) ? m_core : nullptr;
    Element* focus = core ? core->focus.Get() : nullptr;
    // A press goes to its owner or nowhere, and a held key that does not move or step acts once.
    if (core && core->keystrokes.Drops(m_hwnd, msg, wParam, lParam, focus))
        return;
    EventArgs args;
    args.eventId = LUM_EVT_ROUTED;
    args.routedId = (msg == WM_CHAR)                          ? LUM_ROUTED_CHAR
                    : (msg == WM_KEYUP || msg == WM_SYSKEYUP) ? LUM_ROUTED_KEY_UP
                                                              : LUM_ROUTED_KEY_DOWN;
    args.message = MSG{m_hwnd, msg, wParam, lParam, GetTickCount(), {}};
    LumPtr<Element> target((focus && focus->GetWindow() == this) ? focus : m_content.Get());
    // An open menu takes its keys before anything else: it is what the user looks at.
    bool done = PopupMenuKey(msg, wParam);
    if (!done) {
        args.source = target;
        done = Preview(m_core, target, &args);
        args.source = nullptr;
    }
    if (!done && m_core && Alive(m_core)) {
        // Esc and Enter close an open combo list before anything else sees them.
        done = LumComboListKey(msg, wParam);
        // The innermost running loop takes keys first (a modal dialog's loop), else the
        // application.
        Application* loop = m_core->loops.empty() ? m_core->app : m_core->loops.back();
        std::vector<LumDelegate> handlers = loop->KeyHandlers();
        for (size_t i = 0; !done && i < handlers.size(); ++i) {
            LumInvokeSafely(handlers[i], target, &args);
            done = args.handled;
        }
    }
    // Tab and Shift+Tab are the window's before any element sees them: a control that takes
    // every key (a crop frame's handles did) cannot hold the focus. Program-wide handlers
    // above still come first.
    auto down = [](int vk) { return GetKeyState(vk) < 0; };
    auto windowHasKeys = [&] {
        return m_content && GetFocus() == m_hwnd && IsWindowEnabled(m_hwnd) && !down(VK_CONTROL) &&
               !down(VK_MENU);
    };
    if (!done && msg == WM_KEYDOWN && wParam == VK_TAB && windowHasKeys()) {
        MoveFocusByTab(!down(VK_SHIFT));
        done = true;
    }
    if (!done && target && target->IsEnabled()) {
        // Key down and up go to the program's handlers first; handled, the control's own key
        // handling (a grid's or tree's arrows) stays out.
        if (msg != WM_CHAR) {
            EventArgs key = args;
            key.eventId = (msg == WM_KEYUP || msg == WM_SYSKEYUP) ? LUM_EVT_KEY_UP : LUM_EVT_KEY_DOWN;
            key.routedId = 0;
            target->RaiseEvent(&key, true);
            done = key.handled;
        }
        if (!done)
            target->RaiseEvent(&args, true);
        for (Element* e = target; !done && e && !args.handled; e = e->GetParent()) {
            if (e->IsEnabled() && e->OnKey(&args)) {
                done = true;
                break;
            }
        }
    }
    // An Enter no one took presses the default button; only in the window that has the
    // keyboard (a key posted to another is no key of the user's).
    if (!done && !args.handled && msg == WM_KEYDOWN && wParam == VK_RETURN && windowHasKeys())
        if (Button* button = LumFindDefaultButton(m_content))
            button->Press();
}

Element* Window::GetDefaultButton() const
{
    return LumFindDefaultButton(m_content);
}

Element* Window::GetFirstTabStop() const
{
    std::vector<Element*> stops;
    if (m_content)
        CollectTabStops(m_content, stops);
    return stops.empty() ? nullptr : stops.front();
}

void Window::MoveFocusByTab(bool forward)
{
    if (!m_core || !Alive(m_core))
        return;
    std::vector<Element*> stops;
    CollectTabStops(m_content, stops);
    if (stops.empty())
        return;
    const int count = static_cast<int>(stops.size());
    // From the stop that is or holds the focus; from before the first (after the last) without one.
    int at = -1;
    for (Element* f = m_core->focus; f && at < 0; f = f->GetParent())
        for (int i = 0; i < count && at < 0; ++i)
            if (stops[i] == f)
                at = i;
    int next = at < 0 ? (forward ? 0 : count - 1) : ((at + (forward ? 1 : -1)) % count + count) % count;
    Element* stop = stops[next];
    m_core->app->SetFocusedElementForKeys(stop);
    // A text reached by the keys is taken whole, to be typed over.
    if (stop->GetType() == LUM_KIND_EDIT && stop->IsFocused())
        static_cast<Edit2*>(stop)->SetSel(0, -1);
}

POINT LumPlaceBeside(const RECT& anchor, int width, int height)
{
    POINT at{anchor.left, anchor.bottom};
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        return at;
    if (at.y + height > work.bottom) {
        // Above when it fits there, else on the side with more room.
        if (anchor.top - height >= work.top || anchor.top - work.top > work.bottom - anchor.bottom)
            at.y = anchor.top - height;
    }
    at.x = std::max(work.left, std::min(at.x, static_cast<LONG>(work.right - width)));
    at.y = std::max(work.top, std::min(at.y, static_cast<LONG>(work.bottom - height)));
    return at;
}

} // namespace PubLumora

using namespace PubLumora;

namespace {

BOOL ShowPopupMenu(Element* menu, Window* owner, const RECT* anchor, int x, int y)
{
    CAppCore* core = LumCore();
    if (!menu || !core)
        return FALSE;
    LumClosePopupMenu();
    Element* root = menu->GetRoot();
    LumMeasure(root, {INFINITY, INFINITY});
    LumSize d = root->GetDesiredSize();
    int width = std::max(1, static_cast<int>(d.width + 0.5));
    int height = std::max(1, static_cast<int>(d.height + 0.5));
    RECT work{};
    if (anchor) {
        POINT at = LumPlaceBeside(*anchor, width, height);
        x = at.x;
        y = at.y;
    } else if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        // A menu asked for near an edge of the work area is moved back inside it, as desktops do.
        x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
        y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
    }
    // A popup: the owner keeps the activation and the keyboard, and its keys reach the menu
    // (PopupMenuKey) before anything else.
    auto w = LumPtr<Window>::Adopt(core->app->CreateWindow(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP,
                                                           L"LumPopupMenu", x, y, width, height, owner));
    if (!w)
        return FALSE;
    w->SetContent(root, 1); // takes the tree from a window that showed it before
    w->Show(SW_SHOWNOACTIVATE);
    g_popup.window = std::move(w);
    g_popup.menu.Reset(menu);
    g_popup.opener.Reset(core->opener);
    return TRUE;
}

} // namespace

BOOL LumShowPopupMenu(Element* menu, Window* owner, int x, int y)
{
    return ShowPopupMenu(menu, owner, nullptr, x, y);
}

BOOL LumShowPopupMenuBeside(Element* menu, Window* owner, const RECT& anchor)
{
    return ShowPopupMenu(menu, owner, &anchor, 0, 0);
}

void LumClosePopupMenu()
{
    CPopup popup = std::exchange(g_popup, CPopup{});
    if (!popup.window)
        return;
    if (popup.highlight)
        popup.highlight->SetHighlighted(false);
    popup.window->Destroy();
    popup.window = nullptr;
    EventArgs args;
    args.eventId = LUM_EVT_MENU_CLOSED;
    popup.menu->RaiseEvent(&args, false);
}
