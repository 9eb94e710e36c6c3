// Stand-ins the plug-in host tests put around CPluginsMgr: a host interface that records its
// message boxes, a photo set of named photos, a photo browser with a photo bin, and a main
// window frame with strings and the action container's state.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/gv_event_serv.h"
#include "core/gv_object.h"
#include "plugin/app_framework.h"
#include "plugin/media_info.h"
#include "plugin_host/photo_browser.h"

class CFakeMediaInfo : public IMediaInfoBase, public Galvane3::CGVUnknown {
public:
    explicit CFakeMediaInfo(std::wstring path) : m_path(std::move(path)) {}
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetFilePath(wchar_t* buffer) override;
    ULONGLONG GetFileSize() override { return 0; }
    HRESULT GetModifyTime(FILETIME*) override { return E_FAIL; }
    HRESULT GetShootingTime(FILETIME*, int*) override { return E_FAIL; }
    HRESULT GetFrameSize(int*) override { return E_FAIL; }
    int GetThumbnail(Galvane3::IGVImage2**) override { return 0; }
    HRESULT GetISOSpeed(UINT*) override { return E_FAIL; }

private:
    std::wstring m_path;
};

class CFakeMediaSet : public IMediaInfoSet, public Galvane3::CGVUnknown {
public:
    explicit CFakeMediaSet(const std::vector<std::wstring>& paths);
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    int GetCount() override { return static_cast<int>(m_items.size()); }
    int GetItem(UINT index, IMediaInfoBase** item) override;

private:
    std::vector<CGVAutoPtr<CFakeMediaInfo>> m_items;
};

// Settings in memory: the application profile and the user profile, by section and key.
class CFakeProfile : public IAPPProfile, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    int GetAppInt(const wchar_t* section, const wchar_t* key, int defaultValue) override;
    int GetAppString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                     int size) override;
    int GetUserInt(const wchar_t* section, const wchar_t* key, int defaultValue) override;
    int GetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                      wchar_t* buffer, int size) override;
    int SetUserInt(const wchar_t* section, const wchar_t* key, int value) override;
    int SetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* value) override;

    typedef std::map<std::pair<std::wstring, std::wstring>, std::wstring> Values;
    Values m_app, m_user;
    int m_writes = 0;
};

// Every operation answers as the application does without its main window, except the few
// the host and the main window use, which the test steers.
class CFakeAppFramework : public IAPPFramework, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    LONG IsAppExiting() override { return m_exiting; }
    HRESULT GetApplication(PubLumora::Application** application) override;
    HRESULT GetCurrentSkinName(wchar_t* buffer) override;
    HRESULT GetCurrentLanguageName(wchar_t* buffer) override;
    HRESULT GetProfile(IAPPProfile** profile) override;
    HRESULT ReportUsage(int code, int dataSize, const void* data) override;
    HINSTANCE GetInstanceHandle() override { return nullptr; }
    HRESULT GetMainWindow(PubLumora::Window**) override { return E_FAIL; }
    HRESULT GetUIResources(PubLumora::Resources**) override { return E_FAIL; }
    HRESULT GetStringResources(PubLumora::Resources**) override { return E_FAIL; }
    HRESULT GetAppTitle(wchar_t* buffer) override;
    HRESULT GetFileExtServ(IAPPFileExtServ**) override { return E_FAIL; }
    HRESULT SetFullScreen(int) override { return S_OK; }
    int MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption, int buttons,
                   int icon, int defaultButton) override;
    HRESULT AddTimer(const AppTimerInfo*, UINT) override { return E_FAIL; }
    HRESULT RemoveTimer(const AppTimerInfo*) override { return E_FAIL; }
    HRESULT AddWndMsgListener(const WndMsgListenerInfo*) override { return E_FAIL; }
    HRESULT RemoveWndMsgListener(const WndMsgListenerInfo*) override { return E_FAIL; }
    HRESULT GetUserDataFolder(wchar_t*) override { return E_FAIL; }
    HRESULT GetUserDataRootFolder(wchar_t*) override { return E_FAIL; }
    HRESULT OpenHelpFile(const wchar_t*) override { return E_FAIL; }
    const char* GetMachineId() override { return "0000"; }
    HRESULT GetPlugin(int, IAPPPluginBase**) override { return E_FAIL; }
    HRESULT RunPlugin(int, IUnknown*) override { return E_FAIL; }
    HRESULT ClosePlugin(int) override { return E_FAIL; }
    // m_events when a test gives one (referenced), else none.
    HRESULT GetEventServ(Galvane3::IGVEventServ** service) override
    {
        if (!service || !m_events)
            return E_FAIL;
        m_events->AddRef();
        *service = m_events;
        return S_OK;
    }
    HRESULT QueryComponentInterface(REFIID, IUnknown**) override { return E_FAIL; }
    HRESULT GetSampleFolder(wchar_t*) override { return E_FAIL; }
    Galvane3::IGVEventServ* m_events = nullptr; // not referenced

    struct Box {
        PubLumora::Element* owner;
        std::wstring text;
        std::wstring caption;
        int buttons, icon, defaultButton;
    };
    LONG m_exiting = 0;
    int m_boxAnswer = -1;
    std::vector<Box> m_boxes;
    std::function<void()> m_onBox; // runs as a box is asked for
    // Code and first data byte of every usage report.
    std::vector<std::pair<int, int>> m_usage;
    // Size and bytes of every usage report's data block.
    std::vector<std::pair<int, std::vector<BYTE>>> m_usageBlocks;
    CGVAutoPtr<CFakeProfile> m_profile;                     // null: no profile service
    bool m_hasParsers = false;                              // skin "Normal" and language "en" when set
    std::function<PubLumora::Application*()> m_application; // the main window's, not referenced
};

class CFakePhotoBrowser : public CPhotoBrowserComponent {
public:
    HRESULT Create(IAPPFramework*, PubLumora::Element*) override { return S_OK; }
    void Activate(bool active) override { m_activations.push_back(active); }
    void Destroy() override {}
    HRESULT QueryComponentInterface(REFIID, IUnknown**) override { return E_FAIL; }
    HRESULT GetPhotoBinMediaSet(IMediaInfoSet** out) override;

    CGVAutoPtr<IMediaInfoSet> m_bin; // null: the browser has no photo bin
    std::vector<bool> m_activations;
};

class CFakeHostFrame : public IPluginHostFrame {
public:
    CPhotoBrowserComponent* GetPhotoBrowser() override { return m_browser; }
    PubLumora::Element* GetActionContainer() override { return m_container; }
    void ShowActionContainer(bool shown) override { m_containerStates.push_back(shown); }
    PubLumora::Element* GetRootElement() override { return m_root; }
    CZelStringW GetString(const char* key) override;
    int ShowUIGuide(int guide, int force) override
    {
        m_guides.emplace_back(guide, force);
        return 1;
    }

    CPhotoBrowserComponent* m_browser = nullptr;
    PubLumora::Element* m_container = nullptr;
    PubLumora::Element* m_root = nullptr;
    std::map<std::string, std::wstring> m_strings;
    std::vector<bool> m_containerStates;
    std::vector<std::pair<int, int>> m_guides; // guide and force of each ShowUIGuide
};
