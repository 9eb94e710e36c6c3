// Machine settings as a test sets them: text values under HKEY_LOCAL_MACHINE, which the
// registry keeps in the private home of the test process (and of the program it starts).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "win/registry.h"

namespace nrtest {

// The program's own machine settings (the update feed, the language set).
inline constexpr const wchar_t* kProgramSettingsKey = L"SOFTWARE\\Vantrel\\NocterraNR\\1.0";

// Writes `name` under the machine key `key`, made when missing, as text; an empty value
// deletes it.
inline void SetMachineText(const wchar_t* key, const std::wstring& name, const std::wstring& value)
{
    HKEY opened = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
        ERROR_SUCCESS);
    if (value.empty())
        RegDeleteValueW(opened, name.c_str());
    else
        RegSetValueExW(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

// Writes `name` under the machine key `key`, made when missing, as a number.
inline void SetMachineDword(const wchar_t* key, const std::wstring& name, DWORD value)
{
    HKEY opened = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(opened, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(opened);
}

} // namespace nrtest
