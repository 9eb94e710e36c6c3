// The credential cipher. Plain texts pass through buffers that are wiped before they are freed.
#include "sharing/crypt_string.h"

#include <string.h>
#include <wchar.h>

#include <new>
#include <string>
#include <vector>

#include "sharing/cipher_key.h"
#include "win/text_convert.h"

namespace {

const wchar_t kHexDigits[] = L"0123456789ABCDEF";

// Accepts only the capitals that Encrypt writes; a lower-case digit makes Decrypt answer null.
int UpperHexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Clears the elements in use through explicit_bzero, which the compiler may not drop even though
// the buffer is about to be freed.
template <class Container> void Wipe(Container& c)
{
    if (!c.empty())
        explicit_bzero(c.data(), c.size() * sizeof(c[0]));
}

} // namespace

CCryptString::CCryptString() : m_variant(kDesCredential)
{
    GetCipherKeySetting(m_key);
}

CCryptString::CCryptString(const uint8_t key[16], const DES_VARIANT& variant) : m_variant(variant)
{
    // The 16 key bytes are copied, so the caller may wipe its own array straight afterwards.
    memcpy(m_key, key, 16);
}

CCryptString::~CCryptString()
{
    FreeResult();
    explicit_bzero(m_key, sizeof(m_key));
}

// Runs at the start of Encrypt and Decrypt and in the destructor, so a text returned earlier is
// valid only until then. The wipe covers the terminator too.
void CCryptString::FreeResult()
{
    if (m_result) {
        explicit_bzero(m_result, (m_resultLength + 1) * sizeof(wchar_t));
        delete[] m_result;
    }
    m_result = nullptr;
    m_resultLength = 0;
}

// Call only after FreeResult, since the old pointer is overwritten without being freed. If
// allocation fails, the object is left holding no result.
const wchar_t* CCryptString::TakeResult(const wchar_t* text, size_t length)
{
    m_result = new (std::nothrow) wchar_t[length + 1];
    if (!m_result)
        return nullptr;
    wmemcpy(m_result, text, length);
    m_result[length] = L'\0';
    m_resultLength = length;
    return m_result;
}

size_t CCryptString::CipherTextLength(size_t units)
{
    if (units == 0)
        return 0;
    // Counts UTF-16 units, two bytes each, rounded up to whole 8-byte blocks. Five units give 10
    // bytes, padded to 16, hence 34 digits with the two of the check byte.
    size_t bytes = (2 * units + 7) / 8 * 8;
    return 2 * bytes + 2;
}

const wchar_t* CCryptString::Encrypt(const wchar_t* text)
{
    FreeResult();
    if (!text || !*text)
        return nullptr;
    std::u16string units;
    std::vector<uint8_t> plain;
    std::wstring hex;
    const wchar_t* result = nullptr;
    try {
        // Credentials are no file names: a lone surrogate is replaced, never kept as an escape.
        units = NrWideToUtf16(text, NrLoneSurrogates::Replace);
        // The zero fill is the padding that Decrypt takes as the end of the text. Four units fill
        // one block exactly and get no padding.
        plain.assign((2 * units.size() + 7) / 8 * 8, 0);
        for (size_t i = 0; i < units.size(); ++i) {
            // The low byte goes first whatever the machine's byte order; Decrypt joins the pairs
            // the same way.
            plain[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
            plain[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
        }
        hex.reserve(2 * plain.size() + 2);
        CDesCipher des(m_variant);
        des.SetTripleKey(m_key);
        // The check byte is the XOR of all cipher bytes, appended last, which lets Decrypt reject
        // a damaged text before deciphering it.
        uint8_t check = 0;
        for (size_t at = 0; at < plain.size(); at += 8) {
            uint8_t block[8];
            des.EncryptTripleBlock(&plain[at], block);
            for (uint8_t b : block) {
                check ^= b;
                hex.push_back(kHexDigits[b >> 4]);
                hex.push_back(kHexDigits[b & 0xF]);
            }
        }
        hex.push_back(kHexDigits[check >> 4]);
        hex.push_back(kHexDigits[check & 0xF]);
        result = TakeResult(hex.data(), hex.size());
    } catch (const std::bad_alloc&) {
        result = nullptr;
    }
    // Both buffers are declared outside the try block, so they are wiped after a failed allocation
    // as well. The hex digits are cipher text and need no wipe.
    Wipe(units);
    Wipe(plain);
    return result;
}

const wchar_t* CCryptString::Decrypt(const wchar_t* cipherText)
{
    FreeResult();
    if (!cipherText)
        return nullptr;
    size_t digits = wcslen(cipherText);
    size_t bytes = digits / 2;
    // A valid text is whole blocks plus one check byte: 18 digits make 9 bytes, 8 of cipher and 1
    // of check. Two digits alone would be a check byte without data.
    if (digits == 0 || digits % 2 != 0 || bytes <= 1 || (bytes - 1) % 8 != 0)
        return nullptr;
    std::vector<uint8_t> cipher, plain;
    std::u16string units;
    std::wstring text;
    const wchar_t* result = nullptr;
    try {
        cipher.resize(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            int high = UpperHexValue(cipherText[2 * i]);
            int low = UpperHexValue(cipherText[2 * i + 1]);
            if (high < 0 || low < 0)
                return nullptr;
            cipher[i] = static_cast<uint8_t>(high << 4 | low);
        }
        uint8_t check = 0;
        for (size_t i = 0; i + 1 < bytes; ++i)
            check ^= cipher[i];
        // This return and the one for a bad digit may skip the wipes below, as nothing has been
        // deciphered yet.
        if (check != cipher[bytes - 1])
            return nullptr;

        plain.resize(bytes - 1);
        CDesCipher des(m_variant);
        des.SetTripleKey(m_key);
        for (size_t at = 0; at < plain.size(); at += 8)
            des.DecryptTripleBlock(&cipher[at], &plain[at]);
        // The zero padding ends the text; a text filling its last block ends with the buffer.
        for (size_t at = 0; at + 1 < plain.size(); at += 2) {
            // Bytes 41 and 00 (hex) join to 0041, the letter A.
            char16_t unit = static_cast<char16_t>(plain[at] | plain[at + 1] << 8);
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        // Damaged input gives U+FFFD, never a file name's byte escape.
        text = NrUtf16ToWide(units, NrLoneSurrogates::Replace);
        result = TakeResult(text.data(), text.size());
    } catch (const std::bad_alloc&) {
        result = nullptr;
    }
    Wipe(plain);
    Wipe(units);
    Wipe(text);
    return result;
}
