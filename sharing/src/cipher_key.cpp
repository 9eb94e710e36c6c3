// Reading the cipher key setting.
#include "sharing/cipher_key.h"

#include <string.h>
#include <wchar.h>

#include "win/registry.h"

namespace {

// Takes both letter cases, so a hand-entered key may be written either way; -1 marks any other
// character.
int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

} // namespace

bool ParseCipherKey(const wchar_t* text, uint8_t key[16])
{
    // The bound of 33 tells exactly 32 digits from a longer text without scanning all of it.
    if (!text || wcsnlen(text, 33) != 32)
        return false;
    // Digits gather in a local array, so a bad one halfway leaves the caller's key untouched.
    uint8_t parsed[16];
    for (int i = 0; i < 16; ++i) {
        int high = HexValue(text[2 * i]);
        int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    memcpy(key, parsed, 16);
    return true;
}

void GetCipherKeySetting(uint8_t key[16])
{
    HKEY settings = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WEBSHARE_SETTINGS_KEY, 0, KEY_READ, &settings) == ERROR_SUCCESS) {
        wchar_t text[40] = {};
        DWORD type = 0;
        // One character is held back from the zeroed buffer, so the text stays terminated even if
        // the stored value is not.
        DWORD size = sizeof(text) - sizeof(wchar_t);
        LONG rc = RegQueryValueExW(settings, WEBSHARE_CIPHER_KEY_VALUE, nullptr, &type,
                                   reinterpret_cast<LPBYTE>(text), &size);
        RegCloseKey(settings);
        if (rc == ERROR_SUCCESS && type == REG_SZ && ParseCipherKey(text, key))
            return;
    }
    ParseCipherKey(WEBSHARE_DEFAULT_CIPHER_KEY, key);
}
