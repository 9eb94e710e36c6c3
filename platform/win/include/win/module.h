// Modules: the running program's file and folder, and libraries loaded at run time. The
// system's code names libraries as Windows does ("Plugins\Retaska\Retaska.dll",
// "upvane.dll"); NrMapModulePath turns such a name into the file on disk in one place.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

// Callers always cast an entry to its real type; `void (*)()` is the function-pointer type
// g++ lets them cast to without a warning.
typedef void (*FARPROC)();

#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

// Null module: the running executable (/proc/self/exe). Windows semantics: answers the length
// without terminator; a buffer too small receives size-1 characters and a terminator, the
// answer is size and the last error ERROR_INSUFFICIENT_BUFFER; 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// The file of a module (null: the running executable) whole, at whatever length; empty when
// the module is unknown. What GetModuleFileNameW gives when no buffer is too small.
std::wstring NrModuleFileName(HMODULE module);
// Folder of the running executable, without a trailing '/'.
std::wstring NrProgramFolder();
// A Windows-style module name as a native path: '\\' becomes '/', a ".dll" ending ".so".
// An absolute name stays as it is. A relative name is taken from the program folder when
// the file is there; otherwise a bare file name is left to the system's library search, and
// a relative name with folders stays below the program folder (never the current folder).
std::string NrMapModulePath(std::wstring_view name);

// dlopen with RTLD_NOW | RTLD_LOCAL; null with ERROR_MOD_NOT_FOUND when it cannot be loaded.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
// Null with ERROR_PROC_NOT_FOUND when absent; ordinals (values <= 0xFFFF) are not supported.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Null name: the executable. A name: that library when it is loaded already (no reference
// is added), else null.
HMODULE GetModuleHandleW(LPCWSTR name);

#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
// A library that is loaded already, by name. Adds a reference unless
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is given; with GET_MODULE_HANDLE_EX_FLAG_PIN the
// library stays mapped until the process ends, whatever FreeLibrary calls follow. FALSE with
// ERROR_MOD_NOT_FOUND (and a null module) when it is not loaded.
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS `name` is an address inside the module instead
// (a function or a variable of it, found with dladdr): how a library finds its own handle. An
// address in the executable gives GetModuleHandleW(nullptr); an address in no module FALSE
// with ERROR_MOD_NOT_FOUND.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
