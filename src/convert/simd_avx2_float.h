// AVX2 building blocks of the single-precision fast paths of the double
// formula twins (RgbToYuv, RgbToYiq, the signed YCbCr pair): 16 three-byte
// pixels as 32-bit lanes and back, and the fix-up of flagged pixels.
//
// The scheme: a channel is computed in float for 8 pixels per vector, and
// truncated twice, at v - eps and at v + eps. Where the two agree, no step
// of the truncation lies within eps of v, so as long as the float value
// is within eps of the exact (real) value of the formula and the double
// formula's own rounding error is far smaller than the distance of the real
// value from the next step, the float result is the double formula's result.
// Where they differ the pixel is flagged, and its three bytes are replaced
// by the scalar reference's. Each converter's comment gives the bounds for
// its channels; the twin tests prove the results on every input. Greys,
// whose luma always lies on a step, take it from a table of the scalar
// results instead where the converter allows (FixGreyLuma).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/common.h"
#include "convert/simd_avx2_double.h"

// The float paths use fused multiply-adds (one rounding per product and sum,
// which only narrows their error bounds); processors with AVX2 but without
// FMA run the double kernels on every group of 8 pixels instead.
#define ZUCLR_AVX2_FMA __attribute__((target("avx2,fma")))

// For the step functions of the float twins: inlined into the row loop,
// so that their constants stay in registers across the steps.
#define ZUCLR_STEP_INLINE __attribute__((always_inline)) inline
#define ZUCLR_STEP_INLINE_LAMBDA __attribute__((always_inline))

namespace zuclr::simd {

inline bool HasFma() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
    return has;
}

// Channel c0..c2 of 8 pixels in 32-bit lanes, pixels 0..3 in the low
// 128-bit lane and 4..7 in the high one.
struct Ints8x3 {
    __m256i c0, c1, c2;
};

// Byte shuffles of two 128-bit lanes, made at compile time.
struct Mask32 {
    alignas(32) int8_t b[32];
};

ZUCLR_AVX2 static inline __m256i Load(const Mask32& m) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m.b));
}

// Moves byte k of pixel j (j = 0..3, three bytes per pixel from byte
// `from` of the lane: fromLo in the low lane, fromHi in the high one) to
// byte `at` of 32-bit lane j, zeroing the rest.
constexpr Mask32 PickMask(int k, int fromLo, int fromHi, int at) {
    Mask32 m{};
    for (int i = 0; i < 32; ++i) m.b[i] = -1;
    for (int lane = 0; lane < 2; ++lane)
        for (int j = 0; j < 4; ++j)
            m.b[16 * lane + 4 * j + at] =
                static_cast<int8_t>((lane ? fromHi : fromLo) + 3 * j + k);
    return m;
}

// Per 128-bit lane, the bytes c0 x4, c1 x4, c2 x4 into the 12 bytes of 4
// pixels (the last 4 bytes zero).
constexpr Mask32 InterleaveMask() {
    Mask32 m{};
    for (int i = 0; i < 32; ++i) m.b[i] = -1;
    for (int lane = 0; lane < 2; ++lane)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 3; ++k) m.b[16 * lane + 3 * j + k] = static_cast<int8_t>(4 * k + j);
    return m;
}

// [at / 3][from the first or the second load][channel]
inline constexpr Mask32 kPick[2][2][3] = {
    {{PickMask(0, 0, 0, 0), PickMask(1, 0, 0, 0), PickMask(2, 0, 0, 0)},
     {PickMask(0, 0, 4, 0), PickMask(1, 0, 4, 0), PickMask(2, 0, 4, 0)}},
    {{PickMask(0, 0, 0, 3), PickMask(1, 0, 0, 3), PickMask(2, 0, 0, 3)},
     {PickMask(0, 0, 4, 3), PickMask(1, 0, 4, 3), PickMask(2, 0, 4, 3)}}};
inline constexpr Mask32 kInterleave = InterleaveMask();

// The 48 bytes of 16 pixels at src (exactly those bytes are read) as the
// channels of pixels 0..7 (lo) and 8..15 (hi), zero-extended when `at` is
// 0, in the top byte of each lane when `at` is 3 (for an arithmetic shift
// that sign-extends). The four 16-byte loads start at pixels 0, 4, 8 and
// at byte 32, whose pixels 12..15 begin 4 bytes in.
template <int at>
ZUCLR_AVX2 static inline void Load16x3Lanes(const uint8_t* src, Ints8x3* lo, Ints8x3* hi) {
    const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 12),
                                          reinterpret_cast<const __m128i*>(src));
    const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 32),
                                          reinterpret_cast<const __m128i*>(src + 24));
    constexpr int t = at / 3;
    lo->c0 = _mm256_shuffle_epi8(a, Load(kPick[t][0][0]));
    lo->c1 = _mm256_shuffle_epi8(a, Load(kPick[t][0][1]));
    lo->c2 = _mm256_shuffle_epi8(a, Load(kPick[t][0][2]));
    hi->c0 = _mm256_shuffle_epi8(b, Load(kPick[t][1][0]));
    hi->c1 = _mm256_shuffle_epi8(b, Load(kPick[t][1][1]));
    hi->c2 = _mm256_shuffle_epi8(b, Load(kPick[t][1][2]));
}

// The results of 8 pixels (32-bit lanes, saturated to 0..255; mask12 is
// applied to the 16-bit forms of c0 and c1 side by side, mask22 to those
// of c2, 0x00FF keeping the low 8 bits of a signed result) as 12 bytes per
// 128-bit lane.
ZUCLR_AVX2 static inline __m256i Pack8x3(const Ints8x3& v, __m256i mask12, __m256i mask22) {
    const __m256i p01 = _mm256_and_si256(_mm256_packs_epi32(v.c0, v.c1), mask12);
    const __m256i p22 = _mm256_and_si256(_mm256_packs_epi32(v.c2, v.c2), mask22);
    return _mm256_shuffle_epi8(_mm256_packus_epi16(p01, p22), Load(kInterleave));
}

// The same without masks, for results that are never negative or whose
// negative values stand for 0.
ZUCLR_AVX2 static inline __m256i Pack8x3(const Ints8x3& v) {
    return _mm256_shuffle_epi8(
        _mm256_packus_epi16(_mm256_packs_epi32(v.c0, v.c1), _mm256_packs_epi32(v.c2, v.c2)),
        Load(kInterleave));
}

// x (pixels 0..7) and y (pixels 8..15), 12 bytes per 128-bit lane, as
// exactly 48 bytes at dst; each store's zero tail is overwritten by the next.
ZUCLR_AVX2 static inline void Store48(uint8_t* dst, __m256i x, __m256i y) {
    const __m128i y1 = _mm256_extracti128_si256(y, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm256_extracti128_si256(x, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 24), _mm256_castsi256_si128(y));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 36), y1);
    const int32_t last = _mm_extract_epi32(y1, 2);
    std::memcpy(dst + 44, &last, 4);
}

// trunc(v) of 8 lanes, given vp = v + eps; lanes where trunc(v - eps) and
// trunc(v + eps) differ get non-zero bits in *flags. Where they agree,
// trunc(v) is their common value (truncation is monotone).
ZUCLR_AVX2 static inline __m256i TruncFlagged(__m256 vp, __m256 twoEps, __m256i* flags) {
    const __m256i lo = _mm256_cvttps_epi32(_mm256_sub_ps(vp, twoEps));
    const __m256i hi = _mm256_cvttps_epi32(vp);
    *flags = _mm256_or_si256(*flags, _mm256_xor_si256(lo, hi));
    return hi;
}

// floor of three channels of 8 lanes without a conversion instruction, for
// channels whose real values x lie in 0..255 and are either integers or at
// least 8.4e-4 from every integer, and whose float forms are within 1e-4
// of x. Given vp = (float form) + eps, so that x + 1.44e-4 <= vp <=
// x + 3.44e-4 (eps = 2^-12): vp + 2048 lies in 2048..4096, where floats
// are spaced 2^-12, so its bits are those of 2048 plus vp * 4096 rounded
// to the nearest integer T: floor(T / 4096) in bits 12..19 and F = T mod
// 4096 in bits 0..11. An integer x gives F = 1 (vp is x + 0.59..1.41
// units), a non-integer x F in 4..4094 (vp is at least 4.05 units above
// floor(x) and at least 2 below the next integer), so floor(T / 4096) =
// floor(x) there. A lane is flagged (all bits set) where F < 4 in any
// channel; the channels come back as the bits shifted right by 12, whose
// low byte is floor(T / 4096).
ZUCLR_AVX2 static inline Ints8x3 FloorFixed3Flagged(__m256 vp0, __m256 vp1, __m256 vp2,
                                                   __m256i* flags) {
    const __m256 base = _mm256_set1_ps(2048.0f);
    const __m256i b0 = _mm256_castps_si256(_mm256_add_ps(vp0, base));
    const __m256i b1 = _mm256_castps_si256(_mm256_add_ps(vp1, base));
    const __m256i b2 = _mm256_castps_si256(_mm256_add_ps(vp2, base));
    const __m256i fracMask = _mm256_set1_epi32(0xFFC);
    const __m256i f = _mm256_min_epu32(
        _mm256_min_epu32(_mm256_and_si256(b0, fracMask), _mm256_and_si256(b1, fracMask)),
        _mm256_and_si256(b2, fracMask));
    *flags = _mm256_cmpeq_epi32(f, _mm256_setzero_si256());
    return {_mm256_srli_epi32(b0, 12), _mm256_srli_epi32(b1, 12), _mm256_srli_epi32(b2, 12)};
}

// Per 128-bit lane, byte 0 of 32-bit lane j of channel k to byte 3 j + k
// (the last 4 bytes zero): the packed 12 bytes of 4 pixels from one channel.
constexpr Mask32 LowByteMask(int k) {
    Mask32 m{};
    for (int i = 0; i < 32; ++i) m.b[i] = -1;
    for (int lane = 0; lane < 2; ++lane)
        for (int j = 0; j < 4; ++j) m.b[16 * lane + 3 * j + k] = static_cast<int8_t>(4 * j);
    return m;
}
inline constexpr Mask32 kLowByte[3] = {LowByteMask(0), LowByteMask(1), LowByteMask(2)};

// The low bytes of the 32-bit lanes of 8 pixels as 12 bytes per 128-bit
// lane (the results of FloorBitsFlagged, or any lanes whose low 8 bits are
// the byte to store).
ZUCLR_AVX2 static inline __m256i PackLowBytes8x3(const Ints8x3& v) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v.c0, Load(kLowByte[0])),
                                           _mm256_shuffle_epi8(v.c1, Load(kLowByte[1]))),
                           _mm256_shuffle_epi8(v.c2, Load(kLowByte[2])));
}

// Grey pixels (all three channels equal, v) have a luma whose real value is
// exactly v, so the float paths flag them: the double formula's result, v
// or v - 1, depends on its rounding. GreyDrops holds that result per v as a
// 256-bit set, taken once from the scalar row function itself: bit v >> 3
// of word v & 7 is set where the row function gives v - 1. FixGreyLuma puts
// it into the grey lanes.
struct GreyDrops {
    alignas(32) uint32_t w[8];
};

inline GreyDrops MakeGreyDrops(RowFn scalarRow) {
    GreyDrops t{};
    for (int v = 0; v < 256; ++v) {
        const uint8_t px[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v),
                               static_cast<uint8_t>(v)};
        uint8_t out[3];
        scalarRow(px, out, 1, 1);
        if (out[0] != v) t.w[v & 7] |= 1u << (v >> 3);
    }
    return t;
}

// For the grey lanes of in (source channels in 32-bit lanes): the luma
// c0 of *out, which the float path truncates to v (its value lies within
// eps above v), becomes v - drop(v), and their flags are cleared. The
// caller guarantees that the other two channels of a grey lane are never
// flagged (their real values lie far from a truncation step), so the lane
// is then exact.
ZUCLR_AVX2 static inline void FixGreyLuma(const Ints8x3& in, __m256i drops, Ints8x3* out,
                                          __m256i* flags) {
    const __m256i grey = _mm256_and_si256(_mm256_cmpeq_epi32(in.c0, in.c1),
                                          _mm256_cmpeq_epi32(in.c1, in.c2));
    const __m256i v = in.c1;
    // vpermd reads the low 3 bits of each index.
    const __m256i word = _mm256_permutevar8x32_epi32(drops, v);
    const __m256i drop = _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_srli_epi32(v, 3)),
                                          _mm256_set1_epi32(1));
    out->c0 = _mm256_sub_epi32(out->c0, _mm256_and_si256(grey, drop));
    *flags = _mm256_andnot_si256(grey, *flags);
}

// FixGreyLuma on both halves of a step (source channels inLo, inHi); counts
// the step in *flaggedSteps if either half had a flag before (a grey or a
// pixel near a step).
//
// Two forms with the same results: kAlways fixes every step without a
// branch, otherwise only steps with a flag are fixed, behind a branch. The
// branch resolves late (it waits for the whole float computation), so each
// misprediction costs about as much as converting a step: the branch is
// cheaper on colours with few greys, the fix without it on rows where many
// steps hold a grey (flat regions, images made by another converter).
// FixGreyLuma changes nothing in a step without a flag: it only touches
// grey lanes, and a grey without a flag is black, whose table entry is 0.
template <bool kAlways>
ZUCLR_AVX2 static inline void FixGreyLuma16(const Ints8x3& inLo, const Ints8x3& inHi,
                                            __m256i drops, Ints8x3* lo, Ints8x3* hi,
                                            __m256i* flagsLo, __m256i* flagsHi,
                                            int32_t* flaggedSteps) {
    const __m256i any = _mm256_or_si256(*flagsLo, *flagsHi);
    if (kAlways) {
        *flaggedSteps += 1 - _mm256_testz_si256(any, any);
        FixGreyLuma(inLo, drops, lo, flagsLo);
        FixGreyLuma(inHi, drops, hi, flagsHi);
    } else if (__builtin_expect(!_mm256_testz_si256(any, any), 0)) {
        ++*flaggedSteps;
        FixGreyLuma(inLo, drops, lo, flagsLo);
        FixGreyLuma(inHi, drops, hi, flagsHi);
    }
}

// The form of FixGreyLuma16 for the steps of a row, chosen from the row
// before it: the fix without a branch where more than one step in 8 had a
// flag (about where the two forms cost the same), the branch otherwise.
// Both give the same bytes, so the choice changes only the speed.
template <typename Step16>
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE void GreyAdaptiveSteps(const uint8_t*& src, uint8_t*& dst,
                                                       int32_t steps, bool* always,
                                                       Step16 step16) {
    int32_t flagged = 0;
    if (*always) {
        for (int32_t k = 0; k < steps; ++k, src += 48, dst += 48)
            step16(src, dst, std::true_type{}, &flagged);
    } else {
        for (int32_t k = 0; k < steps; ++k, src += 48, dst += 48)
            step16(src, dst, std::false_type{}, &flagged);
    }
    *always = flagged * 8 > steps;
}

ZUCLR_AVX2 static inline __m256i Load(const GreyDrops& t) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(t.w));
}

// eps of the flags: 2^-12.
inline constexpr float kEps = 1.0f / 4096.0f;

ZUCLR_AVX2 static inline __m256 Ks(float c) { return _mm256_set1_ps(c); }
ZUCLR_AVX2 static inline __m256 Ps(__m256i v) { return _mm256_cvtepi32_ps(v); }

// The int32 results of pixels 0..3 (a) and 4..7 (b) in the lanes of Ints8x3.
ZUCLR_AVX2 static inline Ints8x3 Join4x3(const Ints4x3& a, const Ints4x3& b) {
    return {_mm256_set_m128i(b.c0, a.c0), _mm256_set_m128i(b.c1, a.c1),
            _mm256_set_m128i(b.c2, a.c2)};
}

// Stores a step of 16 pixels (x for pixels 0..7, y for 8..15); a half with
// a flagged lane (flagsLo, flagsHi non-zero) is replaced as a whole by
// redo(0, &x) or redo(1, &y), the double kernel's packed results for its 8 pixels
// (read again from the source, which nothing has overwritten yet).
template <typename Redo>
ZUCLR_AVX2 static inline void StoreStep16Redo(uint8_t* dst, __m256i x, __m256i y,
                                              __m256i flagsLo, __m256i flagsHi, Redo redo) {
    const __m256i any = _mm256_or_si256(flagsLo, flagsHi);
    if (__builtin_expect(!_mm256_testz_si256(any, any), 0)) {
        if (!_mm256_testz_si256(flagsLo, flagsLo)) redo(0, &x);
        if (!_mm256_testz_si256(flagsHi, flagsHi)) redo(1, &y);
    }
    Store48(dst, x, y);
}

// Bit j set for each lane j of flags that is non-zero.
ZUCLR_AVX2 static inline uint32_t FlagBits8(__m256i flags) {
    const __m256i zero = _mm256_cmpeq_epi32(flags, _mm256_setzero_si256());
    return ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(zero))) & 0xFFu;
}

// The flagged pixels (bit j for pixel j) of the 16 at src converted by the
// scalar row function into out, which holds the step's fast results, and
// out written to dst. Every flagged pixel is read from src before anything
// is written to dst (which may be src). Kept out of line, with no vector
// arguments: it runs for few steps.
__attribute__((noinline)) static void FinishFixed48(const uint8_t* src, uint8_t* dst,
                                                    uint8_t* out, uint32_t bits,
                                                    RowFn scalarRow, int32_t rgbOrder) {
    for (; bits; bits &= bits - 1) {
        const int j = __builtin_ctz(bits);
        scalarRow(src + 3 * j, out + 3 * j, 1, rgbOrder);
    }
    std::memcpy(dst, out, 48);
}

// Stores a step of 16 pixels (x for pixels 0..7, y for 8..15), fixing the
// flagged ones (flagsLo, flagsHi).
ZUCLR_AVX2 static inline void StoreStep16(const uint8_t* src, uint8_t* dst, __m256i x, __m256i y,
                                          __m256i flagsLo, __m256i flagsHi, RowFn scalarRow,
                                          int32_t rgbOrder) {
    const __m256i any = _mm256_or_si256(flagsLo, flagsHi);
    if (_mm256_testz_si256(any, any)) {
        Store48(dst, x, y);
        return;
    }
    const uint32_t bits = FlagBits8(flagsLo) | (FlagBits8(flagsHi) << 8);
    uint8_t out[48];
    Store48(out, x, y);
    FinishFixed48(src, dst, out, bits, scalarRow, rgbOrder);
}

// The end of a row of the float twins, after its steps of 16 pixels: one
// group of 8 by the double kernel group8 when there is one, the rest by the
// scalar row function, then the pads.
template <typename Group8>
ZUCLR_AVX2_FMA static inline void FinishRow(const uint8_t*& src, uint8_t*& dst, int32_t eight,
                                            int32_t rest, int32_t srcPad, int32_t dstPad,
                                            int32_t rgbOrder, Group8 group8, RowFn scalarRow) {
    if (eight) {
        group8(src, dst);
        src += 24;
        dst += 24;
    }
    scalarRow(src, dst, rest, rgbOrder);
    src += static_cast<ptrdiff_t>(rest) * 3 + srcPad;
    dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
}

// The row walk of the float twins: steps of 16 pixels, then one group of 8
// by the double kernel, then the rest by the scalar row function.
template <typename Step16, typename Group8>
ZUCLR_AVX2_FMA static inline void WalkFloatTwin(const uint8_t* src, uint8_t* dst, int32_t width,
                                            int32_t height, int32_t srcPad, int32_t dstPad,
                                            int32_t rgbOrder, Step16 step16, Group8 group8,
                                            RowFn scalarRow) {
    const int32_t n = width > 0 ? width : 0;
    const int32_t steps = n / 16, eight = (n % 16) / 8, rest = n % 8;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t k = 0; k < steps; ++k, src += 48, dst += 48) step16(src, dst);
        FinishRow(src, dst, eight, rest, srcPad, dstPad, rgbOrder, group8, scalarRow);
    }
}

// The row walk of the float twins with a redo by the double kernel:
// fast16(src, &x, &y, &flagsLo, &flagsHi, mode, &flaggedSteps) computes a
// step of 16 pixels (packed results of pixels 0..7 in x, 8..15 in y,
// non-zero flag lanes where the fast result is not proven) with the
// FixGreyLuma16 form of mode, chosen row by row (GreyAdaptiveSteps), which
// counts the step if it had a flag; redo8(src, &out) the packed results
// of 8 pixels by the double kernel, group8(src, dst) the double kernel storing 8
// pixels. Steps of 16 pixels, a flagged half replaced by redo8 before the
// step is stored (so every step reads only unconverted input, also in
// place); then one group of 8 by group8, then the rest by the scalar row
// function.
template <typename Fast16, typename Redo8, typename Group8>
ZUCLR_AVX2_FMA static inline void WalkFloatTwinRedo(const uint8_t* src, uint8_t* dst,
                                                    int32_t width, int32_t height,
                                                    int32_t srcPad, int32_t dstPad,
                                                    int32_t rgbOrder, Fast16 fast16,
                                                    Redo8 redo8, Group8 group8,
                                                    RowFn scalarRow) {
    const int32_t n = width > 0 ? width : 0;
    const int32_t steps = n / 16, eight = (n % 16) / 8, rest = n % 8;
    bool always = false;
    for (int32_t row = 0; row < height; ++row) {
        GreyAdaptiveSteps(src, dst, steps, &always,
                          [fast16, redo8](const uint8_t* s, uint8_t* d, auto mode,
                                          int32_t* flagged) ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE_LAMBDA {
                              __m256i x, y, flo, fhi;
                              fast16(s, &x, &y, &flo, &fhi, mode, flagged);
                              StoreStep16Redo(d, x, y, flo, fhi,
                                              [s, redo8](int half, __m256i* out)
                                                  ZUCLR_AVX2_FMA { redo8(s + 24 * half, out); });
                          });
        FinishRow(src, dst, eight, rest, srcPad, dstPad, rgbOrder, group8, scalarRow);
    }
}

// The results of a step of 16 pixels for WalkFloatTwinDeferred: packed
// results of pixels 0..7 (x) and 8..15 (y), non-zero lanes in flags where
// a result is not proven (after the grey fix, if any), and in rawFlags
// where a lane was flagged before it (for the choice of the grey fix form).
struct Step16Result {
    __m256i x, y, flags, rawFlags;
};

// The row walk of the float twins with the flagged steps put off: every
// step stores its float results at once, without a branch on its flags; a
// copy of its 48 source bytes goes to the next free slot of a stack
// buffer, which only a step with a flag claims (the slot count grows by
// one). After each block of kDeferBlock steps, the claimed steps are
// converted again by the double kernel from their copies, over the float
// results. So the only branches of the hot loop are its own, and a step
// near a truncation step costs a double conversion instead of a
// mispredicted branch. In place every step still reads its source before
// anything of its own is written, and the redo reads the copy.
//
// fast16(src, mode) converts a step with the FixGreyLuma16 form of mode
// (std::true_type: greys fixed without a branch; std::false_type: no grey
// fix, greys are flagged and redone), chosen row by row from the share of
// steps with a raw flag in the row before, as GreyAdaptiveSteps does;
// group8(src, dst) is the double kernel storing 8 pixels.
inline constexpr int32_t kDeferBlock = 64;

template <bool kGreyFix, typename Fast16, typename Group8>
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE void DeferredBlock(const uint8_t* src, uint8_t* dst, int32_t n,
                                                   Fast16 fast16, Group8 group8,
                                                   int32_t* rawFlagged) {
    alignas(32) uint8_t saved[kDeferBlock][48];
    uint64_t marks = 0;
    int32_t raw = 0;
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* s = src + 48 * k;
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16));
        const Step16Result o = fast16(s, std::integral_constant<bool, kGreyFix>{});
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(saved[k]), s0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(saved[k] + 16), s1);
        Store48(dst + 48 * k, o.x, o.y);
        marks |= static_cast<uint64_t>(1 - _mm256_testz_si256(o.flags, o.flags)) << k;
        if (kGreyFix) raw += 1 - _mm256_testz_si256(o.rawFlags, o.rawFlags);
    }
    *rawFlagged += kGreyFix ? raw : __builtin_popcountll(marks);
    for (; marks; marks &= marks - 1) {
        const int j = __builtin_ctzll(marks);
        uint8_t* d = dst + 48 * j;
        group8(saved[j], d);
        group8(saved[j] + 24, d + 24);
    }
}

template <typename Fast16, typename Group8>
ZUCLR_AVX2_FMA static inline void WalkFloatTwinDeferred(const uint8_t* src, uint8_t* dst,
                                                        int32_t width, int32_t height,
                                                        int32_t srcPad, int32_t dstPad,
                                                        int32_t rgbOrder, Fast16 fast16,
                                                        Group8 group8, RowFn scalarRow) {
    const int32_t n = width > 0 ? width : 0;
    const int32_t steps = n / 16, eight = (n % 16) / 8, rest = n % 8;
    bool always = false;
    for (int32_t row = 0; row < height; ++row) {
        int32_t flagged = 0;
        for (int32_t k = 0; k < steps; k += kDeferBlock) {
            const int32_t m = steps - k < kDeferBlock ? steps - k : kDeferBlock;
            if (always) DeferredBlock<true>(src, dst, m, fast16, group8, &flagged);
            else DeferredBlock<false>(src, dst, m, fast16, group8, &flagged);
            src += 48 * m;
            dst += 48 * m;
        }
        always = flagged * 8 > steps;
        FinishRow(src, dst, eight, rest, srcPad, dstPad, rgbOrder, group8, scalarRow);
    }
}

// The row walk without FMA: groups of 8 by the double kernel, the rest by
// the scalar row function.
template <typename Group8>
ZUCLR_AVX2 static inline void WalkDoubleTwin(const uint8_t* src, uint8_t* dst, int32_t width,
                                             int32_t height, int32_t srcPad, int32_t dstPad,
                                             int32_t rgbOrder, Group8 group8, RowFn scalarRow) {
    const int32_t n = width > 0 ? width : 0;
    const int32_t groups = n / 8, rest = n % 8;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t k = 0; k < groups; ++k, src += 24, dst += 24) group8(src, dst);
        scalarRow(src, dst, rest, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 3 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
    }
}

}  // namespace zuclr::simd

#endif
