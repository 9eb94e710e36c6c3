// The host of the sharing dialogs in the tests and the sign-in sample: the test application
// and an owner window, the plug-in's string table, an in-memory profile, the UI thread's event
// service (a real assist window) and the layouts of the source tree. Message boxes (answered
// OK, not shown), cursors, modal notices and usage reports are recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fake_profile.h"
#include "shell/assist_wnd.h"
#include "sharing/upload_mgr_host.h"
#include "window/ui_resources.h"

namespace sharetest {

class CUiTestHost : public IUploadMgrHost {
public:
    PubLumora::Application* application = nullptr;
    PubLumora::Window* window = nullptr;
    PubLumora::Resources* resources = nullptr; // held
    CGVAutoPtr<shelltest::CFakeProfile> profile;
    UiStringFile* strings = nullptr;
    CAppAssistWnd* events = nullptr; // held
    std::wstring uiFolder;
    std::function<void()> onGetApplication; // runs before the application is handed out
    std::function<HRESULT(const wchar_t*, CUploadImageData**)> loadThumbnail;

    std::vector<std::wstring> boxTexts;
    std::vector<int> cursors;
    std::vector<int> modal;
    std::vector<std::vector<uint8_t>> usage;

    ~CUiTestHost() override;
    HRESULT GetFramework(IAPPFramework**) override { return E_FAIL; }
    HRESULT GetEventServ(Galvane3::IGVEventServ** out) override;
    HRESULT GetApplication(PubLumora::Application** out) override;
    HRESULT GetMainWindow(PubLumora::Window** out) override;
    HRESULT GetResources(PubLumora::Resources** out) override;
    HRESULT GetProfile(IAPPProfile** out) override;
    CZelStringW* GetString(CZelStringW* out, const char* key) override;
    void NotifyModal(int begin) override { modal.push_back(begin); }
    int MessageBox(PubLumora::Element* owner, const wchar_t* text, int, int, int) override;
    HCURSOR GetCursor(int kind) override;
    CZelStringW* GetWebShareLayoutPath(CZelStringW* out) override;
    CZelStringW* GetWebWinLayoutPath(CZelStringW* out) override;
    CZelStringW* GetIconsFolder(CZelStringW* out) override;
    CZelStringW* GetAppTitle(CZelStringW* out) override;
    // Called on the thumbnail reader's thread; without it every thumbnail fails.
    HRESULT LoadThumbnail(const wchar_t* path, CUploadImageData** out) override
    {
        return loadThumbnail ? loadThumbnail(path, out) : E_FAIL;
    }
    int CalcDecodeScaleLevel(SIZE, SIZE) override { return 0; }
    HRESULT ResizeDib(const BYTE*, SIZE, BYTE**, DWORD*, int) override { return E_FAIL; }
    int CreatePictureFromDib(const BYTE*, ZELPICTURE**) override { return 0; }
    HRESULT LoadUserDefImg(const wchar_t*, int, const SIZE*, int, bool, Galvane3::GVLoadCallback, void*,
                           Galvane3::IGVImage2**) override
    {
        return E_FAIL;
    }
    HRESULT ReportUsage(int code, int size, const void* data) override;
    HRESULT GetAppKey(int service, CZelStringW* key, CZelStringW* secret) override;
};

} // namespace sharetest
