// The key of the credential cipher: a machine setting, "CipherKey" (32 hexadecimal digits)
// under HKEY_LOCAL_MACHINE "SOFTWARE\Vantrel\NocterraNR\1.0\WebShare", where every setting of
// web sharing lives. Values stored under one key are read only with the same key, so a missing
// or malformed setting falls back to the key every earlier build used.
#pragma once

#include <stdint.h>

#define WEBSHARE_SETTINGS_KEY L"SOFTWARE\\Vantrel\\NocterraNR\\1.0\\WebShare"
#define WEBSHARE_CIPHER_KEY_VALUE L"CipherKey"
#define WEBSHARE_DEFAULT_CIPHER_KEY L"9c41e07bd2a65f18c3e94d0a7b62f5e1"

// Exactly 32 hexadecimal digits (either case) into 16 bytes, first digit pair first; false
// (key untouched) for anything else.
bool ParseCipherKey(const wchar_t* text, uint8_t key[16]);
// The setting, or the default when it is missing, not a text or malformed.
void GetCipherKeySetting(uint8_t key[16]);
