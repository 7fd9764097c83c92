// AVX2 building blocks of the double-precision vector twins: 16-bit lanes
// to doubles and truncated 32-bit results back to byte lanes. The target is
// AVX2 alone, without FMA, so that every product and sum stays a separate
// IEEE double operation, as in the scalar formulas.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#include "convert/simd_x86.h"

#define ZUCLR_AVX2 __attribute__((target("avx2")))

namespace zuclr::simd {

// Lanes 0..3 and 4..7 of 8 signed 16-bit lanes as two vectors of 4 doubles
// (exact: every int16 is a double).
ZUCLR_AVX2 static inline void Lanes16ToPd(__m128i v, __m256d* lo, __m256d* hi) {
    *lo = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v));
    *hi = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(v, v)));
}

// Unsigned bytes held in 16-bit lanes turned into signed bytes -128..127.
ZUCLR_AVX2 static inline __m128i SignExtendBytes16(__m128i v) {
    return _mm_srai_epi16(_mm_slli_epi16(v, 8), 8);
}

// The low 8 bits of 8 int32 results (what a cast to uint8_t keeps) as 8
// 16-bit lanes 0..255, ready for Store8x3.
ZUCLR_AVX2 static inline __m128i LowBytes16(__m128i lo, __m128i hi) {
    const __m128i mask = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(lo, mask), _mm_and_si128(hi, mask));
}

}  // namespace zuclr::simd

#endif
