// The library's module handle, live-object count and session-part factories.
#include "photoedit/retaska_module.h"

#include <atomic>

#include "core/gv_path.h"
#include "win/module.h"

namespace {

HMODULE g_module = nullptr;
std::atomic<PFN_CreateEditEngine> g_engineFactory{nullptr};
std::atomic<PFN_CreateEditFrame> g_frameFactory{nullptr};

// The process-attach step: the library keeps its own handle, found from one of its addresses.
__attribute__((constructor)) void RetaskaModuleAttach()
{
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&g_module), &g_module);
}

} // namespace

std::atomic<LONG> g_retaskaMgrInstances{0};

HMODULE RetaskaModuleHandle()
{
    return g_module;
}

CZelStringW RetaskaModuleFolder()
{
    return g_module ? GVGetModuleFolder(g_module) : CZelStringW();
}

LONG RetaskaMgrInstanceCount()
{
    return g_retaskaMgrInstances.load();
}

void RetaskaSetEditEngineFactory(PFN_CreateEditEngine factory)
{
    g_engineFactory.store(factory);
}

void RetaskaSetEditFrameFactory(PFN_CreateEditFrame factory)
{
    g_frameFactory.store(factory);
}

PFN_CreateEditEngine RetaskaGetEditEngineFactory()
{
    return g_engineFactory.load();
}

PFN_CreateEditFrame RetaskaGetEditFrameFactory()
{
    return g_frameFactory.load();
}
