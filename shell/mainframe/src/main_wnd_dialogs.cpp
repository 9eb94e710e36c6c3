// The main window's update check, first-run guides and small dialogs: the menu's and the title
// bar's actions, the one-shot timer that checks for an update after start, and the answer of
// the update thread that offers a downloaded package.
#include "dialogs/about_dlg.h"
#include "dialogs/feedback_dlg.h"
#include "dialogs/shortcut_dlg.h"
#include "dialogs/ui_guides.h"
#include "mainframe/main_wnd_mgr.h"
#include "update/check_update.h"
#include "win/network_alive.h"
#include "update/update_feed.h"
#include "update/update_package.h"
#include "win/window.h"
#include "window/message_box.h"

using namespace Galvane3;

namespace {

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
        events->Release();
        m_pUpdateResultHandler =
            new CGVEvetnHandler(this, &CMainWndMgr::OnUpdateCheckResult, EVT_UPDATE_CHECK_RESULT);
        m_pUpdateEvents->RegisterObserver(m_pUpdateResultHandler);
    }
    StartUpdateTimer();
    PostMessageW(GetHandle(), WM_APP_MAINWND_SHOWN, 0, 0);
}

void CMainWndMgr::UnInitGuidesAndUpdate()
{
    IAPPFramework* framework = Framework();
    if (framework) {
        AppTimerInfo key = MakeAppTimerInfo(this, &CMainWndMgr::OnUpdateTimer, kUpdateTimerId);
        framework->RemoveTimer(&key);
    }
    if (m_pUIGuider) {
        m_pUIGuider->UnInit();
        m_pUIGuider = nullptr;
    }
    if (m_pUpdateEvents && m_pUpdateResultHandler)
        m_pUpdateEvents->UnregisterObserver(m_pUpdateResultHandler);
    m_pUpdateResultHandler = nullptr;
    m_pUpdateEvents = nullptr;
    if (m_pUpdateThread) {
        m_pUpdateThread->SetStopping();
        m_pUpdateThread->Stop();
        m_pUpdateThread = nullptr;
    }
}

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
    framework->RemoveTimer(&key);
    // Without an update source there is nothing to check, and no reason to warn about the
    // network.
    if (!HasUpdateFeed())
        return;
    CGVAutoPtr<CMainWndMgr> keep(this);
    CheckUpdate(1);
    DWORD flags = 0;
    if (!IsNetworkAlive(&flags))
        ShowNoInternet();
}

void CMainWndMgr::ShowNoInternet()
{
    if (IAPPFramework* framework = Framework())
        framework->MessageBox(CAppLogicBase::GetRootElement(), GetString("IDS_CheckInternet"),
                              GetString("IDS_APPTITLE"), MB_BTN_OK, MB_ICON_WARNING, 0);
}

void CMainWndMgr::ShowKeptAsideProfile()
{
    IAPPFramework* framework = Framework();
    CZelStringW kept = m_pOwner ? m_pOwner->TakeKeptAsideProfile() : CZelStringW();
    if (!framework || kept.IsEmpty())
        return;
    CGVAutoPtr<CMainWndMgr> keep(this);
    framework->MessageBox(CAppLogicBase::GetRootElement(), GetString("IDS_PROFILE_KEPT_ASIDE") + L"\n" + kept,
                          GetString("IDS_APPTITLE"), MB_BTN_OK, MB_ICON_WARNING, 0);
}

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
            framework->MessageBox(CAppLogicBase::GetRootElement(), GetString("IDS_UPDATE_READY"),
                                  GetString("IDS_APPTITLE"), MB_BTN_OK | MB_BTN_CANCEL, MB_ICON_QUESTION, 0);
        if (answer == MB_ANSWER_OK && m_pUpdateThread)
            m_pUpdateThread->LaunchInstaller(package);
        return 1;
    }
    if (!HasUpdateFeed()) {
        // Not "you have the latest version": nothing was, or could be, checked.
        if (!silent)
            framework->MessageBox(CAppLogicBase::GetRootElement(), GetString("IDS_NO_UPDATE_SOURCE"),
                                  GetString("IDS_APPTITLE"), MB_BTN_OK, MB_ICON_WARNING, 0);
        return 0;
    }
    m_pUpdateThread->PostEvent(EVT_THREAD_WORK, 0, 0, nullptr);
    // The check runs on; a package it downloads is offered when the download ends.
    if (!silent)
        framework->MessageBox(CAppLogicBase::GetRootElement(), GetString("IDS_NO_UPDATE"),
                              GetString("IDS_APPTITLE"), MB_BTN_OK, MB_ICON_INFO, 0);
    return 1;
}

LONG CMainWndMgr::OnUpdateCheckResult(UINT kind, LONG, IGVEventParam*)
{
    if (kind == VTR_RESULT_DOWNLOADED)
        CheckUpdate(1);
    return 0;
}

int CMainWndMgr::ShowUIGuide(int guide, int force)
{
    if (!m_pUIGuider)
        return 0;
    m_pUIGuider->ShowGuide(guide, force);
    return 1;
}

int CMainWndMgr::RunShortcutDlg()
{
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
    dialog->DoModal(title[0] ? title : L"QFFeedbackDlg", CMyLumWindow::GetApplication(), GetNativeWindow());
    return 1;
}
