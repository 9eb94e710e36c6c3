// The main window's life: start placement, creation, the UI loop, the close query, placement
// saved at close, and the tear-down of everything the window owns.
#include "mainframe/main_wnd_mgr.h"

#include <stdio.h>

#include <algorithm>

#include "core/gv_tracklog.h"
#include "dialogs/ui_guides.h"
#include "lumora/controls.h"
#include "plugin_host/plugins_mgr.h"
#include "update/check_update.h"
#include "win/desktop.h"
#include "win/system_info.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Runs the main window from start to exit. CreateMainWnd works out the start rectangle, makes the
// UI application and the window, and stays in the UI loop until it ends. DidCreate sets up the
// window and calls InitMainWnd, which finds the kept elements before the photo browser, the events
// and the update check build on them. DidClose saves the placement first and then has
// UnInitMainWnd take these parts down. The browser factory and the layout margin are shared by the
// whole process, and the factory has to be set before InitMainWnd runs.
PFN_CreatePhotoBrowser g_pfnCreatePhotoBrowser = nullptr;

// The elements the main window keeps, in the order of its element table.
const char g_szMainElements[4][32] = {"Chk_Restore", "Dpn_GVContainer", "Dpn_ActionContainer", "Dpn_Disable"};

// The layout margin of "Dpn_Main", kept the first time it is seen so that restoring from
// maximised puts it back; one for the process.
PubLumora::LumThickness g_mainMargin;

} // namespace

CMainWndMgr::CMainWndMgr(IMainWndOwner* owner) : m_pOwner(owner) {}

// Works after UnInitMainWnd as well as without it: the release methods leave null behind, and
// deleting a null browser does nothing.
CMainWndMgr::~CMainWndMgr()
{
    ClearWndMsgListeners();
    ReleaseMenuItems();
    ReleaseMainElements();
    delete m_pPhotoBrowser;
}

// InitMainWnd reads the factory. Without one there is no browser, and RestoreAndActivate then
// answers 1.
void CMainWndMgr::SetPhotoBrowserFactory(PFN_CreatePhotoBrowser factory)
{
    g_pfnCreatePhotoBrowser = factory;
}

void CMainWndMgr::ReportUsage(int code, BYTE value)
{
    if (IAPPFramework* framework = Framework())
        framework->ReportUsage(code, 1, &value);
}

// Without a framework or a profile it returns early, leaving m_rcStart and the caller's maximized
// as they were. With nothing saved, the window starts maximised and its normal size is the default
// one.
void CMainWndMgr::ComputeStartRect(bool* maximized)
{
    IAPPFramework* framework = Framework();
    CGVAutoPtr<IAPPProfile> profile;
    if (!framework || FAILED(framework->GetProfile(&profile)) || !profile)
        return;
    *maximized = profile->GetUserInt(L"App", L"ShowWindMax", 1) == 1;
    RECT work{};
    GetWorkArea(&work);
    // The defaults for left and top are 0, so right and bottom serve directly as the default width
    // and height.
    int left = profile->GetUserInt(L"App", L"WindowL", 0);
    int right = profile->GetUserInt(L"App", L"WindowR", MAINWND_DEFAULT_WIDTH);
    int top = profile->GetUserInt(L"App", L"WindowT", 0);
    int bottom = profile->GetUserInt(L"App", L"WindowB", MAINWND_DEFAULT_HEIGHT);
    int width = right - left, height = bottom - top;
    // Only the saved size is used: the window always starts centred in the work area. A size
    // larger than the work area (a smaller screen than last time) is cut to it, so that the
    // title bar and its buttons stay on the screen.
    int fitWidth = std::min(width, static_cast<int>(work.right - work.left));
    int fitHeight = std::min(height, static_cast<int>(work.bottom - work.top));
    // Half of the room left over goes on each side. A saved 1000 x 700 in a work area of 1920 x
    // 1040 at 0,0 gives dx 460 and dy 170, so the window spans 460,170 to 1460,870. A saved size
    // larger than the area is cut to it and leaves offsets of 0.
    int dx = ((work.right - work.left) - fitWidth) / 2;
    int dy = ((work.bottom - work.top) - fitHeight) / 2;
    m_rcStart = RECT{work.left + dx, work.top + dy, work.left + dx + fitWidth, work.top + dy + fitHeight};
    // 0 for maximised, 1 for the default size, 2 for any other. The saved size is compared, not
    // the one cut to the work area.
    BYTE state =
        *maximized ? 0 : (width == MAINWND_DEFAULT_WIDTH && height == MAINWND_DEFAULT_HEIGHT ? 1 : 2);
    ReportUsage(USAGE_START_WINDOW_STATE, state);
}

// Blocks until the UI loop ends. Answers 1 when the loop has run, 0 when the framework, the UI
// application or the window could not be had. Once past the framework test, every path reaches
// ExitInstance.
int CMainWndMgr::CreateMainWnd(HINSTANCE instance, int showCommand)
{
    GV_TRACE_LOG(L"--->CMainWndMgr::CreateMainWnd begin \n");
    IAPPFramework* framework = Framework();
    if (!framework)
        return 0;
    CGVAutoPtr<CMainWndMgr> keep(this); // ExitInstance releases the application's holder
    ReportUsage(USAGE_APP_START, 1);
    bool maximized = true;
    ComputeStartRect(&maximized);
    // The program carries no icon resources here; the window layer draws its own frame.
    HICON icon = nullptr;
    // A start that is to be maximised overrides the show command the program was launched with.
    int show = maximized ? SW_MAXIMIZE : showCommand;
    GV_TRACE_LOG(L"---->CMainWndMgr::CreateLumMainWindow Position:%d,%d,%d,%d  \n", m_rcStart.left,
                 m_rcStart.top, m_rcStart.right, m_rcStart.bottom);

    int result = 0;
    PubLumora::Application* application = PubLumora::Application::Create(instance, 0, show, icon);
    if (application) {
        application->SetOption(LUM_OPTION_LAYERED_WINDOWS, 1);
        application->SetOption(LUM_OPTION_DPI_AWARE, 1);
        SetShowCommand(show);
        SetLoopObject(application);
        OnUIApplicationCreated(application);
        wchar_t title[APP_TEXT_BUFFER_CHARS] = {};
        framework->GetAppTitle(title);
        if (CreateFromLayout(application, nullptr, MAINWND_STYLE, L"\\UI\\App_MainFrame.xml", title, nullptr,
                             m_rcStart.left, m_rcStart.top, m_rcStart.right, m_rcStart.bottom) &&
            GetNativeWindow()) {
            ShowWindow(show);
            UpdateWindowRegion();
            // Returns when the UI loop ends; only then is the window destroyed and the start
            // counted as successful.
            application->Run();
            DestroyWindow();
            result = 1;
        } else {
            // The program ends with code 1 (wWinMain): a start that shows nothing says why.
            fprintf(stderr, "NocterraNR could not start: its main window could not be made (its layout "
                            "UI/App_MainFrame.xml beside the program is missing or damaged).\n");
        }
        // Cleared before the application is destroyed, so that the loop object never points to a
        // dead one. Release then gives back the reference that Create handed over.
        SetLoopObject(nullptr);
        application->Destroy();
        application->Release();
    } else {
        fprintf(stderr, "NocterraNR could not start: the UI layer could not be started.\n");
    }
    m_pOwner->ExitInstance();
    return result;
}

// The resource set and the string file are made once and kept; a later call only merges the
// dictionary again. Both names are needed, because the skin selects the look and the animations
// while the language selects the texts. If either fails, nothing is loaded and GetString answers
// empty strings.
void CMainWndMgr::OnLoadResources()
{
    PubLumora::Application* application = CMyLumWindow::GetApplication();
    IAPPFramework* framework = Framework();
    wchar_t skin[APP_TEXT_BUFFER_CHARS] = {}, language[APP_TEXT_BUFFER_CHARS] = {};
    if (!application || !framework || FAILED(framework->GetCurrentSkinName(skin)) ||
        FAILED(framework->GetCurrentLanguageName(language)))
        return;
    if (!m_pResourceSet) {
        m_pResourceSet = std::make_unique<UiResourceSet>(application);
        m_pResourceSet->SetRelativeRoot(L"\\UI\\");
        m_pResourceSet->LoadResource(UI_RESOURCE_SKIN, skin);
        m_pResourceSet->LoadResource(UI_RESOURCE_ANIMATION, skin);
        m_pResourceSet->LoadResource(UI_RESOURCE_LANGUAGE, language);
    }
    if (!m_pStringFile) {
        m_pStringFile = std::make_unique<UiStringFile>(application);
        m_pStringFile->Load(L"App_String.xml", L"\\UI\\", language);
    }
    PubLumora::Resources* shared = application->GetSharedResources();
    PubLumora::Resources* dictionary = m_pResourceSet->GetDictionary();
    if (shared && dictionary)
        shared->MergeDictionary(shared->LoadDictionary(dictionary));
}

// The base class sets up first; without a layout root or a handle there is nothing to build on and
// the rest is skipped.
void CMainWndMgr::DidCreate()
{
    GV_TRACE_LOG(L"---->CMainWndMgr::DidCreate begin");
    CMyLumMainWindow::OnInitWindow();
    HWND hwnd = GetHandle();
    if (!GetLayoutRoot() || !hwnd)
        return;
    SetStyleFlags(WND_STYLE_RESIZABLE | 2 | WND_STYLE_MAXIMIZEBOX | WND_STYLE_MINIMIZEBOX);
    ApplyWindowStyle();
    // The default size is also the smallest the user can drag the window to.
    SetMinTrackSize(MAINWND_DEFAULT_WIDTH, MAINWND_DEFAULT_HEIGHT);
    InitMainWnd();
    // The desktop names the window by its native title (task bar, window lists).
    wchar_t title[APP_TEXT_BUFFER_CHARS] = {};
    if (IAPPFramework* framework = Framework(); framework && SUCCEEDED(framework->GetAppTitle(title)))
        ::SetWindowTextW(hwnd, title);
    // Shown at normal size and centred here; CreateMainWnd applies the start's own show command
    // after CreateFromLayout has returned.
    ShowWindow(SW_SHOWNORMAL);
    CenterOverWindow(nullptr);
    SetForegroundWindow(hwnd);
    GV_TRACE_LOG(L"---->CMainWndMgr::DidCreate End");
}

// Old references are released first, so a second call does not leak them. A name the layout lacks
// leaves its slot null, which the users of the table test for.
void CMainWndMgr::FindMainElements()
{
    ReleaseMainElements();
    Element* root = CAppLogicBase::GetRootElement();
    for (int i = 0; i < MAIN_ELEMENT_COUNT && root; ++i)
        root->FindName(g_szMainElements[i], &m_pMainElements[i]);
}

void CMainWndMgr::ReleaseMainElements()
{
    // A reference to the slot itself, so that setting it to null changes the table and a second
    // call releases nothing twice.
    for (Element*& element : m_pMainElements) {
        if (element)
            element->Release();
        element = nullptr;
    }
}

// The order carries dependencies: the root must be set before FindMainElements searches it, and
// the table must be filled before the browser gets its container from it. The guides and the
// update check come last, when the window's parts are in place.
int CMainWndMgr::InitMainWnd()
{
    GV_TRACE_LOG(L"---->CMainWndMgr::InitMainWnd begin");
    IAPPFramework* framework = Framework();
    if (!framework || !CMyLumWindow::GetApplication())
        return 0;
    SetRootElement(GetLayoutRoot());
    FindMainElements();
    BindControl("Btn_Close", WND_ROLE_CLOSE);
    BindControl("Btn_Min", WND_ROLE_MINIMIZE);
    BindControl("Chk_Restore", WND_ROLE_MAXIMIZE);
    BindControl("Dpl_Title", WND_ROLE_CAPTION);
    // The three frame buttons are bound a second time, in addition to their own role, so that
    // pressing them is not taken for dragging the window.
    for (const char* name : {"Btn_Close", "Chk_Restore", "Btn_Min", "Btn_Person", "Chk_Menu"})
        BindControl(name, WND_ROLE_NODRAG);
    UpdateRestoreTip();

    // An existing browser is kept and only created and activated again; without a factory the
    // window runs without one.
    if (!m_pPhotoBrowser && g_pfnCreatePhotoBrowser)
        m_pPhotoBrowser = g_pfnCreatePhotoBrowser();
    if (m_pPhotoBrowser) {
        m_pPhotoBrowser->Create(framework, m_pMainElements[MAIN_ELEMENT_BROWSER]);
        m_pPhotoBrowser->Activate(true);
    }
    SetElementShown(m_pMainElements[MAIN_ELEMENT_ACTION], false);
    if (CAppLogicBase::GetRootElement())
        RegisterEventHandlers();
    AttachKeyHook();
    InitGuidesAndUpdate();
    GV_TRACE_LOG(L"---->CMainWndMgr::InitMainWnd End \n");
    return 1;
}

// The update check and the browser are taken down even without a framework, which ends the rest
// early with 0. The browser goes before the element table is released, because it was built in a
// container from that table. The strings go near the end; after that GetString answers empty
// strings.
int CMainWndMgr::UnInitMainWnd()
{
    GV_TRACE_LOG(L"---->CMainWndMgr::UnInitMainWnd begin \n");
    UnInitGuidesAndUpdate();
    if (m_pPhotoBrowser) {
        m_pPhotoBrowser->Destroy();
        // Destroy comes before delete, and the null afterwards keeps the destructor from deleting
        // the browser again.
        delete m_pPhotoBrowser;
        m_pPhotoBrowser = nullptr;
    }
    if (!Framework())
        return 0;
    // Hidden first, so that the user does not watch the window lose its parts.
    if (HWND hwnd = GetHandle())
        ::ShowWindow(hwnd, SW_HIDE);
    DetachKeyHook();
    ClearWndMsgListeners();
    // The frame buttons bound by BindControl are let go by the window layer's own tear-down.
    UnregisterEventHandlers();
    ReleaseMainElements();
    ReleaseMenuItems();
    SetRootElement(nullptr);
    m_pResourceSet.reset();
    m_pStringFile.reset();
    GV_TRACE_LOG(L"---->CMainWndMgr::UnInitMainWnd End \n");
    return 1;
}

// Answers 1 when the window may close and 0 when it must stay, which is when the plug-ins' own
// QueryClose gives anything but 0. The usage report goes out before that, so a refused close is
// reported too.
int CMainWndMgr::QueryClose()
{
    IAPPFramework* framework = Framework();
    if (!framework)
        return 1;
    CPluginsMgr* plugins = m_pOwner->GetPluginsMgr();
    ReportUsage(USAGE_APP_CLOSE, plugins && plugins->GetOpenHostedType() ? 1 : 0);
    if (plugins && plugins->QueryClose() != 0)
        return 0;
    return 1;
}

// The placement has to be read while the window still exists and before UnInitMainWnd hides it.
// Without a profile or a handle, saving is skipped but the tear-down still runs.
void CMainWndMgr::DidClose()
{
    GV_TRACE_LOG(L"---->CMainWndMgr::DidClose begin");
    if (m_pOwner)
        m_pOwner->SetAppExiting();
    IAPPFramework* framework = Framework();
    CGVAutoPtr<IAPPProfile> profile;
    HWND hwnd = GetHandle();
    if (framework && SUCCEEDED(framework->GetProfile(&profile)) && profile && hwnd) {
        profile->SetUserInt(L"App", L"ShowWindMax", IsZoomed(hwnd) ? 1 : 0);
        WINDOWPLACEMENT placement{};
        // GetWindowPlacement requires the length to be set beforehand.
        placement.length = sizeof placement;
        if (GetWindowPlacement(hwnd, &placement)) {
            // The rectangle the window has when neither maximised nor minimised: one closed
            // maximised on a 1920 x 1080 screen, but 1100 x 700 when restored, saves 1100 x 700.
            // It is in workspace coordinates, which a task bar at the top or left shifts against
            // the screen's; this does no harm, since ComputeStartRect uses only the differences.
            const RECT& normal = placement.rcNormalPosition;
            profile->SetUserInt(L"App", L"WindowL", normal.left);
            profile->SetUserInt(L"App", L"WindowR", normal.right);
            profile->SetUserInt(L"App", L"WindowT", normal.top);
            profile->SetUserInt(L"App", L"WindowB", normal.bottom);
        }
    }
    UnInitMainWnd();
    CMyLumMainWindow::OnDestroyWindow();
    GV_TRACE_LOG(L"---->CMainWndMgr::DidClose End");
}

void CMainWndMgr::SetForegroundWindowInternal()
{
    GV_TRACE_LOG(L"---->CMainWndMgr::SetForegroundWindowInternal Begin \n");
    HWND hwnd = GetHandle();
    if (!hwnd)
        return;
    // Joining the input of the foreground window's thread lets this window come forward; the
    // system's foreground lock time-out is left as the user set it.
    HWND foreground = GetForegroundWindow();
    DWORD self = GetCurrentThreadId();
    DWORD other = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Joined only when another thread owns the foreground window. The result is remembered so that
    // exactly a successful join is undone below; left joined, the two threads would go on sharing
    // their input state.
    bool attached = other && other != self && AttachThreadInput(self, other, TRUE);
    if (other && other != self)
        AllowSetForegroundWindow(ASFW_ANY);
    SetForegroundWindow(hwnd);
    if (attached)
        AttachThreadInput(self, other, FALSE);
    GV_TRACE_LOG(L"---->CMainWndMgr::SetForegroundWindowInternal End \n");
}

// Answers 0 when the window was brought forward and 1 when there is no window or no browser yet.
int CMainWndMgr::RestoreAndActivate()
{
    HWND hwnd = GetHandle();
    if (!GetNativeWindow() || !hwnd || !m_pPhotoBrowser)
        return 1;
    // SW_SHOW alone would leave a minimised window minimised, so it is restored first.
    if (IsIconic(hwnd))
        ::ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(SW_SHOW);
    SetForegroundWindowInternal();
    return 0;
}

// Empty before OnLoadResources has loaded the texts and after tear-down, so callers may ask at any
// time.
CZelStringW CMainWndMgr::GetString(const char* key)
{
    return m_pStringFile ? m_pStringFile->GetString(key) : CZelStringW();
}

// The type is tested before the cast, because the layout decides what kind of element bears the
// name. A checked box stands for a maximised window and gets the tip and glyph for restoring.
void CMainWndMgr::UpdateRestoreTip()
{
    Element* restore = m_pMainElements[MAIN_ELEMENT_RESTORE];
    if (!restore || restore->GetType() != PubLumora::LUM_KIND_CHECKBOX)
        return;
    bool on = static_cast<PubLumora::CheckBox*>(restore)->IsChecked();
    restore->SetToolTip(GetString(on ? "IDS_TIPS_RESTORE" : "IDS_TIPS_MAXIMIZE"));
    // Maximised, the button shows the restore glyph (two squares), as desktops do.
    // The main window looks its texts up in the application's dictionaries.
    PubLumora::Resources* resources = GetResources();
    if (!resources && GetApplication())
        resources = GetApplication()->GetResources();
    if (resources)
        if (PubLumora::LumValue* glyph = resources->FindResource(on ? "Txt_RestoreDown" : "Txt_Restore")) {
            restore->SetText(glyph->GetString());
            // FindResource hands over a reference, which is given back once the text has been
            // taken.
            glyph->Release();
        }
}

// The base runs first, so that UpdateRestoreTip reads the check box after the base has done its
// update.
void CMainWndMgr::UpdateMaximizeButton()
{
    CMyLumMainWindow::UpdateMaximizeButton();
    UpdateRestoreTip();
}

// With a layout margin of 8, the first call keeps 8, maximising sets 0 and restoring sets 8 again,
// so the content fills the screen only while maximised.
void CMainWndMgr::OnMaximizeChanged(int showCommand)
{
    Element* root = CAppLogicBase::GetRootElement();
    Element* main = nullptr;
    if (!root || !root->FindName("Dpn_Main", &main) || !main)
        return;
    PubLumora::LumThickness none;
    auto isZero = [](const PubLumora::LumThickness& t) {
        return t.left == 0 && t.top == 0 && t.right == 0 && t.bottom == 0;
    };
    // All zero means that no margin has been kept yet. A layout whose margin really is zero is
    // simply read again each time, with the same outcome.
    if (isZero(g_mainMargin))
        g_mainMargin = main->GetMargin();
    const PubLumora::LumThickness& margin = showCommand == SW_MAXIMIZE ? none : g_mainMargin;
    main->SetMargin(margin.left, margin.top, margin.right, margin.bottom);
    main->Release();
}

// In full screen the area is the whole primary screen; otherwise it is the part the task bar
// leaves free. ComputeStartRect centres the window in it.
void CMainWndMgr::GetWorkArea(RECT* area)
{
    if (!area)
        return;
    if (m_nFullScreen)
        *area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, area, 0);
}

void CMainWndMgr::SetElementShown(Element* element, bool shown)
{
    if (element)
        element->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
}

void CMainWndMgr::ShowActionContainer(bool shown)
{
    Element* container = m_pMainElements[MAIN_ELEMENT_ACTION];
    // Through the opposite state first, so the change is seen even when the element already
    // shows the state asked for.
    SetElementShown(container, !shown);
    SetElementShown(container, shown);
}

// The covering element is shown exactly while the window is disabled, hence the reversed test.
void CMainWndMgr::OnEnableWindow(int enabled)
{
    SetElementShown(m_pMainElements[MAIN_ELEMENT_DISABLE], enabled == 0);
}

// The tests run in order, so the guide manager is given the key only while a guide is on screen; a
// key it does not use goes on to the base class.
bool CMainWndMgr::OnKeyEvent(Element* sender, EventArgs* args)
{
    // The key that hides a guide does nothing else.
    if (m_pUIGuider && m_pUIGuider->GetGuideOnScreen() && m_pUIGuider->OnInputEvent(args))
        return true;
    return CMyLumMainWindow::OnKeyEvent(sender, args);
}

LRESULT CMainWndMgr::OnWindowMessage(PubLumora::Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                                     BOOL* handled)
{
    if (message == WM_APP_MAINWND_SHOWN) {
        // Set before the boxes, because ShowSettingsNotSaved does nothing while it is 0. The boxes
        // are modal and therefore appear one after the other.
        m_nShown = 1;
        ShowKeptAsideProfile();
        ShowSettingsNotSaved();
        ShowTooLongProgramFolder();
        if (handled)
            *handled = TRUE;
        return 0;
    }
    // Listeners see each other message before the base class does. One that reports it handled
    // ends the matter with result 0, and the base class never gets the message.
    int listenerHandled = 0;
    DispatchWndMsgListeners(message, wParam, lParam, &listenerHandled);
    if (listenerHandled) {
        if (handled)
            *handled = TRUE;
        return 0;
    }
    return CMyLumMainWindow::OnWindowMessage(window, message, wParam, lParam, handled);
}
