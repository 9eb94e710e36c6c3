// The registry: a file-backed store per hive in .reg text syntax. HKEY_CURRENT_USER lives in
// $XDG_CONFIG_HOME/Vantrel/registry/HKCU.reg (XDG_CONFIG_HOME defaults to $HOME/.config);
// HKEY_LOCAL_MACHINE in HKLM.reg under the folder named by NOCTERRA_HKLM_ROOT (default: beside
// HKCU.reg). Key and value names ignore case. Folders are created 0700, files 0600. Every
// change re-reads the file under a process lock and an flock, applies itself and writes the
// file atomically (temporary file + rename), so writers in several threads or processes do
// not lose each other's values; a reader picks up a file changed by another process.
// Functions answer Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).
#pragma once

#include <string>

#include "win/error.h"
#include "win/types.h"

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// A null or empty sub-key opens the key itself again (a new handle to close).
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Creates every missing level; `disposition` tells whether the key was new.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
// Windows semantics: null data with a size pointer answers the size; a size too small
// answers ERROR_MORE_DATA and the size needed. Strings are counted in bytes of the caller's
// characters (4 per wchar_t) with the terminator.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// A REG_SZ or REG_EXPAND_SZ value read whole, at whatever length it is stored, up to its first
// terminator; `type` (when given) takes its type. ERROR_SUCCESS, the codes of
// RegQueryValueExW, or ERROR_INVALID_DATATYPE for a value of another type; `text` is emptied
// on every failure.
LONG NrRegQueryText(HKEY key, LPCWSTR name, std::wstring* text, LPDWORD type = nullptr);
// REG_DWORD needs exactly 4 bytes. String data is cut at its first terminator.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key without sub-keys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Sub-key names in order of their case-insensitive names; ERROR_NO_MORE_ITEMS past the end.
// `nameSize` is in characters: in, the buffer size; out, the name's length.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classSize, FILETIME* lastWrite);
LONG RegCloseKey(HKEY key);

// The narrow (UTF-8) forms; strings are counted in bytes of their UTF-8 text.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
