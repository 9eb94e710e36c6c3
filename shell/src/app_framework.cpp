// The application object: start-up and shut-down order, the host interface and the
// application handle.
#include "shell/app_framework.h"

#include <stdio.h>
#include <wchar.h>

#include <new>
#include <string>
#include <vector>

#include "core/gv_path.h"
#include "core/gv_sysfolder.h"
#include "core/gv_tracklog.h"
#include "lumora/application.h"
#include "window/message_box.h"
#include "shell/command_line.h"
#include "shell/help_file.h"
#include "shell/machine_id.h"
#include "shell/process_cmdline.h"
#include "shell/single_instance.h"
#include "update/update_package.h"
#include "win/end_signals.h"
#include "win/ini.h"
#include "win/system_info.h"
#include "win/text_convert.h"
#include "xml/com.h"
#include "zel/zel_path.h"

namespace {

// Builds the program's services in dependency order, runs the main window and takes everything
// down in ExitInstance. Between those points it answers host interface calls by forwarding them to
// the service that owns the matter: main window manager, assist window, profile, parsers or
// plug-in host. A service that does not exist gives a failure or neutral answer, so calls may come
// before start-up is complete or after shut-down. Text results go through two bounded buffer
// helpers, and objects leave through one helper that adds the caller's reference.
constexpr size_t kBufferChars = APP_TEXT_BUFFER_CHARS;

// Copies the text whole into a caller buffer of kBufferChars characters; E_FAIL, the buffer
// untouched, when it does not fit.
HRESULT CopyToBuffer(wchar_t* buffer, const wchar_t* text)
{
    if (!buffer || !text)
        return E_FAIL;
    size_t length = wcslen(text);
    // The comparison includes equality because the terminator needs a place: a text of
    // kBufferChars - 1 characters is the longest that fits.
    if (length >= kBufferChars)
        return E_FAIL;
    // The extra character copied is the terminator.
    wmemcpy(buffer, text, length + 1);
    return S_OK;
}

// Appends to the text already in the buffer; E_FAIL, the buffer untouched, when the buffer
// holds no terminated text or the result would not fit.
HRESULT AppendToBuffer(wchar_t* buffer, const wchar_t* text)
{
    if (!buffer || !text)
        return E_FAIL;
    // The search stops at the buffer's end, where wcslen would read on past an unterminated
    // buffer.
    const wchar_t* end = wmemchr(buffer, L'\0', kBufferChars);
    if (!end)
        return E_FAIL;
    size_t used = static_cast<size_t>(end - buffer);
    size_t length = wcslen(text);
    // With 10 characters used and 5 to add, 16 places are needed including the terminator, so the
    // sum must stay below kBufferChars.
    if (used + length >= kBufferChars)
        return E_FAIL;
    // Copying starts on the old terminator and brings a new one.
    wmemcpy(buffer + used, text, length + 1);
    return S_OK;
}

// The user data folder (created when missing), whole: a long $XDG_DATA_HOME still holds the
// settings. Empty when it cannot be had.
CZelStringW UserDataFolder()
{
    CZelStringW folder;
    if (!GetUserProductDataFolderPath(&folder))
        return CZelStringW();
    return folder;
}

// The user data folder's parent with a trailing separator; empty when it cannot be had.
CZelStringW UserDataRoot()
{
    CZelStringW folder = UserDataFolder();
    // For "/home/u/.local/share/App" the last slash is at index 20, and taking 21 characters
    // leaves "/home/u/.local/share/".
    int slash = folder.ReverseFind(L'/');
    if (slash < 0)
        return CZelStringW();
    return folder.Left(slash + 1);
}

// A start that cannot go on says which step failed: the program then ends with code 1.
HRESULT StartFailed(const char* why)
{
    fprintf(stderr, "NocterraNR could not start: %s.\n", why);
    fflush(stderr);
    return E_FAIL;
}

// Gives out a service with one reference added for the caller. On failure the out pointer is not
// written, so a caller must go by the result or clear its pointer first.
template <class T> HRESULT HandOut(T* service, T** out)
{
    if (!out || !service)
        return E_FAIL;
    service->AddRef();
    *out = service;
    return S_OK;
}

} // namespace

// Makes no services yet; those wait for StartServices. The plug-in host needs its back pointer
// here, since it loads nothing without an application object.
CAPPFramework::CAPPFramework()
{
    GVReadTrackLogSwitches();
    m_PluginsMgr.SetApplication(this);
}

// After a completed ExitInstance this finds null members and a cleared COM flag and has nothing
// left to do. It does real work when start-up failed half way, and it deletes the parsers without
// the SaveCurrent calls that EndStyleAndLanguage makes.
CAPPFramework::~CAPPFramework()
{
    // Whatever ExitInstance did not take down goes without saving anything.
    delete m_pStyleParser;
    delete m_pLanguageParser;
    ReleaseServices();
    if (m_bComInitialized)
        CoUninitialize();
}

// Called from both ExitInstance and the destructor, so each member is cleared after its release
// and a second call does nothing. Signal catching ends first because it was set up with the assist
// window's handle.
void CAPPFramework::ReleaseServices()
{
    // A signal from here on ends the process at once: the close it would ask for is under way.
    if (m_bCatchingEndSignals)
        NrStopCatchingEndSignals();
    m_bCatchingEndSignals = false;
    if (m_pAssistWnd)
        m_pAssistWnd->DestroyAssistWindow();
    // Cleared before the profile closes: the write failure notice tests this pointer, so a save
    // failing during Close posts no event to a destroyed window.
    m_pAssistWnd = nullptr;
    m_pFileExtServ = nullptr;
    if (m_pProfile)
        m_pProfile->Close();
    m_pProfile = nullptr;
    if (m_hExitEvent)
        ZelCloseEvent(m_hExitEvent);
    m_hExitEvent = nullptr;
}

HRESULT CAPPFramework::InternalQueryInterface(REFIID riid, void** ppv)
{
    // The three identifiers share the IAPPFramework pointer, so that interface must keep the
    // status query's operations in its own layout.
    if (riid == IID_IAPPFramework || riid == IID_IQueryAppFrameworkStatus || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IAPPFramework*>(this), ppv);
    return E_FAIL;
}

// ---- start-up and shut-down ----

HRESULT CAPPFramework::InitInstance(HINSTANCE instance, int showCommand)
{
    GV_TRACE_LOG(L"---->CAPPFramework::InitInstance begin :%d\n", GetCurrentThreadId());
    HRESULT hr = StartServices(instance);
    if (FAILED(hr))
        return hr;
    // A repeated call while a main window manager exists succeeds without making a second one.
    if (m_pMainWndMgr)
        return S_OK;
    m_pMainWndMgr = new (std::nothrow) CMainWndMgr(this);
    if (!m_pMainWndMgr)
        return StartFailed("out of memory");
    // Set before the window is made, because a plug-in launch reaches the photo browser and the
    // action container through this frame.
    m_PluginsMgr.SetHostFrame(m_pMainWndMgr);
    // Runs until the main window has closed; ExitInstance has run when it returns. A window
    // that could not be made was said there.
    CGVAutoPtr<CMainWndMgr> mainWnd(m_pMainWndMgr);
    // ExitInstance clears the member while this call is still running; the local pointer keeps the
    // manager alive until the call returns.
    return mainWnd->CreateMainWnd(instance, showCommand) ? S_OK : E_FAIL;
}

// Starts what must exist before a main window. The order matters: the file extension service and
// both parsers are given the profile, and signal catching needs the assist window's handle. Each
// service is made only when missing, so a repeated call keeps those already there.
HRESULT CAPPFramework::StartServices(HINSTANCE instance)
{
    m_hInstance = instance;
    // Emptied first because TakeProcessCommandLine writes the member only for one argument count;
    // otherwise an earlier text would remain.
    m_strCmdLile.Empty();
    TakeProcessCommandLine(GetCommandLineW());

    // Remembers success so that CoUninitialize is called once for a CoInitialize that worked, and
    // not at all for one that failed.
    if (!m_bComInitialized)
        m_bComInitialized = SUCCEEDED(CoInitialize(nullptr));
    SetVersionPartCount(3);

    if (!m_pProfile)
        m_pProfile = new (std::nothrow) CProfileHelp();
    // A missing profile does not stop the start: the services below receive a null pointer and the
    // profile getters fail.
    if (m_pProfile) {
        m_pProfile->Open();
        CZelStringW appPath = GVPathAppend(GVGetModuleFolder(), L"AppConfig.xml");
        // The settings' folder is taken whole; the host interface's copies of it stay bounded.
        CZelStringW userFolder = UserDataFolder();
        // Stays empty when there is no user folder; joining anyway would give "/UserConfig.xml" in
        // the root directory.
        CZelStringW userPath;
        if (!userFolder.IsEmpty())
            userPath = userFolder + L"/UserConfig.xml";
        // Both paths are set before the writability check, which concerns the user's file.
        m_pProfile->SetFilePaths(appPath, userPath);
        // Said once the main window shows; a later failed save is said when it happens.
        m_pProfile->SetWriteFailureNotice([this] {
            if (m_pAssistWnd)
                m_pAssistWnd->PostEvent(EVT_SETTINGS_NOT_SAVED, 0, 0, nullptr);
        });
        // On a first start the assist window does not exist yet, so the notice posts nothing for a
        // failure found here. TakeSettingsWriteFailure is the way to fetch it later.
        m_pProfile->CheckUserProfileWritable();
    }

    // Kept until TakeTooLongProgramFolder collects it; empty when there is nothing to tell.
    m_strTooLongProgramFolder = CheckProgramFolderLength(GVGetModuleFolder());

    if (!m_pFileExtServ)
        m_pFileExtServ = new (std::nothrow) CFileExtService(m_pProfile);
    if (!m_pFileExtServ)
        return StartFailed("out of memory");

    // The start continues without this event: SetAppExiting and ReleaseServices both test the
    // handle before using it.
    if (!m_hExitEvent)
        m_hExitEvent = ZelCreateEvent(TRUE, FALSE);

    // Success guarantees both the object and its window handle, which is why the signal set-up
    // below uses them unchecked.
    if (!CreateAssistWnd(instance))
        return StartFailed("its message window could not be made");
    // Failing to catch signals is not a failed start; the flag stays false and ReleaseServices
    // then skips the matching stop call.
    if (!m_bCatchingEndSignals)
        m_bCatchingEndSignals = NrCatchEndSignals(m_pAssistWnd->GetWindowHandle(), WM_APP_END_SESSION,
                                                  APP_END_SIGNAL_GRACE_MS) != FALSE;
    if (!InitStyleAndLanguageResource())
        return StartFailed("out of memory");
    return S_OK;
}

void CAPPFramework::TakeProcessCommandLine(const wchar_t* processCommandLine)
{
    if (!processCommandLine || !*processCommandLine)
        return;
    std::vector<std::wstring> arguments = NrSplitCommandLine(processCommandLine);
    // Exactly three parts are expected, the program's own name included: "prog a b" keeps "b",
    // while "prog b" or "prog a b c" keeps nothing.
    if (arguments.size() == 3) {
        m_strCmdLile = arguments[2].c_str();
        GV_TRACE_LOG(L"---->CAPPFramework::m_strCmdLile :%s\n", m_strCmdLile.GetString());
    }
    GV_TRACE_LOG(L"---->CAPPFramework::Cmdline :%s\n", processCommandLine);
}

int CAPPFramework::CreateAssistWnd(HINSTANCE instance)
{
    if (!m_pAssistWnd) {
        m_pAssistWnd = new (std::nothrow) CAppAssistWnd(GetCurrentZelThreadID(), this);
        if (m_pAssistWnd)
            m_pAssistWnd->CreateAssistWindow(instance);
    }
    // An assist window without its window would keep every posted event forever and could not
    // be found by a second start.
    return m_pAssistWnd && m_pAssistWnd->GetWindowHandle() ? 1 : 0;
}

// Makes each parser at most once and gives it the program folder and profile before parsing. Only
// failed allocation returns 0; what Parse answers is not looked at, so the start goes on with
// whatever the parser holds.
int CAPPFramework::InitStyleAndLanguageResource()
{
    GV_TRACE_LOG(L"---->CAPPFramework::InitStyleAndLanguageResource begin \n");
    CZelStringW programFolder = GVGetModuleFolder();
    if (!m_pStyleParser) {
        m_pStyleParser = new (std::nothrow) CLUStyleParser();
        if (!m_pStyleParser)
            return 0;
        m_pStyleParser->SetHost(programFolder, m_pProfile.Get());
        m_pStyleParser->Parse();
    }
    if (!m_pLanguageParser) {
        m_pLanguageParser = new (std::nothrow) CLULanguageParser();
        if (!m_pLanguageParser)
            return 0;
        m_pLanguageParser->SetHost(programFolder, m_pProfile.Get());
        m_pLanguageParser->Parse();
    }
    GV_TRACE_LOG(L"---->CAPPFramework::InitStyleAndLanguageResource End \n");
    return 1;
}

// Saves the current skin and language, then deletes the parsers. It must run before
// ReleaseServices, because the parsers were given a plain profile pointer that is closed and
// dropped there.
void CAPPFramework::EndStyleAndLanguage()
{
    if (m_pStyleParser)
        m_pStyleParser->SaveCurrent();
    delete m_pStyleParser;
    m_pStyleParser = nullptr;
    if (m_pLanguageParser)
        m_pLanguageParser->SaveCurrent();
    delete m_pLanguageParser;
    m_pLanguageParser = nullptr;
}

// Takes the program down in reverse dependency. Plug-ins go first, while the host interface they
// were initialised with still has its services. The host then forgets the frame before the manager
// is dropped, the parsers save while the profile is open, and only then do the services go.
HRESULT CAPPFramework::ExitInstance()
{
    GV_TRACE_LOG(L"---->CAPPFramework::ExitInstance  Begin\n");
    m_PluginsMgr.UnloadAll();
    m_PluginsMgr.SetHostFrame(nullptr);
    m_pMainWndMgr = nullptr;
    EndStyleAndLanguage();
    ReleaseServices();
    GV_TRACE_LOG(L"---->CAPPFramework::ExitInstance  End\n");
    // COM ends last, after the services are released; clearing the flag keeps the destructor from
    // ending it a second time.
    if (m_bComInitialized)
        CoUninitialize();
    m_bComInitialized = false;
    return S_OK;
}

HWND CAPPFramework::GetAssistWindowHandle()
{
    return m_pAssistWnd ? m_pAssistWnd->GetWindowHandle() : nullptr;
}

bool CAPPFramework::OpenWebPage(const wchar_t* address)
{
    // A null or empty address gives false without starting the viewer.
    return address && *address && StartHelpViewer(HELP_VIEWER_PROGRAM, address);
}

CZelStringW CAPPFramework::TakeKeptAsideProfile()
{
    return m_pProfile ? m_pProfile->TakeKeptAsideUserProfile() : CZelStringW();
}

CZelStringW CAPPFramework::TakeTooLongProgramFolder()
{
    // Copied before the member is emptied, so the folder is reported once and a second call gets
    // an empty text.
    CZelStringW folder = m_strTooLongProgramFolder;
    m_strTooLongProgramFolder.Empty();
    return folder;
}

CZelStringW CAPPFramework::CheckProgramFolderLength(const wchar_t* programFolder)
{
    // The files beside the program are read whole; only the host interface's buffer, which
    // hands the browser the Sample folder, keeps its bound. A first start then shows no Sample
    // burst, which is said rather than left for the user to wonder at.
    CZelStringW sample = GVPathAppend(programFolder, L"Sample");
    // Uses the same bound as CopyToBuffer: a Sample path of APP_TEXT_BUFFER_CHARS - 1 characters
    // still fits, one more is refused. A program folder without a Sample directory gives no
    // notice, as nothing is lost.
    if (!programFolder || !*programFolder || sample.GetLength() < APP_TEXT_BUFFER_CHARS ||
        !ZelPathIsDirectory(sample))
        return CZelStringW();
    fprintf(stderr,
            "NocterraNR: the program folder %s is too long (%d characters): the photo browser takes the "
            "Sample burst's folder in at most %d characters, so the Sample burst is not offered. A "
            "shorter folder brings it back.\n",
            NrWideToUtf8(programFolder).c_str(), static_cast<int>(wcslen(programFolder)),
            APP_TEXT_BUFFER_CHARS - 1);
    fflush(stderr);
    return CZelStringW(programFolder);
}

int CAPPFramework::TakeSettingsWriteFailure(CZelStringW* path)
{
    // Without a profile nothing was written, so there is no failure to report.
    return m_pProfile ? m_pProfile->TakeUserWriteFailure(path) : Galvane3::GV_PROFILE_WRITE_OK;
}

void CAPPFramework::SetAppExiting()
{
    // The flag is stored before the event is set, so a thread woken by the event already reads 1.
    // The release store pairs with the acquire load in IsAppExiting.
    m_lAppExiting.store(1, std::memory_order_release);
    if (m_hExitEvent)
        ZelSetEvent(m_hExitEvent);
}

// Looks the name up in two steps: LangCode in [USER] picks the key to read in [APPNAME]. With
// LangCode=de the name is the value of "de"; without LangCode the key is "en", and a missing key
// gives the built-in name.
CZelStringW CAPPFramework::ReadAppName(const wchar_t* appSetPath)
{
    if (!appSetPath || !ZelPathFileExists(appSetPath))
        return CZelStringW(APP_BUILTIN_DISPLAY_NAME);
    // Zeroed, and the size passed is one less than the array, so the last character remains a
    // terminator.
    wchar_t language[APP_TEXT_BUFFER_CHARS] = {};
    GetPrivateProfileStringW(L"USER", L"LangCode", L"en", language, APP_TEXT_BUFFER_CHARS - 1, appSetPath);
    wchar_t name[APP_TEXT_BUFFER_CHARS] = {};
    GetPrivateProfileStringW(L"APPNAME", language, APP_BUILTIN_DISPLAY_NAME, name, APP_TEXT_BUFFER_CHARS - 1,
                             appSetPath);
    return CZelStringW(name);
}

CZelStringW CAPPFramework::LoadAppName()
{
    // Until the language parser exists the built-in name is used and App.set is not read.
    if (!m_pLanguageParser)
        return CZelStringW(APP_BUILTIN_DISPLAY_NAME);
    return ReadAppName(GVPathAppend(GVGetModuleFolder(), L"App.set"));
}

// ---- IQueryAppFrameworkStatus and IAPPFramework ----

LONG CAPPFramework::IsAppExiting()
{
    return m_lAppExiting.load(std::memory_order_acquire);
}

HINSTANCE CAPPFramework::GetInstanceHandle()
{
    return m_hInstance;
}

// The UI application, the main window and its resources belong to the main window manager.
HRESULT CAPPFramework::GetApplication(PubLumora::Application** application)
{
    // Without a manager HandOut receives null and answers E_FAIL, so the getters here need no
    // check of their own.
    return HandOut(m_pMainWndMgr ? m_pMainWndMgr->GetApplication() : nullptr, application);
}

HRESULT CAPPFramework::GetMainWindow(PubLumora::Window** window)
{
    return HandOut(m_pMainWndMgr ? m_pMainWndMgr->GetNativeWindow() : nullptr, window);
}

HRESULT CAPPFramework::GetUIResources(PubLumora::Resources** resources)
{
    UiResourceSet* set = m_pMainWndMgr ? m_pMainWndMgr->GetResourceSet() : nullptr;
    return HandOut(set ? set->GetDictionary() : nullptr, resources);
}

HRESULT CAPPFramework::GetStringResources(PubLumora::Resources** resources)
{
    UiStringFile* strings = m_pMainWndMgr ? m_pMainWndMgr->GetStringFile() : nullptr;
    return HandOut(strings ? strings->GetDictionary() : nullptr, resources);
}

HRESULT CAPPFramework::GetAppTitle(wchar_t* buffer)
{
    if (!buffer || !m_pMainWndMgr)
        return E_FAIL;
    CZelStringW title = m_pMainWndMgr->GetString("IDS_APPTITLE");
    // A missing title text falls back to the built-in name, so the caller does not get an empty
    // title.
    return CopyToBuffer(buffer, title.IsEmpty() ? APP_BUILTIN_DISPLAY_NAME : title.GetString());
}

HRESULT CAPPFramework::GetCurrentSkinName(wchar_t* buffer)
{
    if (!buffer || !m_pStyleParser)
        return E_FAIL;
    // Gives E_FAIL and leaves the buffer alone when the parser has no name or the name is too
    // long.
    return CopyToBuffer(buffer, m_pStyleParser->GetCurrentName());
}

HRESULT CAPPFramework::GetCurrentLanguageName(wchar_t* buffer)
{
    if (!buffer || !m_pLanguageParser)
        return E_FAIL;
    return CopyToBuffer(buffer, m_pLanguageParser->GetCurrentName());
}

HRESULT CAPPFramework::GetProfile(IAPPProfile** profile)
{
    // The template argument is named so that the concrete class converts to the interface type the
    // caller's pointer has.
    return HandOut<IAPPProfile>(m_pProfile.Get(), profile);
}

HRESULT CAPPFramework::GetFileExtServ(IAPPFileExtServ** service)
{
    return HandOut<IAPPFileExtServ>(m_pFileExtServ.Get(), service);
}

HRESULT CAPPFramework::SetFullScreen(int on)
{
    // With no window to switch, the request counts as done, not failed.
    if (!m_pMainWndMgr || !m_pAssistWnd)
        return S_OK;
    return m_pMainWndMgr->SetFullScreen(on);
}

// Shows the box in the current skin and language and returns its choice, or -1 when it cannot be
// shown. CPluginsMgr::QueryClose treats anything but 2 as a refusal, so -1 there keeps the
// application open.
int CAPPFramework::MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption,
                              int buttons, int icon, int defaultButton)
{
    PubLumora::Application* application = m_pMainWndMgr ? m_pMainWndMgr->GetApplication() : nullptr;
    if (!application)
        return -1;
    // Zeroed because the results of the two calls below are ignored: a name that cannot be had is
    // passed on as empty text.
    wchar_t skin[APP_TEXT_BUFFER_CHARS] = {}, language[APP_TEXT_BUFFER_CHARS] = {};
    GetCurrentSkinName(skin);
    GetCurrentLanguageName(language);
    // An owner that is null or not in a window falls back to the main window.
    PubLumora::Window* parent =
        owner && owner->GetWindow() ? owner->GetWindow() : m_pMainWndMgr->GetNativeWindow();
    CGVAutoPtr<CMessageBoxEx> box(new (std::nothrow) CMessageBoxEx(language, skin));
    if (!box)
        return -1;
    return box->Show(application, text, parent, caption, buttons, icon, defaultButton);
}

// Timers belong to the assist window, whereas window message listeners belong to the main window
// manager; each fails while its owner is absent.
HRESULT CAPPFramework::AddTimer(const AppTimerInfo* key, UINT intervalMs)
{
    return m_pAssistWnd ? m_pAssistWnd->AddTimer(key, intervalMs) : E_FAIL;
}

HRESULT CAPPFramework::RemoveTimer(const AppTimerInfo* key)
{
    return m_pAssistWnd ? m_pAssistWnd->RemoveTimer(key) : E_FAIL;
}

HRESULT CAPPFramework::AddWndMsgListener(const WndMsgListenerInfo* listener)
{
    return m_pMainWndMgr ? m_pMainWndMgr->AddWndMsgListener(listener) : E_FAIL;
}

HRESULT CAPPFramework::RemoveWndMsgListener(const WndMsgListenerInfo* listener)
{
    return m_pMainWndMgr ? m_pMainWndMgr->RemoveWndMsgListener(listener) : E_FAIL;
}

HRESULT CAPPFramework::GetUserDataFolder(wchar_t* buffer)
{
    if (!buffer)
        return E_FAIL;
    CZelStringW folder = UserDataFolder();
    // A folder too long for the buffer gives E_FAIL, never a cut path; code inside the program
    // uses UserDataFolder, which has no such bound.
    return folder.IsEmpty() ? E_FAIL : CopyToBuffer(buffer, folder);
}

// Unlike GetUserDataFolder this appends, so the buffer must hold terminated text on entry. An
// empty string gives the root alone; a buffer holding "x" ends up with "x" followed by the root.
HRESULT CAPPFramework::GetUserDataRootFolder(wchar_t* buffer)
{
    if (!buffer)
        return E_FAIL;
    CZelStringW root = UserDataRoot();
    return root.IsEmpty() ? E_FAIL : AppendToBuffer(buffer, root);
}

HRESULT CAPPFramework::OpenHelpFile(const wchar_t* name)
{
    // The parser is needed for the language folder; without a native window no help is opened.
    if (!m_pMainWndMgr || !m_pLanguageParser || !m_pMainWndMgr->GetNativeWindow())
        return E_FAIL;
    return OpenHelpFileForLanguage(m_pLanguageParser->GetCurrentName(), name);
}

HRESULT CAPPFramework::OpenHelpFileForLanguage(const wchar_t* language, const wchar_t* name)
{
    // The language becomes one folder name below "help". A separator or ".." would lead the lookup
    // out of that folder, so such names are refused.
    if (!language || !*language || wcschr(language, L'/') || wcschr(language, L'\\') ||
        wcscmp(language, L"..") == 0)
        return E_FAIL;
    CZelStringW helpFolder = GVPathAppend(GVPathAppend(GVGetModuleFolder(), L"help"), language);
    CZelStringW path = ResolveHelpFile(helpFolder, name);
    if (path.IsEmpty())
        return E_FAIL;
    StartHelpViewer(HELP_VIEWER_PROGRAM, path);
    // Success means that the help file was found; the viewer's own start is not reported.
    return S_OK;
}

// Tries the machine address first and a random identifier second. The result is kept, so later
// calls give the same text even when it was random. The pointer refers to the member and is valid
// only as long as this object.
const char* CAPPFramework::GetMachineId()
{
    if (m_strMachineId.IsEmpty())
        m_strMachineId = ReadMachineAddress();
    if (m_strMachineId.IsEmpty())
        m_strMachineId = MakeRandomMachineId();
    return m_strMachineId.GetString();
}

HRESULT CAPPFramework::ReportUsage(int code, int dataSize, const void* data)
{
    // The usage-statistics channel lies outside the program: reports are dropped.
    return E_FAIL;
}

HRESULT CAPPFramework::GetPlugin(int type, IAPPPluginBase** plugin)
{
    // May load the plug-in on this call. The caller receives its own reference and has to release
    // it.
    return m_PluginsMgr.GetPluginForHost(type, plugin);
}

HRESULT CAPPFramework::RunPlugin(int type, IUnknown* image)
{
    return m_PluginsMgr.RunPlugin(type, image);
}

HRESULT CAPPFramework::ClosePlugin(int type)
{
    // Does not load anything: a plug-in that is not loaded gives E_FAIL. For a hosted one, a
    // successful close also brings the photo browser back.
    return m_PluginsMgr.ClosePlugin(type);
}

HRESULT CAPPFramework::GetEventServ(Galvane3::IGVEventServ** service)
{
    // The assist window object is itself the event service, so there is none before
    // CreateAssistWnd or after ReleaseServices.
    return HandOut<Galvane3::IGVEventServ>(m_pAssistWnd.Get(), service);
}

HRESULT CAPPFramework::QueryComponentInterface(REFIID riid, IUnknown** out)
{
    CPhotoBrowserComponent* browser = m_pMainWndMgr ? m_pMainWndMgr->GetPhotoBrowser() : nullptr;
    return browser ? browser->QueryComponentInterface(riid, out) : E_FAIL;
}

HRESULT CAPPFramework::GetSampleFolder(wchar_t* buffer)
{
    if (!buffer)
        return E_FAIL;
    CZelStringW folder = GVPathAppend(GVGetModuleFolder(), L"Sample");
    // Tested on each call, so a Sample folder removed while the program runs is no longer offered.
    if (folder.IsEmpty() || !ZelPathIsDirectory(folder))
        return E_FAIL;
    // Fails for a path beyond the buffer, the case CheckProgramFolderLength announces at start-up.
    return CopyToBuffer(buffer, folder);
}

// ---- IAppHandle ----

HRESULT CAPPFramework::ActivateMainWnd()
{
    return m_pMainWndMgr ? m_pMainWndMgr->RestoreAndActivate() : E_FAIL;
}

HRESULT CAPPFramework::TakeHandedOverCmdline(WPARAM sender, LPARAM serial)
{
    CCmdlineMapping mapping;
    CZelStringW text = mapping.ReadCmdline(sender, serial);
    // An empty read keeps the earlier text, and the step below then works on that text.
    if (!text.IsEmpty())
        m_strCmdLile = text;
    // For text classified as an asset file the member is reduced to the bare path; other kinds
    // stay whole.
    if (!m_strCmdLile.IsEmpty()) {
        wchar_t path[LAUNCH_ARGUMENT_CHARS] = {};
        // A path too long for the buffer is not copied: the whole text stays rather than an
        // empty one.
        if (ClassifyCommandLine(m_strCmdLile, path) == LAUNCH_KIND_ASSET_FILE && path[0])
            m_strCmdLile = path;
    }
    return E_FAIL;
}

HRESULT CAPPFramework::CloseMainWnd()
{
    if (!m_pMainWndMgr)
        return E_FAIL;
    // A manager without a UI application has no window to close, which counts as success.
    if (!m_pMainWndMgr->GetApplication())
        return S_OK;
    // Closing can lead to ExitInstance, which clears the member; this reference keeps the manager
    // alive until CloseMain returns.
    CGVAutoPtr<CMainWndMgr> keep(m_pMainWndMgr);
    return keep->CloseMain();
}

HRESULT CAPPFramework::EndSession(int)
{
    // Not CloseMain: its questions (a running merge, an unsaved edit) would wait for an answer
    // nobody gives while the session ends. WM_QUIT ends every loop, a dialog's first.
    PostQuitMessage(DLG_RESULT_CLOSED);
    return S_OK;
}

HRESULT CAPPFramework::GetDocumentsFolder(wchar_t* buffer)
{
    if (!buffer)
        return E_FAIL;
    wchar_t folder[GV_SYSFOLDER_MAX_PATH] = {};
    // An empty folder is refused too, since adding a slash to it could not name a documents
    // folder.
    if (!GetMyDocumentsFolder(folder, TRUE) || !folder[0])
        return E_FAIL;
    // Moved to a string because the added slash may need more room than the fixed array has.
    CZelStringW withSlash(folder);
    if (!GVPathAddSlash(withSlash))
        return E_FAIL;
    return CopyToBuffer(buffer, withSlash);
}

// Appends the user data root and the name to the text already in the buffer, which must be
// terminated. With root "/home/u/.local/share/" and name "a.xml", an empty buffer becomes
// "/home/u/.local/share/a.xml".
HRESULT CAPPFramework::MakeDataFilePath(wchar_t* buffer, const wchar_t* name)
{
    if (!buffer)
        return E_FAIL;
    CZelStringW path = UserDataRoot();
    if (path.IsEmpty())
        return E_FAIL;
    // No separator is added, as the root ends with one; a null name gives the root alone.
    if (name)
        path += name;
    return AppendToBuffer(buffer, path);
}

// ---- free functions ----

HRESULT GetExeFileVersion(UINT* mostSignificant, UINT* leastSignificant)
{
    DWORD ms = 0, ls = 0;
    // Either pointer may be null, but not both. Nothing is written unless the version could be
    // read, so a failed call leaves the caller's values alone.
    if ((!mostSignificant && !leastSignificant) || !GetProgramFileVersion(&ms, &ls))
        return E_FAIL;
    if (mostSignificant)
        *mostSignificant = ms;
    if (leastSignificant)
        *leastSignificant = ls;
    return S_OK;
}
