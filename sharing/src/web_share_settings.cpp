// Reading web-sharing settings.
#include "sharing/web_share_settings.h"

#include <string>
#include <vector>

#include "sharing/cipher_key.h"
#include "win/registry.h"

namespace {

struct AppKeyDefault {
    const wchar_t* key;
    const wchar_t* secret;
};

// The keys the services issued to this program. Service 4 gives web applications keys made of
// its fixed prefix and a number; the prefix here is ours.
const AppKeyDefault kAppKeyDefaults[4] = {
    {L"517048263915402", L"7a41c0e9b2d58f3607e1a4c9d2b5f083"},
    {L"Qx7pLm2Rt9WvZk4Nc8Hs1a", L"Tn5Yb8Kq2Wz7Jx4Hf9Lr3Vc6Pd1Mg0Ss8Ae5Uo2Ik7R"},
    {L"5e2b9c07a4f1d836e0b7c2a95f4d1e68", L"c3a0f8e61b7d4925"},
    {L"webapp_58241", L"b81f0d6a3c9e5724f0a8d1c6b3e9f2750d4a8c1e"},
};

} // namespace

CZelStringW ReadWebShareSetting(const wchar_t* name, const wchar_t* fallback)
{
    CZelStringW result(fallback ? fallback : L"");
    if (!name || !*name)
        return result;
    HKEY settings = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WEBSHARE_SETTINGS_KEY, 0, KEY_READ, &settings) != ERROR_SUCCESS)
        return result;
    // Read whole: a longer value is the one set, never the built-in fallback.
    std::wstring text;
    DWORD type = 0;
    LONG rc = NrRegQueryText(settings, name, &text, &type);
    RegCloseKey(settings);
    if (rc == ERROR_SUCCESS && type == REG_SZ)
        result = text.c_str();
    return result;
}

bool GetAppKeySetting(int service, CZelStringW* key, CZelStringW* secret)
{
    if (service < 1 || service > 4 || !key || !secret)
        return false;
    const AppKeyDefault& fallback = kAppKeyDefaults[service - 1];
    std::wstring keyName = L"AppKey" + std::to_wstring(service);
    std::wstring secretName = L"AppSecret" + std::to_wstring(service);
    *key = ReadWebShareSetting(keyName.c_str(), fallback.key);
    *secret = ReadWebShareSetting(secretName.c_str(), fallback.secret);
    return true;
}

bool HasServiceAddressSetting(int service)
{
    if (service < 1 || service > 4)
        return false;
    std::wstring name = L"Provider" + std::to_wstring(service);
    return !ReadWebShareSetting(name.c_str()).IsEmpty();
}
