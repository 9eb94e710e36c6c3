// CCryptString: the credential cipher of the account store. A wide text is enciphered as its
// UTF-16LE bytes, zero-padded to whole 8-byte blocks, with two-key triple DES in ECB mode
// (CDesCipher, credential variant), and written as upper-case hexadecimal digits followed by a
// check byte, the XOR of all cipher bytes. With a published key this only keeps values
// unreadable at a glance: the profile file's access rights are the protection.
//
// Each object owns its result; the two key schedules are made afresh in every call, so
// separate objects may be used on separate threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sharing/des_cipher.h"

class CCryptString {
public:
    // The key from the machine setting (GetCipherKeySetting).
    CCryptString();
    // Bytes 0-7 key 1, bytes 8-15 key 2; the variant only differs in tests.
    explicit CCryptString(const uint8_t key[16], const DES_VARIANT& variant = kDesCredential);
    virtual ~CCryptString();
    CCryptString(const CCryptString&) = delete;
    CCryptString& operator=(const CCryptString&) = delete;

    // The cipher text (2 x the padded byte count + 2 digits); null for a null or empty text
    // or when memory runs out. Valid until the next call or the object's end.
    const wchar_t* Encrypt(const wchar_t* text);
    // The plain text: the deciphered UTF-16 code units up to the first zero unit, a lone
    // surrogate read as U+FFFD. Null for a null or empty text, an odd number of digits, no
    // whole block before the check byte, a character other than 0-9 and A-F (lower case is
    // refused), or a wrong check byte.
    const wchar_t* Decrypt(const wchar_t* cipherText);

    // Length of the cipher text of a text of `units` UTF-16 code units (0 for none).
    static size_t CipherTextLength(size_t units);

private:
    void FreeResult();
    const wchar_t* TakeResult(const wchar_t* text, size_t length);

    uint8_t m_key[16];
    DES_VARIANT m_variant;
    wchar_t* m_result = nullptr;
    size_t m_resultLength = 0;
};
