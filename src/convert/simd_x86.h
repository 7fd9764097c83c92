// SSE2/SSSE3 building blocks shared by the vector twins: deinterleaving
// 8 four-byte pixels into 16-bit lanes and interleaving three 16-bit lane
// vectors into 24 bytes of packed three-byte pixels.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#define ZUCLR_SSSE3 __attribute__((target("ssse3")))

namespace zuclr::simd {

struct Quad16 {
    __m128i c0, c1, c2, c3;  // channels 0..3 of 8 pixels, 16-bit lanes
};

// 32 bytes of 8 four-byte pixels into four vectors of 8 unsigned lanes.
ZUCLR_SSSE3 static inline Quad16 Load8x4(const uint8_t* src) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i t0 = _mm_unpacklo_epi8(a, b);
    const __m128i t1 = _mm_unpackhi_epi8(a, b);
    const __m128i t2 = _mm_unpacklo_epi8(t0, t1);
    const __m128i t3 = _mm_unpackhi_epi8(t0, t1);
    const __m128i lo = _mm_unpacklo_epi8(t2, t3);  // ch0 x8, ch1 x8
    const __m128i hi = _mm_unpackhi_epi8(t2, t3);  // ch2 x8, ch3 x8
    return {_mm_unpacklo_epi8(lo, zero), _mm_unpackhi_epi8(lo, zero),
            _mm_unpacklo_epi8(hi, zero), _mm_unpackhi_epi8(hi, zero)};
}

// Writes 8 pixels of three bytes (b0, b1, b2 per pixel, values 0..255 in
// 16-bit lanes) as 24 bytes.
ZUCLR_SSSE3 static inline void Store8x3(uint8_t* dst, __m128i b0, __m128i b1, __m128i b2) {
    const __m128i lo0 = _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m128i hi0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i lo1 = _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i hi1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i lo = _mm_packus_epi16(b0, b1);
    const __m128i hi = _mm_packus_epi16(b2, b2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_or_si128(_mm_shuffle_epi8(lo, lo0), _mm_shuffle_epi8(hi, hi0)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16),
                     _mm_or_si128(_mm_shuffle_epi8(lo, lo1), _mm_shuffle_epi8(hi, hi1)));
}

// 24 bytes of 8 three-byte pixels into three vectors of 8 unsigned lanes.
ZUCLR_SSSE3 static inline void Load8x3(const uint8_t* src, __m128i* b0, __m128i* b1, __m128i* b2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 16));
    // Gather channel 0 and 1 of pixels 0..7 into lo (8 + 8 bytes), channel 2 into hi.
    const __m128i a0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1);
    const __m128i b0m = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, 0, 3, 6);
    const __m128i a2 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b2m = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i lo = _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0m));
    const __m128i hi = _mm_or_si128(_mm_shuffle_epi8(a, a2), _mm_shuffle_epi8(b, b2m));
    *b0 = _mm_unpacklo_epi8(lo, zero);
    *b1 = _mm_unpackhi_epi8(lo, zero);
    *b2 = _mm_unpacklo_epi8(hi, zero);
}

}  // namespace zuclr::simd

#endif
