// The sign-in dialog on a real display for the real-window smoke test: the tests' photo
// service in this process, the real web-sharing library, and the page handed to the user's
// browser through ShellExecuteW, that is the "xdg-open" found on PATH (the smoke test puts one
// there that fetches the page). Prints the dialog's result and whether the account was stored;
// exits 0 only when both are right.
//   sharing_signin_sample <service 1..4> <Nubivex folder> <Retaska UI folder>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "lumora/lumora.h"
#include "present/presenter.h"
#include "share_ui_host.h"
#include "sharing/cipher_key.h"
#include "sharing/upload_account_store.h"
#include "sharing/upload_login_dlg.h"
#include "sharing/upload_mgr.h"
#include "testing/share_provider.h"
#include "win/network_alive.h"
#include "win/registry.h"
#include "win/system_info.h"
#include "win/text_convert.h"
#include "win/window.h"

namespace {

void SetSetting(const std::wstring& name, const std::wstring& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, WEBSHARE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    int service = atoi(argv[1]);
    std::wstring library = NrUtf8ToWide(argv[2]);
    std::wstring ui = NrUtf8ToWide(argv[3]);
    NR_PRESENTER_KIND kind = NrStartPresenter();
    printf("presenter: %s\n", kind == NR_PRESENTER_SDL ? "sdl" : "headless");
    fflush(stdout);

    nrtest::CShareProvider provider(service, "smoke-key", "smoke-secret");
    std::wstring n = std::to_wstring(service);
    SetSetting(L"Provider" + n, NrUtf8ToWide(provider.Base()));
    SetSetting(L"AppKey" + n, L"smoke-key");
    SetSetting(L"AppSecret" + n, L"smoke-secret");
    NrSetNetworkAliveOverride(1); // a virtual screen's machine may have no network of its own

    PubLumora::Application* app = PubLumora::Application::Create(nullptr, 0, SW_SHOW, nullptr);
    PubLumora::Element* root = nullptr;
    if (!app || !app->LoadLayoutText(R"(<Border Background="#202124" Width="900" Height="700"/>)", L"/",
                                     &root, nullptr))
        return 1;
    PubLumora::Window* owner = app->CreateWindow(0, WS_POPUP, L"SigninSampleOwner", 0, 0, 1000, 780, nullptr);
    owner->SetContent(root, 1);
    root->Release();
    owner->Show(SW_SHOW);

    UiStringFile strings(app);
    if (!strings.Load(L"ResultEdit_String.xml", ui.c_str(), L"en"))
        return 1;
    sharetest::CUiTestHost host;
    host.application = app;
    host.window = owner;
    host.resources = PubLumora::Resources::Create();
    host.profile = new shelltest::CFakeProfile;
    host.strings = &strings;
    host.uiFolder = ui;
    host.events = new CAppAssistWnd(GetCurrentThreadId(), nullptr, AppAssistWndKind::Plugin());
    host.events->AddRef();
    host.events->CreateAssistWindow(nullptr);

    int code = 1;
    {
        CUploadMgr manager;
        manager.Init(&host, library.c_str());
        CUploadLoginDlg* login = new CUploadLoginDlg(&manager, nullptr, service);
        login->AddRef();
        int result = login->ShowSignIn(owner);
        login->Release();
        UploadAccountInfo* account = manager.GetAccountStore()->FindAccount(AccountIndexOfService(service));
        bool stored = account && account->valid && !account->AT.IsEmpty();
        printf("signin: %d\nstored: %d\n", result, stored ? 1 : 0);
        fflush(stdout);
        code = result == SIGNIN_RESULT_DONE && stored ? 0 : 1;
        manager.DestroyAccountStore();
        manager.DestroyLibrary();
    }
    host.events->DestroyAssistWindow();
    host.events->Release();
    host.events = nullptr;
    owner->Destroy();
    owner->Release();
    app->Destroy();
    app->Release();
    NrStopPresenter();
    return code;
}
