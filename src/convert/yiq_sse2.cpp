// Vector twin of YiqToRgb's fixed-point group formula: 8 pixels per step in
// 16-bit lanes, byte for byte the result of YiqToRgbGroupsScalar.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd_x86.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

ZUCLR_SSSE3 void YiqToRgbGroupsSse2(const uint8_t* src, uint8_t* dst, int32_t groups,
                                    int32_t rgbOrder) {
    const __m128i k146 = _mm_set1_epi16(146), k83 = _mm_set1_epi16(83);
    const __m128i k42 = _mm_set1_epi16(42), k87 = _mm_set1_epi16(87);
    const __m128i kBlue = _mm_setr_epi16(169, -228, 169, -228, 169, -228, 169, -228);
    const __m128i k228 = _mm_set1_epi16(228), k128 = _mm_set1_epi16(128);
    const __m128i k59 = _mm_set1_epi16(59), k255 = _mm_set1_epi16(255);
    for (int32_t gi = 0; gi < groups; ++gi, src += 24, dst += 24) {
        __m128i y, i, q;
        simd::Load8x3(src, &y, &i, &q);
        // 146 I + 83 Q <= 58395 and 42 I + 87 Q <= 32895: exact as unsigned
        // 16-bit sums, so a logical shift gives the quotient.
        const __m128i tr =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(i, k146), _mm_mullo_epi16(q, k83)), 7);
        const __m128i tg =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(i, k42), _mm_mullo_epi16(q, k87)), 7);
        // 169 I - 228 Q in 32-bit lanes, floored by an arithmetic shift; the
        // quotients (-455..336) pack back into 16 bits unchanged.
        const __m128i dlo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(i, q), kBlue), 7);
        const __m128i dhi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(i, q), kBlue), 7);
        const __m128i tb = _mm_packs_epi32(dlo, dhi);

        __m128i r = _mm_sub_epi16(_mm_add_epi16(y, tr), k228);
        __m128i g = _mm_sub_epi16(_mm_add_epi16(y, k128), tg);
        __m128i b = _mm_sub_epi16(_mm_sub_epi16(y, tb), k59);
        r = _mm_min_epi16(_mm_abs_epi16(r), k255);
        g = _mm_min_epi16(_mm_abs_epi16(g), k255);
        b = _mm_min_epi16(_mm_abs_epi16(b), k255);
        if (rgbOrder) simd::Store8x3(dst, r, g, b);
        else simd::Store8x3(dst, b, g, r);
    }
}

#else  // no vector unit known: the twin is the reference

void YiqToRgbGroupsSse2(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder) {
    YiqToRgbGroupsScalar(src, dst, groups, rgbOrder);
}

#endif

}  // namespace zuclr
