// DES over bit arrays (one bit per byte): slow, but the tables read as the standard prints
// them, and only a few short credentials go through it.
#include "sharing/des_cipher.h"

#include <string.h>

namespace {

// Tables of the standard; entries are 1-based bit positions.
const uint8_t kInitialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Inverse of the initial permutation: that table brings bit 58 to place 1, and entry 58 here is 1,
// which takes it back. Because of this, the initial permutation at the start of a decryption
// cancels the final one that ended the encryption.
const uint8_t kFinalPermutation[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                       38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                       36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                       34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// Widens a 32-bit half to 48 bits, six for each S-box. Neighbouring groups share their outer bits:
// the first is 32 1 2 3 4 5 and the second starts again at 4 5, and the last wraps round to bit 1.
const uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Scatters the four output bits of a box over the half: bits 1 to 4, from the first box, land at
// places 9, 17, 23 and 31.
const uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                  2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries fill half C of the key and the last 28 half D. Multiples of 8 are absent,
// so one bit of each key byte has no effect: the lowest in the standard bit order, the highest
// when lsbFirstBits is set.
const uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                      10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                      63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                      14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Picks the 48 round key bits out of the 56 in C and D. The first 24 entries stay within 1 to 28
// and the rest within 29 to 56, so four boxes are keyed from C and four from D.
const uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                      26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                      51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so both halves are back at their starting position after the last
// round.
const uint8_t kLeftShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Each box holds four rows of 16 values laid end to end, so an entry is found at row * 16 +
// column. The line breaks in the source don't follow the rows.
const uint8_t kSboxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit i (0-based, the standard's bit i + 1) of an 8-byte value.
void Unpack(const uint8_t bytes[8], bool lsbFirst, uint8_t bits[64])
{
    for (int i = 0; i < 64; ++i) {
        // For a first byte of 0x01 the set bit becomes bits[0] when lsbFirst is true and bits[7]
        // when it is false.
        int shift = lsbFirst ? i % 8 : 7 - i % 8;
        bits[i] = (bytes[i / 8] >> shift) & 1;
    }
}

void Pack(const uint8_t bits[64], bool lsbFirst, uint8_t bytes[8])
{
    // The loop below ORs single bits in, so the bytes have to start at zero.
    memset(bytes, 0, 8);
    for (int i = 0; i < 64; ++i) {
        int shift = lsbFirst ? i % 8 : 7 - i % 8;
        // Relies on the entries being exactly 0 or 1; a larger value would spill into neighbouring
        // bits.
        bytes[i / 8] |= static_cast<uint8_t>(bits[i] << shift);
    }
}

// The input and output arrays must not overlap: an entry may read a position that an earlier step
// would already have overwritten.
void Permute(const uint8_t* table, int count, const uint8_t* in, uint8_t* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[table[i] - 1];
}

void RotateLeft(uint8_t half[28], int count)
{
    // Rotating in place would read bits that were already replaced. With count 1, half[27] takes
    // the old half[0], which is gone from half by then.
    uint8_t copy[28];
    memcpy(copy, half, 28);
    for (int i = 0; i < 28; ++i)
        half[i] = copy[(i + count) % 28];
}

// f(R, K) of the standard.
void Feistel(const uint8_t right[32], const uint8_t subkey[48], bool lsbFirstSboxOut, uint8_t out[32])
{
    uint8_t expanded[48];
    Permute(kExpansion, 48, right, expanded);
    // The arrays hold one bit per byte, so the key is mixed in with one XOR for each bit.
    for (int i = 0; i < 48; ++i)
        expanded[i] ^= subkey[i];
    uint8_t substituted[32];
    for (int box = 0; box < 8; ++box) {
        const uint8_t* b = expanded + 6 * box;
        // The outer two bits of the six choose the row and the inner four the column. For 011011
        // in the first box, row is 1 and column 13, so entry 29 is read, which is 5.
        int row = (b[0] << 1) | b[5];
        int column = (b[1] << 3) | (b[2] << 2) | (b[3] << 1) | b[4];
        int value = kSboxes[box][row * 16 + column];
        // The value 5 is stored as 0 1 0 1 in the standard order and as 1 0 1 0 with
        // lsbFirstSboxOut.
        for (int k = 0; k < 4; ++k)
            substituted[4 * box + k] = (value >> (lsbFirstSboxOut ? k : 3 - k)) & 1;
    }
    Permute(kPermutation, 32, substituted, out);
}

} // namespace

// Uses explicit_bzero because a compiler may drop a plain memset on an object that is about to go
// away.
CDesCipher::~CDesCipher()
{
    // The schedules are the key itself.
    explicit_bzero(m_key1, sizeof(m_key1));
    explicit_bzero(m_key2, sizeof(m_key2));
}

// Derives the 16 round keys once, so that the block calls can reuse them. The rotations accumulate
// in cd: each round turns the halves left by the round before, so the rounds must run in ascending
// order.
void CDesCipher::MakeSchedule(const uint8_t key[8], Schedule& schedule) const
{
    uint8_t bits[64], cd[56];
    Unpack(key, m_variant.lsbFirstBits, bits);
    Permute(kPermutedChoice1, 56, bits, cd);
    for (int round = 0; round < 16; ++round) {
        RotateLeft(cd, kLeftShifts[round]);
        RotateLeft(cd + 28, kLeftShifts[round]);
        Permute(kPermutedChoice2, 48, cd, schedule[round]);
    }
    explicit_bzero(bits, sizeof(bits));
    explicit_bzero(cd, sizeof(cd));
}

// Fills the first schedule, the one the single-block calls use. The second is left as it was, so
// the triple calls need SetTripleKey.
void CDesCipher::SetKey(const uint8_t key[8])
{
    MakeSchedule(key, m_key1);
}

// Two-key form: the first eight bytes key the outer two passes and the last eight the middle one.
// With equal halves two of the passes cancel and the result is that of single DES.
void CDesCipher::SetTripleKey(const uint8_t key[16])
{
    MakeSchedule(key, m_key1);
    MakeSchedule(key + 8, m_key2);
}

// Runs one block in either direction with the same schedule. The input is fully unpacked before
// out is written at the end, so both may be the same buffer.
void CDesCipher::Crypt(const Schedule& schedule, bool decrypt, const uint8_t in[8], uint8_t out[8]) const
{
    uint8_t bits[64], block[64];
    Unpack(in, m_variant.lsbFirstBits, bits);
    Permute(kInitialPermutation, 64, bits, block);
    uint8_t* left = block;
    uint8_t* right = block + 32;
    uint8_t f[32], next[32];
    if (!decrypt) {
        for (int round = 0; round < 16; ++round) {
            // L' = R, R' = L xor f(R, K)
            Feistel(right, schedule[round], m_variant.lsbFirstSboxOut, f);
            for (int i = 0; i < 32; ++i)
                next[i] = left[i] ^ f[i];
            // The old right half has to be saved into left before next replaces it.
            memcpy(left, right, 32);
            memcpy(right, next, 32);
        }
        // A variant with noFinalSwap leaves the halves in place here and skips the swap at the
        // start of decryption too, so the two directions still undo each other.
        if (!m_variant.noFinalSwap) {
            memcpy(next, left, 32);
            memcpy(left, right, 32);
            memcpy(right, next, 32);
        }
    } else {
        // Undo the final swap, then the rounds backwards: L' = R xor f(L, K), R' = L. With the
        // standard swap this is the usual decryption with the round keys reversed.
        if (!m_variant.noFinalSwap) {
            memcpy(next, left, 32);
            memcpy(left, right, 32);
            memcpy(right, next, 32);
        }
        // The last encryption round left L = the previous R, so f(L, K) can be computed again and
        // XORed away from R. That needs the round keys from 15 down to 0.
        for (int round = 15; round >= 0; --round) {
            Feistel(left, schedule[round], m_variant.lsbFirstSboxOut, f);
            for (int i = 0; i < 32; ++i)
                next[i] = right[i] ^ f[i];
            memcpy(right, left, 32);
            memcpy(left, next, 32);
        }
    }
    Permute(kFinalPermutation, 64, block, bits);
    Pack(bits, m_variant.lsbFirstBits, out);
    // These buffers hold plaintext or values derived from the key, so they are wiped before the
    // stack is reused.
    explicit_bzero(bits, sizeof(bits));
    explicit_bzero(block, sizeof(block));
    explicit_bzero(f, sizeof(f));
    explicit_bzero(next, sizeof(next));
}

void CDesCipher::EncryptBlock(const uint8_t in[8], uint8_t out[8]) const
{
    Crypt(m_key1, false, in, out);
}

void CDesCipher::DecryptBlock(const uint8_t in[8], uint8_t out[8]) const
{
    Crypt(m_key1, true, in, out);
}

// Encrypts with the first key, decrypts with the second and encrypts with the first again. The
// intermediate blocks are wiped like the other working buffers.
void CDesCipher::EncryptTripleBlock(const uint8_t in[8], uint8_t out[8]) const
{
    uint8_t a[8], b[8];
    Crypt(m_key1, false, in, a);
    Crypt(m_key2, true, a, b);
    Crypt(m_key1, false, b, out);
    explicit_bzero(a, 8);
    explicit_bzero(b, 8);
}

// Mirrors the encryption from the outside in: each pass undoes the last one still standing, hence
// decrypt, encrypt, decrypt.
void CDesCipher::DecryptTripleBlock(const uint8_t in[8], uint8_t out[8]) const
{
    uint8_t a[8], b[8];
    Crypt(m_key1, true, in, a);
    Crypt(m_key2, false, a, b);
    Crypt(m_key1, true, b, out);
    explicit_bzero(a, 8);
    explicit_bzero(b, 8);
}
