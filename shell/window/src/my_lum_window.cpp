// The window base: creation from a layout, the native message hook, frame hit testing,
// min/max tracking, centring, frame buttons, focus memory and the destroy path.
#include "window/my_lum_window.h"

#include <algorithm>

#include "lumora/controls.h"
#include "win/desktop.h"
#include "window/wind_animation.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {
// Left and top edges inside, right and bottom outside, as the system tests rectangles.
bool PointInRect(const RECT& r, POINT p)
{
    // With rectangles 0 to 10 and 10 to 20 side by side, x = 10 belongs to the second alone, so
    // touching bands in HitTest do not both claim a point.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
} // namespace

// ---------------------------------------------------------------- pre-event logic

CMyLumWindow::CMyWindowPreEventLogic::CMyWindowPreEventLogic(CMyLumWindow* window,
                                                             PubLumora::Application* keyTarget,
                                                             PubLumora::Application* previewTarget)
    : m_window(window), m_previewTarget(previewTarget), m_keyTarget(keyTarget)
{
}

// Either target may be null and is then skipped. The handlers are delegates made from this object
// and a method, so Uninstall can build equal ones to take them off again.
int CMyLumWindow::CMyWindowPreEventLogic::Install()
{
    if (m_previewTarget)
        m_previewTarget->AddPreviewEventHandler(
            PubLumora::LumMakeDelegate(this, &CMyWindowPreEventLogic::OnPreviewEvent));
    if (m_keyTarget)
        m_keyTarget->AddKeyHandler(PubLumora::LumMakeDelegate(this, &CMyWindowPreEventLogic::OnKeyHook));
    return 0;
}

int CMyLumWindow::CMyWindowPreEventLogic::Uninstall()
{
    if (m_previewTarget)
        m_previewTarget->RemovePreviewEventHandler(
            PubLumora::LumMakeDelegate(this, &CMyWindowPreEventLogic::OnPreviewEvent));
    if (m_keyTarget)
        m_keyTarget->RemoveKeyHandler(PubLumora::LumMakeDelegate(this, &CMyWindowPreEventLogic::OnKeyHook));
    return 0;
}

int CMyLumWindow::CMyWindowPreEventLogic::OnPreviewEvent(Element* sender, EventArgs* args)
{
    return m_window ? m_window->PreTranslateMessage(sender, args) : 0;
}

int CMyLumWindow::CMyWindowPreEventLogic::OnKeyHook(Element* sender, EventArgs* args)
{
    // A window disabled by a modal dialog, or hidden, gets no keys.
    HWND hwnd = m_window ? m_window->GetHandle() : nullptr;
    if (!hwnd || !IsWindow(hwnd) || !IsWindowEnabled(hwnd) || !IsWindowVisible(hwnd))
        return 0;
    // A key the window used is done: no control, Tab or default button acts on it too.
    if (m_window->OnKeyEvent(sender, args))
        LumSetEventHandled(args, TRUE);
    // The return is 0 either way: a key that was used is reported through the handled mark on the
    // event, not through the result.
    return 0;
}

// ---------------------------------------------------------------- tab notifier

int CMyLumWindow::CTabNotify::OnTabPreKey(EventArgs* keyEvent)
{
    return m_window ? m_window->OnTabPreKey(keyEvent) : 1;
}

// ---------------------------------------------------------------- window

CMyLumWindow::CMyLumWindow() = default;

// Runs after TearDown in the normal course, where the pointers are already null and the list
// empty, so the steps below must bear being run a second time. The tab service is detached before
// its notifier is told to forget the window.
CMyLumWindow::~CMyLumWindow()
{
    m_animation = nullptr;
    m_savedFocus = nullptr;
    if (m_tabService)
        m_tabService->Detach();
    m_tabService = nullptr;
    if (m_tabNotify)
        m_tabNotify->ForgetWindow();
    m_tabNotify = nullptr;
    // Everything below is left only when the destroy path never ran (a window whose modal
    // run could not start, a creation cut short): nothing may call into this object again.
    DropPreEventLogic(m_pApplication != nullptr);
    UnregisterEventHandlers();
    DropBoundButtons();
    DropNativeWindow();
    SetRootElement(nullptr);
}

// ForgetWindow is called whether or not the handlers were removed, because the reference dropped
// here need not be the last one and the logic object was built around a pointer to this window.
void CMyLumWindow::DropPreEventLogic(bool uninstall)
{
    if (!m_preEventLogic)
        return;
    if (uninstall)
        m_preEventLogic->Uninstall();
    m_preEventLogic->ForgetWindow();
    m_preEventLogic = nullptr;
}

// Each entry owns the element reference that FindElement gave to BindControl, and it is given back
// here once. The stored delegate is the one that was added, so the removal matches. Clearing the
// list makes a second call harmless.
void CMyLumWindow::DropBoundButtons()
{
    for (BoundButton& b : m_boundButtons) {
        b.element->RemoveHandler(LUM_EVT_CLICK, b.delegate);
        b.element->Release();
    }
    m_boundButtons.clear();
}

void CMyLumWindow::DropNativeWindow()
{
    if (m_pRoot) {
        // Removed only if CreateFromLayout recorded that adding it had worked.
        if (m_focusTracked)
            m_pRoot->RemoveHandler(LUM_EVT_GOT_FOCUS, this, &CMyLumWindow::OnFocusArrived);
        m_focusTracked = false;
        m_pRoot->Release();
        m_pRoot = nullptr;
    }
    if (m_pWindow) {
        // The hook and the owner pointer go before Destroy, since destroying a window sends it
        // more messages. WindowProcHook finds no owner from here on and does not enter this object
        // during its teardown.
        m_pWindow->SetWindowProc(nullptr);
        m_pWindow->SetOwnerObject(nullptr);
        m_pWindow->Destroy();
        m_pWindow->Release();
        m_pWindow = nullptr;
    }
}

// A stored handle can outlast the system window behind it, so IsWindow is asked too. Callers need
// to test just for null.
HWND CMyLumWindow::LiveHandle() const
{
    HWND hwnd = GetHandle();
    return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
}

// The element comes back with a reference that the caller must release or, as BindControl does for
// buttons, keep. A null or empty name gives null, so an unset name such as m_maximizeBoxName needs
// no check before the call.
Element* CMyLumWindow::FindElement(const char* name) const
{
    Element* found = nullptr;
    if (!m_pRoot || !name || !*name || !m_pRoot->FindName(name, &found))
        return nullptr;
    return found;
}

// Returns 1 once the window, its layout and its hooks stand, and 0 otherwise. A second call while
// a native window exists is refused. If the layout fails, the native window is destroyed and its
// pointer cleared, so the call can be made again.
int CMyLumWindow::CreateFromLayout(PubLumora::Application* application, PubLumora::Resources* resources,
                                   DWORD style, const wchar_t* layoutPath, const wchar_t* className,
                                   PubLumora::Window* parent, int left, int top, int right, int bottom)
{
    if (!application || !layoutPath || !*layoutPath || m_pWindow)
        return 0;
    m_pParent = parent;
    m_pApplication = application;
    m_pResources = resources;
#ifdef NR_PLUGIN_BUILD
    // In this build the caller's style bits go into the extended style, and the window style
    // itself is fixed to a popup that clips its children.
    DWORD exStyle = style | WS_EX_LAYERED;
    style = WS_POPUP | WS_CLIPCHILDREN;
#else
    DWORD exStyle = WS_EX_LAYERED;
#endif
    // The edges become a size here: left 100 and right 500 ask for a width of 400.
    m_pWindow =
        application->CreateWindow(exStyle, style, className, left, top, right - left, bottom - top, parent);
    if (!m_pWindow)
        return 0;
    // Called with the native window in place but before the layout is read, so resources loaded by
    // this step are there when the layout is parsed.
    OnLoadResources();
    Element* root = nullptr;
#ifdef NR_PLUGIN_BUILD
    int loaded = application->LoadLayoutFile(layoutPath, &root, resources);
#else
    int loaded = application->LoadLayout(layoutPath, &root, resources);
#endif
    if (loaded != 1 || !root) {
        // A root can come back together with a result other than 1, and its reference must still
        // be given up.
        if (root)
            root->Release();
        m_pWindow->Destroy();
        m_pWindow->Release();
        m_pWindow = nullptr;
        return 0;
    }
    m_pRoot = root;
    // The result is kept so that DropNativeWindow takes off the handler only if it was really
    // added.
    m_focusTracked = m_pRoot->AddHandler(LUM_EVT_GOT_FOCUS, this, &CMyLumWindow::OnFocusArrived) != 0;
    m_preEventLogic = new CMyWindowPreEventLogic(this, GetKeyTarget(), application);
    m_preEventLogic->Install();
    // The owner is set before the hook: WindowProcHook finds this object through it, and a message
    // that came between the two in the other order would be turned away. Both precede
    // OnInitWindow, whose resizing already sends messages through the hook.
    m_pWindow->SetOwnerObject(static_cast<void*>(this));
    m_pWindow->SetWindowProc(&CMyLumWindow::WindowProcHook);
    OnInitWindow();
    m_pWindow->SetContent(m_pRoot, 1);
    return 1;
}

// Fits the native window to the layout's own size when both sides are above zero; otherwise the
// size given at creation stays. The layout is then updated before the tab service is attached to
// the tree.
void CMyLumWindow::OnInitWindow()
{
    HWND hwnd = LiveHandle();
    if (m_pRoot && hwnd && m_pRoot->GetWidth() > 0 && m_pRoot->GetHeight() > 0)
        SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(m_pRoot->GetWidth()),
                     static_cast<int>(m_pRoot->GetHeight()), 0);
    if (m_pRoot)
        m_pRoot->UpdateLayout(1);
    // The service is made once and kept until OnDestroyWindow clears it, so a repeated call does
    // not attach a second one. InitTabOrder comes after Attach because the service needs its root,
    // application and window first.
    if (!m_tabService) {
        if (!m_tabNotify)
            m_tabNotify = new CTabNotify(this);
        m_tabService = new CWndTabServiceHelp(m_tabNotify);
        m_tabService->Attach(m_pRoot, m_pApplication, m_pWindow);
        InitTabOrder();
    }
}

// Must run while the root and the native window still exist, since the service was attached to
// both. TearDown therefore calls it ahead of DropNativeWindow.
void CMyLumWindow::OnDestroyWindow()
{
    OnFrameChanged();
    if (m_tabService) {
        m_tabService->Detach();
        m_tabService = nullptr;
        if (m_tabNotify)
            m_tabNotify->ForgetWindow();
        m_tabNotify = nullptr;
    }
}

void CMyLumWindow::TearDown()
{
    // A window that goes stops its animation first: the animation holds the window and moves
    // its handle.
    StopAnimation();
    // From here the order runs from the users to what they use: event hooks, tab service, button
    // handlers and the focus memory go while the element tree is alive, then the tree and the
    // native window, and the application pointer last.
    DropPreEventLogic(true);
    OnDestroyWindow();
    DropBoundButtons();
    m_savedFocus = nullptr;
    DropNativeWindow();
    m_pParent = nullptr;
    m_pApplication = nullptr;
}

// A plain window can refuse to go: a running animation or a CanClose that says no gives 0 and
// changes nothing. Other kinds skip both questions. 1 means the teardown has run.
int CMyLumWindow::DestroyWindow()
{
    if (!m_pWindow)
        return 0;
    if (m_kind == KIND_PLAIN) {
        if (m_animation && !m_animation->IsFinished())
            return 0;
        if (!CanClose())
            return 0;
    }
    CGVAutoPtr<CMyLumWindow> keep(this); // the destroy path may release the last outside reference
    TearDown();
    return 1;
}

// Unlike DestroyWindow, this does not wait for an animation or ask CanClose. It acts on plain
// windows alone and does nothing for other kinds.
void CMyLumWindow::Close()
{
    if (m_kind == KIND_PLAIN && m_pWindow) {
        CGVAutoPtr<CMyLumWindow> keep(this);
        TearDown();
    }
}

// Ties a named layout element to a frame role and returns 1 on success. An unknown name, a wrong
// control kind or an unlisted role gives 0. In the plug-in build the minimise and maximise roles
// fall through to the default case and are not bound.
int CMyLumWindow::BindControl(const char* name, int role)
{
    int bound = 0;
    switch (role) {
    case WND_ROLE_CLOSE:
#ifndef NR_PLUGIN_BUILD
    case WND_ROLE_MINIMIZE:
    case WND_ROLE_MAXIMIZE:
#endif
    {
        Element* e = FindElement(name);
        if (!e)
            break;
        const int kind = e->GetType();
        // The maximise control must be a check box because UpdateMaximizeButton shows the zoomed
        // state as its check mark. The other two must be plain buttons.
        bool kindOk = role == WND_ROLE_MAXIMIZE ? kind == PubLumora::LUM_KIND_CHECKBOX
                                                : kind == PubLumora::LUM_KIND_BUTTON;
        PubLumora::LumDelegate d;
        if (role == WND_ROLE_CLOSE)
            d = PubLumora::LumMakeDelegate(this, &CMyLumWindow::OnCloseButton);
        else if (role == WND_ROLE_MINIMIZE)
            d = PubLumora::LumMakeDelegate(this, &CMyLumWindow::OnMinimizeButton);
        else
            d = PubLumora::LumMakeDelegate(this, &CMyLumWindow::OnMaximizeButton);
        if (kindOk && e->AddHandler(LUM_EVT_CLICK, d)) {
            // The reference from FindElement passes to the list and is released by
            // DropBoundButtons. In the failing branch it is released at once.
            m_boundButtons.push_back(BoundButton{e, d});
            // The name is stored, not the element: UpdateMaximizeButton looks it up again each
            // time.
            if (role == WND_ROLE_MAXIMIZE)
                m_maximizeBoxName = name;
            bound = 1;
        } else {
            e->Release();
        }
        break;
    }
    case WND_ROLE_CAPTION:
    case WND_ROLE_NODRAG: {
        Element* e = FindElement(name);
        if (!e)
            break;
        // The lookup merely proves that the element exists. Hit testing finds it by name anew, so
        // it follows an element that has moved or been hidden since.
        e->Release();
        (role == WND_ROLE_CAPTION ? m_captionNames : m_noDragNames).emplace_back(name);
        bound = 1;
        if (role == WND_ROLE_CAPTION)
            OnFrameChanged();
        break;
    }
    default:
        break;
    }
    // Roles are gathered as bits in one mask, so it tells which roles have been bound but not how
    // many elements share one.
    if (bound)
        m_boundRoles |= role;
    OnFrameChanged();
    return bound;
}

void CMyLumWindow::ApplyWindowStyle()
{
    OnFrameChanged();
    HWND hwnd = LiveHandle();
    if (!hwnd)
        return;
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    // Sets or clears one style bit by its flag and leaves the others alone. With just
    // WND_STYLE_RESIZABLE set, WS_THICKFRAME is added and both box bits are taken away.
    auto set = [&](int flag, LONG bit) { style = (m_styleFlags & flag) ? (style | bit) : (style & ~bit); };
    set(WND_STYLE_MAXIMIZEBOX, WS_MAXIMIZEBOX);
    set(WND_STYLE_MINIMIZEBOX, WS_MINIMIZEBOX);
    set(WND_STYLE_RESIZABLE, WS_THICKFRAME);
    // The system caches frame data, so a changed frame style takes full effect at the next
    // SetWindowPos with SWP_FRAMECHANGED, a flag CenterOverWindow passes.
    SetWindowLongW(hwnd, GWL_STYLE, style);
}

// Kind 2 centres over the other window if that one is live, and falls back to the parent or owner
// if not, as kinds 1 and 4 do directly. Other kinds leave the window where it is.
void CMyLumWindow::CenterWindow(int kind, CMyLumWindow* other)
{
    if (kind == 2 && other && other->LiveHandle()) {
        CenterOverWindow(other->GetNativeWindow());
        return;
    }
    if (kind == 1 || kind == 2 || kind == 4)
        CenterOverWindow(nullptr);
}

void CMyLumWindow::CenterOverWindow(PubLumora::Window* target)
{
    HWND hwnd = LiveHandle();
    if (!hwnd)
        return;
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    HWND targetHandle = target ? target->GetHandle() : nullptr;
    // Without a target, a child is centred over its parent and a top-level window over its owner,
    // which may be null.
    if (!targetHandle)
        targetHandle = (style & WS_CHILD) ? GetParent(hwnd) : GetWindow(hwnd, GW_OWNER);
    RECT area{}, around{}, self{};
    GetWindowRect(hwnd, &self);
    // A child is placed in its parent's client coordinates, so the limits and the target must be
    // given in them as well. The target's corners get there by way of screen coordinates.
    if (style & WS_CHILD) {
        HWND parent = GetParent(hwnd);
        GetClientRect(parent, &area);
        if (targetHandle && IsWindow(targetHandle)) {
            GetClientRect(targetHandle, &around);
            POINT corners[2] = {{around.left, around.top}, {around.right, around.bottom}};
            for (POINT& p : corners) {
                ClientToScreen(targetHandle, &p);
                ScreenToClient(parent, &p);
            }
            around = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        } else {
            around = area;
        }
    } else {
        if (targetHandle) {
            const LONG targetStyle = GetWindowLongW(targetHandle, GWL_STYLE);
            // A hidden or minimised target has no useful place on the screen, so the work area
            // takes its role.
            if (!(targetStyle & WS_VISIBLE) || (targetStyle & WS_MINIMIZE))
                targetHandle = nullptr;
        }
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        if (targetHandle)
            GetWindowRect(targetHandle, &around);
        else
            around = area;
    }
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    // For a target from 100 to 900 and an own width of 300, the middle is 500 and x becomes 350.
    int x = (around.left + around.right) / 2 - width / 2;
    int y = (around.top + around.bottom) / 2 - height / 2;
    // Pulls the window back inside the area. With an area from 0 to 1000, a width of 300 and x =
    // 800, the right edge would be 1100, so x becomes 700.
    if (x < area.left)
        x = area.left;
    else if (x + width > area.right)
        x = area.right - width;
    if (y < area.top)
        y = area.top;
    else if (y + height > area.bottom)
        y = area.bottom - height;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void CMyLumWindow::ShowWindow(int showCommand)
{
    if (!m_pWindow)
        return;
    m_pWindow->Show(showCommand);
    HWND hwnd = LiveHandle();
    // The region is refreshed only for a window that is now visible, so a call that hides it skips
    // this step.
    if (hwnd && IsWindowVisible(hwnd))
        UpdateWindowRegion();
    OnFrameChanged();
}

// The close button and WM_CLOSE both come through here, so a refusal by DestroyWindow holds for
// both.
int CMyLumWindow::RequestClose()
{
    return DestroyWindow();
}

int CMyLumWindow::OnCloseButton(Element*, EventArgs*)
{
    // No member may be touched after this call: it can tear the window down and give up references
    // to it, the clicked button's included.
    RequestClose();
    return 0;
}

int CMyLumWindow::OnMinimizeButton(Element*, EventArgs*)
{
    if (m_pWindow)
        m_pWindow->Show(SW_MINIMIZE);
    return 0;
}

int CMyLumWindow::OnMaximizeButton(Element*, EventArgs*)
{
    HWND hwnd = LiveHandle();
    if (!hwnd)
        return 0;
    // The choice follows the window's real state, not the check box, so it stays right when the
    // system or another path has maximised the window.
    const int command = IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE;
    m_pWindow->Show(command);
    OnMaximizeChanged(command);
    OnFrameChanged();
    return 0;
}

void CMyLumWindow::UpdateMaximizeButton()
{
    HWND hwnd = LiveHandle();
    if (!m_pRoot || !hwnd)
        return;
    const BOOL zoomed = IsZoomed(hwnd);
    if (Element* e = FindElement(m_maximizeBoxName)) {
        if (e->GetType() == PubLumora::LUM_KIND_CHECKBOX)
            static_cast<PubLumora::CheckBox*>(e)->SetChecked(zoomed);
        e->Release();
    }
    // WM_SIZE leads here too, so OnMaximizeChanged is told the current state on a plain resize as
    // well, not just when it flips. What it does must bear repeated calls with the same value.
    OnMaximizeChanged(zoomed ? SW_MAXIMIZE : SW_RESTORE);
    OnFrameChanged();
}

int CMyLumWindow::PreTranslateMessage(Element*, EventArgs*)
{
    return 0;
}

bool CMyLumWindow::OnKeyEvent(Element*, EventArgs* args)
{
    // With no tab group the service is not asked and the key stays free for others. True makes
    // OnKeyHook mark the event as handled.
    return m_tabService && m_tabService->GetGroupCount() > 0 && m_tabService->OnKeyEvent(args);
}

void CMyLumWindow::GetWorkArea(RECT* area)
{
    if (area)
        SystemParametersInfoW(SPI_GETWORKAREA, 0, area, 0);
}

void CMyLumWindow::OnGetMinMaxInfo(MINMAXINFO* info)
{
    if (!info)
        return;
    RECT area{};
    GetWorkArea(&area);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The order matches ABE_LEFT, ABE_TOP, ABE_RIGHT and ABE_BOTTOM, which are 0 to 3, because the
    // loop uses the edge value as the index.
    const bool touches[4] = {area.left <= 0, area.top <= 0, area.right >= screenWidth,
                             area.bottom >= screenHeight};
    for (UINT edge = ABE_LEFT; edge <= ABE_BOTTOM; ++edge) {
        // An auto-hide bar takes nothing off the work area, so it can only sit on an edge the area
        // still reaches. On a 1080 pixel high screen, a bar that stays shown leaves a bottom of,
        // say, 1040 and the edge is skipped; a hidden one leaves 1080, which is then cut to 1079.
        if (!touches[edge])
            continue;
        APPBARDATA bar{};
        bar.cbSize = 36;
        bar.uEdge = edge;
        if (!SHAppBarMessage(ABM_GETAUTOHIDEBAR, &bar))
            continue;
        // Leave one pixel for the auto-hide bar to come out.
        if (edge == ABE_LEFT)
            area.left += 1;
        else if (edge == ABE_TOP)
            area.top += 1;
        else if (edge == ABE_RIGHT)
            area.right -= 1;
        else
            area.bottom -= 1;
    }
    // On a screen smaller than the minimum size, the work area wins: a maximised window fills
    // it and no size can push the frame buttons off the screen.
    info->ptMinTrackSize = POINT{std::min<LONG>(m_minWidth, area.right - area.left),
                                 std::min<LONG>(m_minHeight, area.bottom - area.top)};
    info->ptMaxPosition = POINT{area.left, area.top};
    info->ptMaxSize = POINT{area.right - area.left, area.bottom - area.top};
    // Dragging an edge is held to the same limit as maximising. As the minimum was cut to the work
    // area above, it cannot exceed this maximum: a minimum height of 800 on an area 720 high
    // becomes 720.
    info->ptMaxTrackSize = info->ptMaxSize;
}

// Fills the rectangle, in window client coordinates, only when it returns true. A missing or
// hidden element gives false, so hidden captions and no-drag areas do not take part in hit
// testing.
bool CMyLumWindow::ElementWindowRect(const char* name, RECT* rect) const
{
    Element* e = FindElement(name);
    if (!e)
        return false;
    bool ok = e->IsVisible() != 0;
    if (ok) {
        PubLumora::LumPoint corner =
            e->PointToWindow(PubLumora::LumPoint{e->GetCanvasLeft(), e->GetCanvasTop()});
        PubLumora::LumSize size =
            e->SizeToWindow(PubLumora::LumSize{e->GetActualWidth(), e->GetActualHeight()});
        rect->left = static_cast<LONG>(corner.x);
        rect->top = static_cast<LONG>(corner.y);
        // The far edges are built from the truncated corner and the truncated size: x = 10.6 with
        // a width of 20.7 gives 10 to 30, not 31.
        rect->right = rect->left + static_cast<LONG>(size.width);
        rect->bottom = rect->top + static_cast<LONG>(size.height);
    }
    e->Release();
    return ok;
}

bool CMyLumWindow::PointInNamedElements(const std::vector<CZelStringA>& names, POINT client) const
{
    for (const CZelStringA& name : names) {
        RECT r{};
        if (!name.IsEmpty() && ElementWindowRect(name, &r) && PointInRect(r, client))
            return true;
    }
    return false;
}

bool CMyLumWindow::PressTakenAt(POINT client) const
{
    if (PointInNamedElements(m_noDragNames, client))
        return true;
    if (!m_pWindow)
        return false;
    // The walk goes up from the element under the point, so a press on text or an image inside a
    // button counts as the button's. A disabled control does not take the press, but an enabled
    // one further up still can.
    for (Element* e = m_pWindow->HitTest(client.x, client.y); e; e = e->GetParent()) {
        switch (e->GetType()) {
        case PubLumora::LUM_KIND_BUTTON:
        case PubLumora::LUM_KIND_CHECKBOX:
        case PubLumora::LUM_KIND_MENU_ITEM:
        case PubLumora::LUM_KIND_SLIDER:
        case PubLumora::LUM_KIND_EDIT:
        case PubLumora::LUM_KIND_COMBO:
            if (e->IsEnabled())
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// Decides in the order control or no-drag element, resize band, caption. *handled turns TRUE just
// for a band or caption hit; in the other cases it keeps the FALSE that OnWindowMessage set.
LRESULT CMyLumWindow::HitTest(LPARAM lParam, BOOL* handled)
{
    HWND hwnd = LiveHandle();
    if (!hwnd || !m_pRoot)
        return HTCLIENT;
    // The macros read signed values, which matters on a monitor left of or above the primary one,
    // where screen coordinates are negative. Bands are compared in screen coordinates, named
    // elements in client ones.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT w{};
    GetWindowRect(hwnd, &w);
    POINT client = pt;
    ScreenToClient(hwnd, &client);
    // A press on a control or on an element bound as no-drag is that element's: it wins over
    // the resize band along the edge and over the caption.
    if (PointInRect(w, pt) && PressTakenAt(client))
        return HTNOWHERE;
    if (m_styleFlags & WND_STYLE_RESIZABLE) {
        // The bands straddle the window edge, reaching b to each side; the bottom right grip
        // reaches g instead. The right and bottom bands stop at g from that corner so that they
        // meet the grip, and must change along with it.
        const LONG b = WND_BORDER_BAND, g = WND_GRIP_HALF;
        const struct {
            RECT r;
            LRESULT code;
        } bands[] = {
            {{w.left - b, w.top - b, w.left + b, w.top + b}, HTTOPLEFT},
            {{w.left + b, w.top - b, w.right - b, w.top + b}, HTTOP},
            {{w.right - b, w.top - b, w.right + b, w.top + b}, HTTOPRIGHT},
            {{w.right - b, w.top + b, w.right + b, w.bottom - g}, HTRIGHT},
            {{w.right - g, w.bottom - g, w.right + g, w.bottom + g}, HTBOTTOMRIGHT},
            {{w.left + b, w.bottom - b, w.right - g, w.bottom + b}, HTBOTTOM},
            {{w.left - b, w.bottom - b, w.left + b, w.bottom + b}, HTBOTTOMLEFT},
            {{w.left - b, w.top + b, w.left + b, w.bottom - b}, HTLEFT},
        };
        for (const auto& band : bands)
            if (PointInRect(band.r, pt)) {
                *handled = TRUE;
                return band.code;
            }
    }
    // Tested after the bands, so a resizable window whose caption touches the top edge can still
    // be sized there. HTCAPTION lets the system do the dragging.
    if (PointInNamedElements(m_captionNames, client)) {
        *handled = TRUE;
        return HTCAPTION;
    }
    return HTNOWHERE;
}

LRESULT CMyLumWindow::OnWindowMessage(PubLumora::Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                                      BOOL* handled)
{
    // Stands in for a null handled pointer, so that the code below can write through it without
    // asking.
    BOOL ignored = FALSE;
    if (!handled)
        handled = &ignored;
    *handled = FALSE;
    if (!window)
        return 1;
    LRESULT result = 0;
    switch (message) {
    case WM_CLOSE:
        // The message is marked handled even if the close is refused; the default handling of
        // WM_CLOSE would destroy the window regardless.
        RequestClose();
        *handled = TRUE;
        break;
    case WM_SIZE:
        UpdateWindowRegion();
        OnFrameChanged();
        // A window with a minimise box but no maximise box has no zoomed state to show, so the
        // button update is skipped.
        if ((m_styleFlags & WND_STYLE_MINIMIZEBOX) && !(m_styleFlags & WND_STYLE_MAXIMIZEBOX))
            return 0;
        UpdateMaximizeButton();
        break;
    case WM_SETFOCUS:
        RestoreFocus();
        break;
    case WM_KILLFOCUS:
        SaveFocus();
        break;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_NCCALCSIZE:
    case WM_NCACTIVATE: {
        HWND hwnd = window->GetHandle();
        *handled = hwnd && !(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION);
        result = message == WM_NCACTIVATE ? 1 : 0;
        break;
    }
    case WM_NCHITTEST:
        // A true answer from OnFrameChanged leaves the hit test undone: the result stays 0 and the
        // message unhandled.
        if (!OnFrameChanged())
            result = HitTest(lParam, handled);
        break;
    case WM_TIMER:
        if (m_animation) {
            // Holds the animation for the length of the call, since a tick may lead to
            // StopAnimation, which clears m_animation.
            CGVAutoPtr<CWindAnimationHelp> animation(m_animation.Get());
            animation->OnTimer();
        }
        return 0;
    default:
        break;
    }
    return result;
}

LRESULT CMyLumWindow::WindowProcHook(PubLumora::Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                                     BOOL* handled)
{
    // The hook is one static function for these windows and finds the object through the owner
    // pointer. That pointer is null before creation has set it and after DropNativeWindow has
    // cleared it, and the message is then passed on unhandled.
    CMyLumWindow* self = window ? static_cast<CMyLumWindow*>(window->GetOwnerObject()) : nullptr;
    if (!self) {
        if (handled)
            *handled = FALSE;
        return 1;
    }
    CGVAutoPtr<CMyLumWindow> keep(self); // a handler may close and release the window
    return self->OnWindowMessage(window, message, wParam, lParam, handled);
}

void CMyLumWindow::SaveFocus()
{
    if (!LiveHandle() || !m_pApplication || !m_pRoot)
        return;
    Element* focused = m_pApplication->GetFocusedElement();
    // Focus that lies in another window's tree is not ours to save, so the older memory stays.
    if (!focused || (focused != m_pRoot && !m_pRoot->IsAncestorOf(focused)))
        return;
    m_savedFocus = focused;
    // Focus inside a drop-down or scroll panel is dropped unless it sits in an edit too.
    bool keep = false;
    // The flag turns true only when the parent chain, the element itself included, holds an edit
    // as well as a combo or scroll panel. In the other cases, a plain button among them, the
    // application's focus is cleared, while m_savedFocus still lets RestoreFocus bring it back.
    for (Element* e = focused; e; e = e->GetParent())
        if (e->GetType() == PubLumora::LUM_KIND_COMBO || e->GetType() == PubLumora::LUM_KIND_SCROLL_PANEL) {
            for (Element* f = focused; f; f = f->GetParent())
                if (f->GetType() == PubLumora::LUM_KIND_EDIT)
                    keep = true;
            break;
        }
    if (!keep)
        m_pApplication->SetFocusedElement(nullptr);
}

// Elements outside this window's tree, and null, are ignored and leave the older memory in place.
void CMyLumWindow::RememberFocus(Element* element)
{
    if (element && m_pRoot && (element == m_pRoot || m_pRoot->IsAncestorOf(element)))
        m_savedFocus = element;
}

int CMyLumWindow::OnFocusArrived(Element*, EventArgs* args)
{
    // Kept as it comes, not only as the window loses the keys: the focus may be taken from it
    // before (a button disabled while it works, a panel hidden), which leaves nothing focused
    // to save then, and the memory of an older focus, since hidden, in place.
    RememberFocus(LumGetEventSource(args));
    return 0;
}

bool CMyLumWindow::Shows(Element* element) const
{
    return element && m_pRoot && (element == m_pRoot || m_pRoot->IsAncestorOf(element)) &&
           element->IsVisible() && element->IsEnabled();
}

// The default button comes before the first tab stop. The result may be null, and callers do not
// release it.
Element* CMyLumWindow::FirstControl() const
{
    if (!m_pWindow)
        return nullptr;
    if (Element* button = m_pWindow->GetDefaultButton())
        return button;
    return m_pWindow->GetFirstTabStop();
}

// Returns false, with focus and memory untouched, for an element that is outside the tree or is no
// tab stop. RestoreFocus relies on that to fall back to the root.
bool CMyLumWindow::FocusControl(Element* element)
{
    if (!element || !m_pApplication || !m_pRoot || !m_pRoot->IsAncestorOf(element) || !element->IsTabStop())
        return false;
    // The keys start here: shown as Tab shows it, also on a tree or grid.
    m_pApplication->SetFocusedElementForKeys(element);
    m_savedFocus = element;
    if (element->GetType() == PubLumora::LUM_KIND_EDIT)
        static_cast<PubLumora::Edit2*>(element)->SetSel(0, -1);
    return true;
}

void CMyLumWindow::RestoreFocus()
{
    HWND hwnd = LiveHandle();
    if (!hwnd || !m_pApplication || !m_pRoot)
        return;
    Element* focused = m_pApplication->GetFocusedElement();
    // Focus that is already inside the window wins over the memory, and becomes the new memory.
    if (focused && (focused == m_pRoot || m_pRoot->IsAncestorOf(focused))) {
        m_savedFocus = focused;
        return;
    }
    // The keys come back to a shown, enabled element of this window: one hidden or disabled
    // since it had them (the photo grid behind the low-light panel) gives them to the window's
    // first control in what shows, with its ring. A hidden or disabled window shows nothing
    // to judge by.
    if (m_savedFocus && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && !Shows(m_savedFocus)) {
        m_savedFocus = nullptr;
        if (Element* first = FirstControl(); first && FocusControl(first))
            return;
    }
    // Reached with nothing saved, or after a stale memory was dropped and no first control could
    // take the keys. The root then receives them, so they still land in this window.
    if (!m_savedFocus)
        m_savedFocus = m_pRoot;
    m_pApplication->SetFocusedElement(m_savedFocus);
}

// The window is shown first, and an animation still under way is stopped before a new one replaces
// it. If Prepare fails, the new one is stopped and dropped, so DestroyWindow does not find an
// unfinished animation and refuse to close.
void CMyLumWindow::AnimateWindow(const POINT* from, const POINT* to, const char* storyboardKey,
                                 const char* targetName)
{
    if (!m_pWindow)
        return;
    ShowWindow(SW_SHOW);
    if (m_animation) {
        m_animation->Stop();
        m_animation = nullptr;
    }
    m_animation = new CWindAnimationHelp(this);
    if (m_animation->Prepare(from, to, storyboardKey, targetName))
        m_animation->Start();
    else
        StopAnimation();
}

void CMyLumWindow::StopAnimation()
{
    if (!m_animation)
        return;
    // Clear the holder before Stop: Stop may end in code that asks for the animation again.
    CGVAutoPtr<CWindAnimationHelp> animation(m_animation.Get());
    m_animation = nullptr;
    // The local reference keeps the animation alive through this call, as the member no longer
    // does.
    animation->Stop();
}
