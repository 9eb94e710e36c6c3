// The UI test hook library loaded as the program loads it, with the script and report files
// its environment names while the object lives.
#pragma once

#include <dlfcn.h>

#include <string>

#include "testing/env_guard.h"

namespace lumtest {

struct CScriptHook {
    nrtest::CEnvGuard script;
    nrtest::CEnvGuard report;
    void* lib = nullptr;
    void (*init)() = nullptr;
    void (*uninit)() = nullptr;
    CScriptHook(const std::string& scriptPath, const std::string& reportPath)
        : script("LUMAUTOTEST_SCRIPT", scriptPath), report("LUMAUTOTEST_REPORT", reportPath),
          lib(dlopen(LUMAUTOTEST_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (lib) {
            init = reinterpret_cast<void (*)()>(dlsym(lib, "Zel0InitTestZelWin"));
            uninit = reinterpret_cast<void (*)()>(dlsym(lib, "Zel0UninitTestZelWin"));
        }
    }
    ~CScriptHook()
    {
        if (lib)
            dlclose(lib);
    }
    CScriptHook(const CScriptHook&) = delete;
    CScriptHook& operator=(const CScriptHook&) = delete;
};

} // namespace lumtest
