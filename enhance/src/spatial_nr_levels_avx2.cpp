// The range filter's interior span eight samples at a time: weights and reciprocals come from
// AVX2 gathers, the arithmetic is the plain span's in 32-bit lanes, so the bytes are the same
// (the tests compare the two on every zone and table). Built with -mavx2; called only where
// the CPU has it (NrFastestSpan). Gathers are slow on many cores: 1.2 times the plain speed
// on the development machine (1.45 against 1.74 ms for a 2000 x 136 level).
#include "spatial_nr_levels.h"

#include <immintrin.h>
#include <string.h>

namespace {

__m256i Load8(const uint8_t* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

} // namespace

void FilterSpanAvx2(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t x0,
                    int32_t x1, const uint8_t* table, const int32_t* reciprocals)
{
    // A gather of the 4-byte word that ends at entry i puts the entry in the top byte; the word
    // starts 3 bytes before the table.
    const int* words = reinterpret_cast<const int*>(table - 3);
    const __m256i full = _mm256_set1_epi32(255);
    int32_t x = x0;
    // Each row's samples x - 1 .. x + 8 are read: x + 8 <= x1 <= the level's width - 1.
    for (; x + 8 <= x1; x += 8) {
        const __m256i c = Load8(mid + x);
        const __m256i offset = _mm256_sub_epi32(full, c);
        __m256i w = full;
        __m256i s = _mm256_mullo_epi32(c, full);
        const uint8_t* neighbours[8] = {up + x - 1,  up + x,       up + x + 1,   mid + x - 1,
                                        mid + x + 1, down + x - 1, down + x,     down + x + 1};
        for (const uint8_t* p : neighbours) {
            const __m256i v = Load8(p);
            const __m256i weight =
                _mm256_srli_epi32(_mm256_i32gather_epi32(words, _mm256_add_epi32(offset, v), 1), 24);
            w = _mm256_add_epi32(w, weight);
            s = _mm256_add_epi32(s, _mm256_mullo_epi32(weight, v));
        }
        const __m256i r = _mm256_i32gather_epi32(reinterpret_cast<const int*>(reciprocals), w, 4);
        const __m256i f = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_add_epi32(s, _mm256_srli_epi32(w, 1)), r), 20);
        const __m256i d = _mm256_sub_epi32(f, Load8(out + x));
        // Two signed saturations clip to -128..127 as the plain span does.
        const __m256i p16 = _mm256_packs_epi32(d, d);
        const __m256i p8 = _mm256_packs_epi16(p16, p16);
        const int32_t low = _mm_cvtsi128_si32(_mm256_castsi256_si128(p8));
        const int32_t high = _mm_cvtsi128_si32(_mm256_extracti128_si256(p8, 1));
        memcpy(out + x, &low, 4);
        memcpy(out + x + 4, &high, 4);
    }
    FilterSpanPlain(up, mid, down, out, x, x1, table, reciprocals);
}
