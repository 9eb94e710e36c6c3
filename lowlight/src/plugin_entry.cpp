// The library's two entries. The plug-in's layout lies beside the library, wherever the host
// found it; the engine lies in the program folder.
#include "core/gv_path.h"
#include "lowlight_plugin.h"
#include "win/module.h"

namespace {

// The plug-in's folder, from the module that holds this code.
std::wstring OwnFolder()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnFolder), &module) ||
        !module)
        return std::wstring();
    return GVGetModuleFolder(module).GetString();
}

} // namespace

PLUGIN_EXPORT HRESULT MyDllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_FAIL;
    *out = nullptr;
    if (!(clsid == CLSID_APPPluginObject))
        return E_FAIL;
    CGVAutoPtr<CLowLightPlugin> plugin(new CLowLightPlugin(OwnFolder(), GVGetModuleFolder().GetString()));
    return plugin->QueryInterface(riid, out);
}

PLUGIN_EXPORT HRESULT MyDllCanUnloadNow()
{
    return E_FAIL;
}
