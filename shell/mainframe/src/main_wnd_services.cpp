// What the main window offers besides being the frame: full screen, window-message listeners,
// the Ctrl+Q key handler, the title-bar menu and the feedback button.
#include <algorithm>

#include "lumora/controls.h"
#include "mainframe/main_wnd_mgr.h"
#include "plugin_host/plugins_mgr.h"
#include "win/desktop.h"
#include "win/system_info.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;

// The position of a name here is the row number that ShowMainMenu stores with the element found
// under it, and OnMenuCommand picks its action by that number. Moving a name therefore changes
// what a click on that element does. Each name has room for 31 characters and the terminator.
const char g_szMainMenuItems[MENU_ROW_COUNT][32] = {
    "menu",        "Itm_Shortcut",    "Itm_User",   "Itm_Account",
    "Itm_Setting", "Itm_CheckUpdate", "Itm_Update", "Itm_About",
};

// Chk_Menu opens the menu by its click, and OnMenuClosed later clears its check mark, so both
// places depend on the same element name.
void CMainWndMgr::RegisterEventHandlers()
{
    BindElementHandler("Chk_Menu", LUM_EVT_CLICK, &CMainWndMgr::ShowMainMenu);
    BindElementHandler("Btn_Person", LUM_EVT_CLICK, &CMainWndMgr::ShowFeedbackDlg);
}

// ---- full screen ----

int CMainWndMgr::SetFullScreen(int on)
{
    HWND hwnd = GetHandle();
    if (!hwnd)
        return 0;
    // The bounds are saved before the style change and the move, because the return branch has
    // only m_rcFullScreenSaved to go by once the window covers the screen.
    if (on) {
        m_nFullScreen = 1;
        GetWindowRect(hwnd, &m_rcFullScreenSaved);
        SetStyleFlags(GetStyleFlags() & ~WND_STYLE_RESIZABLE);
        ApplyWindowStyle();
        HWND assist = m_pOwner ? m_pOwner->GetAssistWindowHandle() : nullptr;
        if (assist && IsWindow(assist)) {
            ::ShowWindow(assist, SW_SHOW);
            ::ShowWindow(assist, SW_HIDE);
        }
        // The move starts at 0,0 with the primary screen's full size, so the taskbar area is
        // covered as well. The result of MoveWindow is the result of the method.
        return MoveWindow(hwnd, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
    }
    SetStyleFlags(GetStyleFlags() | WND_STYLE_RESIZABLE);
    m_nFullScreen = 0;
    ApplyWindowStyle();
    RECT back = m_rcFullScreenSaved;
    // A maximised window goes back to the work area, not to where full screen began.
    if (IsZoomed(hwnd))
        GetWorkArea(&back);
    // MoveWindow takes a size, not a right and bottom edge: saved edges of 100 and 900 give a
    // width of 800.
    return MoveWindow(hwnd, back.left, back.top, back.right - back.left, back.bottom - back.top, TRUE);
}

// ---- window-message listeners ----

HRESULT CMainWndMgr::AddWndMsgListener(const WndMsgListenerInfo* listener)
{
    // An entry without an object or a callback is refused here, so RemoveWndMsgListener and
    // ClearWndMsgListeners can call Release on stored objects without a check.
    if (!listener || !listener->pObject || !listener->pfnCallback)
        return E_FAIL;
    // Adding an equal entry twice succeeds but stores it once and takes one reference. Adds are
    // not counted: a single RemoveWndMsgListener ends the registration.
    if (std::find(m_vecWndMsgListeners.begin(), m_vecWndMsgListeners.end(), *listener) !=
        m_vecWndMsgListeners.end())
        return S_OK;
    m_vecWndMsgListeners.push_back(*listener);
    listener->pObject->AddRef();
    return S_OK;
}

HRESULT CMainWndMgr::RemoveWndMsgListener(const WndMsgListenerInfo* listener)
{
    if (!listener)
        return S_OK;
    // An entry that is not in the list, or was removed before, still gives S_OK, so callers may
    // remove without knowing whether they are registered.
    auto it = std::find(m_vecWndMsgListeners.begin(), m_vecWndMsgListeners.end(), *listener);
    if (it != m_vecWndMsgListeners.end()) {
        // The pointer is copied out because erase invalidates the iterator. Release comes last: it
        // may destroy the object, and if that calls back into this class the list no longer
        // contains the entry.
        IUnknown* object = it->pObject;
        m_vecWndMsgListeners.erase(it);
        object->Release();
    }
    return S_OK;
}

HRESULT CMainWndMgr::DispatchWndMsgListeners(UINT message, WPARAM wParam, LPARAM lParam, int* handled)
{
    int ignored = 0;
    if (!handled)
        handled = &ignored;
    // A listener may add or remove listeners while it is called: the walk goes over a copy
    // whose objects are held for the walk, and skips entries removed meanwhile. Entries added
    // meanwhile hear from the next message on.
    std::vector<WndMsgListenerInfo> snapshot;
    for (const WndMsgListenerInfo& entry : m_vecWndMsgListeners)
        if (entry.nMessage == message && entry.pObject)
            snapshot.push_back(entry);
    // All references are taken before the first callback. With listeners A and B, A may remove B
    // and so drop the list's reference; B's object still lives until the closing loop, though its
    // callback is skipped.
    for (const WndMsgListenerInfo& entry : snapshot)
        entry.pObject->AddRef();
    for (const WndMsgListenerInfo& entry : snapshot) {
        if (std::find(m_vecWndMsgListeners.begin(), m_vecWndMsgListeners.end(), entry) ==
            m_vecWndMsgListeners.end())
            continue;
        (entry.pObject->*entry.pfnCallback)(message, wParam, lParam, handled);
        // Entries are called in the order they were added, and the first one that leaves the value
        // at 1 keeps the message from those behind it. The method does not reset the value itself,
        // so the caller's initial value stays until a listener changes it.
        if (*handled == 1)
            break;
    }
    // This loop covers the whole snapshot, including entries skipped or never reached after a
    // break, because each of them was given a reference above.
    for (const WndMsgListenerInfo& entry : snapshot)
        entry.pObject->Release();
    return S_OK;
}

void CMainWndMgr::ClearWndMsgListeners()
{
    std::vector<WndMsgListenerInfo> listeners;
    // The member list is emptied before any Release, so an object that removes itself while being
    // destroyed finds nothing and is not released twice.
    listeners.swap(m_vecWndMsgListeners);
    for (const WndMsgListenerInfo& entry : listeners)
        entry.pObject->Release();
}

// ---- Ctrl+Q ----

void CMainWndMgr::AttachKeyHook()
{
    IAPPFramework* framework = Framework();
    // The flag keeps the handler from being added twice. It is set only after the application was
    // obtained, so a call that came too early can simply be repeated.
    if (m_nKeyHooked || !framework)
        return;
    PubLumora::Application* application = nullptr;
    if (SUCCEEDED(framework->GetApplication(&application)) && application) {
        application->AddKeyHandler(this, &CMainWndMgr::OnAppKey);
        m_nKeyHooked = 1;
        application->Release();
    }
}

void CMainWndMgr::DetachKeyHook()
{
    // Removal names the same object and method as AttachKeyHook did. If the application cannot be
    // obtained the flag stays 1, and a later call tries again.
    IAPPFramework* framework = Framework();
    if (m_nKeyHooked != 1 || !framework)
        return;
    PubLumora::Application* application = nullptr;
    if (SUCCEEDED(framework->GetApplication(&application)) && application) {
        application->RemoveKeyHandler(this, &CMainWndMgr::OnAppKey);
        m_nKeyHooked = 0;
        application->Release();
    }
}

int CMainWndMgr::OnAppKey(Element*, EventArgs* args)
{
    if (QuitKey(args))
        LumSetEventHandled(args, TRUE);
    return 0;
}

bool CMainWndMgr::QuitKey(EventArgs* args)
{
    HWND hwnd = GetHandle();
    // Only while the main window itself has the keyboard focus: a dialog of the program keeps
    // its keys.
    if (!args || !hwnd || GetFocus() != hwnd)
        return false;
    const MSG* msg = LumGetEventMessage(args);
    // The mask leaves out bit 0 of GetKeyState, which is the toggle state, so a Ctrl key pressed
    // earlier and let go again does not count as held.
    if (!msg || msg->message != WM_KEYDOWN || msg->wParam != 'Q' || !(GetKeyState(VK_CONTROL) & 0xF0))
        return false;
    if (CMyLumWindow::GetApplication())
        CloseMain();
    // The key counts as used even when there was no application and nothing was closed, so
    // OnAppKey marks it handled in both cases.
    return true;
}

// ---- the main menu ----

void CMainWndMgr::ReleaseMenuItems()
{
    std::map<Element*, int> items;
    // The map is emptied first, which also makes the next ShowMainMenu load the layout again. Each
    // element then loses the same handler it was given there, chosen by its row, before its
    // reference is dropped.
    items.swap(m_mapMenuItems);
    for (auto& [element, row] : items) {
        if (row == MENU_ROW_MENU)
            element->RemoveHandler(LUM_EVT_MENU_CLOSED, this, &CMainWndMgr::OnMenuClosed);
        else
            element->RemoveHandler(LUM_EVT_MENU_ITEM_CLICK, this, &CMainWndMgr::OnMenuCommand);
        element->Release();
    }
}

int CMainWndMgr::ShowMainMenu(Element* sender, EventArgs* args)
{
    if (!sender)
        return 0;
    double height = sender->GetActualHeight();
    double left = sender->GetCanvasLeft();
    double top = sender->GetCanvasTop();

    auto findRow = [this](int row) -> Element* {
        for (auto& [element, r] : m_mapMenuItems)
            if (r == row)
                return element;
        return nullptr;
    };
    // The layout is loaded on the first click and kept in m_mapMenuItems; later clicks reuse the
    // elements until ReleaseMenuItems empties the map.
    if (!findRow(MENU_ROW_MENU)) {
        PubLumora::Application* application = CMyLumWindow::GetApplication();
        PubLumora::Resources* dictionary = m_pResourceSet ? m_pResourceSet->GetDictionary() : nullptr;
        if (!application || !dictionary)
            return 0;
        Element* menuRoot = nullptr;
        if (application->LoadLayout(L"\\UI\\Menu_Main.xml", &menuRoot, dictionary) != 1 || !menuRoot) {
            if (menuRoot)
                menuRoot->Release();
            return 0;
        }
        for (int row = 0; row < MENU_ROW_COUNT; ++row) {
            Element* element = nullptr;
            // A name missing from the layout is skipped, so the menu works with fewer rows. A
            // found element comes with a reference, which passes to the map.
            if (!menuRoot->FindName(g_szMainMenuItems[row], &element) || !element)
                continue;
            if (row == MENU_ROW_MENU)
                element->AddHandler(LUM_EVT_MENU_CLOSED, this, &CMainWndMgr::OnMenuClosed);
            else
                element->AddHandler(LUM_EVT_MENU_ITEM_CLICK, this, &CMainWndMgr::OnMenuCommand);
            // The map holds one reference per element. If the element is already a key, emplace
            // inserts nothing and the extra reference is given back.
            if (!m_mapMenuItems.emplace(element, row).second)
                element->Release();
        }
        menuRoot->Release();
    }
    Element* menu = findRow(MENU_ROW_MENU);
    if (!menu)
        return 0;
    // The web-page rows lead nowhere without a site: shown disabled rather than doing nothing.
    bool site = !SiteHost().IsEmpty();
    for (int row : {MENU_ROW_FAQ, MENU_ROW_LIVE_CHAT, MENU_ROW_HOME_PAGE})
        if (Element* item = findRow(row))
            item->SetEnabled(site ? TRUE : FALSE);

    // The default is the sender's lower edge, for example top 4 plus height 24 gives 28. When
    // Dpl_Title exists its height is used instead, so the menu opens at the bottom of the title
    // bar.
    double y = top + height;
    if (Element* root = CAppLogicBase::GetRootElement()) {
        Element* title = nullptr;
        if (root->FindName("Dpl_Title", &title) && title) {
            y = title->GetActualHeight();
            title->Release();
        }
    }
    PubLumora::LumPoint at = sender->PointToWindow(PubLumora::LumPoint{left, y});
    // The casts cut off the fraction, so 31.7 becomes 31. ClientToScreen then turns the window
    // position into the screen position the popup call is given.
    POINT screen{static_cast<LONG>(at.x), static_cast<LONG>(at.y)};
    if (HWND hwnd = GetHandle())
        ClientToScreen(hwnd, &screen);
    LumShowPopupMenu(menu, GetNativeWindow(), screen.x, screen.y);
    return 0;
}

int CMainWndMgr::OnMenuClosed(Element* sender, EventArgs* args)
{
    Element* toggle = FindElement("Chk_Menu");
    if (!toggle)
        return 0;
    // The kind is checked before the cast because the lookup is by name only, and a layout could
    // use that name for another element.
    if (toggle->GetType() == PubLumora::LUM_KIND_CHECKBOX)
        static_cast<PubLumora::CheckBox*>(toggle)->SetChecked(FALSE);
    toggle->Release();
    return 0;
}

// The profile is read on every call and nothing is cached, so a changed setting takes effect the
// next time the menu opens or a page is requested. Every failure gives an empty string, which
// callers treat as no site.
CZelStringW CMainWndMgr::SiteHost()
{
    // The site's address is a setting of the application profile; without it no page opens.
    IAPPFramework* framework = Framework();
    CGVAutoPtr<IAPPProfile> profile;
    if (!framework || FAILED(framework->GetProfile(&profile)) || !profile)
        return CZelStringW();
    // Read whole: an address past 260 characters is still the one set.
    std::wstring host;
    if (!ReadProfileText(profile, false, L"Web", L"SiteHost", L"", &host) || host.empty())
        return CZelStringW();
    return CZelStringW(host.c_str());
}

void CMainWndMgr::OpenWebPage(const wchar_t* path)
{
    CZelStringW host = SiteHost();
    if (host.IsEmpty())
        return;
    // The two parts are joined without a separator, so the paths passed in begin with a slash.
    CZelStringW address = host + path;
    m_pOwner->OpenWebPage(address);
}

int CMainWndMgr::OnMenuCommand(Element* sender, EventArgs* args)
{
    auto it = sender ? m_mapMenuItems.find(sender) : m_mapMenuItems.end();
    if (it == m_mapMenuItems.end())
        return 0;
    CGVAutoPtr<CMainWndMgr> keep(this); // an action may close the window
    // The row is read from the iterator once, before any action runs; an action that leads to
    // ReleaseMenuItems would leave the iterator invalid.
    switch (it->second) {
    case MENU_ROW_SHORTCUT:
        if (RunShortcutDlg())
            ReportUsage(USAGE_MENU_SHORTCUTS, 1);
        break;
    case MENU_ROW_USER_GUIDE: {
        CPluginsMgr* plugins = m_pOwner ? m_pOwner->GetPluginsMgr() : nullptr;
        // Guide 2 is chosen only while the open hosted plugin has that type; with no owner or no
        // plugin manager it is guide 1.
        int guide = plugins && plugins->GetOpenHostedType() == PLUGIN_TYPE_NOCTERRA ? 2 : 1;
        if (ShowUIGuide(guide, 1))
            ReportUsage(USAGE_MENU_UI_GUIDE, 1);
        break;
    }
    case MENU_ROW_FAQ:
        OpenWebPage(L"/support/nocterranr/faqs.html");
        ReportUsage(USAGE_MENU_FAQ, 1);
        break;
    case MENU_ROW_LIVE_CHAT:
        OpenWebPage(L"/support/livechat.html");
        ReportUsage(USAGE_MENU_LIVE_CHAT, 1);
        break;
    case MENU_ROW_HOME_PAGE:
        OpenWebPage(L"/nocterranr/");
        ReportUsage(USAGE_MENU_HOME_PAGE, 1);
        break;
    case MENU_ROW_CHECK_UPDATE:
        if (CheckUpdate(0))
            ReportUsage(USAGE_MENU_CHECK_UPDATE, 1);
        break;
    case MENU_ROW_ABOUT:
        RunAboutDlg();
        break;
    default:
        break;
    }
    return 0;
}

int CMainWndMgr::ShowFeedbackDlg(Element* sender, EventArgs* args)
{
    RunFeedbackDlg();
    return 0;
}
