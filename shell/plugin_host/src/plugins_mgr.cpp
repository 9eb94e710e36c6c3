// The plug-in host: loading, sessions, the close query and unloading.
#include "plugin_host/plugins_mgr.h"

#include <wchar.h>

#include <vector>

#include "core/gv_object.h"
#include "core/gv_path.h"
#include "core/gv_tracklog.h"
#include "plugin/gv_image2.h"
#include "plugin_host/launch_params.h"
#include "plugin_host/photo_browser.h"
#include "win/module.h"
#include "win/text_convert.h"
#include "zel/zel_module.h"
#include "zel/zel_path.h"

const PluginEntryInfo g_PluginEntryInfo[2] = {
    {L"Plugins\\PluginNocterraNR\\PluginNocterraNR.dll", PLUGIN_TYPE_NOCTERRA, PLUGIN_KIND_HOSTED},
    {L"Plugins\\Retaska\\Retaska.dll", PLUGIN_TYPE_RETASKA, PLUGIN_KIND_MODAL},
};

namespace {

// Module names keep the ".dll" form; the file on disk is what the loader maps the name to.
bool PluginFileExists(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    return ZelPathFileExists(NrUtf8ToWide(NrMapModulePath(path)).c_str()) != FALSE;
}

} // namespace

CPluginsMgr::CPluginsMgr() : m_strRoot(GVGetModuleFolder()) {}

CPluginsMgr::~CPluginsMgr()
{
    // UnloadAll has released the plug-ins at exit; what is left here is not touched, since
    // its code may already be gone with the host's own shut-down.
    m_mapPlugins.clear();
}

const PluginEntryInfo* CPluginsMgr::FindEntry(int type) const
{
    for (const PluginEntryInfo& entry : g_PluginEntryInfo)
        if (entry.nType == type)
            return &entry;
    return nullptr;
}

CZelStringW CPluginsMgr::GetPluginPath(int type)
{
    const PluginEntryInfo* entry = FindEntry(type);
    if (!entry || m_strRoot.IsEmpty())
        return CZelStringW();
    return GVPathAppend(m_strRoot, entry->szPath);
}

int CPluginsMgr::GetPluginKind(int type)
{
    const PluginEntryInfo* entry = FindEntry(type);
    return entry ? entry->nKind : 0;
}

IAPPPluginBase* CPluginsMgr::GetPlugin(int type, int load)
{
    auto it = m_mapPlugins.find(type);
    if (it != m_mapPlugins.end())
        return it->second.pPlugin;
    if (!load)
        return nullptr;
    CZelStringW path = GetPluginPath(type);
    if (!PluginFileExists(path))
        return nullptr;
    // A plug-in's own libraries beside it are found through its run path ($ORIGIN), set when
    // it is linked: a process-wide library search folder does not exist here.
    return LoadPlugin(path, type);
}

IAPPPluginBase* CPluginsMgr::LoadPlugin(const wchar_t* path, int type)
{
    if (!m_pApplication)
        return nullptr;
    auto it = m_mapPlugins.find(type);
    if (it != m_mapPlugins.end())
        return it->second.pPlugin;
    if (!PluginFileExists(path))
        return nullptr;
    HMODULE module = ZelLoadLibrary(path);
    if (!module) {
        GV_TRACE_LOG(L"---->CPluginsMgr::LoadPlugin cannot load %s\n", path);
        return nullptr;
    }
    // Timers, observers or objects a plug-in leaves with the host must never call into
    // unmapped code: the library stays mapped until the process ends, whatever FreeLibrary
    // calls follow.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, path, &pinned);

    auto getClassObject =
        reinterpret_cast<PFN_MyDllGetClassObject>(ZelGetProcAddress(module, PLUGIN_ENTRY_GET_CLASS_OBJECT));
    if (!getClassObject) {
        GV_TRACE_LOG(L"---->CPluginsMgr::LoadPlugin no entry in %s\n", path);
        return nullptr;
    }
    IAPPPluginBase* plugin = nullptr;
    HRESULT hr = getClassObject(CLSID_APPPluginObject, IID_IAPPPluginBase, reinterpret_cast<void**>(&plugin));
    if (FAILED(hr) || !plugin) {
        if (plugin)
            plugin->Release();
        return nullptr;
    }
    if (FAILED(plugin->Initialize(m_pApplication))) {
        plugin->Release();
        return nullptr;
    }
    m_mapPlugins[type] = LoadedPlugin{module, plugin};
    return plugin;
}

void CPluginsMgr::UnloadAll()
{
    for (auto& [type, loaded] : m_mapPlugins) {
        if (loaded.pPlugin)
            loaded.pPlugin->Release();
        if (loaded.hModule)
            ZelFreeLibrary(loaded.hModule);
    }
    m_mapPlugins.clear();
    m_nOpenHostedType = 0;
}

int CPluginsMgr::QueryClose()
{
    int answer = 0;
    std::vector<CZelStringW> texts;
    for (auto& [type, loaded] : m_mapPlugins) {
        if (!loaded.hModule || !loaded.pPlugin)
            continue;
        // One character more than the plug-in may write, zeroed, and only the first
        // PLUGIN_REFUSAL_TEXT_CHARS read: a text that fills the buffer is still terminated.
        wchar_t buffer[PLUGIN_REFUSAL_BUFFER_CHARS] = {};
        if (loaded.pPlugin->GetCloseRefusalText(buffer)) {
            answer = 2;
            size_t length = wcsnlen(buffer, PLUGIN_REFUSAL_TEXT_CHARS);
            if (length)
                texts.emplace_back(buffer, static_cast<int>(length));
        }
    }
    if (texts.empty() || !m_pApplication)
        return answer;

    CZelStringW message;
    for (const CZelStringW& text : texts)
        message += text + L"\r\n";
    CZelStringW caption;
    PubLumora::Element* owner = nullptr;
    if (m_pFrame) {
        message += m_pFrame->GetString("IDS_COLSEAPP");
        caption = m_pFrame->GetString("IDS_APPTITLE");
        owner = m_pFrame->GetRootElement();
    }
    // Yes and No, the question icon; Yes (answer 2) lets the application close.
    int choice = m_pApplication->MessageBox(owner, message, caption, 12, 1, 0);
    return choice == 2 ? 0 : 2;
}

HRESULT CPluginsMgr::Launch(IUnknown* image, int type)
{
    IAPPPluginBase* plugin = GetPlugin(type, 1);
    if (!plugin)
        return E_FAIL;
    CPhotoBrowserComponent* browser = m_pFrame ? m_pFrame->GetPhotoBrowser() : nullptr;
    if (!browser)
        return E_FAIL;
    CGVAutoPtr<IMediaInfoSet> set;
    if (FAILED(browser->GetPhotoBinMediaSet(&set)) || !set)
        return E_FAIL;

    HRESULT result = E_FAIL;
    if (type == PLUGIN_TYPE_NOCTERRA) {
        CGVAutoPtr<CPluginNocterraParam> param(new CPluginNocterraParam(set, 0, m_pFrame));
        CGVAutoPtr<IPluginNocterra> nocterra;
        if (SUCCEEDED(plugin->QueryInterface(IID_IPluginNocterra, reinterpret_cast<void**>(&nocterra))) &&
            nocterra) {
            result = nocterra->SetLaunchParam(param);
            if (SUCCEEDED(result))
                result = plugin->Launch(static_cast<IPluginNocterraLaunchParam*>(param));
        }
    } else if (type == PLUGIN_TYPE_RETASKA) {
        if (!image)
            return E_FAIL;
        CGVAutoPtr<IGVImage2> picture;
        if (FAILED(image->QueryInterface(IID_IGVImage2, reinterpret_cast<void**>(&picture))) || !picture)
            return E_FAIL;
        CGVAutoPtr<CPluginResultEditParam> param(new CPluginResultEditParam(picture, set, 0));
        result = plugin->Launch(static_cast<IRetaskaLaunchParam*>(param));
    }
    if (FAILED(result))
        return result;

    if (GetPluginKind(type) == PLUGIN_KIND_HOSTED) {
        m_nOpenHostedType = type;
        browser->Activate(false);
        if (m_pFrame) {
            m_pFrame->ShowActionContainer(true);
            // What to do with the merged picture, once per user.
            if (type == PLUGIN_TYPE_NOCTERRA)
                m_pFrame->ShowUIGuide(2, 0);
        }
    }
    return result;
}

HRESULT CPluginsMgr::ClosePlugin(int type)
{
    if (type == 0)
        return E_FAIL;
    IAPPPluginBase* plugin = GetPlugin(type, 0);
    if (!plugin)
        return E_FAIL;
    HRESULT rc = plugin->Close();
    if (SUCCEEDED(rc) && GetPluginKind(type) == PLUGIN_KIND_HOSTED) {
        m_nOpenHostedType = 0;
        if (CPhotoBrowserComponent* browser = m_pFrame ? m_pFrame->GetPhotoBrowser() : nullptr)
            browser->Activate(true);
        if (m_pFrame)
            m_pFrame->ShowActionContainer(false);
    }
    return rc;
}

HRESULT CPluginsMgr::GetPluginForHost(int type, IAPPPluginBase** plugin)
{
    if (!plugin)
        return E_FAIL;
    IAPPPluginBase* loaded = GetPlugin(type, 1);
    if (!loaded)
        return E_FAIL;
    loaded->AddRef();
    *plugin = loaded;
    return S_OK;
}

HRESULT CPluginsMgr::RunPlugin(int type, IUnknown* image)
{
    if (type == PLUGIN_TYPE_NOCTERRA)
        return Launch(nullptr, type);
    if (type != PLUGIN_TYPE_RETASKA)
        return E_FAIL;
    HRESULT result = Launch(image, type);
    // GV_S_PHOTO_SAVED is a success code too.
    if (SUCCEEDED(result))
        ClosePlugin(type);
    return result;
}
