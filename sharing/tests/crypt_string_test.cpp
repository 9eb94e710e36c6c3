// The credential cipher: reference cipher texts under the default key, the framing (padding,
// digits, check byte) against OpenSSL in the standard form, what Decrypt refuses, and round
// trips of any text, surrogate pairs included.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sharing/cipher_key.h"
#include "sharing/crypt_string.h"

namespace {

struct Keyed {
    Keyed() { EXPECT_TRUE(ParseCipherKey(WEBSHARE_DEFAULT_CIPHER_KEY, key)); }
    uint8_t key[16];
};

std::wstring Upper(const std::vector<uint8_t>& bytes)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

// A cipher text of arbitrary UTF-16 units (zero-padded), made with the block cipher alone:
// texts Encrypt would never produce, such as a lone surrogate.
std::wstring CipherOfUnits(const uint8_t key[16], const std::u16string& units)
{
    std::vector<uint8_t> plain((2 * units.size() + 7) / 8 * 8, 0), cipher;
    for (size_t i = 0; i < units.size(); ++i) {
        plain[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        plain[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    CDesCipher des(kDesCredential);
    des.SetTripleKey(key);
    uint8_t check = 0;
    for (size_t at = 0; at < plain.size(); at += 8) {
        uint8_t block[8];
        des.EncryptTripleBlock(&plain[at], block);
        for (uint8_t b : block) {
            cipher.push_back(b);
            check ^= b;
        }
    }
    cipher.push_back(check);
    return Upper(cipher);
}

} // namespace

TEST(CryptString, ReferenceCipherTextsUnderTheDefaultKey)
{
    const struct {
        const wchar_t* plain;
        const wchar_t* cipher;
    } cases[] = {
        {L"A", L"B3F70CF72E5C8DA0E0"},
        {L"Ann ", L"ABE6A51E45E73B1877"},
        {L"abcde", L"1286C14D52375D5B04A8E3614DF0A4D498"},
    };
    Keyed k;
    CCryptString cipher(k.key);
    CCryptString fromSetting; // no setting: the default key
    for (const auto& c : cases) {
        const wchar_t* text = cipher.Encrypt(c.plain);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.cipher);
        EXPECT_STREQ(fromSetting.Encrypt(c.plain), c.cipher);
        const wchar_t* back = cipher.Decrypt(c.cipher);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back, c.plain);
    }
}

TEST(CryptString, LengthFollowsTheUtf16Blocks)
{
    const struct {
        const wchar_t* plain;
        size_t digits;
    } cases[] = {
        {L"A", 18},
        {L"Ann ", 18},
        {L"abcde", 34},
        {L"12345678", 34},
        {L"\U0001F600", 18},    // two UTF-16 units
        {L"abc\U0001F600", 34}, // five units
    };
    Keyed k;
    CCryptString cipher(k.key);
    for (const auto& c : cases) {
        const wchar_t* text = cipher.Encrypt(c.plain);
        ASSERT_NE(text, nullptr) << c.digits;
        EXPECT_EQ(wcslen(text), c.digits);
    }
    EXPECT_EQ(CCryptString::CipherTextLength(0), 0u);
    EXPECT_EQ(CCryptString::CipherTextLength(4), 18u);
    EXPECT_EQ(CCryptString::CipherTextLength(5), 34u);
    EXPECT_EQ(CCryptString::CipherTextLength(252), 1010u);
    EXPECT_EQ(CCryptString::CipherTextLength(253), 1026u);
    EXPECT_EQ(cipher.Encrypt(nullptr), nullptr);
    EXPECT_EQ(cipher.Encrypt(L""), nullptr);
}

TEST(CryptString, StandardFormFramesOpenSslTripleDes)
{
    // Every departure off: the cipher text is OpenSSL's two-key DES-EDE of the zero-padded
    // UTF-16LE bytes, in upper-case digits, with the XOR of the bytes appended.
    Keyed k;
    CCryptString cipher(k.key, kDesStandard);
    const std::u16string units = u"abcde";
    std::vector<uint8_t> plain(16, 0), expected;
    for (size_t i = 0; i < units.size(); ++i)
        plain[2 * i] = static_cast<uint8_t>(units[i]);
    DES_cblock k1, k2;
    memcpy(k1, k.key, 8);
    memcpy(k2, k.key + 8, 8);
    DES_key_schedule s1, s2;
    DES_set_key_unchecked(&k1, &s1);
    DES_set_key_unchecked(&k2, &s2);
    uint8_t check = 0;
    for (size_t at = 0; at < plain.size(); at += 8) {
        DES_cblock in, out;
        memcpy(in, &plain[at], 8);
        DES_ecb3_encrypt(&in, &out, &s1, &s2, &s1, DES_ENCRYPT);
        for (uint8_t b : out) {
            expected.push_back(b);
            check ^= b;
        }
    }
    expected.push_back(check);
    EXPECT_EQ(std::wstring(cipher.Encrypt(L"abcde")), Upper(expected));
    EXPECT_STREQ(cipher.Decrypt(Upper(expected).c_str()), L"abcde");
}

TEST(CryptString, DecryptRefusesMalformedCipherTexts)
{
    Keyed k;
    CCryptString cipher(k.key);
    std::wstring valid = cipher.Encrypt(L"abcde"); // 1286C14D...98
    std::wstring lower = valid;
    size_t letter = lower.find_first_of(L"ABCDEF");
    ASSERT_NE(letter, std::wstring::npos);
    lower[letter] = static_cast<wchar_t>(lower[letter] - L'A' + L'a');
    std::wstring wrongCheck = valid;
    wrongCheck.back() = wrongCheck.back() == L'0' ? L'1' : L'0';
    std::wstring flipped = valid;
    flipped[0] = flipped[0] == L'1' ? L'2' : L'1'; // a cipher byte changed, check byte kept

    const struct {
        const char* why;
        const wchar_t* text;
    } cases[] = {
        {"null", nullptr},
        {"empty", L""},
        {"lower-case digit", lower.c_str()},
        {"odd length", L"B3F70CF72E5C8DA0E"},
        {"no check byte", L"B3F70CF72E5C8DA0"},
        {"check byte alone", L"00"},
        {"not a whole block", L"B3F70CF72E5C8DE0"},
        {"wrong check byte", wrongCheck.c_str()},
        {"a changed cipher byte", flipped.c_str()},
        {"not a digit", L"B3F70CF72E5C8DG0E0"},
        {"white space", L" 3F70CF72E5C8DA0E0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cipher.Decrypt(c.text), nullptr) << c.why;
    EXPECT_STREQ(cipher.Decrypt(valid.c_str()), L"abcde") << "the table's source text is valid";
}

TEST(CryptString, DecipheredUnitsEndAtTheFirstZeroAndLoneSurrogatesAreReplaced)
{
    Keyed k;
    CCryptString cipher(k.key);
    const struct {
        std::u16string units;
        const wchar_t* plain;
    } cases[] = {
        {u"12345678", L"12345678"}, // a full last block: no padding, nothing trailing
        {std::u16string(u"ab\0cd", 5), L"ab"},
        {std::u16string(u"\0abc", 4), L""},
        {u"\xD83D\xDE00", L"\U0001F600"},
        {u"x\xD83Dy", L"x\uFFFDy"},
        {u"\xDE00", L"\uFFFD"},
        // The units a file name's byte escapes use are lone surrogates here too: damaged input
        // never deciphers to a text that would turn into bytes of a file name.
        {u"\xDC80", L"\uFFFD"},
        {u"a\xDCFF!", L"a\uFFFD!"},
        {u"\xDCE9\xDC5C", L"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        std::wstring text = CipherOfUnits(k.key, c.units);
        const wchar_t* plain = cipher.Decrypt(text.c_str());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(std::wstring(plain), std::wstring(c.plain));
    }
    // A wide text carrying such an escape is enciphered with U+FFFD in its place, so what is
    // stored is what loads back.
    const wchar_t* stored = cipher.Encrypt(L"caf\xDCE9");
    ASSERT_NE(stored, nullptr);
    std::wstring again = stored;
    const wchar_t* plain = cipher.Decrypt(again.c_str());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::wstring(plain), L"caf\uFFFD");
}

TEST(CryptString, AnyTextRoundTrips)
{
    Keyed k;
    CCryptString cipher(k.key);
    std::mt19937 random(39);
    std::uniform_int_distribution<int> length(1, 80);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int round = 0; round < 300; ++round) {
        std::wstring text;
        int n = length(random);
        for (int i = 0; i < n; ++i) {
            wchar_t c;
            switch (kind(random)) {
            case 0:
                c = static_cast<wchar_t>(0x20 + random() % 0x5F); // ASCII
                break;
            case 1:
                c = static_cast<wchar_t>(0xA0 + random() % (0xD800 - 0xA0)); // below the surrogates
                break;
            case 2:
                c = static_cast<wchar_t>(0xE000 + random() % 0x1FFE); // above them
                break;
            default:
                c = static_cast<wchar_t>(0x10000 + random() % 0xFFFFF); // astral: a pair
                break;
            }
            text.push_back(c);
        }
        const wchar_t* enciphered = cipher.Encrypt(text.c_str());
        ASSERT_NE(enciphered, nullptr);
        std::wstring copy = enciphered;
        const wchar_t* back = cipher.Decrypt(copy.c_str());
        ASSERT_NE(back, nullptr) << "round " << round;
        ASSERT_EQ(std::wstring(back), text) << "round " << round;
    }
}

TEST(CryptString, AnotherKeyDoesNotReadTheText)
{
    Keyed k;
    uint8_t other[16];
    memcpy(other, k.key, 16);
    other[15] ^= 1;
    CCryptString a(k.key), b(other);
    std::wstring text = a.Encrypt(L"token-123");
    const wchar_t* read = b.Decrypt(text.c_str());
    // The check byte covers only the cipher bytes, so the other key deciphers to other text.
    EXPECT_TRUE(read == nullptr || std::wstring(read) != L"token-123");
}
