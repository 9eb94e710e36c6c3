// The low-light plug-in: a hosted plug-in (kind 1) that shows its panel inside the main window
// and merges the photo bin's burst with the noise-reduction engine on a worker. The merged
// picture becomes the launch parameter's result and is handed to the photo editor.
#pragma once

#include <memory>
#include <string>

#include "core/gv_event_serv.h"
#include "core/gv_object.h"
#include "lowlight_panel.h"
#include "merge_job.h"
#include "plugin/plugin_base.h"

// Posted by the merge's worker to the host's event service as the merge ends: the UI thread
// takes the end at once instead of at the poll timer's next tick.
#define EVT_LOWLIGHT_MERGE_END 0x10000110u

class CLowLightPlugin : public IPluginNocterra, public Galvane3::CGVUnknown {
public:
    // `folder`: the plug-in's own folder (layout and strings); `engineFolder`: where
    // libumbrafix.so lies (the program folder).
    CLowLightPlugin(std::wstring folder, std::wstring engineFolder);
    ~CLowLightPlugin() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Initialize(IAPPFramework* host) override;
    HRESULT Uninitialize() override;
    HRESULT Launch(IUnknown* launchParam) override;
    HRESULT Close() override;
    int GetRunState() override { return m_panel.IsCreated() ? 1 : 0; }
    HRESULT Reserved1() override { return E_FAIL; }
    HRESULT Reserved2() override { return E_FAIL; }
    int GetCloseRefusalText(wchar_t* buffer) override;
    int GetPluginKind() override { return PLUGIN_KIND_HOSTED; }
    HRESULT Reserved3(LONG_PTR) override { return 0; }
    HRESULT SetLaunchParam(IPluginNocterraLaunchParam* param) override;

    // Button handlers and the poll timer (UI thread).
    int OnMergeClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCancelClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnBackClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    void OnPollTimer(UINT timerId, int* handled);
    LONG OnMergeEndEvent(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    // The running or last merge (tests).
    CMergeJob* GetJob() const { return m_job.get(); }

private:
    bool IsMerging() const;
    void StartMerge();
    // Stops the worker and the timer and takes the panel out; the parameter stays.
    void EndSession();
    void StopPolling();
    // The merge's progress into the panel, and its end once it has ended (UI thread).
    void WatchMerge();
    void ShowMergeEnd();
    std::wstring ErrorText() const;
    std::wstring PhotoName(int index) const;

    const std::wstring m_folder;
    const std::wstring m_engineFolder;
    CGVAutoPtr<IAPPFramework> m_host;
    CGVAutoPtr<IPluginNocterraLaunchParam> m_param;
    std::vector<std::wstring> m_paths;           // the parameter's photos, in set order
    std::vector<CGVAutoPtr<IGVImage2>> m_thumbs; // their thumbnails from the bin (may be null)
    CLowLightPanel m_panel;
    std::unique_ptr<CMergeJob> m_job;
    AppTimerInfo m_timerKey;
    bool m_polling = false; // the merge is watched: its end has not been taken yet
    // The host's event service while a merge is watched, with this object's handler of
    // EVT_LOWLIGHT_MERGE_END on it; null where the host has none (the timer alone then).
    CGVAutoPtr<Galvane3::IGVEventServ> m_events;
};
