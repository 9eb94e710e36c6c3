// Texts of web sharing kept as machine settings under WEBSHARE_SETTINGS_KEY: the application
// key and secret of each service ("AppKey<n>", "AppSecret<n>", defaulting to the keys every
// build shipped with), and the addresses the connection opens or expects.
#pragma once

#include "core/zel_string.h"

// The REG_SZ value under the web-sharing key, read whole; `fallback` (empty for null) when the
// value is missing or not a text.
CZelStringW ReadWebShareSetting(const wchar_t* name, const wchar_t* fallback = nullptr);

// The application key and secret of service 1..4; false, outputs untouched, for any other.
bool GetAppKeySetting(int service, CZelStringW* key, CZelStringW* secret);

// Whether service 1..4 has an address ("Provider<n>", read by the web-sharing library): none is
// built in, so a service without one is not set up and nothing can reach it.
bool HasServiceAddressSetting(int service);
