// Libraries loaded at run time through the imaging platform library. Names are written as on
// Windows ("LumAutoTest.dll", "Plugins\\Name\\Name.dll"); the platform's module loader maps
// them to files on disk (".dll" -> ".so", '\\' -> '/', the program folder searched first).
#pragma once

#include "win/module.h"
#include "win/types.h"

// Null when the library cannot be found or loaded.
HMODULE ZelLoadLibrary(LPCWSTR name);
// Null when the library lacks the entry (or for a null module or name).
FARPROC ZelGetProcAddress(HMODULE module, LPCSTR name);
BOOL ZelFreeLibrary(HMODULE module);
