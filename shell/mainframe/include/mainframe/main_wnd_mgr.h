// CMainWndMgr: the program's main window. The frame the application object creates at start,
// whose UI loop runs for the whole life of the program, which hosts the photo browser and the
// hosted plug-in's element, and which owns what lives as long as the window: the skin,
// animation, language and string resources, the window-message listeners, the full-screen
// switch, the Ctrl+Q key handler and the main menu. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/gv_event_handler.h"
#include "core/zel_string.h"
#include "plugin/app_framework.h"
#include "plugin_host/photo_browser.h"
#include "window/my_lum_main_window.h"
#include "window/ui_resources.h"

class CPluginsMgr;
class CUIGuiderMgr;
class CGVThreadCheckUpdate;

// What the main window needs of the application object besides its host interface.
class IMainWndOwner {
public:
    // Not referenced; lives as long as the owner.
    virtual IAPPFramework* GetFramework() = 0;
    virtual CPluginsMgr* GetPluginsMgr() = 0;
    // Sets the exit flag every thread reads and signals the exit event.
    virtual void SetAppExiting() = 0;
    // Shut-down of the application's services; the main window's last act.
    virtual HRESULT ExitInstance() = 0;
    // The assist window's native window, or null.
    virtual HWND GetAssistWindowHandle() = 0;
    // Opens a web address with the desktop's viewer; false when nothing could be started.
    virtual bool OpenWebPage(const wchar_t* address) = 0;
    // The path a damaged user profile was kept aside as in this run, handed out once; empty
    // when none was.
    virtual CZelStringW TakeKeptAsideProfile() = 0;
    // Why the user's settings cannot be saved in this run (one of GV_PROFILE_WRITE_*, with the
    // file or folder in *path), handed out once; GV_PROFILE_WRITE_OK while they can.
    virtual int TakeSettingsWriteFailure(CZelStringW* path) = 0;
    // The program folder when it is too long for the host interface to hand out the Sample
    // folder (said on standard error at start), handed out once; empty otherwise.
    virtual CZelStringW TakeTooLongProgramFolder() = 0;

protected:
    ~IMainWndOwner() = default;
};

// Usage codes of the main window and its menu.
enum : int {
    USAGE_APP_START = 2101,
    USAGE_APP_CLOSE = 2102,
    USAGE_START_WINDOW_STATE = 2103,
    USAGE_MENU_SHORTCUTS = 2601,
    USAGE_MENU_UI_GUIDE = 2602,
    USAGE_MENU_FAQ = 2603,
    USAGE_MENU_LIVE_CHAT = 2604,
    USAGE_MENU_HOME_PAGE = 2605,
    USAGE_MENU_CHECK_UPDATE = 2607,
};

#define MAINWND_DEFAULT_WIDTH 1064
#define MAINWND_DEFAULT_HEIGHT 700
#define MAINWND_STYLE 0x82080000u // WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU
// Posted to the main window as it is made, handled once its loop runs: the window is shown.
#define WM_APP_MAINWND_SHOWN (WM_APP + 0x490)
// Posted to the UI event service when a save of the user's settings failed (no arguments).
#define EVT_SETTINGS_NOT_SAVED 0x10000003u

// Rows of the main menu, in the order of its element table.
enum MainMenuRow : int {
    MENU_ROW_MENU = 0,
    MENU_ROW_SHORTCUT,
    MENU_ROW_USER_GUIDE,
    MENU_ROW_FAQ,
    MENU_ROW_LIVE_CHAT,
    MENU_ROW_HOME_PAGE,
    MENU_ROW_CHECK_UPDATE,
    MENU_ROW_ABOUT,
    MENU_ROW_COUNT
};
extern const char g_szMainMenuItems[MENU_ROW_COUNT][32];

class CMainWndMgr : public CMyLumMainWindow, public IPluginHostFrame {
public:
    explicit CMainWndMgr(IMainWndOwner* owner);
    ~CMainWndMgr() override;

    // Makes the browser component the main window hosts; without one the browser area stays
    // empty.
    static void SetPhotoBrowserFactory(PFN_CreatePhotoBrowser factory);

    // 1 when the window was created and its loop ran to its end, 0 otherwise; the application
    // object's ExitInstance has run either way.
    int CreateMainWnd(HINSTANCE instance, int showCommand);
    int InitMainWnd();
    int UnInitMainWnd();
    void SetForegroundWindowInternal();
    // 0 when done; 1 without native window or photo browser.
    int RestoreAndActivate();
    CZelStringW GetString(const char* key) override;
    void UpdateRestoreTip();

    // The window layer's hooks.
    void RegisterEventHandlers() override;
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    LRESULT OnWindowMessage(PubLumora::Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                            BOOL* handled) override;
    void OnEnableWindow(int enabled) override;
    void OnLoadResources() override;
    void OnInitWindow() override { DidCreate(); }
    int CanClose() override { return QueryClose(); }
    void OnDestroyWindow() override { DidClose(); }
    void GetWorkArea(RECT* area) override;
    void OnMaximizeChanged(int showCommand) override;
    void UpdateMaximizeButton() override;
    void DidCreate();
    // 1 may close, 0 stays open.
    int QueryClose();
    void DidClose();

    // Services of the main window (host interface and plug-ins).
    int SetFullScreen(int on);
    HRESULT AddWndMsgListener(const WndMsgListenerInfo* listener);
    HRESULT RemoveWndMsgListener(const WndMsgListenerInfo* listener);
    HRESULT DispatchWndMsgListeners(UINT message, WPARAM wParam, LPARAM lParam, int* handled);
    void ClearWndMsgListeners();
    void AttachKeyHook();
    void DetachKeyHook();
    // The program-wide key handler: Ctrl+Q (QuitKey answers whether it was), marked handled here.
    int OnAppKey(PubLumora::Element* sender, PubLumora::EventArgs* args);
    [[nodiscard]] bool QuitKey(PubLumora::EventArgs* args);
    int ShowMainMenu(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnMenuClosed(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnMenuCommand(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int ShowFeedbackDlg(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // What the plug-in host reaches through the main window.
    CPhotoBrowserComponent* GetPhotoBrowser() override { return m_pPhotoBrowser; }
    PubLumora::Element* GetActionContainer() override { return m_pMainElements[MAIN_ELEMENT_ACTION]; }
    void ShowActionContainer(bool shown) override;
    PubLumora::Element* GetRootElement() override { return CAppLogicBase::GetRootElement(); }

    UiResourceSet* GetResourceSet() const { return m_pResourceSet.get(); }
    UiStringFile* GetStringFile() const { return m_pStringFile.get(); }
    int IsFullScreen() const { return m_nFullScreen; }
    const RECT& GetStartRect() const { return m_rcStart; }
    int GetListenerCount() const { return static_cast<int>(m_vecWndMsgListeners.size()); }
    int GetMenuItemCount() const { return static_cast<int>(m_mapMenuItems.size()); }
    int IsKeyHooked() const { return m_nKeyHooked; }

protected:
    // Called right after the UI application is made, before the layout loads.
    virtual void OnUIApplicationCreated(PubLumora::Application* application) {}
    // Menu actions: each answers 1 when it ran (main_wnd_dialogs.cpp).
    virtual int RunShortcutDlg();
    virtual int ShowUIGuide(int guide, int force);
    virtual int CheckUpdate(int silent);
    virtual int RunAboutDlg();
    virtual int RunFeedbackDlg();

    // The first-run guides and the update check: made at the end of InitMainWnd, gone at the
    // start of UnInitMainWnd.
    void InitGuidesAndUpdate();
    void UnInitGuidesAndUpdate();
    void StartUpdateTimer();
    void OnUpdateTimer(UINT timerId, int* handled);
    LONG OnUpdateCheckResult(UINT kind, LONG value, Galvane3::IGVEventParam* param);
    // The answer of a check; said when the user asked for it.
    LONG OnUpdateCheckAnswer(UINT answer, LONG asked, Galvane3::IGVEventParam* param);
    void ShowNoInternet();
    // Says once, over the shown window, that a damaged user profile was kept aside.
    void ShowKeptAsideProfile();
    // The element a box the main window raises of its own accord (settings, update, network)
    // is shown over: the main window's root, or, while a dialog holds the main window
    // disabled, the content of the window the user is in.
    PubLumora::Element* BoxOwner();
    // The box that says the Sample burst is not offered from a program folder this long.
    void ShowTooLongProgramFolder();
    // Says once per run, over the shown window, that the settings cannot be saved.
    void ShowSettingsNotSaved();
    LONG OnSettingsNotSaved(UINT, LONG, Galvane3::IGVEventParam*);
    CUIGuiderMgr* GetUIGuider() const { return m_pUIGuider; }
    CGVThreadCheckUpdate* GetUpdateThread() const { return m_pUpdateThread; }

private:
    enum {
        MAIN_ELEMENT_RESTORE,
        MAIN_ELEMENT_BROWSER,
        MAIN_ELEMENT_ACTION,
        MAIN_ELEMENT_DISABLE,
        MAIN_ELEMENT_COUNT
    };
    IAPPFramework* Framework() const { return m_pOwner ? m_pOwner->GetFramework() : nullptr; }
    void ReportUsage(int code, BYTE value);
    void FindMainElements();
    void ReleaseMainElements();
    void ReleaseMenuItems();
    void ComputeStartRect(bool* maximized);
    void OpenWebPage(const wchar_t* path);
    // The application profile's web site ("Web", "SiteHost"), empty when none is set.
    CZelStringW SiteHost();
    void SetElementShown(PubLumora::Element* element, bool shown);

    IMainWndOwner* m_pOwner;
    PubLumora::Element* m_pMainElements[MAIN_ELEMENT_COUNT] = {};
    std::map<PubLumora::Element*, int> m_mapMenuItems; // each element referenced
    RECT m_rcFullScreenSaved{};
    int m_nFullScreen = 0;
    RECT m_rcStart{};
    std::unique_ptr<UiResourceSet> m_pResourceSet;
    std::unique_ptr<UiStringFile> m_pStringFile;
    std::vector<WndMsgListenerInfo> m_vecWndMsgListeners; // each object referenced
    int m_nKeyHooked = 0;
    CPhotoBrowserComponent* m_pPhotoBrowser = nullptr; // owned
    CGVAutoPtr<CUIGuiderMgr> m_pUIGuider;
    CGVAutoPtr<CGVThreadCheckUpdate> m_pUpdateThread;
    CGVAutoPtr<Galvane3::IGVEventServ> m_pUpdateEvents; // where the result handler is registered
    CGVAutoPtr<Galvane3::CGVEvetnHandler> m_pUpdateResultHandler;
    CGVAutoPtr<Galvane3::CGVEvetnHandler> m_pUpdateAnswerHandler;
    CGVAutoPtr<Galvane3::CGVEvetnHandler> m_pSettingsHandler;
    int m_nUpdateAsked = 0;      // a check the user asked for awaits its answer
    int m_nDownloadPromised = 0; // the user was told that a package is on its way
    HCURSOR m_hCursorBeforeCheck = nullptr;
    int m_nShown = 0; // WM_APP_MAINWND_SHOWN has come
};
