// The block cipher under the credential cipher: DES with the tables of the federal standard,
// in single and two-key triple (encrypt-decrypt-encrypt) form, over 8-byte blocks.
//
// Stored credentials were written with three departures from the standard, each a switch
// here so that the standard form stays testable against a reference implementation:
//  - bit order: bit i (0-63) of key, input and output is bit (i mod 8) of byte i / 8 counted
//    from the least significant end (the standard counts from the most significant end);
//  - S-box output: each 4-bit value is written least significant bit first;
//  - no final swap: after the last round the halves go to the inverse initial permutation
//    as left, right; decryption then runs the rounds backwards with the halves' roles
//    exchanged, which still inverts encryption exactly.
//
// Key schedules live in the object (no process-wide state): one object per thread.
#pragma once

#include <stdint.h>

struct DES_VARIANT {
    bool lsbFirstBits;    // bit order of key, input and output
    bool lsbFirstSboxOut; // S-box output order
    bool noFinalSwap;     // halves not swapped before the inverse initial permutation
};

// The standard (every switch off) and the form stored credentials use (every switch on).
inline constexpr DES_VARIANT kDesStandard = {false, false, false};
inline constexpr DES_VARIANT kDesCredential = {true, true, true};

class CDesCipher {
public:
    explicit CDesCipher(const DES_VARIANT& variant = kDesCredential) : m_variant(variant) {}
    ~CDesCipher();
    CDesCipher(const CDesCipher&) = delete;
    CDesCipher& operator=(const CDesCipher&) = delete;

    // Single DES with an 8-byte key.
    void SetKey(const uint8_t key[8]);
    void EncryptBlock(const uint8_t in[8], uint8_t out[8]) const;
    void DecryptBlock(const uint8_t in[8], uint8_t out[8]) const;

    // Two-key triple DES: bytes 0-7 are key 1, bytes 8-15 key 2.
    void SetTripleKey(const uint8_t key[16]);
    void EncryptTripleBlock(const uint8_t in[8], uint8_t out[8]) const;
    void DecryptTripleBlock(const uint8_t in[8], uint8_t out[8]) const;

private:
    // 16 round keys of 48 bits, one bit per byte, in the standard's bit order.
    typedef uint8_t Schedule[16][48];

    void MakeSchedule(const uint8_t key[8], Schedule& schedule) const;
    void Crypt(const Schedule& schedule, bool decrypt, const uint8_t in[8], uint8_t out[8]) const;

    DES_VARIANT m_variant;
    Schedule m_key1 = {};
    Schedule m_key2 = {};
};
