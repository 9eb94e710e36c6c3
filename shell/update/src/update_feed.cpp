// See update_feed.h.
#include "update/update_feed.h"

#include <cwctype>

#include "win/registry.h"

BOOL HasUpdateFeed()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\NocterraNR\\1.0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return FALSE;
    wchar_t value[2048] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    LONG status =
        RegQueryValueExW(key, L"UpdateFeed", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return FALSE;
    for (const wchar_t* p = value; *p; ++p)
        if (!std::iswspace(static_cast<wint_t>(*p)))
            return TRUE;
    return FALSE;
}
