// The cipher key setting: what parses as a key, and the fallback to the default key for a
// missing or malformed machine setting.
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "sharing/cipher_key.h"
#include "sharing/crypt_string.h"
#include "win/registry.h"
#include "win/text_convert.h"

namespace {

// Checks ParseCipherKey on literal texts, and GetCipherKeySetting through real writes to the
// registry under HKEY_LOCAL_MACHINE. The fixture's Set and SetText store the value,
// GetCipherKeySetting turns it into 16 bytes, and IsDefault compares those with the bytes here.
// The fixture tests share that one machine-wide value, so TearDown deletes it after each of them.
const uint8_t kDefaultKey[16] = {0x9c, 0x41, 0xe0, 0x7b, 0xd2, 0xa6, 0x5f, 0x18,
                                 0xc3, 0xe9, 0x4d, 0x0a, 0x7b, 0x62, 0xf5, 0xe1};

class CipherKeySetting : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a value stored by one test can't decide the key in the
    // next. A test that stored nothing may leave no registry key to open, and that is passed over.
    void TearDown() override
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WEBSHARE_SETTINGS_KEY, 0, KEY_ALL_ACCESS, &key) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(key, WEBSHARE_CIPHER_KEY_VALUE);
            RegCloseKey(key);
        }
    }
    // A failed ASSERT returns from this helper only: the failure is recorded, but the calling test
    // goes on.
    void Set(DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WEBSHARE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(
            RegSetValueExW(key, WEBSHARE_CIPHER_KEY_VALUE, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void SetText(const std::wstring& text)
    {
        // The size is in bytes and counts the closing zero: 32 digits give 33 * sizeof(wchar_t).
        Set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    static bool IsDefault(const uint8_t key[16]) { return memcmp(key, kDefaultKey, 16) == 0; }
};

} // namespace

TEST(CipherKey, ParsesExactlyThirtyTwoHexDigits)
{
    uint8_t key[16];
    ASSERT_TRUE(ParseCipherKey(WEBSHARE_DEFAULT_CIPHER_KEY, key));
    EXPECT_EQ(memcmp(key, kDefaultKey, 16), 0);
    ASSERT_TRUE(ParseCipherKey(L"00112233445566778899AABBCCDDEEFF", key));
    EXPECT_EQ(key[0], 0x00);
    EXPECT_EQ(key[10], 0xAA);
    EXPECT_EQ(key[15], 0xFF);

    const wchar_t* refused[] = {
        nullptr,
        L"",
        L"00112233445566778899AABBCCDDEEF",   // 31 digits
        L"00112233445566778899AABBCCDDEEFF0", // 33 digits
        L"00112233445566778899AABBCCDDEEFG",
        L"0011223344556677 899AABBCCDDEEFF",
    };
    for (const wchar_t* text : refused) {
        // A parser that wrote as it went would have turned byte 0 from 0x5A to 0x00 before it met
        // the final G.
        uint8_t untouched[16];
        memset(untouched, 0x5A, 16);
        EXPECT_FALSE(ParseCipherKey(text, untouched)) << (text ? NrWideToUtf8(text) : "null");
        EXPECT_EQ(untouched[0], 0x5A);
    }
}

TEST_F(CipherKeySetting, TheMachineSettingChoosesTheKey)
{
    uint8_t key[16];
    GetCipherKeySetting(key);
    EXPECT_TRUE(IsDefault(key)) << "no setting";

    SetText(L"0123456789abcdef0123456789ABCDEF");
    GetCipherKeySetting(key);
    EXPECT_EQ(key[0], 0x01);
    EXPECT_EQ(key[15], 0xEF);
    // The cipher made without a key takes the setting, and the default key cannot read its text.
    CCryptString fromSetting;
    std::wstring text = fromSetting.Encrypt(L"A");
    // This is the cipher text of "A" under the default key, so equality would mean the setting was
    // ignored.
    EXPECT_NE(text, L"B3F70CF72E5C8DA0E0");
    CCryptString withDefault(kDefaultKey);
    EXPECT_STREQ(fromSetting.Decrypt(text.c_str()), L"A");
    const wchar_t* other = withDefault.Decrypt(text.c_str());
    EXPECT_TRUE(other == nullptr || std::wstring(other) != L"A");
}

TEST_F(CipherKeySetting, AMalformedSettingFallsBackToTheDefault)
{
    // Lengths 0, 16, 32 and 52. The last must not be cut to its first 32 digits, which would parse
    // as a key other than the default.
    const std::wstring texts[] = {L"", L"0123456789abcdef", L"0123456789abcdef0123456789abcdeX",
                                  L"0123456789abcdef0123456789abcdef0123456789abcdef0123"};
    for (const std::wstring& text : texts) {
        SetText(text);
        uint8_t key[16];
        GetCipherKeySetting(key);
        EXPECT_TRUE(IsDefault(key)) << text.size();
    }
    DWORD number = 7;
    // Replaces the text left by the loop's last round, as both use the same value name.
    Set(REG_DWORD, &number, sizeof(number));
    uint8_t key[16];
    GetCipherKeySetting(key);
    EXPECT_TRUE(IsDefault(key)) << "not a text";
}
