// The web-sharing settings tests write under the WebShare key (in the machine hive of the test
// process's private home): one value at a time, and the services' addresses and keys wiped.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sharing/cipher_key.h"
#include "testing/machine_setting.h"

namespace sharetest {

// Writes `name` as text; an empty value deletes it.
inline void SetShareSetting(const std::wstring& name, const std::wstring& value)
{
    nrtest::SetMachineText(WEBSHARE_SETTINGS_KEY, name, value);
}

// Forgets every service's address ("Provider<n>") and application key and secret.
inline void ClearServiceSettings()
{
    for (int service = 1; service <= 4; ++service)
        for (const wchar_t* name : {L"Provider", L"AppKey", L"AppSecret"})
            SetShareSetting(name + std::to_wstring(service), L"");
}

} // namespace sharetest
