// The library's two entries. The plug-in's layout lies beside the library, wherever the host
// found it; the engine lies in the program folder.
#include <dlfcn.h>

#include <string>

#include "core/gv_path.h"
#include "lowlight_plugin.h"
#include "win/text_convert.h"

namespace {

std::wstring OwnFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) || !info.dli_fname)
        return std::wstring();
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::wstring() : NrUtf8ToWide(path.substr(0, slash));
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
