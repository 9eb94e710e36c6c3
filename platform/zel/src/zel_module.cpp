// Run-time libraries through the platform's module loader, which maps Windows names to files.
#include "zel/zel_module.h"

HMODULE ZelLoadLibrary(LPCWSTR name)
{
    if (!name || !*name)
        return nullptr;
    return LoadLibraryW(name);
}

FARPROC ZelGetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name || !*name)
        return nullptr;
    return GetProcAddress(module, name);
}

BOOL ZelFreeLibrary(HMODULE module)
{
    return module ? FreeLibrary(module) : FALSE;
}
