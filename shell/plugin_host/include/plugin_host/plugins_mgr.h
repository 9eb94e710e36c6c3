// CPluginsMgr: the plug-in host. Loads the two known plug-in libraries from the "Plugins"
// folder beside the program on first use, creates each plug-in through the library's
// MyDllGetClassObject, initialises it with the host interface, starts sessions with a launch
// parameter, asks the plug-ins before the application closes and releases them at exit.
// A member of the application object; everything runs on the UI thread.
#pragma once

#include <map>

#include "core/zel_string.h"
#include "plugin/plugin_base.h"
#include "win/types.h"

class IPluginHostFrame;

// One row of the built-in plug-in table.
struct PluginEntryInfo {
    wchar_t szPath[MAX_PATH]; // below the program folder, as the loader's module names are written
    int nType;
    int nKind;
};
extern const PluginEntryInfo g_PluginEntryInfo[2];

class CPluginsMgr {
public:
    CPluginsMgr();
    virtual ~CPluginsMgr();
    CPluginsMgr(const CPluginsMgr&) = delete;
    CPluginsMgr& operator=(const CPluginsMgr&) = delete;

    // The application object that owns this host; not referenced. Without it nothing loads.
    void SetApplication(IAPPFramework* application) { m_pApplication = application; }
    // The main window while it exists; null when it goes.
    void SetHostFrame(IPluginHostFrame* frame) { m_pFrame = frame; }
    // The folder the table's paths are below; the program folder unless set.
    void SetPluginRoot(const wchar_t* folder) { m_strRoot = folder; }

    // The root joined with the table row's path; empty for a type not in the table.
    CZelStringW GetPluginPath(int type);
    // The loaded plug-in (not referenced for the caller); when absent and `load` is nonzero,
    // loads it. Null when it cannot be had.
    IAPPPluginBase* GetPlugin(int type, int load);
    IAPPPluginBase* LoadPlugin(const wchar_t* path, int type);
    // Releases every plug-in, then frees its library, in type order.
    void UnloadAll();
    // 0 when the application may close, 2 when it must stay open.
    int QueryClose();
    // The kind column of the type's row; 0 for a type not in the table.
    int GetPluginKind(int type);
    HRESULT Launch(IUnknown* image, int type);
    HRESULT ClosePlugin(int type);
    // The type of the hosted plug-in whose session is open; 0 when none.
    int GetOpenHostedType() const { return m_nOpenHostedType; }

    // The host interface's plug-in operations: GetPlugin hands the plug-in out referenced;
    // RunPlugin launches type 1 on the photo bin, or type 2 on an image and closes that modal
    // session right after a successful run.
    HRESULT GetPluginForHost(int type, IAPPPluginBase** plugin);
    HRESULT RunPlugin(int type, IUnknown* image);

private:
    struct LoadedPlugin {
        HMODULE hModule;
        IAPPPluginBase* pPlugin; // the one reference MyDllGetClassObject handed out
    };
    const PluginEntryInfo* FindEntry(int type) const;

    std::map<int, LoadedPlugin> m_mapPlugins;
    int m_nOpenHostedType = 0;
    IAPPFramework* m_pApplication = nullptr;
    IPluginHostFrame* m_pFrame = nullptr;
    CZelStringW m_strRoot;
};
