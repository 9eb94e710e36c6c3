// CAPPFramework: the one application object of NocterraNR. The entry creates it and calls
// InitInstance, which builds the program's services in a fixed order (command line, COM,
// profile service, file-type service, exit event, assist window, skin and language set-up)
// and then runs the main window; ExitInstance takes the services down in a fixed order. It
// offers the host interface IAPPFramework to the photo browser and the plug-ins, and
// IAppHandle to the assist window.
// The main window manager and the plug-in host are parts of it: the host interface forwards
// the window's and the plug-ins' operations to them.
#pragma once

#include <atomic>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "mainframe/main_wnd_mgr.h"
#include "plugin/app_framework.h"
#include "plugin_host/plugins_mgr.h"
#include "shell/app_handle.h"
#include "shell/assist_wnd.h"
#include "shell/file_ext_service.h"
#include "shell/profile_help.h"
#include "window/lu_parsers.h"
#include "zel/zel_sync.h"

// The display name when no localized title is at hand.
#define APP_BUILTIN_DISPLAY_NAME L"Vantrel Nocterra NR"
// How long a close that an ending signal asked for may take before the process just ends.
#define APP_END_SIGNAL_GRACE_MS 5000

class CAPPFramework : public IAppHandle,
                      public IAPPFramework,
                      public Galvane3::CGVUnknown,
                      public IMainWndOwner {
public:
    // Reads the trace switches of "Log.ini" beside the program: tracing covers all of start-up.
    CAPPFramework();
    ~CAPPFramework() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // IQueryAppFrameworkStatus
    LONG IsAppExiting() override;
    // IAPPFramework
    HINSTANCE GetInstanceHandle() override;
    HRESULT GetApplication(PubLumora::Application** application) override;
    HRESULT GetMainWindow(PubLumora::Window** window) override;
    HRESULT GetUIResources(PubLumora::Resources** resources) override;
    HRESULT GetStringResources(PubLumora::Resources** resources) override;
    HRESULT GetAppTitle(wchar_t* buffer) override;
    HRESULT GetCurrentSkinName(wchar_t* buffer) override;
    HRESULT GetCurrentLanguageName(wchar_t* buffer) override;
    HRESULT GetProfile(IAPPProfile** profile) override;
    HRESULT GetFileExtServ(IAPPFileExtServ** service) override;
    HRESULT SetFullScreen(int on) override;
    int MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption, int buttons,
                   int icon, int defaultButton) override;
    HRESULT AddTimer(const AppTimerInfo* key, UINT intervalMs) override;
    HRESULT RemoveTimer(const AppTimerInfo* key) override;
    HRESULT AddWndMsgListener(const WndMsgListenerInfo* listener) override;
    HRESULT RemoveWndMsgListener(const WndMsgListenerInfo* listener) override;
    HRESULT GetUserDataFolder(wchar_t* buffer) override;
    HRESULT GetUserDataRootFolder(wchar_t* buffer) override;
    HRESULT OpenHelpFile(const wchar_t* name) override;
    const char* GetMachineId() override;
    HRESULT ReportUsage(int code, int dataSize, const void* data) override;
    HRESULT GetPlugin(int type, IAPPPluginBase** plugin) override;
    HRESULT RunPlugin(int type, IUnknown* image) override;
    HRESULT ClosePlugin(int type) override;
    HRESULT GetEventServ(Galvane3::IGVEventServ** service) override;
    HRESULT QueryComponentInterface(REFIID riid, IUnknown** out) override;
    HRESULT GetSampleFolder(wchar_t* buffer) override;

    // IAppHandle
    HRESULT ActivateMainWnd() override;
    // Always E_FAIL after acting; nobody uses the answer.
    HRESULT TakeHandedOverCmdline(WPARAM sender, LPARAM serial) override;
    HRESULT CloseMainWnd() override;
    // Ends every loop of the UI thread (a dialog's answer is "closed"): the main window then
    // closes, saves and takes the services down as after Ctrl+Q.
    HRESULT EndSession(int signal) override;
    HRESULT GetDocumentsFolder(wchar_t* buffer) override;
    HRESULT MakeDataFilePath(wchar_t* buffer, const wchar_t* name) override;

    // Start-up and the whole run: the services (StartServices), then the main window, whose
    // loop runs until it closes and which calls ExitInstance at its end. S_OK when the main
    // window ran; E_FAIL when start-up failed, after a line on standard error naming the step.
    HRESULT InitInstance(HINSTANCE instance, int showCommand);
    // Steps of InitInstance up to the main window: S_OK when every service stands; E_FAIL when
    // the file-type service, the assist window or the skin and language set-up failed (the
    // services built so far stay until ExitInstance or the destructor).
    HRESULT StartServices(HINSTANCE instance);
    HRESULT ExitInstance() override;
    // Keeps the third argument of a process command line of exactly three arguments.
    void TakeProcessCommandLine(const wchar_t* processCommandLine);
    int CreateAssistWnd(HINSTANCE instance);
    int InitStyleAndLanguageResource();
    // ExitInstance's part: the style parser, then the language parser, save their choice to
    // the user profile and go.
    void EndStyleAndLanguage();
    // The localized application name from "App.set" beside the program (once the language
    // parser exists), else the built-in display name.
    CZelStringW LoadAppName();
    // The name from an "App.set" file: section "USER" key "LangCode" (default "en") names the
    // key of section "APPNAME"; the built-in display name when the file or the key is missing.
    static CZelStringW ReadAppName(const wchar_t* appSetPath);
    // Opens `name` from the help folder of `language` below the program folder.
    HRESULT OpenHelpFileForLanguage(const wchar_t* language, const wchar_t* name);

    // Set when the main window closes; from then on IsAppExiting answers 1 on every thread.
    void SetAppExiting() override;
    // IMainWndOwner
    IAPPFramework* GetFramework() override { return this; }
    CPluginsMgr* GetPluginsMgr() override { return &m_PluginsMgr; }
    HWND GetAssistWindowHandle() override;
    bool OpenWebPage(const wchar_t* address) override;
    CZelStringW TakeKeptAsideProfile() override;
    int TakeSettingsWriteFailure(CZelStringW* path) override;
    CZelStringW TakeTooLongProgramFolder() override;
    // The program folder when the host interface cannot hand out its Sample folder (longer
    // than APP_TEXT_BUFFER_CHARS allows): said on standard error here and kept for the main
    // window's box; empty otherwise.
    static CZelStringW CheckProgramFolderLength(const wchar_t* programFolder);
    CMainWndMgr* GetMainWndMgr() const { return m_pMainWndMgr; }
    ZELEVENT GetExitEvent() const { return m_hExitEvent; }
    const CZelStringW& GetCmdLine() const { return m_strCmdLile; }
    CAppAssistWnd* GetAssistWnd() const { return m_pAssistWnd; }

private:
    // The watch of the ending signals, assist window, file-type service, profile service and
    // exit event, in that order.
    void ReleaseServices();

    HINSTANCE m_hInstance = nullptr;
    CZelStringW m_strCmdLile;
    CZelStringW m_strTooLongProgramFolder;
    CLUStyleParser* m_pStyleParser = nullptr;
    CLULanguageParser* m_pLanguageParser = nullptr;
    CGVAutoPtr<CAppAssistWnd> m_pAssistWnd;
    std::atomic<LONG> m_lAppExiting{0};
    CZelStringA m_strMachineId;
    ZELEVENT m_hExitEvent = nullptr;
    CGVAutoPtr<CFileExtService> m_pFileExtServ;
    CGVAutoPtr<CProfileHelp> m_pProfile;
    bool m_bComInitialized = false;
    bool m_bCatchingEndSignals = false;
    CGVAutoPtr<CMainWndMgr> m_pMainWndMgr;
    CPluginsMgr m_PluginsMgr;
};

// The fixed file version from the program's version identity: major and minor in the most
// significant half, build and revision in the least; E_FAIL when both outputs are null or the
// program has no version.
HRESULT GetExeFileVersion(UINT* mostSignificant, UINT* leastSignificant);
