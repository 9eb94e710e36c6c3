// Binarisation, halving and bit counting of registration's bit images.
#include "bit_image.h"

#include <array>

#include "formats.h"
#include "memory.h"

namespace {

// Index: 4 bits of the upper row | the 4 bits below them << 4. Value: 2 output bits, each
// from a 2 x 2 block whose bit count reaches `need`.
constexpr std::array<uint8_t, 256> MakeHalvingTable(int need)
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const int top = i & 0xF;
        const int bottom = i >> 4;
        int out = 0;
        for (int j = 0; j < 2; ++j) {
            // Output bit j counts bits 2j and 2j + 1 of both nibbles. Index 0x13 has upper row
            // 0011 and lower row 0001, so block 0 counts 3 and sets bit 0 for either `need`, while
            // block 1 counts 0 and stays clear.
            const int n = ((top >> (2 * j)) & 1) + ((top >> (2 * j + 1)) & 1) + ((bottom >> (2 * j)) & 1) +
                          ((bottom >> (2 * j + 1)) & 1);
            if (n >= need)
                out |= 1 << j;
        }
        t[i] = static_cast<uint8_t>(out);
    }
    return t;
}

// The two tables differ just for blocks with exactly two set bits: this one drops them to 0, the
// even one turns them into 1.
constexpr std::array<uint8_t, 256> kHalveOdd = MakeHalvingTable(3);
constexpr std::array<uint8_t, 256> kHalveEven = MakeHalvingTable(2);

// Lowest byte first, so bit k of the word lands in bit (k & 7) of byte (k >> 3) on a host of
// either byte order, and p needs no alignment.
void StoreWord(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

} // namespace

// Each macro level adds two index bits and passes on the bits counted so far. Index 0xC3 goes
// through UFX_B6(2), UFX_B4(2) and UFX_B2(2) to its last entry, 2 + 2 = 4.
const uint8_t kUfxBitCount[256] = {
#define UFX_B2(n) n, n + 1, n + 1, n + 2
#define UFX_B4(n) UFX_B2(n), UFX_B2(n + 1), UFX_B2(n + 1), UFX_B2(n + 2)
#define UFX_B6(n) UFX_B4(n), UFX_B4(n + 1), UFX_B4(n + 1), UFX_B4(n + 2)
    UFX_B6(0), UFX_B6(1), UFX_B6(1), UFX_B6(2)
#undef UFX_B6
#undef UFX_B4
#undef UFX_B2
};

int32_t UfxBitRowBytes(int32_t samples)
{
    // 100 samples need 4 words, so the row takes 20 bytes. The spare word lets UfxLoadBits fetch
    // five bytes at the last word, here bytes 12 to 16, without leaving the row.
    return ((samples + 31) / 32) * 4 + 4;
}

int32_t UfxPopCount(uint32_t word)
{
    return kUfxBitCount[word & 0xFF] + kUfxBitCount[(word >> 8) & 0xFF] + kUfxBitCount[(word >> 16) & 0xFF] +
           kUfxBitCount[word >> 24];
}

// 0.24 ms for 4000 x 3000 at s = 3, 12.5 ms at full resolution (bench_umbrafix, Release).
void BinariseImage(int32_t threshold, int32_t width, int32_t rows, int32_t s, const uint8_t* luma, int32_t pitch,
                   uint32_t format, uint8_t* out, int32_t rowBytes)
{
    const int32_t samples = width >> s;
    const int32_t outRows = rows >> s;
    // Distance in bytes between two samples: packed luma at s = 3 gives 2 << 3 = 16.
    const size_t step = static_cast<size_t>(UfxLumaStep(format)) << s;
    const uint8_t* base = luma + UfxLumaOffset(format);
    const int32_t fullWords = samples / 32;
    const int32_t rest = samples % 32;
    for (int32_t r = 0; r < outRows; ++r) {
        const uint8_t* src = base + (static_cast<size_t>(r) << s) * static_cast<size_t>(pitch);
        uint8_t* dst = out + static_cast<size_t>(r) * rowBytes;
        size_t x = 0;
        for (int32_t j = 0; j < fullWords; ++j) {
            uint32_t word = 0;
            for (int32_t k = 0; k < 32; ++k, x += step)
                word |= static_cast<uint32_t>(src[x] > threshold) << k;
            StoreWord(dst + 4 * j, word);
        }
        // The fill also covers the place of the partial word, so it has to come before that word
        // is stored. rowBytes must be at least 4 * fullWords, or the size wraps to a huge value.
        UfxFill(dst + 4 * fullWords, 0, static_cast<size_t>(rowBytes - 4 * fullWords));
        if (rest > 0) {
            uint32_t word = 0;
            for (int32_t k = 0; k < rest; ++k, x += step)
                word |= static_cast<uint32_t>(src[x] > threshold) << k;
            StoreWord(dst + 4 * fullWords, word);
        }
    }
}

void HalveBits(const uint8_t* source, int32_t width, int32_t rows, int32_t rowBytes, int32_t levelIndex,
               uint8_t* out, int32_t outRowBytes)
{
    const std::array<uint8_t, 256>& table = (levelIndex & 1) ? kHalveOdd : kHalveEven;
    const int32_t outWidth = (width + 1) / 2;
    const int32_t outRows = (rows + 1) / 2;
    const int32_t outBytes = (outWidth + 7) / 8;
    for (int32_t i = 0; i < outRows; ++i) {
        const uint8_t* top = source + static_cast<size_t>(2 * i) * rowBytes;
        // With the last row paired with itself a set sample counts twice, so one set sample of a
        // pair reaches 2: enough for the even table, too little for the odd one.
        const uint8_t* bottom = 2 * i + 1 < rows ? top + rowBytes : top;
        uint8_t* dst = out + static_cast<size_t>(i) * outRowBytes;
        for (int32_t ob = 0; ob < outBytes; ++ob) {
            uint32_t value = 0;
            for (int32_t half = 0; half < 2; ++half) {
                // One output byte covers 16 source samples, hence two source bytes: ob = 1 reads
                // bytes 2 and 3, and each gives four output bits.
                const int32_t sb = 2 * ob + half;
                const uint32_t t = sb < rowBytes ? top[sb] : 0;
                const uint32_t b = sb < rowBytes ? bottom[sb] : 0;
                // Low nibbles of both rows form one index, high nibbles the next. For t = 0xF0 and
                // b = 0 the second index is 0x0F, which the even table maps to 3 and the odd one
                // to 0.
                const uint32_t lo = table[(t & 0xF) | ((b & 0xF) << 4)];
                const uint32_t hi = table[(t >> 4) | ((b >> 4) << 4)];
                value |= (lo | (hi << 2)) << (4 * half);
            }
            dst[ob] = static_cast<uint8_t>(value);
        }
        UfxFill(dst + outBytes, 0, static_cast<size_t>(outRowBytes - outBytes));
    }
}

uint32_t UfxLoadBits(const uint8_t* row, int64_t first, int32_t rowBytes)
{
    // Floor division: a negative position starts in a byte before the row.
    const int64_t byte = first >= 0 ? first / 8 : -((-first + 7) / 8);
    // Lies in 0..7 for negative positions too: first = -3 gives byte -1 and shift 5.
    const int32_t shift = static_cast<int32_t>(first - byte * 8);
    uint64_t v = 0;
    // 32 bits behind a shift of up to 7 span 39 bits, so five bytes are needed. This branch is for
    // windows wholly inside the row; the other tests byte by byte and leaves outside bits 0.
    if (byte >= 0 && byte + 5 <= rowBytes) {
        for (int i = 0; i < 5; ++i)
            v |= static_cast<uint64_t>(row[byte + i]) << (8 * i);
    } else {
        for (int i = 0; i < 5; ++i) {
            const int64_t b = byte + i;
            if (b >= 0 && b < rowBytes)
                v |= static_cast<uint64_t>(row[b]) << (8 * i);
        }
    }
    return static_cast<uint32_t>(v >> shift);
}

int32_t UfxCountDifferingBits(const uint8_t* a, int64_t aFirst, int32_t aRowBytes, const uint8_t* b, int64_t bFirst,
                              int32_t bRowBytes, int32_t count)
{
    int32_t n = 0;
    for (int32_t off = 0; off < count; off += 32) {
        uint32_t diff = UfxLoadBits(a, aFirst + off, aRowBytes) ^ UfxLoadBits(b, bFirst + off, bRowBytes);
        const int32_t left = count - off;
        // The mask drops samples past `count`: for 40 samples the second round keeps 8 bits, mask
        // 0xFF. A full word skips it, since shifting a 32-bit value by 32 is undefined.
        if (left < 32)
            diff &= (1u << left) - 1;
        n += UfxPopCount(diff);
    }
    return n;
}
