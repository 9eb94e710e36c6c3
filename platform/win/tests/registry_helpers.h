// Small helpers shared by the registry tests.
#pragma once

#include <string>

#include "win/registry.h"

namespace nrtest {

inline LONG SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Anything but a 4-byte REG_DWORD becomes ERROR_INVALID_DATA, so a success means that value was
// really filled. Other failures pass through unchanged.
inline LONG GetDword(HKEY key, const wchar_t* name, DWORD& value)
{
    DWORD size = sizeof value, type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc == ERROR_SUCCESS && (type != REG_DWORD || size != 4))
        return ERROR_INVALID_DATA;
    return rc;
}

inline LONG SetText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // The size is in bytes and takes in the terminator: "hello" is 6 wide characters, 24 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

inline LONG GetText(HKEY key, const wchar_t* name, std::wstring& text)
{
    wchar_t buf[512];
    DWORD size = sizeof buf, type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    // Drops the terminator from the count, so the stored text must have one, as SetText sees to.
    // The type is not checked. Texts over 511 characters fail and leave the output as it was.
    if (rc == ERROR_SUCCESS)
        text.assign(buf, size / sizeof(wchar_t) - 1);
    return rc;
}

} // namespace nrtest
