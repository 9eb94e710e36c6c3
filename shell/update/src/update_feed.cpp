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
    // Read whole: a feed address past 2,047 characters is still a feed that is set.
    std::wstring value;
    DWORD type = 0;
    LONG status = NrRegQueryText(key, L"UpdateFeed", &value, &type);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return FALSE;
    for (wchar_t c : value)
        if (!std::iswspace(static_cast<wint_t>(c)))
            return TRUE;
    return FALSE;
}
