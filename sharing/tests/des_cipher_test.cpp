// The block cipher: the standard form against the standard's worked example and against
// OpenSSL, each departure of the credential form alone and together against values worked out
// by hand from the rules, and decryption as the exact inverse in every form.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "sharing/des_cipher.h"

namespace {

// Checks CDesCipher one block at a time, with keys and blocks written as hex digits or drawn from
// generators with fixed seeds, so a failing round comes back on the next run. FromHex makes the
// bytes the cipher takes, and Hex turns results into digits, so a failed comparison prints
// something readable. The DES_VARIANT given to the constructor picks the form. A key is set before
// any block is processed: SetKey for the single calls, SetTripleKey for the triple ones.
std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xF]);
    }
    return text;
}

// The text must have an even number of digits, since the loop looks for the closing zero only at
// even places, and bytes needs room for half that number. "1334" gives 0x13, 0x34.
void FromHex(const char* text, uint8_t* bytes)
{
    for (size_t i = 0; text[2 * i]; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoi(std::string(text + 2 * i, 2), nullptr, 16));
}

struct VariantCase {
    const char* name;
    DES_VARIANT variant;
    // Upper-case digits, because the test compares this with the output of Hex as text.
    const char* cipher;
};

} // namespace

TEST(DesCipher, EachDepartureAloneAndTogether)
{
    // Each of the three middle rows sets one flag, so a mismatch there points to a single
    // departure, while a mismatch in the last row alone points to how they combine.
    const VariantCase cases[] = {
        {"standard", kDesStandard, "85E813540F0AB405"},
        {"bit order", {true, false, false}, "FB277DB61F972025"},
        {"S-box output", {false, true, false}, "772C402DBF2BA134"},
        {"no final swap", {false, false, true}, "4AD423A80F05780A"},
        {"all three", kDesCredential, "D12D8F1286F62298"},
    };
    uint8_t key[8], block[8];
    FromHex("133457799BBCDFF1", key);
    FromHex("0123456789ABCDEF", block);
    for (const VariantCase& c : cases) {
        CDesCipher des(c.variant);
        des.SetKey(key);
        uint8_t out[8], back[8];
        des.EncryptBlock(block, out);
        EXPECT_EQ(Hex(out, 8), c.cipher) << c.name;
        des.DecryptBlock(out, back);
        EXPECT_EQ(Hex(back, 8), "0123456789ABCDEF") << c.name;
    }
}

TEST(DesCipher, StandardFormEqualsOpenSsl)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 200; ++round) {
        uint8_t key[16], block[8];
        for (uint8_t& b : key)
            b = static_cast<uint8_t>(random());
        for (uint8_t& b : block)
            b = static_cast<uint8_t>(random());

        DES_cblock k1, k2, in;
        memcpy(k1, key, 8);
        memcpy(k2, key + 8, 8);
        memcpy(in, block, 8);
        DES_key_schedule s1, s2;
        // The unchecked call takes the random bytes as they are; the checked one would refuse a
        // key without odd parity.
        DES_set_key_unchecked(&k1, &s1);
        DES_set_key_unchecked(&k2, &s2);

        DES_cblock single, triple;
        DES_ecb_encrypt(&in, &single, &s1, DES_ENCRYPT);
        // Schedule 1 serves for the first and the third step, which is why 16 key bytes are
        // enough.
        DES_ecb3_encrypt(&in, &triple, &s1, &s2, &s1, DES_ENCRYPT);

        CDesCipher des(kDesStandard);
        uint8_t out[8], back[8];
        des.SetKey(key);
        des.EncryptBlock(block, out);
        ASSERT_EQ(Hex(out, 8), Hex(single, 8)) << "round " << round;

        // Sets a new key on an object already used with SetKey, so nothing of the single key may
        // remain.
        des.SetTripleKey(key);
        des.EncryptTripleBlock(block, out);
        ASSERT_EQ(Hex(out, 8), Hex(triple, 8)) << "round " << round;
        des.DecryptTripleBlock(out, back);
        ASSERT_EQ(Hex(back, 8), Hex(block, 8)) << "round " << round;
    }
}

TEST(DesCipher, EveryFormDecryptsWhatItEncrypts)
{
    std::mt19937 random(7);
    for (int mask = 0; mask < 8; ++mask) {
        // The bits of mask run through the eight combinations of flags: mask 5 gives {true, false,
        // true}.
        DES_VARIANT variant = {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0};
        CDesCipher des(variant);
        for (int round = 0; round < 25; ++round) {
            uint8_t key[16], block[8], out[8], back[8];
            for (uint8_t& b : key)
                b = static_cast<uint8_t>(random());
            for (uint8_t& b : block)
                b = static_cast<uint8_t>(random());
            des.SetTripleKey(key);
            des.EncryptTripleBlock(block, out);
            // A cipher that merely copied its input would pass the round trip below; this catches
            // it.
            EXPECT_NE(Hex(out, 8), Hex(block, 8));
            des.DecryptTripleBlock(out, back);
            ASSERT_EQ(Hex(back, 8), Hex(block, 8)) << "variant " << mask << " round " << round;
        }
    }
}

TEST(DesCipher, TripleWithEqualKeysIsSingle)
{
    // Encrypt-decrypt-encrypt with key 2 = key 1 collapses to one encryption, in the
    // credential form as in the standard one.
    uint8_t key[16], block[8], single[8], triple[8];
    FromHex("9C41E07BD2A65F189C41E07BD2A65F18", key);
    FromHex("4100000000000000", block);
    CDesCipher des(kDesCredential);
    // Uses the first 8 bytes of key, which are the same as the second 8.
    des.SetKey(key);
    des.EncryptBlock(block, single);
    des.SetTripleKey(key);
    des.EncryptTripleBlock(block, triple);
    EXPECT_EQ(Hex(triple, 8), Hex(single, 8));
}
