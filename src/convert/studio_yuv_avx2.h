// AVX2 forms of the studio-range YUV pixel formulas (studio_yuv.h) for 16
// pixels at once, shared by the vector twins of the YUV, YUY2, UYVY, Y41P
// and YVU9 converters. Vectors hold 16 values in 16-bit lanes, pixels 0..7
// in the low 128-bit lane and pixels 8..15 in the high one; every step is
// lane-local, so the pixel order survives any 32-bit widening and the
// packing back. The arithmetic is exact integer arithmetic: the 32-bit
// sums of the formulas, or (the ...Hi kernels) 16-bit forms of them whose
// equality is shown beside each and proven over every input by the
// converters' tests. The row walk of the two-pixel layouts (YUY2, UYVY) is
// here as well: the two differ only in where each byte of a pair goes. The
// byte multiply-add forms of the Y41P and YVU9 encoders keep a pixel order
// of their own, given with them.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "convert/simd_x86.h"
#include "zuclr.h"

#define ZUCLR_STUDIO_AVX2 __attribute__((target("avx2")))

namespace zuclr::simd {

// A pair of signed 16-bit multipliers for _mm256_madd_epi16: a applies to
// the even (first) 16-bit element of each 32-bit lane, b to the odd one.
ZUCLR_STUDIO_AVX2 static inline __m256i MulPair(int16_t a, int16_t b) {
    const uint32_t lo = static_cast<uint16_t>(a), hi = static_cast<uint16_t>(b);
    return _mm256_set1_epi32(static_cast<int32_t>(lo | (hi << 16)));
}

struct Planes16 {
    __m256i c0, c1, c2;  // three channels of 16 pixels, 16-bit lanes
};

// The channel bytes of 48 bytes of 16 three-byte pixels, reading exactly
// those 48 bytes. Pixels 0..7 (bytes 0..23) go to the low 128-bit lane and
// 8..15 (bytes 24..47) to the high one, each lane gathered by the byte
// shuffles of Load8x3: in each lane of *first the first channel's 8 bytes,
// then the second's; in the low half of each lane of *third the third
// channel's.
ZUCLR_STUDIO_AVX2 static inline void Gather16x3(const uint8_t* src, __m256i* first, __m256i* third) {
    const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 24),
                                          reinterpret_cast<const __m128i*>(src));
    const __m256i b = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 40)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 16)));
    const __m256i a0 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1));
    const __m256i b0m = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, 0, 3, 6));
    const __m256i a2 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i b2m = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1));
    *first = _mm256_or_si256(_mm256_shuffle_epi8(a, a0), _mm256_shuffle_epi8(b, b0m));
    *third = _mm256_or_si256(_mm256_shuffle_epi8(a, a2), _mm256_shuffle_epi8(b, b2m));
}

// 48 bytes of 16 three-byte pixels into three channel vectors (16-bit lanes).
ZUCLR_STUDIO_AVX2 static inline Planes16 Load16x3(const uint8_t* src) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo, hi;
    Gather16x3(src, &lo, &hi);
    return {_mm256_unpacklo_epi8(lo, zero), _mm256_unpackhi_epi8(lo, zero),
            _mm256_unpacklo_epi8(hi, zero)};
}

// 64 bytes of 16 four-byte pixels into four channel vectors (16-bit lanes,
// pixels 0..7 in the low 128-bit lane); reads exactly those 64 bytes.
struct Quad16x2 {
    __m256i c0, c1, c2, c3;
};
ZUCLR_STUDIO_AVX2 static inline Quad16x2 Load16x4(const uint8_t* src) {
    // Per lane 4 pixels into channel runs of 4 bytes, then the lanes' runs
    // joined: C0..7 M0..7 | Y0..7 K0..7 for each half of the pixels.
    const __m256i group = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    const __m256i join = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i a = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), group), join);
    const __m256i b = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)), group),
        join);
    const __m256i lo = _mm256_unpacklo_epi64(a, b);  // C0..15 | Y0..15
    const __m256i hi = _mm256_unpackhi_epi64(a, b);  // M0..15 | K0..15
    return {_mm256_cvtepu8_epi16(_mm256_castsi256_si128(lo)),
            _mm256_cvtepu8_epi16(_mm256_castsi256_si128(hi)),
            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(lo, 1)),
            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(hi, 1))};
}

// Writes 48 bytes from two vectors holding, per 128-bit lane, bytes 0..15
// (x) and 16..23 (y) of that lane's 24 output bytes. With kSpill it writes
// 56 bytes, the last 8 of them garbage: bytes 0..23 and 24..47 each as one
// 32-byte store, the first one's last 8 bytes overwritten by the second.
template <bool kSpill>
ZUCLR_STUDIO_AVX2 static inline void StoreLanes16x8(uint8_t* dst, __m256i x, __m256i y) {
    if constexpr (kSpill) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_inserti128_si256(x, _mm256_castsi256_si128(y), 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 24),
                            _mm256_permute2x128_si256(x, y, 0x31));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(x));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_castsi256_si128(y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 24), _mm256_extracti128_si256(x, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 40), _mm256_extracti128_si256(y, 1));
    }
}

// Writes 16 pixels of three bytes (values 0..255 in 16-bit lanes) as exactly
// 48 bytes.
// Both 128-bit lanes (8 pixels each) are interleaved at once by the byte
// shuffles of Store8x3; each lane then gives its 16 + 8 bytes.
// With kSpill it writes 56 bytes instead, the last 8 of them garbage: two
// 32-byte stores in place of four, for a step that another step follows.
template <bool kSpill = false>
ZUCLR_STUDIO_AVX2 static inline void Store16x3(uint8_t* dst, __m256i c0, __m256i c1, __m256i c2) {
    const __m256i lo0 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5));
    const __m256i hi0 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1));
    const __m256i lo1 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i hi1 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i a = _mm256_packus_epi16(c0, c1), b = _mm256_packus_epi16(c2, c2);
    const __m256i x = _mm256_or_si256(_mm256_shuffle_epi8(a, lo0), _mm256_shuffle_epi8(b, hi0));
    const __m256i y = _mm256_or_si256(_mm256_shuffle_epi8(a, lo1), _mm256_shuffle_epi8(b, hi1));
    StoreLanes16x8<kSpill>(dst, x, y);
}


// (n / 1024) clamped to 0..255, for the 32-bit sums n of the decoder. A
// negative n has a quotient of at most 0 under truncating division, which
// the clamp makes 0; max(n, 0) >> 10 gives the same 0, and for n >= 0 the
// shift is the truncating division. The operand of the shift is therefore
// never negative.
ZUCLR_STUDIO_AVX2 static inline __m256i DivClamp(__m256i lo, __m256i hi) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i qlo = _mm256_srai_epi32(_mm256_max_epi32(lo, zero), 10);
    const __m256i qhi = _mm256_srai_epi32(_mm256_max_epi32(hi, zero), 10);
    // The quotients are at most 535 and fit the signed 16-bit packing.
    return _mm256_min_epi16(_mm256_packs_epi32(qlo, qhi), _mm256_set1_epi16(255));
}

// R, G, B of 16 pixels from Y, U, V bytes in 16-bit lanes:
//   B = clamp((1192 Y + 2066 U - 283008) / 1024)
//   G = clamp((1192 Y - 400 U - 833 V + 139264) / 1024)
//   R = clamp((1192 Y + 1634 V - 227712) / 1024)
// Each product and sum is exact in 32 bits. The constant of G comes in as
// 136 x 1024 through a lane of 1024 paired with V.
ZUCLR_STUDIO_AVX2 static inline Planes16 StudioYuvToRgb16(__m256i y, __m256i u, __m256i v) {
    const __m256i k1024 = _mm256_set1_epi16(1024);
    const __m256i yuLo = _mm256_unpacklo_epi16(y, u), yuHi = _mm256_unpackhi_epi16(y, u);
    const __m256i yvLo = _mm256_unpacklo_epi16(y, v), yvHi = _mm256_unpackhi_epi16(y, v);
    const __m256i vkLo = _mm256_unpacklo_epi16(v, k1024), vkHi = _mm256_unpackhi_epi16(v, k1024);

    const __m256i cb = MulPair(1192, 2066), bias_b = _mm256_set1_epi32(-283008);
    const __m256i cgYu = MulPair(1192, -400), cgVk = MulPair(-833, 136);
    const __m256i cr = MulPair(1192, 1634), bias_r = _mm256_set1_epi32(-227712);

    const __m256i b = DivClamp(_mm256_add_epi32(_mm256_madd_epi16(yuLo, cb), bias_b),
                               _mm256_add_epi32(_mm256_madd_epi16(yuHi, cb), bias_b));
    const __m256i g = DivClamp(
        _mm256_add_epi32(_mm256_madd_epi16(yuLo, cgYu), _mm256_madd_epi16(vkLo, cgVk)),
        _mm256_add_epi32(_mm256_madd_epi16(yuHi, cgYu), _mm256_madd_epi16(vkHi, cgVk)));
    const __m256i r = DivClamp(_mm256_add_epi32(_mm256_madd_epi16(yvLo, cr), bias_r),
                               _mm256_add_epi32(_mm256_madd_epi16(yvHi, cr), bias_r));
    return {r, g, b};
}

// R, G, B of 16 pixels in 16-bit lanes, from A = 149 Y - 8192 (Y the
// pixel's luma byte), U and V as U << 8 and V << 8 (low byte 0), and
// uvx, the bytes U ^ 0x80 (low) and V ^ 0x80 (high) of each lane. The
// results are the decoder's values before the clamp; a saturating pack to
// bytes gives the clamped bytes.
//
// Exact 16-bit form of the 32-bit formulas. Every sum n of the decoder is
// 1192 Y + k(U, V) with 1192 = 8 x 149, so the clamped n / 1024 equals the
// clamped floor((149 Y + floor(k / 8)) / 128): a negative n gives at most 0
// under both divisions, and floor(floor(n / 8) / 128) = floor(n / 1024).
//   R: floor(k / 8) = floor(204.25 V) - 28464
//   G: floor(k / 8) = 17408 - 50 U - ceil(104.125 V)
//   B: floor(k / 8) = 256 U + floor(2.25 U) - 35376
// With A = 149 Y - 8192 (-8192..29803) the sums of R and G are A plus a
// chroma term within 16 bits (-20272..31811 and -13702..25600 after adding
// 8192); one signed saturating add gives the exact sum wherever it lies
// in -32768..32767, that is wherever floor(sum / 128) lies in -256..255,
// and a clamped value of the same side elsewhere, which the pack turns into
// the same byte. B takes 2 U - 21 out first: A + floor(2.25 U) - 24496
// lies in -32688..5880, and 2 U - 21 + that / 128 in -277..534.
// The fractional products are unsigned high halves of exact 32-bit
// products, floor(204.25 V) = (256 V x 52288) >> 16 and floor(0.875 V) =
// (256 V x 224) >> 16, or shifts, floor(2.25 U) = 2 U + (256 U >> 10); and
// ceil(104.125 V) = 105 V - floor(0.875 V), where 50 U + 105 V comes from
// the signed bytes as 50 (U - 128) + 105 (V - 128) + 19840 (within 16 bits,
// no saturation).
ZUCLR_STUDIO_AVX2 static inline Planes16 StudioYuvToRgb16HiA(__m256i a, __m256i u8, __m256i v8,
                                                             __m256i uvx) {
    const __m256i dr = _mm256_add_epi16(_mm256_mulhi_epu16(v8, _mm256_set1_epi16(-13248)),
                                        _mm256_set1_epi16(-20272));  // 52288 as uint16
    const __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(a, dr), 7);
    // 50 U + ceil(104.125 V) - 25600, subtracted from A.
    const __m256i uv50 =
        _mm256_maddubs_epi16(_mm256_set1_epi16(static_cast<int16_t>(50 | (105 << 8))), uvx);
    const __m256i ng = _mm256_add_epi16(
        _mm256_sub_epi16(uv50, _mm256_mulhi_epu16(v8, _mm256_set1_epi16(224))),
        _mm256_set1_epi16(19840 - 25600));
    const __m256i g = _mm256_srai_epi16(_mm256_subs_epi16(a, ng), 7);
    const __m256i u2 = _mm256_srli_epi16(u8, 7);  // 2 U
    const __m256i hb = _mm256_add_epi16(u2, _mm256_set1_epi16(-21));
    // floor(2.25 U) = 2 U + floor(U / 4).
    const __m256i eb = _mm256_add_epi16(_mm256_add_epi16(u2, _mm256_srli_epi16(u8, 10)),
                                        _mm256_set1_epi16(-24496));
    const __m256i b = _mm256_add_epi16(hb, _mm256_srai_epi16(_mm256_add_epi16(a, eb), 7));
    return {r, g, b};
}

// StudioYuvToRgb16HiA with the luma term a = 149 Y - 8192 formed from Y.
ZUCLR_STUDIO_AVX2 static inline Planes16 StudioYuvToRgb16Hi(__m256i y, __m256i u8, __m256i v8,
                                                            __m256i uvx) {
    return StudioYuvToRgb16HiA(_mm256_add_epi16(_mm256_mullo_epi16(y, _mm256_set1_epi16(149)),
                                                _mm256_set1_epi16(-8192)),
                               u8, v8, uvx);
}

// Studio-range Y, U, V of 16 pixels in 16-bit lanes, from R, G and B as
// R << 8, G << 8 and B << 8 (low byte 0), exactly the values of the double
// formula (each channel entering as its value minus 0.5). Its sums, scaled
// down by exact steps (nested floors of divisions by powers of two):
//   Y = (floor(65.75 R) + 129 G + 25 B + 3986) >> 8   (sum 3986..60022)
//   U = (32768 + 112 B - 75 G - 38 R + floor((B + G) / 2)) >> 8
//                                                      (sum 4080..61455)
//   V = (32768 + 112 R - 95 G - 19 B + floor((2 R + 3 G + 3 B) / 4)) >> 8
//                                                      (sum 3698..61838)
// Every sum lies in 0..65535, so wrapping 16-bit arithmetic and logical
// shifts give it exactly. The products are unsigned high halves of exact
// 32-bit products (x << 8 times k x 256, shifted down by 16, is x k exactly
// for k a multiple of 1/256), and the unsigned average of B << 8 and G << 8
// is (B + G) << 7 exactly (an even sum, rounded up by nothing).
ZUCLR_STUDIO_AVX2 static inline Planes16 RgbToStudioYuv16Hi(__m256i r8, __m256i g8, __m256i b8) {
    const auto k = [](int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); };
    const __m256i y = _mm256_srli_epi16(
        _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mulhi_epu16(r8, _mm256_set1_epi16(k(16832))),
                             _mm256_mulhi_epu16(g8, _mm256_set1_epi16(k(33024)))),
            _mm256_add_epi16(_mm256_mulhi_epu16(b8, _mm256_set1_epi16(k(6400))),
                             _mm256_set1_epi16(3986))),
        8);
    const __m256i bg7 = _mm256_avg_epu16(b8, g8);  // (B + G) << 7
    const __m256i u = _mm256_srli_epi16(
        _mm256_add_epi16(
            _mm256_sub_epi16(_mm256_mulhi_epu16(b8, _mm256_set1_epi16(k(28672))),
                             _mm256_mulhi_epu16(g8, _mm256_set1_epi16(k(19200)))),
            _mm256_sub_epi16(_mm256_add_epi16(_mm256_srli_epi16(bg7, 8),
                                              _mm256_set1_epi16(k(32768))),
                             _mm256_mulhi_epu16(r8, _mm256_set1_epi16(k(9728))))),
        8);
    const __m256i gb = _mm256_srli_epi16(bg7, 7);  // B + G
    const __m256i q = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_srli_epi16(r8, 7), gb),
                         _mm256_add_epi16(gb, gb)),
        2);
    const __m256i v = _mm256_srli_epi16(
        _mm256_add_epi16(
            _mm256_sub_epi16(_mm256_mulhi_epu16(r8, _mm256_set1_epi16(k(28672))),
                             _mm256_mulhi_epu16(g8, _mm256_set1_epi16(k(24320)))),
            _mm256_sub_epi16(_mm256_add_epi16(q, _mm256_set1_epi16(k(32768))),
                             _mm256_mulhi_epu16(b8, _mm256_set1_epi16(k(4864))))),
        8);
    return {y, u, v};
}

// Load16x3 with each byte in the high half of its 16-bit lane.
ZUCLR_STUDIO_AVX2 static inline Planes16 Load16x3Hi(const uint8_t* src) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo, hi;
    Gather16x3(src, &lo, &hi);
    return {_mm256_unpacklo_epi8(zero, lo), _mm256_unpackhi_epi8(zero, lo),
            _mm256_unpacklo_epi8(zero, hi)};
}

// Studio Y, U, V of the 16 three-byte pixels at src (48 bytes), R at byte 0
// when rgbOrder is non-zero, at byte 2 otherwise.
ZUCLR_STUDIO_AVX2 static inline Planes16 LoadRgbToStudioYuv16(const uint8_t* src,
                                                              int32_t rgbOrder) {
    const Planes16 px = Load16x3Hi(src);
    const __m256i r = rgbOrder ? px.c0 : px.c2, b = rgbOrder ? px.c2 : px.c0;
    return RgbToStudioYuv16Hi(r, px.c1, b);
}

// ---- Encoding through byte multiply-adds ------------------------------------
//
// The encoders of the subsampled layouts (Y41P, YVU9) take 16 three-byte
// pixels a step as 4-byte groups (B, G, R, G), in two vectors: a holds
// pixels 0..3 (low 128-bit lane) and 12..15 (high lane), b pixels 4..7 and
// 8..11. Three 32-byte loads, at bytes 0, 8 and 16 of the step, read
// exactly its 48 bytes: b is the one at 8 (bytes 8..23 and 24..39), a the
// low lane of the one at 0 and the high lane of the one at 16 (bytes
// 32..47). One byte shuffle per vector forms the groups.
//
// Every value is an exact integer dot product, made by _mm256_maddubs_epi16
// (unsigned pixel bytes times signed byte weights, adjacent pairs summed into
// 16 bits) and _mm256_madd_epi16 (signed 16-bit pairs times 16-bit weights,
// summed into 32 bits), scaled so that the wanted floor is the high 16 bits
// of the 32-bit result:
//   Y: (100 B - 10 G + 164, R + 2 G + 60) . (64, 16832)
//        = 64 (263 R + 516 G + 100 B + 15944), whose high half is
//      floor((263 R + 516 G + 100 B + 15944) / 1024), the Y of the double
//      formula (its sum 263 R + 516 G + 100 B - 439.5 + 16384 has the same
//      floor after division by 1024 as the integer 15944 + ..., since a
//      multiple of 1024 never lies between the two).
//   x = B - G, z = R - G (one maddubs with weights 1, -1, 1, -1), then
//   U: (x, z) . (28800, -9728) = 128 (225 x - 76 z) = 128 (225 B - 149 G - 76 R),
//      high half floor((225 B - 149 G - 76 R) / 512) = U - 128;
//   V: (x, z) . (-4672, 28800) = 64 (450 z - 73 x) = 64 (450 R - 377 G - 73 B),
//      high half floor((450 R - 377 G - 73 B) / 1024) = V - 128.
// U and V of the double formula are 128 + (450 B - 298 G - 152 R) / 1024 and
// 128 + (450 R - 377 G - 73 B) / 1024 truncated, positive, so floors; the
// halves of the channels enter with weights summing to zero. Ranges: the
// maddubs pair sums lie in -2386..25664, 60..825 and -255..255 (no
// saturation), the 32-bit sums within 2^24 in magnitude, and the high
// halves, read as signed 16-bit values, are the exact floors (the shift is
// logical, but a blend keeps only the low 16 bits of it).

struct BgrgMasks {
    __m256i a, b;  // the shuffles of the two vectors
};

// The byte shuffles that make (B, G, R, G) groups of the 16 pixels, R at
// byte 0 of each source pixel when rgbOrder is non-zero, at byte 2
// otherwise. first gives, for a and b, where the first pixel of each lane
// starts in the lane's 16 bytes; by default that of RgbToYuvHalves16's
// loads: a at bytes 0 and 32 of the step (pixels 0 and 12 at 0 and 36), b
// at bytes 8 and 24 (pixels 4 and 8 at 12 and 24).
ZUCLR_STUDIO_AVX2 static inline BgrgMasks MakeBgrgMasks(int32_t rgbOrder,
                                                        const int (&first)[2][2] = {{0, 4},
                                                                                    {4, 0}}) {
    alignas(32) int8_t m[2][32];
    const int bAt = rgbOrder ? 2 : 0, rAt = rgbOrder ? 0 : 2;
    for (int v = 0; v < 2; ++v)
        for (int lane = 0; lane < 2; ++lane)
            for (int i = 0; i < 4; ++i) {
                const int base = first[v][lane] + 3 * i;
                int8_t* g = &m[v][16 * lane + 4 * i];
                g[0] = static_cast<int8_t>(base + bAt);
                g[1] = static_cast<int8_t>(base + 1);
                g[2] = static_cast<int8_t>(base + rAt);
                g[3] = static_cast<int8_t>(base + 1);
            }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(m[0])),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1]))};
}

// Y, U - 128 and V - 128 of 16 pixels in 16-bit lanes, in the order
// p0 p4 p1 p5 p2 p6 p3 p7 | p12 p8 p13 p9 p14 p10 p15 p11.
struct YuvHalves16 {
    __m256i y, u, v;
};

// The high 16 bits of each 32-bit lane of lo and hi, interleaved: lane i of
// lo to 16-bit lane 2 i, of hi to 2 i + 1.
ZUCLR_STUDIO_AVX2 static inline __m256i HighHalves(__m256i lo, __m256i hi) {
    return _mm256_blend_epi16(_mm256_srli_epi32(lo, 16), hi, 0xAA);
}

// Four signed byte weights for _mm256_maddubs_epi16, repeated in every
// 32-bit lane.
ZUCLR_STUDIO_AVX2 static inline __m256i ByteWeights(int b0, int b1, int b2, int b3) {
    return _mm256_set1_epi32(static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint8_t>(b0)) |
        static_cast<uint32_t>(static_cast<uint8_t>(b1)) << 8 |
        static_cast<uint32_t>(static_cast<uint8_t>(b2)) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(b3)) << 24));
}

// The 16 three-byte pixels at src (48 bytes read, no more).
// Y, U - 128, V - 128 of the 8 pixels of the (B, G, R, G) groups in a and
// the 8 in b, interleaved as HighHalves does: lane i of a to 16-bit lane
// 2 i, of b to 2 i + 1.
ZUCLR_STUDIO_AVX2 static inline YuvHalves16 YuvHalvesOfGroups(__m256i a, __m256i b) {
    const __m256i wy8 = ByteWeights(100, -10, 1, 2), wd8 = ByteWeights(1, -1, 1, -1);
    const __m256i ky = MulPair(164, 60);  // the two 16-bit constants of Y
    const __m256i wy = MulPair(64, 16832), wu = MulPair(28800, -9728), wv = MulPair(-4672, 28800);
    const __m256i ya = _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(a, wy8), ky), wy);
    const __m256i yb = _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(b, wy8), ky), wy);
    const __m256i da = _mm256_maddubs_epi16(a, wd8), db = _mm256_maddubs_epi16(b, wd8);
    return {HighHalves(ya, yb), HighHalves(_mm256_madd_epi16(da, wu), _mm256_madd_epi16(db, wu)),
            HighHalves(_mm256_madd_epi16(da, wv), _mm256_madd_epi16(db, wv))};
}

ZUCLR_STUDIO_AVX2 static inline __m256i LoadU256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The 16 three-byte pixels at src (48 bytes read, no more), in the order
// p0 p4 p1 p5 p2 p6 p3 p7 | p12 p8 p13 p9 p14 p10 p15 p11.
ZUCLR_STUDIO_AVX2 static inline YuvHalves16 RgbToYuvHalves16(const uint8_t* src,
                                                             const BgrgMasks& m) {
    const __m256i a =
        _mm256_shuffle_epi8(_mm256_blend_epi32(LoadU256(src), LoadU256(src + 16), 0xF0), m.a);
    const __m256i b = _mm256_shuffle_epi8(LoadU256(src + 8), m.b);
    return YuvHalvesOfGroups(a, b);
}

// Per 128-bit lane, the sums of u over the lane's even 16-bit lanes and over
// its odd ones (pixels 0..3 and 4..7 in the low lane, 12..15 and 8..11 in
// the high one) in 16-bit lanes 0 and 1, then those of v in 16-bit lanes 2
// and 3; lanes 4..7 hold partial sums, which FinishQuadSums adds in. Each
// sum of four values of -113..112 stays within 16 bits.
ZUCLR_STUDIO_AVX2 static inline __m256i QuadSumsHalves(__m256i u, __m256i v) {
    return _mm256_add_epi16(_mm256_unpacklo_epi32(u, v), _mm256_unpackhi_epi32(u, v));
}
ZUCLR_STUDIO_AVX2 static inline __m256i FinishQuadSums(__m256i s) {
    return _mm256_add_epi16(s, _mm256_shuffle_epi32(s, 0x4E));
}

// Writes the R, G, B of 16 pixels as 48 bytes, R first when rgbOrder is
// non-zero, B first otherwise.
template <bool kSpill = false>
ZUCLR_STUDIO_AVX2 static inline void StoreRgb16(uint8_t* dst, const Planes16& rgb,
                                                int32_t rgbOrder) {
    if (rgbOrder) Store16x3<kSpill>(dst, rgb.c0, rgb.c1, rgb.c2);
    else Store16x3<kSpill>(dst, rgb.c2, rgb.c1, rgb.c0);
}

// The byte shuffles of Store16x3 for R, G, B packed as a = (R0..7 G0..7)
// and b = (B0..7 B0..7) in each 128-bit lane, made once for a byte order:
// x0 and x1 give a lane's output bytes 0..15 from a and b, y0 and y1 its
// bytes 16..23.
struct RgbStoreMasks {
    __m256i x0, x1, y0, y1;
};
ZUCLR_STUDIO_AVX2 static inline RgbStoreMasks MakeRgbStoreMasks(int32_t rgbOrder) {
    alignas(32) int8_t m[4][32];
    for (int k = 0; k < 24; ++k) {
        const int p = k / 3, c = rgbOrder ? k % 3 : 2 - k % 3;  // 0 R, 1 G, 2 B
        const int8_t fromA = static_cast<int8_t>(c == 2 ? -1 : 8 * c + p);
        const int8_t fromB = static_cast<int8_t>(c == 2 ? p : -1);
        int8_t* ma = m[k < 16 ? 0 : 2];
        int8_t* mb = m[k < 16 ? 1 : 3];
        ma[k % 16] = ma[16 + k % 16] = fromA;
        mb[k % 16] = mb[16 + k % 16] = fromB;
    }
    for (int k = 8; k < 16; ++k) m[2][k] = m[2][16 + k] = m[3][k] = m[3][16 + k] = -1;
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(m[0])),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1])),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(m[2])),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(m[3]))};
}

// Store16x3 of R, G, B with masks made for the byte order: 56 bytes, the
// last 8 of them garbage, with kSpill; exactly 48 otherwise.
template <bool kSpill = false>
ZUCLR_STUDIO_AVX2 static inline void StoreRgb16(uint8_t* dst, const Planes16& rgb,
                                                const RgbStoreMasks& sm) {
    const __m256i a = _mm256_packus_epi16(rgb.c0, rgb.c1), b = _mm256_packus_epi16(rgb.c2, rgb.c2);
    const __m256i x = _mm256_or_si256(_mm256_shuffle_epi8(a, sm.x0), _mm256_shuffle_epi8(b, sm.x1));
    const __m256i y = _mm256_or_si256(_mm256_shuffle_epi8(a, sm.y0), _mm256_shuffle_epi8(b, sm.y1));
    StoreLanes16x8<kSpill>(dst, x, y);
}

// A 16-byte shuffle applied to both 128-bit lanes.
ZUCLR_STUDIO_AVX2 static inline __m256i LaneMask(__m128i m) {
    return _mm256_broadcastsi128_si256(m);
}

// Shuffles that pick the bytes of 16 pixels out of 32 bytes of packed
// groups (8 pixels per 128-bit lane) for StudioYuvToRgb16Hi: Y in the low
// byte of each 16-bit lane, U and V each in the high byte, and U, V as the
// low and high byte of one lane (taken from the source with every byte
// flipped by 0x80).
struct PackedYuvMasks {
    __m256i y, u8, v8, uv;
};

// The masks from the byte offsets (within a 16-byte lane) of the Y, U and
// V of each of its 8 pixels; the high lane's offsets are hiShift bytes
// further on.
ZUCLR_STUDIO_AVX2 static inline PackedYuvMasks MakePackedYuvMasks(const int8_t (&y)[8],
                                                                  const int8_t (&u)[8],
                                                                  const int8_t (&v)[8],
                                                                  int hiShift = 0) {
    alignas(32) int8_t my[32], mu[32], mv[32], muv[32];
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 8; ++i) {
            const int at = 16 * h + 2 * i, d = h ? hiShift : 0;
            my[at] = static_cast<int8_t>(y[i] + d), my[at + 1] = -1;
            mu[at] = -1, mu[at + 1] = static_cast<int8_t>(u[i] + d);
            mv[at] = -1, mv[at + 1] = static_cast<int8_t>(v[i] + d);
            muv[at] = static_cast<int8_t>(u[i] + d), muv[at + 1] = static_cast<int8_t>(v[i] + d);
        }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(my)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(mu)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(mv)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(muv))};
}

// Where the Y of each pixel sits in the 16-bit lanes of the packed groups:
// anywhere (picked by the mask m.y), the low byte of each lane (YUY2) or
// the high byte (UYVY); the last two are taken by a plain mask.
inline constexpr int kLumaShuffled = 0, kLumaLow = 1, kLumaHigh = 2;

// Decodes the 16 pixels of the packed groups in x into 48 RGB bytes at dst.
// With the luma in the high byte, 149 Y is the high half of the exact
// product (Y << 8) x (149 << 8).
template <int kLuma = kLumaShuffled, bool kSpill = false>
ZUCLR_STUDIO_AVX2 static inline void PackedYuvToRgb16(uint8_t* dst, __m256i x,
                                                      const PackedYuvMasks& m,
                                                      const RgbStoreMasks& sm) {
    const __m256i flipped = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i y149;
    if constexpr (kLuma == kLumaHigh) {
        y149 = _mm256_mulhi_epu16(
            _mm256_and_si256(x, _mm256_set1_epi16(static_cast<int16_t>(0xFF00))),
            _mm256_set1_epi16(static_cast<int16_t>(149 << 8)));
    } else {
        const __m256i y = kLuma == kLumaLow ? _mm256_and_si256(x, _mm256_set1_epi16(0xFF))
                                            : _mm256_shuffle_epi8(x, m.y);
        y149 = _mm256_mullo_epi16(y, _mm256_set1_epi16(149));
    }
    __m256i a;
    if constexpr (kLuma == kLumaLow) {
        // Y with 96 in the high byte: (Y + 96 x 256) x 149 = 149 Y - 8192
        // modulo 2^16, and 149 Y - 8192 lies within 16 bits.
        a = _mm256_mullo_epi16(
            _mm256_blendv_epi8(x, _mm256_set1_epi16(96 << 8),
                               _mm256_set1_epi16(static_cast<int16_t>(0xFF00))),
            _mm256_set1_epi16(149));
    } else {
        a = _mm256_add_epi16(y149, _mm256_set1_epi16(-8192));
    }
    StoreRgb16<kSpill>(dst,
               StudioYuvToRgb16HiA(a,
                                   _mm256_shuffle_epi8(x, m.u8), _mm256_shuffle_epi8(x, m.v8),
                                   _mm256_shuffle_epi8(flipped, m.uv)),
               sm);
}

// The sums of each pair of neighbouring 16-bit values in 32-bit lanes.
ZUCLR_STUDIO_AVX2 static inline __m256i PairSums(__m256i x) {
    return _mm256_madd_epi16(x, _mm256_set1_epi16(1));
}

// The 16 RGB pixels at src (48 bytes) as 8 pairs of 4 bytes at dst (32
// bytes): per 128-bit lane Y0..Y7 and the pair averages U01 U23 U45 U67
// V01 V23 V45 V67, arranged by the shuffle order.
ZUCLR_STUDIO_AVX2 static inline void RgbToPairs16(const uint8_t* src, uint8_t* dst,
                                                  int32_t rgbOrder, __m256i order) {
    const Planes16 yuv = LoadRgbToStudioYuv16(src, rgbOrder);
    // (U0 + U1) >> 1 of each pair; the sums are at most 480.
    const __m256i u = _mm256_srai_epi32(PairSums(yuv.c1), 1);
    const __m256i v = _mm256_srai_epi32(PairSums(yuv.c2), 1);
    const __m256i bytes = _mm256_packus_epi16(yuv.c0, _mm256_packs_epi32(u, v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_shuffle_epi8(bytes, order));
}

// The scalar row helper of a packed converter: count whole groups.
using PackedRow = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);

// A converter between RGB and a layout of two pixels in 4 bytes (YUY2,
// UYVY): 8 pairs a step by RgbToPairs16 with the byte arrangement order,
// the pairs left at the end of a row by row. An odd width converts its
// pairs and is reported.
ZUCLR_STUDIO_AVX2 static inline int32_t RgbToPairsAvx2(const uint8_t* src, uint8_t* dst,
                                                       int32_t width, int32_t height,
                                                       int32_t srcPad, int32_t dstPad,
                                                       int32_t rgbOrder, __m256i order,
                                                       PackedRow row) {
    const int32_t rc = width % 2 != 0 ? CLR_ERR_BAD_WIDTH : CLR_SUCCESS;
    if (height < 1) return rc;
    const int32_t pairs = width >= 2 ? width / 2 : 0;
    const int32_t steps = pairs / 8, rest = pairs % 8;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t i = 0; i < steps; ++i, src += 48, dst += 32)
            RgbToPairs16(src, dst, rgbOrder, order);
        row(src, dst, rest, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 6 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 4 + dstPad;
    }
    return rc;
}

// ---- 32 pixels a step: chroma once per pair ---------------------------------
//
// The decoders of the pair-sharing layouts (YUY2, UYVY and, with each quad's
// chroma given to both of its pairs, Y41P) work on 16-bit lanes of one
// pixel pair each: the words Y0 | U << 8 of 16 pairs in one vector, the
// words Y1 | V << 8 in another, so that each chroma term is computed once
// for both pixels of its pair. Per 128-bit lane the pairs are those of 16
// consecutive pixels (0..15 in the low lane, 16..31 in the high one); the
// three byte planes therefore hold 16 pixels a lane and interleave into the
// lane's 48 output bytes by byte shuffles and blends alone.

// The byte of pixel i (0..15) in a lane of a byte plane: its pair's word in
// bytes 0..7 for an even pixel, 8..15 for an odd one. The words hold the
// lane's pairs 0..7 in order, or (interleaved) pairs 0, 4, 1, 5, 2, 6, 3, 7.
constexpr int PairPlaneByte(int i, bool interleaved) {
    const int pair = i / 2;
    const int word = interleaved ? (pair < 4 ? 2 * pair : 2 * (pair - 4) + 1) : pair;
    return i % 2 != 0 ? 8 + word : word;
}

// The shuffles and blends that interleave three byte planes of 16 pixels a
// lane into 48 bytes a lane. Output byte k of a lane is channel k % 3 of
// pixel k / 3; since 3 x 11 = 1 modulo 16, byte q of any 16-byte chunk of
// the lane that holds channel c holds it for pixel 11 (q - c) modulo 16, so
// one shuffle per plane (spread[c]) puts each of its bytes where it is due
// in whichever chunk, and chunk j takes channel (j + q) % 3 at its byte q.
// Chunk n of the 96 output bytes of a step (bytes 16 n .. 16 n + 15) comes
// from the low lane for n < 3 and from the high lane, as its chunk n - 3,
// for n >= 3; the three blended vectors hold chunks (0, 4), (1, 5) and
// (2, 3), low lane first, and second[v] and third[v] select channels 1 and
// 2 for vector v.
struct PairInterleave {
    int8_t spread[3][32], second[3][32], third[3][32];
};
constexpr PairInterleave MakePairInterleave(bool interleaved) {
    PairInterleave m{};
    for (int q = 0; q < 32; ++q) {
        const int at = q % 16;
        for (int v = 0; v < 3; ++v) {
            m.spread[v][q] =
                static_cast<int8_t>(PairPlaneByte((11 * (at - v + 16)) % 16, interleaved));
            const int chunk = q < 16 ? v : (v + 1) % 3;
            m.second[v][q] = static_cast<int8_t>((chunk + at) % 3 == 1 ? -128 : 0);
            m.third[v][q] = static_cast<int8_t>((chunk + at) % 3 == 2 ? -128 : 0);
        }
    }
    return m;
}
inline constexpr PairInterleave kPairInterleave[2] = {MakePairInterleave(false),
                                                      MakePairInterleave(true)};

ZUCLR_STUDIO_AVX2 static inline __m256i LoadMask(const int8_t (&m)[32]) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
}

// Decodes 32 pixels into 96 bytes at dst from e, the words Y0 | U << 8, and
// o, the words Y1 | V << 8, of their 16 pairs (word order as PairPlaneByte
// says). kFirstR: R is the first byte of an output pixel, else B.
//
// The arithmetic is StudioYuvToRgb16HiA's (its comment shows the exactness)
// with A = 149 Y - 8192 for each pixel and the chroma terms of each pair:
//   R = (A + dr) >> 7, dr = floor(204.25 V) - 20272
//   G = (A - ng) >> 7, ng = 50 U + ceil(104.125 V) - 25600
//   B = hb + ((A + eb) >> 7), hb = 2 U - 21, eb = floor(2.25 U) - 24496
// (signed saturating sums for R and G), the saturating pack to bytes then
// clamping. A is the low 16 bits of (Y + 96 x 256) x 149. The fractional
// products are high halves of exact products of U << 8 or V << 8:
// floor(204.25 V) with 52288, floor(2.25 U) with 576, and floor(151.875 V)
// with 38880, which gives ceil(104.125 V) = 256 V - floor(151.875 V); 50 U
// is the byte product of U (and 0 x Y0); ng is exact modulo 2^16 and lies in
// -25600..13702.
template <bool kFirstR, bool kInterleaved>
ZUCLR_STUDIO_AVX2 static inline void DecodePairWords32(uint8_t* dst, __m256i e, __m256i o) {
    const __m256i high = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    const __m256i u8 = _mm256_and_si256(e, high), v8 = _mm256_and_si256(o, high);
    const __m256i k96 = _mm256_set1_epi16(96 << 8), k149 = _mm256_set1_epi16(149);
    const __m256i ae = _mm256_mullo_epi16(_mm256_blendv_epi8(e, k96, high), k149);
    const __m256i ao = _mm256_mullo_epi16(_mm256_blendv_epi8(o, k96, high), k149);

    const __m256i dr = _mm256_add_epi16(_mm256_mulhi_epu16(v8, _mm256_set1_epi16(-13248)),
                                        _mm256_set1_epi16(-20272));  // 52288 as uint16
    const __m256i u50 = _mm256_maddubs_epi16(e, _mm256_set1_epi16(50 << 8));
    const __m256i ng = _mm256_add_epi16(
        _mm256_sub_epi16(_mm256_add_epi16(u50, v8),
                         _mm256_mulhi_epu16(v8, _mm256_set1_epi16(-26656))),  // 38880
        _mm256_set1_epi16(-25600));
    const __m256i hb = _mm256_add_epi16(_mm256_srli_epi16(u8, 7), _mm256_set1_epi16(-21));
    const __m256i eb = _mm256_add_epi16(_mm256_mulhi_epu16(u8, _mm256_set1_epi16(576)),
                                        _mm256_set1_epi16(-24496));

    const __m256i pr = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(ae, dr), 7),
                                           _mm256_srai_epi16(_mm256_adds_epi16(ao, dr), 7));
    const __m256i pg = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_subs_epi16(ae, ng), 7),
                                           _mm256_srai_epi16(_mm256_subs_epi16(ao, ng), 7));
    const __m256i pb = _mm256_packus_epi16(
        _mm256_add_epi16(hb, _mm256_srai_epi16(_mm256_add_epi16(ae, eb), 7)),
        _mm256_add_epi16(hb, _mm256_srai_epi16(_mm256_add_epi16(ao, eb), 7)));

    const PairInterleave& m = kPairInterleave[kInterleaved];
    const __m256i f = _mm256_shuffle_epi8(kFirstR ? pr : pb, LoadMask(m.spread[0]));
    const __m256i s = _mm256_shuffle_epi8(pg, LoadMask(m.spread[1]));
    const __m256i t = _mm256_shuffle_epi8(kFirstR ? pb : pr, LoadMask(m.spread[2]));
    const __m256i x0 = _mm256_blendv_epi8(_mm256_blendv_epi8(f, s, LoadMask(m.second[0])), t,
                                          LoadMask(m.third[0]));  // chunks 0, 4
    const __m256i x1 = _mm256_blendv_epi8(_mm256_blendv_epi8(f, s, LoadMask(m.second[1])), t,
                                          LoadMask(m.third[1]));  // chunks 1, 5
    const __m256i x2 = _mm256_blendv_epi8(_mm256_blendv_epi8(f, s, LoadMask(m.second[2])), t,
                                          LoadMask(m.third[2]));  // chunks 2, 3
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(x0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm256_castsi256_si128(x1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), x2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64),
                        _mm256_permute2x128_si256(x0, x1, 0x31));
}

// DecodePairWords32 from p1 and p2, which hold per lane 4 pairs each (p1
// pixels 0..7, p2 pixels 8..15 of the lane's 16): in bytes 0..7 the pairs'
// words Y0 | U << 8, in bytes 8..15 their words Y1 | V << 8.
template <bool kFirstR>
ZUCLR_STUDIO_AVX2 static inline void DecodePairs32(uint8_t* dst, __m256i p1, __m256i p2) {
    DecodePairWords32<kFirstR, false>(dst, _mm256_unpacklo_epi64(p1, p2),
                                      _mm256_unpackhi_epi64(p1, p2));
}

// The byte shuffle that turns a lane of 4 pairs of a 4:2:2 layout (Y0, U,
// Y1 and V at the given offsets of each 4-byte pair) into the words
// DecodePairs32 takes.
ZUCLR_STUDIO_AVX2 static inline __m256i PairWordsMask(int y0, int u, int y1, int v) {
    alignas(32) int8_t m[32];
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 4; ++k) {
            int8_t* w = m + 16 * h + 2 * k;
            w[0] = static_cast<int8_t>(4 * k + y0), w[1] = static_cast<int8_t>(4 * k + u);
            w[8] = static_cast<int8_t>(4 * k + y1), w[9] = static_cast<int8_t>(4 * k + v);
        }
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
}

// 32 pixels of 4:2:2 pairs (64 bytes at src) into 96 bytes at dst. The two
// loads hold per lane pixels 0..7 and 8..15 of the lane's 16. With the luma
// in the low byte of each 16-bit lane (YUY2) the 16-bit halves of the pairs
// already are the words DecodePairWords32 takes, and 32-bit shifts and word
// blends gather them (the pairs of the two loads alternating); otherwise
// the byte shuffle words (PairWordsMask) does.
template <bool kFirstR, int kLuma>
ZUCLR_STUDIO_AVX2 static inline void DecodePairGroups32(const uint8_t* src, uint8_t* dst,
                                                        __m256i words) {
    const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 32),
                                          reinterpret_cast<const __m128i*>(src));
    const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 48),
                                          reinterpret_cast<const __m128i*>(src + 16));
    if constexpr (kLuma == kLumaLow)
        DecodePairWords32<kFirstR, true>(dst, _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA),
                                         _mm256_blend_epi16(_mm256_srli_epi32(a, 16), b, 0xAA));
    else
        DecodePairs32<kFirstR>(dst, _mm256_shuffle_epi8(a, words), _mm256_shuffle_epi8(b, words));
}

// The way back: 16 pairs (64 bytes) a step by DecodePairGroups32, then 8
// pairs by PackedYuvToRgb16 if there are, the rest of a row by row. An odd
// width converts nothing.
template <int kLuma, bool kFirstR>
ZUCLR_STUDIO_AVX2 static inline void PairsToRgbRows(const uint8_t* src, uint8_t* dst,
                                                    int32_t width, int32_t height, int32_t srcPad,
                                                    int32_t dstPad, int32_t rgbOrder,
                                                    __m256i words, const PackedYuvMasks& m,
                                                    PackedRow row) {
    const int32_t pairs = width >= 2 ? width / 2 : 0;
    const int32_t steps = pairs / 16, rest = pairs % 16;
    const RgbStoreMasks sm = MakeRgbStoreMasks(rgbOrder);
    for (int32_t r = 0; r < height; ++r) {
        int32_t left = rest;
        for (int32_t i = 0; i < steps; ++i, src += 64, dst += 96)
            DecodePairGroups32<kFirstR, kLuma>(src, dst, words);
        if (left >= 8) {
            PackedYuvToRgb16<kLuma>(dst, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)),
                                    m, sm);
            src += 32, dst += 48, left -= 8;
        }
        row(src, dst, left, rgbOrder);
        src += static_cast<ptrdiff_t>(left) * 4 + srcPad;
        dst += static_cast<ptrdiff_t>(left) * 6 + dstPad;
    }
}

template <int kLuma = kLumaShuffled>
ZUCLR_STUDIO_AVX2 static inline int32_t PairsToRgbAvx2(const uint8_t* src, uint8_t* dst,
                                                       int32_t width, int32_t height,
                                                       int32_t srcPad, int32_t dstPad,
                                                       int32_t rgbOrder, __m256i words,
                                                       const PackedYuvMasks& m, PackedRow row) {
    if (width % 2 != 0) return 0;
    if (height < 1) return CLR_SUCCESS;
    if (rgbOrder)
        PairsToRgbRows<kLuma, true>(src, dst, width, height, srcPad, dstPad, rgbOrder, words, m,
                                    row);
    else
        PairsToRgbRows<kLuma, false>(src, dst, width, height, srcPad, dstPad, rgbOrder, words, m,
                                     row);
    return CLR_SUCCESS;
}

}  // namespace zuclr::simd

#endif
