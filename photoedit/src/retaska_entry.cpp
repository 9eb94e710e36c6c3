// The two entries of the Retaska library, the only names it exports.
#include <new>

#include "photoedit/edit_processor_mgr.h"
#include "photoedit/retaska_mgr.h"
#include "photoedit/ui_main_frame.h"
#include "sharing/sharing_module.h"

namespace {
// Web sharing joins the edit window when the library is mapped.
__attribute__((constructor)) void RetaskaRegisterSharing()
{
    SharingRegisterUploadHost();
}
} // namespace

namespace {

// The plug-in's own edit engine joins every session. A build that registered a stand-in of its
// own keeps it, in whatever order the library's initialisers run.
struct CRegisterEditEngine {
    CRegisterEditEngine()
    {
        if (!RetaskaGetEditEngineFactory())
            RetaskaSetEditEngineFactory(CreateEditProcessorMgr);
    }
} g_registerEditEngine;

} // namespace

PLUGIN_EXPORT HRESULT MyDllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_FAIL;
    if (!(clsid == CLSID_APPPluginObject) && !(clsid == CLSID_RetaskaMgr))
        return E_FAIL;
    // The edit window joins sessions unless a build registered its own before.
    if (!RetaskaGetEditFrameFactory())
        RetaskaSetEditFrameFactory(CreateUIMainFrame);
    CRetaskaMgr* manager = new (std::nothrow) CRetaskaMgr();
    if (!manager)
        return E_FAIL;
    manager->AddRef();
    HRESULT hr = manager->QueryInterface(riid, out);
    // A refused interface leaves the one reference here, so the object goes with it.
    manager->Release();
    return hr;
}

// The library stays loaded until the host frees it at exit.
PLUGIN_EXPORT HRESULT MyDllCanUnloadNow()
{
    return E_FAIL;
}
