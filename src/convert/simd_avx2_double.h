// AVX2 building blocks of the double-precision vector twins: 8 three-byte
// pixels loaded as doubles, and truncated 32-bit results stored back as
// bytes. The target is AVX2 alone, without FMA, so that every product and
// sum stays a separate IEEE double operation, as in the scalar formulas.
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

// One channel of 8 pixels as doubles: pixels 0..3 in lo, 4..7 in hi.
struct Pd8 {
    __m256d lo, hi;
};

ZUCLR_AVX2 static inline Pd8 Lanes16ToPd8(__m128i v) {
    Pd8 p;
    Lanes16ToPd(v, &p.lo, &p.hi);
    return p;
}

struct Rgb8Pd {
    Pd8 r, g, b;
};

// The 8 three-byte pixels at src (24 bytes) as R, G, B doubles, R at byte
// 0 when rgbOrder is non-zero, at byte 2 otherwise.
ZUCLR_AVX2 static inline Rgb8Pd LoadRgb8Pd(const uint8_t* src, int32_t rgbOrder) {
    __m128i c0, c1, c2;
    Load8x3(src, &c0, &c1, &c2);
    const Pd8 r = Lanes16ToPd8(rgbOrder ? c0 : c2);
    const Pd8 g = Lanes16ToPd8(c1);
    const Pd8 b = Lanes16ToPd8(rgbOrder ? c2 : c0);
    return {r, g, b};
}

// Three int32 results (channels c0, c1, c2) of 4 pixels.
struct Ints4x3 {
    __m128i c0, c1, c2;
};

// The low 8 bits of the results of 8 pixels (0..3 in lo, 4..7 in hi) as
// 24 bytes of three-byte pixels, channel c0 first.
ZUCLR_AVX2 static inline void StoreLowBytes8x3(uint8_t* dst, const Ints4x3& lo, const Ints4x3& hi) {
    Store8x3(dst, LowBytes16(lo.c0, hi.c0), LowBytes16(lo.c1, hi.c1), LowBytes16(lo.c2, hi.c2));
}

// The same for R, G, B results (c0, c1, c2), R first when rgbOrder is
// non-zero, B first otherwise.
ZUCLR_AVX2 static inline void StoreRgbLowBytes8(uint8_t* dst, const Ints4x3& lo, const Ints4x3& hi,
                                                int32_t rgbOrder) {
    const __m128i r = LowBytes16(lo.c0, hi.c0), g = LowBytes16(lo.c1, hi.c1),
                  b = LowBytes16(lo.c2, hi.c2);
    if (rgbOrder) Store8x3(dst, r, g, b);
    else Store8x3(dst, b, g, r);
}

}  // namespace zuclr::simd

#endif
