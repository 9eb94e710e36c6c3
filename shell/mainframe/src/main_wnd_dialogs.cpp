// The main window's update check, first-run guides and small dialogs: the menu's and the title
// bar's actions, the one-shot timer that checks for an update after start, the answers of the
// update thread (what a check the user asked for found, a downloaded package to offer), and
// the boxes that say the settings were kept aside or cannot be saved.
#include "dialogs/about_dlg.h"
#include "dialogs/feedback_dlg.h"
#include "dialogs/shortcut_dlg.h"
#include "core/gv_xml_profile.h"
#include "dialogs/ui_guides.h"
#include "mainframe/main_wnd_mgr.h"
#include "update/check_update.h"
#include "win/network_alive.h"
#include "update/update_feed.h"
#include "update/update_package.h"
#include "win/desktop.h"
#include "win/window.h"
#include "window/message_box.h"

using namespace Galvane3;

namespace {

// Wires the main window to its guide manager, the event service and an update worker thread, and
// turns what comes back into message boxes. InitGuidesAndUpdate registers three observers and then
// starts the timer; the timer, the user and a finished download all lead into CheckUpdate, which
// makes the thread on first use and posts work to it. Answers return as events, and two flags
// decide what the user hears: m_nUpdateAsked while a check the user asked for is open,
// m_nDownloadPromised once a download was announced. UnInitGuidesAndUpdate undoes all of it and
// clears both flags. The boxes are modal, so methods that show one mostly hold a reference to the
// window until they return.
const UINT kUpdateTimerId = 1;
const UINT kUpdateTimerMs = 1000;

} // namespace

void CMainWndMgr::InitGuidesAndUpdate()
{
    IAPPFramework* framework = Framework();
    if (!framework)
        return;
    IAPPProfile* profile = nullptr;
    if (SUCCEEDED(framework->GetProfile(&profile)) && profile) {
        m_pUIGuider = new CUIGuiderMgr(profile, framework);
        profile->Release();
        m_pUIGuider->Init(this, GetLayoutRoot());
        m_pUIGuider->ShowGuide(1, 0);
    }
    IGVEventServ* events = nullptr;
    if (SUCCEEDED(framework->GetEventServ(&events)) && events) {
        m_pUpdateEvents = events;
        // The reference from GetEventServ is given back once the member is set; the member is what
        // the worker thread is later given and what tear-down unregisters from.
        events->Release();
        m_pUpdateResultHandler =
            new CGVEvetnHandler(this, &CMainWndMgr::OnUpdateCheckResult, EVT_UPDATE_CHECK_RESULT);
        m_pUpdateEvents->RegisterObserver(m_pUpdateResultHandler);
        m_pUpdateAnswerHandler =
            new CGVEvetnHandler(this, &CMainWndMgr::OnUpdateCheckAnswer, EVT_UPDATE_CHECK_ANSWER);
        m_pUpdateEvents->RegisterObserver(m_pUpdateAnswerHandler);
        m_pSettingsHandler =
            new CGVEvetnHandler(this, &CMainWndMgr::OnSettingsNotSaved, EVT_SETTINGS_NOT_SAVED);
        m_pUpdateEvents->RegisterObserver(m_pSettingsHandler);
    }
    // Started after the observers are registered, so that the answer to the first check finds its
    // receiver.
    StartUpdateTimer();
    // Posted, not called: the message is handled only when the message loop fetches it, after the
    // initialisation under way has returned. OnWindowMessage then sets m_nShown and shows the
    // boxes that waited for the window.
    PostMessageW(GetHandle(), WM_APP_MAINWND_SHOWN, 0, 0);
}

// The order matters: the timer goes first so that no new check starts, then the guides, then the
// observers, and the worker thread last, so that events it raises while stopping no longer find an
// observer here.
void CMainWndMgr::UnInitGuidesAndUpdate()
{
    IAPPFramework* framework = Framework();
    if (framework) {
        // The key is built from the same object, method and id as in StartUpdateTimer; this is how
        // the timer is named again for its removal.
        AppTimerInfo key = MakeAppTimerInfo(this, &CMainWndMgr::OnUpdateTimer, kUpdateTimerId);
        framework->RemoveTimer(&key);
    }
    if (m_pUIGuider) {
        m_pUIGuider->UnInit();
        m_pUIGuider = nullptr;
    }
    if (m_pUpdateEvents) {
        for (CGVEvetnHandler* handler :
             {m_pUpdateResultHandler.Get(), m_pUpdateAnswerHandler.Get(), m_pSettingsHandler.Get()})
            if (handler)
                m_pUpdateEvents->UnregisterObserver(handler);
    }
    m_pUpdateResultHandler = nullptr;
    m_pUpdateAnswerHandler = nullptr;
    m_pSettingsHandler = nullptr;
    m_pUpdateEvents = nullptr;
    // With the flags at 0, OnUpdateCheckAnswer and the download-failed branch of
    // OnUpdateCheckResult return without a box.
    m_nUpdateAsked = 0;
    m_nDownloadPromised = 0;
    if (m_pUpdateThread) {
        // SetStopping comes before Stop. Clearing the pointer matters as well: CheckUpdate takes
        // null to mean that a thread has to be made and started.
        m_pUpdateThread->SetStopping();
        m_pUpdateThread->Stop();
        m_pUpdateThread = nullptr;
    }
}

// Asks for a tick after 1000 ms; it is OnUpdateTimer, removing the timer at its first tick, that
// makes it one-shot.
void CMainWndMgr::StartUpdateTimer()
{
    if (IAPPFramework* framework = Framework()) {
        AppTimerInfo key = MakeAppTimerInfo(this, &CMainWndMgr::OnUpdateTimer, kUpdateTimerId);
        framework->AddTimer(&key, kUpdateTimerMs);
    }
}

void CMainWndMgr::OnUpdateTimer(UINT, int*)
{
    IAPPFramework* framework = Framework();
    if (!framework)
        return;
    AppTimerInfo key = MakeAppTimerInfo(this, &CMainWndMgr::OnUpdateTimer, kUpdateTimerId);
    // Removed before anything that can open a box, since the timer could tick again while the box
    // waits for its answer.
    framework->RemoveTimer(&key);
    // Without an update source there is nothing to check, and no reason to warn about the
    // network.
    if (!HasUpdateFeed())
        return;
    // The user can close the window while a box is open; this reference keeps the object alive
    // until the method has returned.
    CGVAutoPtr<CMainWndMgr> keep(this);
    // Silent covers the outcome of the check only: a package that is already downloaded is offered
    // here too.
    CheckUpdate(1);
    DWORD flags = 0;
    if (!IsNetworkAlive(&flags))
        ShowNoInternet();
}

// Answers the element a message box is placed over. In the usual case, with the main window
// enabled, that is the root element. With the main window disabled by dialog A, and A disabled by
// its own dialog B, A is skipped and B's content is returned.
PubLumora::Element* CMainWndMgr::BoxOwner()
{
    Element* root = CAppLogicBase::GetRootElement();
    PubLumora::Window* main = GetNativeWindow();
    PubLumora::Application* application = GetApplication();
    HWND mainHandle = main ? main->GetHandle() : nullptr;
    if (!mainHandle || !application || IsWindowEnabled(mainHandle))
        return root;
    // A dialog holds the main window disabled (a plug-in's too, the photo editor's save or
    // sign-in dialog): a box over the main window showed behind that dialog while it kept
    // its keys. The box goes over the window the user is in: the active one, else the newest
    // shown and enabled window of the program (a modal's own parent is disabled under it).
    Element* newest = nullptr;
    // Null when no window of this thread is active, for example while another program is in front;
    // then no handle matches and the newest candidate is used.
    HWND active = GetActiveWindow();
    for (PubLumora::Window* window : application->GetWindows()) {
        HWND handle = window ? window->GetHandle() : nullptr;
        // Left out are windows that cannot carry the box: those without content, hidden or
        // disabled ones, and those that never take the activation, such as tips.
        if (!handle || handle == mainHandle || !window->GetContent() || !IsWindowVisible(handle) ||
            !IsWindowEnabled(handle) || (GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
            continue;
        if (handle == active)
            return window->GetContent();
        // Overwritten by each later candidate, so the last one in the list wins unless the active
        // window is met first.
        newest = window->GetContent();
    }
    return newest ? newest : root;
}

void CMainWndMgr::ShowNoInternet()
{
    if (IAPPFramework* framework = Framework())
        framework->MessageBox(BoxOwner(), GetString("IDS_CheckInternet"), GetString("IDS_APPTITLE"),
                              MB_BTN_OK, MB_ICON_WARNING, 0);
}

// Can be reached by the event before the window is shown. It then returns ahead of
// TakeSettingsWriteFailure, so the failure stays with the owner until OnWindowMessage calls again
// with m_nShown set.
void CMainWndMgr::ShowSettingsNotSaved()
{
    IAPPFramework* framework = Framework();
    if (!framework || !m_pOwner || !m_nShown)
        return;
    CZelStringW path;
    int failure = m_pOwner->TakeSettingsWriteFailure(&path);
    const char* reason = nullptr;
    switch (failure) {
    case GV_PROFILE_WRITE_OK:
        return;
    case GV_PROFILE_WRITE_DISK_FULL:
        reason = "IDS_SETTINGS_DISK_FULL";
        break;
    case GV_PROFILE_WRITE_REFUSED:
        reason = "IDS_SETTINGS_REFUSED";
        break;
    case GV_PROFILE_WRITE_NO_FOLDER:
        reason = "IDS_SETTINGS_NO_FOLDER";
        break;
    case GV_PROFILE_WRITE_UNREADABLE:
        reason = "IDS_SETTINGS_UNREADABLE";
        break;
    default:
        reason = "IDS_SETTINGS_WRITE_FAILED";
        break;
    }
    CGVAutoPtr<CMainWndMgr> keep(this);
    // Up to three lines: what happened, why, and the file's path, the last left out when the owner
    // gave none.
    CZelStringW text = GetString("IDS_SETTINGS_NOT_SAVED") + L"\n" + GetString(reason);
    if (!path.IsEmpty())
        text += L"\n" + path;
    framework->MessageBox(BoxOwner(), text, GetString("IDS_APPTITLE"), MB_BTN_OK, MB_ICON_WARNING, 0);
}

// The event is only a signal; the failure and its path are read from the owner, so the parameters
// are not needed.
LONG CMainWndMgr::OnSettingsNotSaved(UINT, LONG, IGVEventParam*)
{
    ShowSettingsNotSaved();
    return 0;
}

void CMainWndMgr::ShowKeptAsideProfile()
{
    IAPPFramework* framework = Framework();
    CZelStringW kept = m_pOwner ? m_pOwner->TakeKeptAsideProfile() : CZelStringW();
    if (!framework || kept.IsEmpty())
        return;
    CGVAutoPtr<CMainWndMgr> keep(this);
    framework->MessageBox(BoxOwner(), GetString("IDS_PROFILE_KEPT_ASIDE") + L"\n" + kept,
                          GetString("IDS_APPTITLE"), MB_BTN_OK, MB_ICON_WARNING, 0);
}

void CMainWndMgr::ShowTooLongProgramFolder()
{
    IAPPFramework* framework = Framework();
    CZelStringW folder = m_pOwner ? m_pOwner->TakeTooLongProgramFolder() : CZelStringW();
    if (!framework || folder.IsEmpty())
        return;
    CGVAutoPtr<CMainWndMgr> keep(this);
    framework->MessageBox(BoxOwner(), GetString("IDS_PROGRAM_FOLDER_TOO_LONG") + L"\n" + folder,
                          GetString("IDS_APPTITLE"), MB_BTN_OK, MB_ICON_WARNING, 0);
}

// Answers 1 when a package was offered or a check is under way, 0 when nothing could be started. A
// downloaded package is looked for before the update source, so it can be installed even when no
// source is set. A non-zero silent holds back the no-source box and the busy cursor, not the
// offer.
int CMainWndMgr::CheckUpdate(int silent)
{
    IAPPFramework* framework = Framework();
    if (!framework)
        return 0;
    if (!m_pUpdateThread) {
        m_pUpdateThread = new CGVThreadCheckUpdate(m_pUpdateEvents);
        int started = 0;
        m_pUpdateThread->Start(&started);
    }
    CZelStringW package;
    if (HasDownloadedPackage(&package)) {
        int answer =
            framework->MessageBox(BoxOwner(), GetString("IDS_UPDATE_READY"), GetString("IDS_APPTITLE"),
                                  MB_BTN_OK | MB_BTN_CANCEL, MB_ICON_QUESTION, 0);
        // The thread is tested again because tear-down may have run while the box was open, and it
        // clears the pointer.
        if (answer == MB_ANSWER_OK && m_pUpdateThread)
            m_pUpdateThread->LaunchInstaller(package);
        return 1;
    }
    if (!HasUpdateFeed()) {
        // Not "you have the latest version": nothing was, or could be, checked.
        if (!silent)
            framework->MessageBox(BoxOwner(), GetString("IDS_NO_UPDATE_SOURCE"), GetString("IDS_APPTITLE"),
                                  MB_BTN_OK, MB_ICON_WARNING, 0);
        return 0;
    }
    // The user hears nothing until the check has answered (OnUpdateCheckAnswer); a second ask
    // meanwhile waits for the same answer.
    if (!silent && m_nUpdateAsked)
        return 1;
    // The 1 or 0 tells the worker whether the user asked. When posting fails, the return comes
    // before m_nUpdateAsked is set; otherwise the next ask would wait for an answer that never
    // comes.
    if (FAILED(m_pUpdateThread->PostEvent(EVT_THREAD_WORK, silent ? 0 : 1, 0, nullptr)))
        return 0;
    if (!silent) {
        m_nUpdateAsked = 1;
        // Working, but the program answers meanwhile.
        m_hCursorBeforeCheck = SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    }
    return 1;
}

// Ends the wait that CheckUpdate began. Clearing m_nUpdateAsked before the box opens lets the next
// ask post a new check.
LONG CMainWndMgr::OnUpdateCheckAnswer(UINT answer, LONG asked, IGVEventParam*)
{
    IAPPFramework* framework = Framework();
    // The check at start says nothing, whatever it found.
    if (!asked || !m_nUpdateAsked || !framework)
        return 0;
    m_nUpdateAsked = 0;
    // The cursor is put back only if it is still the one CheckUpdate set, so a cursor changed
    // meanwhile is left alone. Comparing handles works because the system's cursors are shared:
    // loading one again gives the same handle. The arrow stands in when there was no cursor
    // before.
    if (GetCursor() == LoadCursorW(nullptr, IDC_APPSTARTING))
        SetCursor(m_hCursorBeforeCheck ? m_hCursorBeforeCheck : LoadCursorW(nullptr, IDC_ARROW));
    m_hCursorBeforeCheck = nullptr;
    CZelStringW text;
    int icon = MB_ICON_WARNING;
    switch (answer) {
    case UPDATE_ANSWER_UP_TO_DATE:
        text = GetString("IDS_NO_UPDATE");
        icon = MB_ICON_INFO;
        break;
    case UPDATE_ANSWER_OFFERED: {
        CZelStringW version = m_pUpdateThread ? m_pUpdateThread->GetOfferedVersion() : CZelStringW();
        text = GetString("IDS_UPDATE_AVAILABLE");
        // A version of 2.1 gives the available text, then " (2.1)", then ". " and the downloading
        // text; without a version the brackets are left out.
        if (!version.IsEmpty())
            text += L" (" + version + L")";
        text += L". " + GetString("IDS_UPDATE_DOWNLOADING");
        icon = MB_ICON_INFO;
        // From here the user expects a package, so OnUpdateCheckResult reports a failed download;
        // after a silent check it stays quiet.
        m_nDownloadPromised = 1;
        break;
    }
    case UPDATE_ANSWER_NO_SOURCE:
        text = GetString("IDS_NO_UPDATE_SOURCE");
        break;
    case UPDATE_ANSWER_NO_CONNECTION:
        text = GetString("IDS_UPDATE_CHECK_FAILED") + L" " + GetString("IDS_UPDATE_NO_CONNECTION");
        break;
    case UPDATE_ANSWER_NOT_UNDERSTOOD:
        text = GetString("IDS_UPDATE_CHECK_FAILED") + L" " + GetString("IDS_UPDATE_NOT_UNDERSTOOD");
        break;
    default:
        text = GetString("IDS_UPDATE_CHECK_FAILED") + L" " + GetString("IDS_UPDATE_COMPONENT_FAILED");
        break;
    }
    CGVAutoPtr<CMainWndMgr> keep(this);
    framework->MessageBox(BoxOwner(), text, GetString("IDS_APPTITLE"), MB_BTN_OK, icon, 0);
    return 0;
}

// A finished download goes back through CheckUpdate, whose search for a downloaded package makes
// the offer.
LONG CMainWndMgr::OnUpdateCheckResult(UINT kind, LONG, IGVEventParam*)
{
    if (kind == VTR_RESULT_DOWNLOADED) {
        m_nDownloadPromised = 0;
        CheckUpdate(1);
    } else if (kind == VTR_RESULT_DOWNLOAD_FAILED && m_nDownloadPromised) {
        // The user was told a package is coming: that it will not is said too.
        m_nDownloadPromised = 0;
        if (IAPPFramework* framework = Framework()) {
            CGVAutoPtr<CMainWndMgr> keep(this);
            framework->MessageBox(BoxOwner(), GetString("IDS_UPDATE_DOWNLOAD_FAILED"),
                                  GetString("IDS_APPTITLE"), MB_BTN_OK, MB_ICON_WARNING, 0);
        }
    }
    return 0;
}

// 0 means there is no guide manager, before initialisation or after tear-down; 1 says only that
// the request was passed on, not that a guide appeared.
int CMainWndMgr::ShowUIGuide(int guide, int force)
{
    if (!m_pUIGuider)
        return 0;
    m_pUIGuider->ShowGuide(guide, force);
    return 1;
}

int CMainWndMgr::RunShortcutDlg()
{
    // The pointer holds the dialog for as long as DoModal runs; the answer is 1 however the dialog
    // was closed.
    CGVAutoPtr<CShortCutDlg> dialog(new CShortCutDlg(Framework()));
    dialog->DoModal(GetNativeWindow());
    return 1;
}

int CMainWndMgr::RunAboutDlg()
{
    CGVAutoPtr<CAboutDlg> dialog(new CAboutDlg(Framework()));
    dialog->DoModal(GetNativeWindow());
    return 1;
}

int CMainWndMgr::RunFeedbackDlg()
{
    IAPPFramework* framework = Framework();
    if (!framework)
        return 0;
    wchar_t title[MAX_PATH] = {};
    framework->GetAppTitle(title);
    CGVAutoPtr<CQFFeedbackDlg> dialog(new CQFFeedbackDlg(framework));
    // The title stays an empty string when GetAppTitle writes nothing, and the fixed name is used
    // then.
    dialog->DoModal(title[0] ? title : L"QFFeedbackDlg", CMyLumWindow::GetApplication(), GetNativeWindow());
    return 1;
}
