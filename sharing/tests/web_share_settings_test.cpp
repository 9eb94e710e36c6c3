// The web-sharing machine settings are read whole: a value past the old 2,048-character
// buffer is the one set, never the built-in fallback or "no service".
#include <string>

#include <gtest/gtest.h>

#include "share_settings.h"
#include "sharing/web_share_settings.h"

TEST(WebShareSettings, AValueOfAnyLengthIsTheOneSet)
{
    for (size_t length : {size_t(2047), size_t(2048), size_t(9000)}) {
        SCOPED_TRACE(length);
        std::wstring address = L"https://share.example/";
        address += std::wstring(length - address.size(), L'a');
        sharetest::SetShareSetting(L"Provider3", address);
        EXPECT_EQ(std::wstring(ReadWebShareSetting(L"Provider3", L"fallback").GetString()), address);
        EXPECT_TRUE(HasServiceAddressSetting(3));
        const std::wstring key(length, L'k'), secret(length, L's');
        sharetest::SetShareSetting(L"AppKey3", key);
        sharetest::SetShareSetting(L"AppSecret3", secret);
        CZelStringW gotKey, gotSecret;
        ASSERT_TRUE(GetAppKeySetting(3, &gotKey, &gotSecret));
        EXPECT_EQ(std::wstring(gotKey.GetString()), key) << "never the built-in key in its place";
        EXPECT_EQ(std::wstring(gotSecret.GetString()), secret);
    }
    sharetest::ClearServiceSettings();
    EXPECT_FALSE(HasServiceAddressSetting(3));
    EXPECT_EQ(std::wstring(ReadWebShareSetting(L"Provider3", L"fallback").GetString()), L"fallback");
}
