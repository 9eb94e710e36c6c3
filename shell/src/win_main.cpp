// The program entry: single-instance test, the optional UI test hook, and the application
// object's run.
#include "shell/win_main.h"

#include <stdio.h>

#include <new>

#include "core/gv_path.h"
#include "shell/single_instance.h"
#include "win/system_info.h"
#include "zel/zel_module.h"
#include "zel/zel_path.h"

CAPPFramework* g_pAppFramework = nullptr;

void RegisterProgramIdentity()
{
    NrSetProgramVersionInfo(NOCTERRA_PRODUCT_NAME, NOCTERRA_PRODUCT_VERSION);
}

int wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand)
{
    // DPI awareness is the display presenter's concern here: there is no per-process switch.
    if (int ended = CheckSingleInstance(commandLine))
        return ended < 0 ? 1 : 0;

    // The UI test hook is taken from the program folder only, never from the library search path.
    HMODULE testHook = nullptr;
    if (ZelPathFileExists(GVPathAppend(GVGetModuleFolder(), L"LumAutoTest.so")))
        testHook = ZelLoadLibrary(L"LumAutoTest.dll");
    if (testHook) {
        if (auto init = reinterpret_cast<void (*)()>(ZelGetProcAddress(testHook, "Zel0InitTestZelWin")))
            init();
    }

    if (!g_pAppFramework) {
        if (auto* framework = new (std::nothrow) CAPPFramework()) {
            framework->AddRef();
            g_pAppFramework = framework;
        }
    }
    // A start that failed ends with a line and a code that say so (InitInstance names the
    // step), never with the 0 of a program that ran.
    HRESULT started = E_OUTOFMEMORY;
    if (g_pAppFramework) {
        started = g_pAppFramework->InitInstance(instance, showCommand);
        CAPPFramework* framework = g_pAppFramework;
        g_pAppFramework = nullptr;
        static_cast<IAPPFramework*>(framework)->Release();
    } else {
        fprintf(stderr, "NocterraNR could not start: out of memory.\n");
    }

    if (testHook) {
        if (auto uninit = reinterpret_cast<void (*)()>(ZelGetProcAddress(testHook, "Zel0UninitTestZelWin")))
            uninit();
        ZelFreeLibrary(testHook);
    }
    return FAILED(started) ? 1 : 0;
}
