// AVX2 twins of the byte-rearranging converters (SwapRgbBgr, RgbToCmy,
// CmyToRgb) and of RgbToCmyk; byte for byte the scalar references.
//
// The three-byte converters move and complement bytes only: 32 pixels per
// step, as two 16-pixel halves (one per 128-bit lane) of three 16-byte
// chunks each; every output chunk is the OR of byte shuffles of the chunks
// its bytes come from. A step loads its 96 bytes before it stores any, so
// in-place calls see only unconverted input. The rest of each row goes
// through the scalar references.
#include <algorithm>
#include <cmath>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd_avx2_double.h"
#include "convert/streaming.h"
#include "convert/studio_yuv_avx2.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Shuffle masks of one 48-byte half: output chunk o takes from input chunk
// k the bytes mask[o][k] (0x80: none). With swap, byte c of pixel p comes
// from byte 2 - c of the same pixel.
struct Masks {
    __m256i m[3][3];
};

ZUCLR_AVX2 Masks MakeMasks(bool swap) {
    alignas(32) int8_t bytes[3][3][32];
    for (int o = 0; o < 3; ++o)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i) {
                const int j = 16 * o + i, s = swap ? 3 * (j / 3) + 2 - j % 3 : j;
                const int8_t v = static_cast<int8_t>(s / 16 == k ? s % 16 : 0x80);
                bytes[o][k][i] = bytes[o][k][16 + i] = v;
            }
    Masks m;
    for (int o = 0; o < 3; ++o)
        for (int k = 0; k < 3; ++k)
            m.m[o][k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes[o][k]));
    return m;
}

// Bytes s and s + 48 as one vector (lanes: pixels 0..15 and 16..31).
ZUCLR_AVX2 inline __m256i Load2(const uint8_t* s) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 48),
                               reinterpret_cast<const __m128i*>(s));
}
ZUCLR_AVX2 inline void Store2(uint8_t* d, __m256i v) {
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(d + 48), reinterpret_cast<__m128i*>(d), v);
}

using RestFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, int32_t flag);

// The 96 bytes of one step from the two lanes of its three output chunks
// (bytes 0..47 in the low lanes, 48..95 in the high lanes) as six 16-byte
// streaming stores, in address order, at the 16-byte aligned dst.
ZUCLR_AVX2 inline void Stream96(uint8_t* dst, __m256i o0, __m256i o1, __m256i o2) {
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    _mm_stream_si128(d, _mm256_castsi256_si128(o0));
    _mm_stream_si128(d + 1, _mm256_castsi256_si128(o1));
    _mm_stream_si128(d + 2, _mm256_castsi256_si128(o2));
    _mm_stream_si128(d + 3, _mm256_extracti128_si256(o0, 1));
    _mm_stream_si128(d + 4, _mm256_extracti128_si256(o1, 1));
    _mm_stream_si128(d + 5, _mm256_extracti128_si256(o2, 1));
}

struct Bytes3Kernel {
    Masks m;
    __m256i flip;
    bool swap;
    RestFn rest;
    int32_t flag;
};

// count consecutive three-byte pixels: steps of 32, the rest through the
// rest function. With kStream the steps are written by streaming stores,
// after up to 15 pixels through the rest function that bring the
// destination to a 16-byte boundary (3 and 16 are coprime, so one of the
// first 16 pixels starts on it), which every 96-byte step keeps.
template <bool kStream>
ZUCLR_AVX2 inline void Bytes3Run(const Bytes3Kernel& k, const uint8_t*& src, uint8_t*& dst,
                                 int64_t count) {
    if (kStream) {
        int32_t head = 0;
        const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
        while (head < count && (d + uintptr_t(head) * 3) % 16 != 0) ++head;
        k.rest(src, dst, head, k.flag);
        src += int64_t{head} * 3;
        dst += int64_t{head} * 3;
        count -= head;
    }
    const __m256i flip = k.flip;
    for (int64_t n = count / 32; n > 0; --n, src += 96, dst += 96) {
        const __m256i a = Load2(src), b = Load2(src + 16), c = Load2(src + 32);
        __m256i o0 = a, o1 = b, o2 = c;
        if (k.swap) {
            o0 = _mm256_or_si256(_mm256_shuffle_epi8(a, k.m.m[0][0]),
                                 _mm256_shuffle_epi8(b, k.m.m[0][1]));
            o1 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, k.m.m[1][0]),
                                                 _mm256_shuffle_epi8(b, k.m.m[1][1])),
                                 _mm256_shuffle_epi8(c, k.m.m[1][2]));
            o2 = _mm256_or_si256(_mm256_shuffle_epi8(b, k.m.m[2][1]),
                                 _mm256_shuffle_epi8(c, k.m.m[2][2]));
        }
        o0 = _mm256_xor_si256(o0, flip);
        o1 = _mm256_xor_si256(o1, flip);
        o2 = _mm256_xor_si256(o2, flip);
        if (kStream) {
            Stream96(dst, o0, o1, o2);
        } else {
            Store2(dst, o0);
            Store2(dst + 16, o1);
            Store2(dst + 32, o2);
        }
    }
    const int32_t tail = static_cast<int32_t>(count % 32);
    k.rest(src, dst, tail, k.flag);
    src += int64_t{tail} * 3;
    dst += int64_t{tail} * 3;
}

// Three-byte pixels, rearranged by swap (bytes 0 and 2 exchanged) and
// complemented when complement is set, with stream written by streaming
// stores. Rows without pads on either side follow each other without a
// gap: a streamed call then runs them as one, so that only the first and
// the last cache line of the image mix ordinary and streaming stores.
ZUCLR_AVX2 void Bytes3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, bool swap, bool complement, RestFn rest,
                       int32_t flag, bool stream) {
    if (height < 1) return;
    const int32_t w = width < 0 ? 0 : width;
    const Bytes3Kernel k{MakeMasks(swap),
                         complement ? _mm256_set1_epi8(-1) : _mm256_setzero_si256(), swap, rest,
                         flag};
    if (stream && srcPad == 0 && dstPad == 0) {
        Bytes3Run<true>(k, src, dst, int64_t{w} * height);
    } else {
        for (int32_t y = 0; y < height; ++y) {
            if (stream) Bytes3Run<true>(k, src, dst, w);
            else Bytes3Run<false>(k, src, dst, w);
            src += srcPad;
            dst += dstPad;
        }
    }
    // Order the streaming stores before whatever the caller does next.
    if (stream) _mm_sfence();
}

// Whether a call of the three-byte converters streams its destination.
bool StreamBytes3(const uint8_t* src, const uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad) {
    const int64_t row = int64_t{width < 0 ? 0 : width} * 3;
    return StreamLargeRows(src, dst, row, row, height, srcPad, dstPad);
}

void SwapRest(const uint8_t* src, uint8_t* dst, int32_t count, int32_t) {
    SwapRgbBgrScalar(src, dst, count, 1, 0, 0);
}
void ToCmyRest(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    RgbToCmyScalar(src, dst, count, 1, 0, 0, rgbOrder);
}
void FromCmyRest(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    CmyToRgbScalar(src, dst, count, 1, 0, 0, rgbOrder);
}

}  // namespace

ZUCLR_AVX2 int32_t SwapRgbBgrAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                  int32_t srcPad, int32_t dstPad) {
    Bytes3(src, dst, width, height, srcPad, dstPad, true, false, SwapRest, 0,
           StreamBytes3(src, dst, width, height, srcPad, dstPad));
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t RgbToCmyAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    Bytes3(src, dst, width, height, srcPad, dstPad, !rgbOrder, true, ToCmyRest, rgbOrder,
           StreamBytes3(src, dst, width, height, srcPad, dstPad));
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t CmyToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    Bytes3(src, dst, width, height, srcPad, dstPad, !rgbOrder, true, FromCmyRest, rgbOrder,
           StreamBytes3(src, dst, width, height, srcPad, dstPad));
    return CLR_SUCCESS;
}

// RgbToCmyk. The black channel K = trunc(a mn) is tabulated per call by the
// reference's expression; the twin takes it as (mn * M) >> 16 in 16-bit
// lanes for the M, found per call, that gives the whole table (or as mn
// itself when that is the table). Without removal (a5 * 255 < 0.99, see the
// reference) C, M, Y are the complements; with removal U is estimated in
// 16-bit lanes (RgbToCmykNarrow, levels up to 756) or in single precision
// (RgbToCmykWide) and checked, the lanes or steps the check cannot settle
// taking the reference's double expression, pow(s, 2) gathered from the
// same per-call table of the 256 values of s (Removal4). Levels where the
// black table is more than 4 entries off every multiplier near a * 65536
// take the reference (none in 0..1000).
namespace {

// Whether (i * m) >> 16 gives black[i] for every i.
bool MultiplierGivesTable(const uint8_t* black, int32_t m) {
    bool all = true;
    for (int32_t i = 0; i < 256; ++i) all &= ((i * m) >> 16) == black[i];
    return all;
}

// The multiplier reproducing black[] by (mn * M) >> 16, 65536 for the
// identity, -1 for none. Entry i (i >= 1) holds for exactly the M with
// black[i] * 65536 <= i M < (black[i] + 1) * 65536; the smallest M of the
// intersection of those ranges serves when it is not empty. Any M of the
// intersection gives the same bytes, so the few smallest that entry 255
// allows are tried first (one multiply per entry each); only when none of
// them holds are the 255 ranges intersected (510 divisions, about 2 us,
// which a call of a few rows would notice).
int32_t BlackMultiplier(const uint8_t* black) {
    bool identity = black[0] == 0;
    for (int i = 1; i < 256; ++i) identity = identity && black[i] == i;
    if (identity) return 65536;
    if (black[0] != 0) return -1;
    const int32_t first = (black[255] * 65536 + 254) / 255;  // ceil(black[255] * 65536 / 255)
    for (int32_t m = first; m < first + 4 && m <= 65535; ++m)
        if (MultiplierGivesTable(black, m)) return m;
    int64_t lo = 0, hi = 65535;
    for (int64_t i = 1; i < 256; ++i) {
        const int64_t b = black[i];
        lo = std::max(lo, (b * 65536 + i - 1) / i);        // ceil(b * 65536 / i)
        hi = std::min(hi, ((b + 1) * 65536 + i - 1) / i - 1);  // below (b + 1) * 65536 / i
    }
    return lo <= hi ? static_cast<int32_t>(lo) : -1;
}

// U of 4 pixels: trunc(((sq[255 + mn - mx] * (mn * c)) * a5) * 255), with
// sq[i] = pow(i * c, 2) gathered from the table, or formed as (i * c)^2 when
// the call found that product equal to the table for every i.
ZUCLR_AVX2 inline __m128i Removal4(__m128i sIdx, __m128i mn, const double* sq, bool squares,
                                   __m256d a5) {
    __m256d s2;
    if (squares) {
        const __m256d s = _mm256_mul_pd(_mm256_cvtepi32_pd(sIdx), _mm256_set1_pd(kInv255));
        s2 = _mm256_mul_pd(s, s);
    } else {
        s2 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), sq, sIdx,
                                      _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
    }
    const __m256d mc = _mm256_mul_pd(_mm256_cvtepi32_pd(mn), _mm256_set1_pd(kInv255));
    const __m256d u = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(s2, mc), a5), _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(u);
}

// The reference's U of 8 pixels, kept out of line: it is rarely needed, and
// inlined it would crowd the registers of the main loop.
ZUCLR_AVX2 __attribute__((noinline)) __m256i RemovalExact8(__m256i j, __m256i mn,
                                                             const double* sq, bool squares,
                                                             __m256d a5) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(Removal4(_mm256_castsi256_si128(j), _mm256_castsi256_si128(mn), sq,
                                        squares, a5)),
        Removal4(_mm256_extracti128_si256(j, 1), _mm256_extracti128_si256(mn, 1), sq, squares, a5),
        1);
}

// The reference's per-pixel steps for the pixels after the last step of a
// row, with the call's tables (no per-row setup).
void RgbToCmykTail(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* black,
                   const double* sq, bool noRemoval, double a5, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 4) {
        const int32_t c0 = 255 - src[p.r], m0 = 255 - src[1], y0 = 255 - src[p.b];
        const int32_t mn = Min3(c0, m0, y0), mx = Max3(c0, m0, y0);
        const int32_t u =
            noRemoval ? 0 : TruncI32(((sq[255 + mn - mx] * (mn * kInv255)) * a5) * 255.0);
        dst[0] = static_cast<uint8_t>(c0 - u);
        dst[1] = static_cast<uint8_t>(m0 - u);
        dst[2] = static_cast<uint8_t>(y0 - u);
        dst[3] = black[mn];
    }
}

// ---- Removal in 16-bit lanes, 16 pixels a step ----------------------------
//
// For the levels whose removal stays small (fb >= 10 below, g up to 756) U is
// found in 16-bit lanes: with X = j^2 (j = 255 + mn - mx), Kh = round(K
// 2^(24 + fb)) for K = a5 / 65025 and fb the largest with Kh <= 65535,
//   Y = (X Kh) >> 16,  Z = (Y (mn << 8)) >> 16
// estimates Zt = X mn K 2^fb = v 2^fb, v the real removal. Kh is within a
// relative 2^-16 of K 2^(24 + fb) (Kh >= 2^15) and Zt <= 64772, so that
// term is below 0.99; the two truncations take less than 1 and less than
// 255/256: Zt lies in [Z - 0.99, Z + 2.98). The reference's double v is v
// within a relative 2e-15 (well below 1e-9 units of Z), so its 2^fb-scaled
// value lies in (Z - 1, Z + 3): where Zm = Z - 1 (saturating: v >= 0) and
// Zm + 4 have the same bits above fb, U is Zm >> fb. Steps with a lane where
// they differ take the reference's double expression for all 16 lanes.
// U depends on a pixel's mn and mx only: the tests run every pair through
// both removal kernels at every level.
//
// A step holds 16 pixels as two vectors of 8, a 128-bit lane of 4 pixels
// each (bytes 4..15 in the low lane, 0..11 in the high one, so that a vector
// is the 32 bytes starting 4 before its first pixel). The channel minima and
// maxima are taken on planes of 8 pixels per lane; the 16-bit values of
// pixel i of the step sit in word i % 4 + 4 (i / 8) of lane (i / 4) % 2.
struct NarrowRemoval {
    __m256i kh, mult, lowMask, near;
    __m128i fb;
    bool identity;  // K = mn
    int32_t fixes;  // black entries one off the multiplier's value
    __m256i fixAt[4], fixAdd[4];
    const double* sq;
    bool squares;
    double a5;
};

// The reference's U for the 16 lanes of (j, mn) words.
ZUCLR_AVX2 __attribute__((noinline)) __m256i RemovalDouble16(__m256i j16, __m256i mn16,
                                                              const double* sq, bool squares,
                                                              double a5d) {
    const __m256d a5 = _mm256_set1_pd(a5d);
    const __m128i z = _mm_setzero_si128();
    __m128i u[4];
    for (int h = 0; h < 2; ++h) {
        const __m128i j = h ? _mm256_extracti128_si256(j16, 1) : _mm256_castsi256_si128(j16);
        const __m128i m = h ? _mm256_extracti128_si256(mn16, 1) : _mm256_castsi256_si128(mn16);
        u[2 * h] = Removal4(_mm_unpacklo_epi16(j, z), _mm_unpacklo_epi16(m, z), sq, squares, a5);
        u[2 * h + 1] = Removal4(_mm_unpackhi_epi16(j, z), _mm_unpackhi_epi16(m, z), sq, squares, a5);
    }
    return _mm256_setr_m128i(_mm_packus_epi32(u[0], u[1]), _mm_packus_epi32(u[2], u[3]));
}

// The 8 pixels at p as a step half: the 32 bytes from p - 4, or the same
// lanes built from loads inside the pixels' own 24 bytes where the row has
// no 4 bytes before them (before) or after them (after).
ZUCLR_AVX2 inline __m256i LoadHalf(const uint8_t* p, bool before, bool after) {
    if (before && after) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 4));
    const __m128i lo = before ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 4))
                              : _mm_slli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 4);
    const __m128i hi = after ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12))
                             : _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 4);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

struct NarrowMasks {
    __m256i spread, planar, ukA, ukB;
};

ZUCLR_AVX2 inline NarrowMasks MakeNarrowMasks(int32_t rgbOrder) {
    NarrowMasks m;
    m.spread = rgbOrder ? _mm256_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1,
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                        : _mm256_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1,
                                           2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    // Per lane the first channel of 4 pixels, then the second, then the third.
    m.planar = _mm256_setr_epi8(4, 7, 10, 13, 5, 8, 11, 14, 6, 9, 12, 15, -1, -1, -1, -1,
                                0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    // Word d (d = 0..3, then 4..7) into bytes U, U, U, K' of dword d.
    m.ukA = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7));
    m.ukB = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15));
    return m;
}

// One step of 16 pixels from the halves a (pixels 0..7) and b (8..15).
// Black: 0 for K = mn, 1 for the multiplier, 2 for it with corrections.
template <int Black>
ZUCLR_AVX2 inline void NarrowStep(__m256i a, __m256i b, uint8_t* dst, const NarrowRemoval& c,
                                  const NarrowMasks& m) {
    const __m256i ones = _mm256_set1_epi8(-1), lowW = _mm256_set1_epi16(0xFF);
    const __m256i pa = _mm256_shuffle_epi8(a, m.planar), pb = _mm256_shuffle_epi8(b, m.planar);
    // Bytes 0..7 of a lane: pixels 0..3 and 8..11 (low lane), 4..7 and 12..15.
    const __m256i ch01 = _mm256_unpacklo_epi32(pa, pb), ch2 = _mm256_unpackhi_epi32(pa, pb);
    const __m256i ch1 = _mm256_srli_si256(ch01, 8);
    const __m256i mxRgb = _mm256_max_epu8(_mm256_max_epu8(ch01, ch1), ch2);
    const __m256i mnRgb = _mm256_min_epu8(_mm256_min_epu8(ch01, ch1), ch2);
    const __m256i mn = _mm256_xor_si256(mxRgb, ones);  // smallest complement
    const __m256i j = _mm256_add_epi8(mn, mnRgb);      // 255 - (mx - mn), no carry
    const __m256i w = _mm256_unpacklo_epi8(j, mn);     // j | mn << 8
    const __m256i j16 = _mm256_and_si256(w, lowW), mn8 = _mm256_andnot_si256(lowW, w);
    const __m256i mn16 = _mm256_srli_epi16(w, 8);
    const __m256i x = _mm256_mullo_epi16(j16, j16);
    const __m256i z = _mm256_mulhi_epu16(_mm256_mulhi_epu16(x, c.kh), mn8);
    const __m256i zm = _mm256_subs_epu16(z, _mm256_set1_epi16(1));
    __m256i u = _mm256_srl_epi16(zm, c.fb);
    const __m256i nearStep = _mm256_cmpgt_epi16(_mm256_and_si256(zm, c.lowMask), c.near);
    if (__builtin_expect(_mm256_movemask_epi8(nearStep) != 0, 0)) u = RemovalDouble16(j16, mn16, c.sq, c.squares, c.a5);
    __m256i k = Black == 0 ? mn16 : _mm256_mulhi_epu16(mn16, c.mult);
    for (int32_t i = 0; Black == 2 && i < c.fixes; ++i)
        k = _mm256_add_epi16(k, _mm256_and_si256(_mm256_cmpeq_epi16(mn16, c.fixAt[i]), c.fixAdd[i]));
    // U in the low byte, -K in the high one: C0 - U, M0 - U, Y0 - U, 0 + K.
    const __m256i uk = _mm256_sub_epi16(u, _mm256_slli_epi16(k, 8));
    const __m256i flip = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i ca = _mm256_xor_si256(_mm256_shuffle_epi8(a, m.spread), flip);
    const __m256i cb = _mm256_xor_si256(_mm256_shuffle_epi8(b, m.spread), flip);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_sub_epi8(ca, _mm256_shuffle_epi8(uk, m.ukA)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                        _mm256_sub_epi8(cb, _mm256_shuffle_epi8(uk, m.ukB)));
}

// The step at pixel x of a row of w pixels: a half at pixel x' may read from
// 4 bytes before it (x' >= 2) and up to 4 bytes after its 8 pixels
// (x' + 10 <= w).
template <int Black>
ZUCLR_AVX2 inline void NarrowStepAt(const uint8_t* src, uint8_t* dst, int32_t x, int32_t w,
                                    const NarrowRemoval& c, const NarrowMasks& m) {
    const uint8_t* s = src + int64_t{x} * 3;
    NarrowStep<Black>(LoadHalf(s, x >= 2, x + 10 <= w), LoadHalf(s + 24, true, x + 18 <= w),
               dst + int64_t{x} * 4, c, m);
}

// Rows of at least 16 pixels in steps of 16; a row whose width is no
// multiple of 16 ends with a step over its last 16 pixels (writing some
// bytes a second time with the same values). Shorter rows take the
// reference's per-pixel steps.
template <int Black>
ZUCLR_AVX2 void RgbToCmykNarrow(const uint8_t* src, uint8_t* dst, int32_t w, int32_t height,
                                int32_t srcPad, int32_t dstPad, const NarrowRemoval& call,
                                const uint8_t* black, int32_t rgbOrder) {
    const NarrowMasks m = MakeNarrowMasks(rgbOrder);
    // A copy of the constants that the stores cannot alias.
    const NarrowRemoval c = call;
    const int64_t srcRow = int64_t{w} * 3 + srcPad, dstRow = int64_t{w} * 4 + dstPad;
    for (int32_t y = 0; y < height; ++y, src += srcRow, dst += dstRow) {
        if (w < 16) {
            RgbToCmykTail(src, dst, w, black, c.sq, false, c.a5, rgbOrder);
            continue;
        }
        NarrowStepAt<Black>(src, dst, 0, w, c, m);
        int32_t x = 16;
        const uint8_t* s = src + 48;
        uint8_t* d = dst + 64;
        for (; x + 18 <= w; x += 16, s += 48, d += 64)
            NarrowStep<Black>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s - 4)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 20)), d, c, m);
        for (; x + 16 <= w; x += 16) NarrowStepAt<Black>(src, dst, x, w, c, m);
        if (x < w) NarrowStepAt<Black>(src, dst, w - 16, w, c, m);
    }
}

// ---- Removal in single precision, 8 pixels a step --------------------------
//
// For the other levels (U up to 255) the removal is estimated as y = p k3 in
// single precision, p = j^2 mn (exact: below 2^24) and k3 = a5 / 65025
// rounded to float and scaled by 2^16 (exactly). The reference's double v is
// j^2 mn a5 / 65025 within a relative 2e-15; y is v 2^16 within a relative
// 2^-23 (two roundings), that is within 2 (v <= 255), and within 4 under any
// rounding mode; R = y converted to an integer is within 5. Unless R mod 2^16
// lies in 65532..65535 or 0..11 (R >= 65532), no multiple of 2^16 is that
// close and U = R >> 16, byte 2 of R; lanes in that window take the
// reference's double expression (RemovalExact8). One pixel per 32-bit lane,
// C, M, Y in bytes 0..2, as in the half vectors above.
struct WideRemoval {
    __m256 k3;
    __m256i mult;
    bool identity;
    int32_t fixes;
    const __m256i* fixAt;
    const __m256i* fixAdd;
    const double* sq;
    bool squares;
    double a5;
};

template <int Black>
ZUCLR_AVX2 inline void WideStep(__m256i a, uint8_t* dst, const WideRemoval& c, __m256i spread) {
    const __m256i flip = _mm256_set1_epi32(0x00FFFFFF), low = _mm256_set1_epi32(0xFF);
    const __m256i cmy = _mm256_xor_si256(_mm256_shuffle_epi8(a, spread), flip);
    // Byte 3 of cmy is 0, so the minimum's bytes 1..3 are 0 too.
    const __m256i c8 = _mm256_srli_epi32(cmy, 8), c16 = _mm256_srli_epi32(cmy, 16);
    const __m256i mn = _mm256_min_epu8(_mm256_min_epu8(cmy, c8), c16);
    const __m256i mx = _mm256_max_epu8(_mm256_max_epu8(cmy, c8), c16);
    __m256i kk = Black == 0 ? mn : _mm256_mulhi_epu16(mn, c.mult);
    // The high word of each lane is 0 and never equal to an entry (>= 1).
    for (int32_t i = 0; Black == 2 && i < c.fixes; ++i)
        kk = _mm256_add_epi16(kk, _mm256_and_si256(_mm256_cmpeq_epi16(mn, c.fixAt[i]), c.fixAdd[i]));
    // 255 - (mx - mn) = ~(mx - mn) in the low byte.
    const __m256i j = _mm256_andnot_si256(_mm256_sub_epi8(mx, mn), low);
    const __m256i p = _mm256_mullo_epi32(_mm256_mullo_epi16(j, j), mn);
    __m256i r = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(p), c.k3));
    const __m256i q = _mm256_sub_epi32(r, _mm256_set1_epi32(65532));
    const __m256i nearStep =
        _mm256_cmpeq_epi32(_mm256_and_si256(q, _mm256_set1_epi32(int32_t(0x8000FFF0u))),
                           _mm256_setzero_si256());
    if (__builtin_expect(_mm256_movemask_epi8(nearStep) != 0, 0))
        r = _mm256_blendv_epi8(
            r, _mm256_slli_epi32(RemovalExact8(j, mn, c.sq, c.squares, _mm256_set1_pd(c.a5)), 16),
            nearStep);
    const __m256i spreadU = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, 2, 2, -1, 6, 6, 6, -1, 10, 10, 10, -1, 14, 14, 14, -1));
    // U <= mn <= C, M, Y: no borrow between the bytes.
    const __m256i out =
        _mm256_or_si256(_mm256_sub_epi8(cmy, _mm256_shuffle_epi8(r, spreadU)), _mm256_slli_epi32(kk, 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
}

template <int Black>
ZUCLR_AVX2 inline void WideStepAt(const uint8_t* src, uint8_t* dst, int32_t x, int32_t w,
                                  const WideRemoval& c, __m256i spread) {
    WideStep<Black>(LoadHalf(src + int64_t{x} * 3, x >= 2, x + 10 <= w), dst + int64_t{x} * 4, c, spread);
}

// Rows as in RgbToCmykNarrow, in steps of 8 pixels.
template <int Black>
ZUCLR_AVX2 void RgbToCmykWide(const uint8_t* src, uint8_t* dst, int32_t w, int32_t height,
                              int32_t srcPad, int32_t dstPad, const WideRemoval& call,
                              const uint8_t* black, int32_t rgbOrder) {
    const __m256i spread = MakeNarrowMasks(rgbOrder).spread;
    // A copy of the constants that the stores cannot alias.
    const WideRemoval c = call;
    const int64_t srcRow = int64_t{w} * 3 + srcPad, dstRow = int64_t{w} * 4 + dstPad;
    for (int32_t y = 0; y < height; ++y, src += srcRow, dst += dstRow) {
        if (w < 8) {
            RgbToCmykTail(src, dst, w, black, c.sq, false, c.a5, rgbOrder);
            continue;
        }
        WideStepAt<Black>(src, dst, 0, w, c, spread);
        int32_t x = 8;
        const uint8_t* s = src + 24;
        uint8_t* d = dst + 32;
        for (; x + 10 <= w; x += 8, s += 24, d += 32)
            WideStep<Black>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s - 4)), d, c, spread);
        for (; x + 8 <= w; x += 8) WideStepAt<Black>(src, dst, x, w, c, spread);
        if (x < w) WideStepAt<Black>(src, dst, w - 8, w, c, spread);
    }
}

// The multiplier M that gives black[i] as (i M) >> 16 for all but at most 4
// entries, each one off: the entries and their corrections go to c. False
// when no M near a * 65536 leaves so few.
ZUCLR_AVX2 bool BlackWithFixes(const uint8_t* black, double a, NarrowRemoval* c) {
    const int64_t centre = static_cast<int64_t>(a * 65536.0);
    for (int64_t mult = std::max<int64_t>(1, centre - 4); mult <= std::min<int64_t>(65535, centre + 4);
         ++mult) {
        int32_t n = 0;
        bool ok = true;
        for (int32_t i = 0; i < 256 && ok; ++i) {
            const int32_t diff = black[i] - static_cast<int32_t>((i * mult) >> 16);
            if (diff == 0) continue;
            ok = (diff == 1 || diff == -1) && n < 4;
            if (ok) {
                c->fixAt[n] = _mm256_set1_epi16(static_cast<int16_t>(i));
                c->fixAdd[n] = _mm256_set1_epi16(static_cast<int16_t>(diff));
                ++n;
            }
        }
        if (ok) {
            c->mult = _mm256_set1_epi16(static_cast<int16_t>(mult));
            c->fixes = n;
            return true;
        }
    }
    return false;
}

}  // namespace

ZUCLR_AVX2 int32_t RgbToCmykAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                 int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const double a = gcr * 0.001;
    const double a5 = std::pow(a, 5.0);
    const bool noRemoval = gcr >= 0 && a5 * 255.0 < 0.99;
    uint8_t black[256];
    for (int i = 0; i < 256; ++i) black[i] = static_cast<uint8_t>(TruncI32(a * i));
    const int32_t mult = BlackMultiplier(black);
    // Removal is taken per lane for g in 0..1000, where U lies in 0..mn.
    if (!noRemoval && (gcr < 0 || gcr > 1000))
        return RgbToCmykScalar(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
    // pow(s, 2) of the 256 possible s, needed only where removal is taken.
    double sq[256];
    bool squares = true;
    for (int i = 0; i < 256 && !noRemoval; ++i) {
        sq[i] = std::pow(i * kInv255, 2.0);
        const double s = i * kInv255;
        squares = squares && s * s == sq[i];
    }
    const int32_t w = width < 0 ? 0 : width;
    if (!noRemoval) {
        NarrowRemoval c;
        const double k = a5 / 65025.0;
        int32_t fb = 0;
        while (fb < 15 && std::llround(std::ldexp(k, 25 + fb)) <= 65535) ++fb;
        c.identity = mult == 65536;
        c.fixes = 0;
        c.mult = _mm256_set1_epi16(static_cast<int16_t>(mult));
        const bool blackOk = mult >= 0 || BlackWithFixes(black, a, &c);
        if (fb >= 10 && blackOk) {
            c.kh = _mm256_set1_epi16(static_cast<int16_t>(std::llround(std::ldexp(k, 24 + fb))));
            c.fb = _mm_cvtsi32_si128(fb);
            c.lowMask = _mm256_set1_epi16(static_cast<int16_t>((1 << fb) - 1));
            c.near = _mm256_set1_epi16(static_cast<int16_t>((1 << fb) - 5));
            c.sq = sq;
            c.squares = squares;
            c.a5 = a5;
            const auto run = c.identity ? RgbToCmykNarrow<0> : c.fixes ? RgbToCmykNarrow<2> : RgbToCmykNarrow<1>;
            run(src, dst, w, height, srcPad, dstPad, c, black, rgbOrder);
            return CLR_SUCCESS;
        }
        if (blackOk) {
            const WideRemoval wc{_mm256_set1_ps(static_cast<float>(a5 / 65025.0) * 65536.0f),
                                 c.mult, c.identity, c.fixes, c.fixAt, c.fixAdd, sq, squares, a5};
            const auto run = c.identity ? RgbToCmykWide<0> : c.fixes ? RgbToCmykWide<2> : RgbToCmykWide<1>;
            run(src, dst, w, height, srcPad, dstPad, wc, black, rgbOrder);
            return CLR_SUCCESS;
        }
    }
    if (mult < 0) return RgbToCmykScalar(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
    {
        // Bytes only: per 128-bit lane 4 pixels complemented into C, M, Y, 0,
        // K = min of the three (byte 0 after the shifts) times M >> 16 put in
        // byte 3. A lane loads 16 bytes for its 12, so a step needs 2 more
        // pixels in the row after its 8.
        const __m256i spread = _mm256_broadcastsi128_si256(
            rgbOrder ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                     : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1));
        const __m256i flip = _mm256_set1_epi32(0x00FFFFFF), low = _mm256_set1_epi32(0xFF);
        const __m256i multV = _mm256_set1_epi32(mult == 65536 ? 0 : mult);
        const int32_t steps = w >= 10 ? (w - 2) / 8 : 0, tail = w - steps * 8;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t k = 0; k < steps; ++k, src += 24, dst += 32) {
                const __m256i x = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 12),
                                                      reinterpret_cast<const __m128i*>(src));
                const __m256i cmy = _mm256_xor_si256(_mm256_shuffle_epi8(x, spread), flip);
                const __m256i mn = _mm256_and_si256(
                    _mm256_min_epu8(_mm256_min_epu8(cmy, _mm256_srli_epi32(cmy, 8)),
                                    _mm256_srli_epi32(cmy, 16)),
                    low);
                const __m256i kk = mult == 65536 ? mn : _mm256_mulhi_epu16(mn, multV);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                                    _mm256_or_si256(cmy, _mm256_slli_epi32(kk, 24)));
            }
            RgbToCmykTail(src, dst, tail, black, sq, true, a5, rgbOrder);
            src += int64_t{tail} * 3 + srcPad;
            dst += int64_t{tail} * 4 + dstPad;
        }
        return CLR_SUCCESS;
    }
}

// CmykToRgb with black (P = 1..256, g from 250 to 1000): the SSSE3 twin's
// 16-bit lane formula, here on 8 pixels a step held as they lie in memory,
// one pixel per 32-bit lane (C, M, Y, K in bytes 0..3): the minimum and
// maximum of C, M, Y are byte minima of the lane and its shifts, and each
// value of the formula lives in the low 16 bits of its lane (the high 16
// bits stay 0 through every product). k <= 255 - mx <= 255 - C, M, Y, so
// the three channels are the complemented bytes less k, without borrow.
// Other scales take the SSSE3 twin; the pixels left at the row ends take the
// reference's row function.
ZUCLR_AVX2 int32_t CmykToRgbBlack(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                  int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t pScale,
                                  int32_t rgbOrder) {
    if (pScale < 1 || pScale > 256)
        return CmykToRgbSse2(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
    const __m256i p = _mm256_set1_epi32(pScale);
    // NeutralWeightTable[x] = (x^2 * 16513) >> 22, as in the SSSE3 twin.
    const __m256i weightMul = _mm256_set1_epi32(16513);
    const __m256i low = _mm256_set1_epi32(0xFF), ones = _mm256_set1_epi8(-1);
    // k into bytes 0..2 of its lane, 0 into byte 3.
    const __m256i spreadK = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1));
    // Per 128-bit lane 4 pixels into 12 bytes, then the two lanes' 12 bytes
    // made contiguous.
    const __m256i order = _mm256_broadcastsi128_si256(
        rgbOrder ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                 : _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const int32_t w = width < 0 ? 0 : width;
    const int32_t steps = w / 8, tail = w % 8;
    for (int32_t y = 0; y < height; ++y) {
        // A step reads its 32 bytes before it writes 24, so in-place calls
        // see only unconverted input.
        for (int32_t k = 0; k < steps; ++k, src += 32, dst += 24) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
            const __m256i x8 = _mm256_srli_epi32(x, 8), x16 = _mm256_srli_epi32(x, 16);
            const __m256i mn = _mm256_min_epu8(_mm256_min_epu8(x, x8), x16);
            const __m256i mx = _mm256_max_epu8(_mm256_max_epu8(x, x8), x16);
            // 255 - (mx - mn) = ~(mx - mn) in the low byte.
            const __m256i idx = _mm256_andnot_si256(_mm256_sub_epi8(mx, mn), low);
            const __m256i wt =
                _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(idx, idx), weightMul), 6);
            // (w * K) >> 8 <= 255 and its product with P <= 65280: both fit.
            __m256i kb = _mm256_mullo_epi16(
                _mm256_srli_epi16(_mm256_mullo_epi16(wt, _mm256_srli_epi32(x, 24)), 8), p);
            kb = _mm256_min_epu16(kb, _mm256_andnot_si256(mx, low));  // limit 255 - mx
            const __m256i rgb =
                _mm256_sub_epi8(_mm256_xor_si256(x, ones), _mm256_shuffle_epi8(kb, spreadK));
            const __m256i out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(rgb, order), join);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(out));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(out, 1));
        }
        CmykToRgbRow(src, dst, tail, pScale, rgbOrder);
        src += int64_t{tail} * 4 + srcPad;
        dst += int64_t{tail} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

// CmykToRgb. Below g = 250 the black scale P is 0, so k = 0 and every
// pixel is R, G, B = 255 - C, 255 - M, 255 - Y with K dropped: 8 pixels per
// step by a byte shuffle (32 bytes read, then 24 written). Other levels take
// the SSSE3 twin.
ZUCLR_AVX2 int32_t CmykToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                 int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t pScale = CmykBlackScale(gcr);
    if (pScale != 0)
        return CmykToRgbBlack(src, dst, width, height, srcPad, dstPad, gcr, pScale, rgbOrder);
    // Per 128-bit lane 4 pixels into 12 bytes, then the two lanes' 12 bytes
    // made contiguous.
    const __m128i order = rgbOrder ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                                   : _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i shuffle = _mm256_broadcastsi128_si256(order);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i flip = _mm256_set1_epi8(-1);
    const int32_t w = width < 0 ? 0 : width;
    const int32_t steps = w / 8, tail = w % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 0; k < steps; ++k, src += 32, dst += 24) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
            const __m256i out = _mm256_permutevar8x32_epi32(
                _mm256_xor_si256(_mm256_shuffle_epi8(x, shuffle), flip), join);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(out));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(out, 1));
        }
        CmykToRgbRow(src, dst, tail, 0, rgbOrder);
        src += int64_t{tail} * 4 + srcPad;
        dst += int64_t{tail} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twins are the references

int32_t CmykToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    return CmykToRgbScalar(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
}

int32_t SwapRgbBgrAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad) {
    return SwapRgbBgrScalar(src, dst, width, height, srcPad, dstPad);
}
int32_t RgbToCmyAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToCmyScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t CmyToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return CmyToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t RgbToCmykAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    return RgbToCmykScalar(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
}

#endif

}  // namespace zuclr
