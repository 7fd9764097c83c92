// AVX2 twins of the fixed-point CIELab converters: 8 pixels per step in
// 32-bit lanes, byte for byte the results of the per-pixel references.
//
// FixedMul16 needs the exact 64-bit product: the even and the odd lanes are
// multiplied separately and bits 16..47 of each product kept. The table
// reads of the converters (partial sums, CIE function, per-L terms, code
// buckets) are scalar loads, which on the processors measured cost less
// than gathers; the converters run their groups in stages over a small
// ring, so that the loads of one group overlap the vector work of another.
// The range fitting divides in single precision and corrects the quotient
// by its remainder.
// CIELab to RGB runs, where the state allows it, a single-precision twin:
// floats within a proven margin of the exact linear values, a code taken
// only where no threshold lies within that margin, and the exact code for
// the few pixels where one does (LabToRgbApproxRows).
// Where the derived fields do not hold the packed forms, the twins run the
// scalar code.
#include <bit>
#include <cstddef>
#include <cstring>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/lab_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_LAB_X86 1
#include "convert/simd_x86.h"
#endif

namespace zuclr {

#if ZUCLR_LAB_X86

#define ZUCLR_LAB_AVX2 __attribute__((target("avx2")))

namespace {

// FixedMul16 in each lane.
ZUCLR_LAB_AVX2 inline __m256i Mul16(__m256i a, __m256i b) {
    const __m256i half = _mm256_set1_epi64x(32768);
    const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(a, b), half);
    const __m256i odd = _mm256_add_epi64(
        _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), half);
    // Bits 16..47: into the low half of the even lanes' 64 bits, the high
    // half of the odd lanes'.
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xAA);
}

// FixedMul16 of n pairs of lanes, written step by step across the pairs
// so that the independent products sit side by side in the instruction
// stream.
template <int n>
ZUCLR_LAB_AVX2 inline void Mul16N(const __m256i* a, const __m256i* b, __m256i* out) {
    const __m256i half = _mm256_set1_epi64x(32768);
    __m256i even[n], odd[n];
    for (int i = 0; i < n; ++i) even[i] = _mm256_mul_epi32(a[i], b[i]);
    for (int i = 0; i < n; ++i)
        odd[i] = _mm256_mul_epi32(_mm256_srli_epi64(a[i], 32), _mm256_srli_epi64(b[i], 32));
    for (int i = 0; i < n; ++i) even[i] = _mm256_srli_epi64(_mm256_add_epi64(even[i], half), 16);
    for (int i = 0; i < n; ++i) odd[i] = _mm256_slli_epi64(_mm256_add_epi64(odd[i], half), 16);
    for (int i = 0; i < n; ++i) out[i] = _mm256_blend_epi32(even[i], odd[i], 0xAA);
}

// LabFInverseQ28 in the lanes of two vectors, step by step across both.
// Both pieces end in one product, the cube xc * FixedMul16(xc, xc) and the
// line xl * 538650: the operands are chosen per lane and multiplied once,
// which gives the bytes of computing both.
ZUCLR_LAB_AVX2 inline void FInverse2(__m256i t0, __m256i t1, __m256i* y0, __m256i* y1) {
    const __m256i t[2] = {t0, t1};
    __m256i xc[2], xl[2], cube[2], a[2], b[2], sq[2], y[2];
    for (int i = 0; i < 2; ++i)
        xc[i] = _mm256_srai_epi32(_mm256_add_epi32(t[i], _mm256_set1_epi32(128)), 8);
    Mul16N<2>(xc, xc, sq);
    for (int i = 0; i < 2; ++i)
        xl[i] = _mm256_srai_epi32(_mm256_sub_epi32(t[i], _mm256_set1_epi32(37025548)), 6);
    for (int i = 0; i < 2; ++i) cube[i] = _mm256_cmpgt_epi32(t[i], _mm256_set1_epi32(55536611));
    for (int i = 0; i < 2; ++i) a[i] = _mm256_blendv_epi8(xl[i], xc[i], cube[i]);
    for (int i = 0; i < 2; ++i)
        b[i] = _mm256_blendv_epi8(_mm256_set1_epi32(538650), sq[i], cube[i]);
    Mul16N<2>(a, b, y);
    for (int i = 0; i < 2; ++i)
        y[i] = _mm256_min_epi32(_mm256_max_epi32(y[i], _mm256_setzero_si256()),
                                _mm256_set1_epi32(268435456));
    *y0 = y[0];
    *y1 = y[1];
}

// LinearToCode by the buckets of the state, in two halves around the
// lookup of the bucket entries, for c = max(v, 1) (the buckets of the top
// exponents stand in for the clamp to codeTop). The bucket of c is the bit
// pattern of c in
// single precision shifted down to its exponent and 7 mantissa bits, plus
// 127 << 7 (the lookup subtracts it); the low bits are c less the value of
// that pattern with the other mantissa bits cleared.
//
// The conversion rounds to nearest, so a c at or above 2^24 may land at
// the start of the next bucket, with negative low bits. Where no threshold
// lies in the rounding window below a bucket start (codeRoundingSafe), the
// code of that start is the code of c, and the negative low bits select the
// entry's base. Otherwise the pattern is stepped back by one where the
// conversion rounded up, which gives the truncated value.
template <bool kRoundingSafe>
ZUCLR_LAB_AVX2 inline void CodeIndex(__m256i v, __m256i* idx, __m256i* low) {
    const __m256i c = _mm256_max_epi32(v, _mm256_set1_epi32(1));
    __m256i bits = _mm256_castps_si256(_mm256_cvtepi32_ps(c));
    if constexpr (!kRoundingSafe) {
        const __m256i roundedUp =
            _mm256_cmpgt_epi32(_mm256_cvttps_epi32(_mm256_castsi256_ps(bits)), c);
        bits = _mm256_add_epi32(bits, roundedUp);
    }
    const __m256i start = _mm256_cvttps_epi32(
        _mm256_castsi256_ps(_mm256_and_si256(bits, _mm256_set1_epi32(~0xFFFF))));
    *idx = _mm256_srli_epi32(bits, 16);
    *low = _mm256_sub_epi32(c, start);
}

// The entries of the buckets (127 << 7) * 4 bytes before the table.
inline constexpr int32_t kBucketBias = 127 << 7;

// The codes from the bucket entries and the low bits.
ZUCLR_LAB_AVX2 inline __m256i CodeOf(__m256i entry, __m256i low) {
    // base + (low >= step) = (base + 1) - (step > low)
    return _mm256_add_epi32(_mm256_and_si256(entry, _mm256_set1_epi32(0x1FF)),
                            _mm256_cmpgt_epi32(_mm256_srli_epi32(entry, 9), low));
}

// LinearToCode by the buckets, with a gather.
ZUCLR_LAB_AVX2 inline __m256i Codes(__m256i v, const LabToRgbState* s) {
    __m256i idx, low;
    if (s->codeRoundingSafe) CodeIndex<true>(v, &idx, &low);
    else CodeIndex<false>(v, &idx, &low);
    const __m256i entry = _mm256_i32gather_epi32(
        reinterpret_cast<const int*>(s->codeBuckets),
        _mm256_sub_epi32(idx, _mm256_set1_epi32(kBucketBias)), 4);
    return CodeOf(entry, low);
}

// CodeIndex of three vectors for the converter, which reads the bucket
// entries with scalar loads between the two halves; written step by step
// across the three. It stores the bit patterns whole: the scalar loads take
// the bucket index from the upper 16 bits of each.
template <bool kRoundingSafe>
ZUCLR_LAB_AVX2 inline void StoreCodeIndex3(const __m256i* v, uint16_t (*idx)[16],
                                           int32_t (*low)[8]) {
    __m256i c[3], bits[3];
    for (int i = 0; i < 3; ++i) c[i] = _mm256_max_epi32(v[i], _mm256_set1_epi32(1));
    for (int i = 0; i < 3; ++i) bits[i] = _mm256_castps_si256(_mm256_cvtepi32_ps(c[i]));
    if constexpr (!kRoundingSafe) {
        for (int i = 0; i < 3; ++i)
            bits[i] = _mm256_add_epi32(
                bits[i], _mm256_cmpgt_epi32(_mm256_cvttps_epi32(_mm256_castsi256_ps(bits[i])), c[i]));
    }
    for (int i = 0; i < 3; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i*>(idx[i]), bits[i]);
    for (int i = 0; i < 3; ++i) {
        const __m256i start = _mm256_cvttps_epi32(
            _mm256_castsi256_ps(_mm256_and_si256(bits[i], _mm256_set1_epi32(~0xFFFF))));
        _mm256_store_si256(reinterpret_cast<__m256i*>(low[i]), _mm256_sub_epi32(c[i], start));
    }
}

ZUCLR_LAB_AVX2 inline __m256i CodeFinish(const uint32_t* entries, const int32_t* low) {
    return CodeOf(_mm256_load_si256(reinterpret_cast<const __m256i*>(entries)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(low)));
}

// 8 three-byte pixels into three vectors of 8 32-bit lanes.
ZUCLR_LAB_AVX2 inline void Load8(const uint8_t* src, __m256i* c0, __m256i* c1, __m256i* c2) {
    __m128i b0, b1, b2;
    simd::Load8x3(src, &b0, &b1, &b2);
    *c0 = _mm256_cvtepu16_epi32(b0);
    *c1 = _mm256_cvtepu16_epi32(b1);
    *c2 = _mm256_cvtepu16_epi32(b2);
}

// 8 lanes to 16 bits, saturating.
// The four 32-bit per-L terms of the 8 pixels at in (L is byte 0 of each
// 3-byte pixel), one 16-byte table row per pixel, transposed: out[j] holds
// term j of pixels 0..7.
template <typename Term>
ZUCLR_LAB_AVX2 inline void LTerms8(const Term (*table)[4], const uint8_t* in, __m256i out[4]) {
    const auto row = [&](int px) ZUCLR_LAB_AVX2 {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table[in[3 * px]]));
    };
    const auto pair = [&](int p, int q) ZUCLR_LAB_AVX2 {
        return _mm256_blend_epi32(_mm256_broadcastsi128_si256(row(p)),
                                  _mm256_broadcastsi128_si256(row(q)), 0xF0);
    };
    const __m256i t0 = pair(0, 4), t1 = pair(1, 5), t2 = pair(2, 6), t3 = pair(3, 7);
    const __m256i u0 = _mm256_unpacklo_epi32(t0, t1), u1 = _mm256_unpackhi_epi32(t0, t1);
    const __m256i u2 = _mm256_unpacklo_epi32(t2, t3), u3 = _mm256_unpackhi_epi32(t2, t3);
    out[0] = _mm256_unpacklo_epi64(u0, u2);
    out[1] = _mm256_unpackhi_epi64(u0, u2);
    out[2] = _mm256_unpacklo_epi64(u1, u3);
    out[3] = _mm256_unpackhi_epi64(u1, u3);
}

ZUCLR_LAB_AVX2 inline __m128i Narrow(__m256i v) {
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// 8 pixels of three bytes from three vectors of 8 lanes, each lane clamped
// to 0..255 (saturating packs).
ZUCLR_LAB_AVX2 inline void StoreLab8(uint8_t* dst, __m256i c0, __m256i c1, __m256i c2) {
    // Per 128-bit half: c0 x4, c1 x4, c2 x4, c2 x4 as bytes, then the first
    // twelve interleaved and the two halves' twelve made contiguous.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(c0, c1),
                                              _mm256_packs_epi32(c2, c2));
    const __m256i inter = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1,
                                5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1));
    const __m256i packed =
        _mm256_permutevar8x32_epi32(inter, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
}

// floor(n / d) of 8 lanes with 0 <= n < 2^30 and 1 <= d < 2^24, where n
// and d are exact in single precision. The correctly rounded quotient
// truncates to floor(n / d), or to one more where the rounding reached the
// next integer, which the negative remainder shows.
ZUCLR_LAB_AVX2 inline __m256i Divide(__m256i n, __m256i d) {
    const __m256i q =
        _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
    const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
    return _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));
}

// The range fit factor of d against lo..hi: 65536 inside, otherwise
// (limit * 16384) / (d >> 2), truncated. out marks the lanes outside, where
// the limit and d have the same sign (lo < 0 < 4 <= hi), so the quotient is
// that of the magnitudes. There |limit| < |d| <= 65536, so |limit| * 16384
// has at most 16 significant bits, and |d >> 2| <= 2^14.
ZUCLR_LAB_AVX2 inline __m256i RangeScale(__m256i d, __m256i lo, __m256i hi, __m256i out) {
    const __m256i limit = _mm256_blendv_epi8(hi, lo, _mm256_cmpgt_epi32(lo, d));
    // Lanes inside divide by 1 and are replaced.
    const __m256i divisor =
        _mm256_blendv_epi8(_mm256_set1_epi32(1), _mm256_abs_epi32(_mm256_srai_epi32(d, 2)), out);
    const __m256i q = Divide(_mm256_abs_epi32(_mm256_slli_epi32(limit, 14)), divisor);
    return _mm256_blendv_epi8(_mm256_set1_epi32(65536), q, out);
}

// The first pass over 8 pixels, R at byte r of each. The fields of a sum
// are the true X, Y, Z sums (no carries), each below kFullFLength. A plain
// loop: written out pixel by pixel, the scheduling of this file hoists all
// 24 byte loads ahead of the table reads and spills them.
inline void WordsOf8(const uint8_t* src, int r, const uint64_t* xr, const uint64_t* xg,
                     const uint64_t* xb, const uint16_t* full, uint64_t* words) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j, src += 3) {
        const uint64_t s = xr[src[r]] + xg[src[1]] + xb[src[2 - r]];
        words[(j >> 1) + 4 * (j & 1)] =
            full[s & 0x1FFFFF] | static_cast<uint64_t>(full[(s >> 21) & 0x1FFFFF]) << 16 |
            static_cast<uint64_t>(full[s >> 42]) << 32;
    }
}

}  // namespace

namespace {

template <bool kRoundingSafe>
ZUCLR_LAB_AVX2 void LabToRgbAvx2Rows(const LabToRgbState* s, const uint8_t* src, uint8_t* dst,
                                     int32_t width, int32_t height, int32_t srcPad,
                                     int32_t dstPad, int32_t rgbOrder) {
    const int32_t* k = s->fixedMatrix;
    const __m256i k0 = _mm256_set1_epi32(k[0]), k2 = _mm256_set1_epi32(k[2]);
    const __m256i k3 = _mm256_set1_epi32(k[3]), k5 = _mm256_set1_epi32(k[5]);
    const __m256i k6 = _mm256_set1_epi32(k[6]), k8 = _mm256_set1_epi32(k[8]);
    const __m256i kA = _mm256_set1_epi32(TruncI32(s->aFactor));
    const __m256i kB = _mm256_set1_epi32(TruncI32(s->bFactor));
    const __m256i aOff = _mm256_set1_epi32(s->values.aOffset);
    const __m256i bOff = _mm256_set1_epi32(s->values.bOffset);
    const int32_t groups = width > 0 ? width / 8 : 0;
    const int32_t rest = width > 0 ? width % 8 : 0;
    // Per group of 8 pixels: the bucket index, the bits below it and the
    // bucket entry of each linear R, G, B.
    struct alignas(32) Group {
        uint16_t idx[3][16];  // the bucket index in the upper half of each pair
        int32_t low[3][8];
        uint32_t entry[3][8];
    };
    // The bucket indexes and low bits of the linear R, G, B of the 8 pixels
    // at in, into out.
    const auto linear = [&](const uint8_t* in, Group& out) ZUCLR_LAB_AVX2 {
        __m256i l, a, b;
        Load8(in, &l, &a, &b);
        // The per-L terms (fy and the three Y products).
        __m256i t[4];
        LTerms8(s->lTerms, in, t);
        const __m256i fy = t[0], yr = t[1], yg = t[2], yb = t[3];
        // FixedMul16((a - aOffset) 65536, kA) is (a - aOffset) kA exactly:
        // the rounding half adds nothing below the multiple of 65536
        // (and |a - aOffset| 65536 fits 32 bits). The same for b.
        const __m256i fx = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(a, aOff), kA), fy);
        const __m256i fz = _mm256_sub_epi32(fy, _mm256_mullo_epi32(_mm256_sub_epi32(b, bOff), kB));
        __m256i xl, zl;
        FInverse2(fx, fz, &xl, &zl);
        const __m256i fa[6] = {k0, k2, k5, k3, k8, k6};
        const __m256i fb[6] = {xl, zl, zl, xl, zl, xl};
        __m256i p[6];
        Mul16N<6>(fa, fb, p);
        // The sums wrap, so their order does not matter.
        const __m256i rl = _mm256_add_epi32(_mm256_add_epi32(yr, p[0]), p[1]);
        const __m256i gl = _mm256_add_epi32(_mm256_add_epi32(yg, p[2]), p[3]);
        const __m256i bl = _mm256_add_epi32(_mm256_add_epi32(yb, p[4]), p[5]);
        const __m256i rgb[3] = {rl, gl, bl};
        StoreCodeIndex3<kRoundingSafe>(rgb, out.idx, out.low);
    };
    // Their bucket entries, by scalar loads (cheaper than gathers).
    const uint32_t* buckets = s->codeBuckets;
    const auto lookup = [&](Group& grp) {
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 8; ++j)
                grp.entry[c][j] = buckets[grp.idx[c][2 * j + 1] - kBucketBias];
    };
    // Their codes, as 24 bytes at d.
    const auto encode = [&](const Group& grp, uint8_t* d) ZUCLR_LAB_AVX2 {
        const __m256i cr = CodeFinish(grp.entry[0], grp.low[0]);
        const __m256i cg = CodeFinish(grp.entry[1], grp.low[1]);
        const __m256i cb = CodeFinish(grp.entry[2], grp.low[2]);
        if (rgbOrder) StoreLab8(d, cr, cg, cb);
        else StoreLab8(d, cb, cg, cr);
    };
    // The arithmetic, the lookups and the codes of three successive groups
    // run in one step, in a ring of four groups, so that they overlap.
    Group ring[4];
    for (int32_t y = 0; y < height; ++y) {
        const auto step = [&](int32_t g) ZUCLR_LAB_AVX2 {
            if (g < groups) linear(src + 24 * g, ring[g & 3]);
            if (g >= 1 && g <= groups) lookup(ring[(g - 1) & 3]);
            if (g >= 2) encode(ring[(g - 2) & 3], dst + 24 * (g - 2));
        };
        // The first two and the last two steps run only some stages.
        int32_t g = 0;
        for (; g < 2 && g < groups; ++g) step(g);
        for (; g < groups; ++g) {
            linear(src + 24 * g, ring[g & 3]);
            lookup(ring[(g - 1) & 3]);
            encode(ring[(g - 2) & 3], dst + 24 * (g - 2));
        }
        for (; g < groups + 2; ++g) step(g);
        src += static_cast<ptrdiff_t>(groups) * 24;
        dst += static_cast<ptrdiff_t>(groups) * 24;
        LabToRgbFixedFast(s, src, dst, rest, 1, 0, 0, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 3 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
    }
}

// From this Q28 f value on, the exact cube of the inverse CIE function
// leaves 32 bits and wraps; the single-precision twin leaves such pixels to
// the exact code.
inline constexpr int32_t kApproxFLimit = 500000000;

// X or Z of the single-precision twin from Q28 f values t below
// kApproxFLimit: the cube of the exact integer xc or the line of the exact
// integer xl, in floats, within 41 of the exact value (lab_tables.cpp).
ZUCLR_LAB_AVX2 inline __m256 InverseF(__m256i t) {
    const __m256i cube = _mm256_cmpgt_epi32(t, _mm256_set1_epi32(55536611));
    const __m256 xc = _mm256_cvtepi32_ps(
        _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(128)), 8));
    const __m256 xl = _mm256_cvtepi32_ps(
        _mm256_srai_epi32(_mm256_sub_epi32(t, _mm256_set1_epi32(37025548)), 6));
    const __m256 yc = _mm256_mul_ps(_mm256_mul_ps(xc, xc),
                                    _mm256_mul_ps(xc, _mm256_set1_ps(0x1p-32f)));
    const __m256 yl = _mm256_mul_ps(xl, _mm256_set1_ps(538650.0f / 65536.0f));
    const __m256 y = _mm256_blendv_ps(yl, yc, _mm256_castsi256_ps(cube));
    return _mm256_min_ps(_mm256_max_ps(y, _mm256_setzero_ps()), _mm256_set1_ps(268435456.0f));
}

// The exact code for the pixels of a group of 8 at src whose bits are set
// in which, where the single-precision twin cannot decide a code.
__attribute__((noinline)) void LabToRgbExactPixels(const LabToRgbState* s, const uint8_t* src,
                                                   uint8_t* dst, int which, int32_t rgbOrder) {
    for (; which; which &= which - 1) {
        const int j = std::countr_zero(static_cast<unsigned>(which));
        LabToRgbFixedFast(s, src + 3 * j, dst + 3 * j, 1, 1, 0, 0, rgbOrder);
    }
}

// The single-precision twin. X and Z come from InverseF; the linear R, G, B
// are sums of float products, each within its channel's approxMargin of the
// exact 32-bit sum (the bound is derived where the margin is computed,
// lab_tables.cpp). A code is taken from the float when no threshold lies
// within the margin of it: the bucket of the float holds at most its own
// threshold near it (bit 31 of the entry clear) and the float is farther
// than the margin from that one, or the float lies more than the margin
// below T[0] (code 0, through the last bucket). The float less its bucket
// start and the bucket's threshold less the start are both exact, so their
// difference is the distance. The pixels with a code in doubt, or with an
// f value past kApproxFLimit, take the exact per-pixel code.
ZUCLR_LAB_AVX2 void LabToRgbApproxRows(const LabToRgbState* s, const uint8_t* src, uint8_t* dst,
                                       int32_t width, int32_t height, int32_t srcPad,
                                       int32_t dstPad, int32_t rgbOrder) {
    const int32_t* k = s->fixedMatrix;
    const auto kf = [&](int i) ZUCLR_LAB_AVX2 {
        return _mm256_set1_ps(static_cast<float>(k[i]) * (1.0f / 65536.0f));
    };
    const __m256 k0 = kf(0), k2 = kf(2), k3 = kf(3), k5 = kf(5), k6 = kf(6), k8 = kf(8);
    const __m256i kA = _mm256_set1_epi32(TruncI32(s->aFactor));
    const __m256i kB = _mm256_set1_epi32(TruncI32(s->bFactor));
    const __m256i aOff = _mm256_set1_epi32(s->values.aOffset);
    const __m256i bOff = _mm256_set1_epi32(s->values.bOffset);
    const __m256 margin[3] = {_mm256_set1_ps(s->approxMargin[0]),
                              _mm256_set1_ps(s->approxMargin[1]),
                              _mm256_set1_ps(s->approxMargin[2])};
    const __m256 lowLimit[3] = {_mm256_set1_ps(s->approxLowLimit[0]),
                                _mm256_set1_ps(s->approxLowLimit[1]),
                                _mm256_set1_ps(s->approxLowLimit[2])};
    const int32_t groups = width > 0 ? width / 8 : 0;
    const int32_t rest = width > 0 ? width % 8 : 0;
    struct alignas(32) Group {
        uint16_t idx[3][16];  // float bits: the bucket index in the upper half
        float low[3][8];      // the float less its bucket start
        int32_t wide[8];      // all ones where fx or fz reaches kApproxFLimit
        uint32_t entry[3][8];
    };
    const auto linear = [&](const uint8_t* in, Group& out) ZUCLR_LAB_AVX2 {
        __m256i l, a, b;
        Load8(in, &l, &a, &b);
        (void)l;
        __m256i t[4];
        LTerms8(s->approxLTerms, in, t);
        const __m256i fy = t[0];
        const __m256 yr = _mm256_castsi256_ps(t[1]), yg = _mm256_castsi256_ps(t[2]),
                     yb = _mm256_castsi256_ps(t[3]);
        // The exact f values of X and Z (see LabToRgbAvx2Rows).
        const __m256i fx = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(a, aOff), kA), fy);
        const __m256i fz = _mm256_sub_epi32(fy, _mm256_mullo_epi32(_mm256_sub_epi32(b, bOff), kB));
        const __m256 xl = InverseF(fx), zl = InverseF(fz);
        const __m256i limit = _mm256_set1_epi32(kApproxFLimit - 1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.wide),
                           _mm256_or_si256(_mm256_cmpgt_epi32(fx, limit),
                                           _mm256_cmpgt_epi32(fz, limit)));
        const __m256 v[3] = {
            _mm256_add_ps(yr, _mm256_add_ps(_mm256_mul_ps(k0, xl), _mm256_mul_ps(k2, zl))),
            _mm256_add_ps(yg, _mm256_add_ps(_mm256_mul_ps(k3, xl), _mm256_mul_ps(k5, zl))),
            _mm256_add_ps(yb, _mm256_add_ps(_mm256_mul_ps(k6, xl), _mm256_mul_ps(k8, zl))),
        };
        for (int c = 0; c < 3; ++c) {
            // Below the low limit the float of the bucket for code 0.
            const __m256 f = _mm256_blendv_ps(
                _mm256_min_ps(_mm256_max_ps(v[c], _mm256_set1_ps(1.0f)),
                              _mm256_set1_ps(1073741824.0f)),
                _mm256_castsi256_ps(_mm256_set1_epi32(kApproxZeroBits)),
                _mm256_cmp_ps(v[c], lowLimit[c], _CMP_LT_OQ));
            const __m256 start = _mm256_and_ps(f, _mm256_castsi256_ps(_mm256_set1_epi32(~0xFFFF)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(out.idx[c]), _mm256_castps_si256(f));
            _mm256_store_ps(out.low[c], _mm256_sub_ps(f, start));
        }
    };
    const uint32_t* buckets = s->approxBuckets;
    const auto lookup = [&](Group& grp) {
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 8; ++j)
                grp.entry[c][j] = buckets[grp.idx[c][2 * j + 1] - kBucketBias];
    };
    // The codes as 24 bytes at d; the exact code for the pixels in doubt.
    const auto encode = [&](const Group& grp, const uint8_t* in, uint8_t* d) ZUCLR_LAB_AVX2 {
        __m256i code[3];
        __m256 doubt = _mm256_load_ps(reinterpret_cast<const float*>(grp.wide));
        for (int c = 0; c < 3; ++c) {
            const __m256i entry = _mm256_load_si256(reinterpret_cast<const __m256i*>(grp.entry[c]));
            const __m256 low = _mm256_load_ps(grp.low[c]);
            const __m256 step =
                _mm256_cvtepi32_ps(_mm256_and_si256(entry, _mm256_set1_epi32(0x7FFFFF)));
            // (256 or more where bit 31 puts the lane in doubt anyway.)
            const __m256i base = _mm256_srli_epi32(entry, 23);
            const __m256 above = _mm256_cmp_ps(low, step, _CMP_GE_OQ);
            code[c] = _mm256_sub_epi32(base, _mm256_castps_si256(above));
            const __m256 dist = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(low, step));
            const __m256 near = _mm256_or_ps(_mm256_cmp_ps(dist, margin[c], _CMP_LE_OQ),
                                             _mm256_castsi256_ps(entry));
            doubt = _mm256_or_ps(doubt, near);
        }
        const int doubtful = _mm256_movemask_ps(doubt);
        // The source of the group, kept before its bytes are written (dst
        // may be src).
        uint8_t kept[24];
        if (doubtful) std::memcpy(kept, in, sizeof(kept));
        if (rgbOrder) StoreLab8(d, code[0], code[1], code[2]);
        else StoreLab8(d, code[2], code[1], code[0]);
        if (doubtful) LabToRgbExactPixels(s, kept, d, doubtful, rgbOrder);
    };
    Group ring[4];
    for (int32_t y = 0; y < height; ++y) {
        const auto step = [&](int32_t g) ZUCLR_LAB_AVX2 {
            if (g < groups) linear(src + 24 * g, ring[g & 3]);
            if (g >= 1 && g <= groups) lookup(ring[(g - 1) & 3]);
            if (g >= 2) encode(ring[(g - 2) & 3], src + 24 * (g - 2), dst + 24 * (g - 2));
        };
        int32_t g = 0;
        for (; g < 2 && g < groups; ++g) step(g);
        for (; g < groups; ++g) {
            linear(src + 24 * g, ring[g & 3]);
            lookup(ring[(g - 1) & 3]);
            encode(ring[(g - 2) & 3], src + 24 * (g - 2), dst + 24 * (g - 2));
        }
        for (; g < groups + 2; ++g) step(g);
        src += static_cast<ptrdiff_t>(groups) * 24;
        dst += static_cast<ptrdiff_t>(groups) * 24;
        LabToRgbFixedFast(s, src, dst, rest, 1, 0, 0, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 3 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
    }
}

}  // namespace

ZUCLR_LAB_AVX2 int32_t LabToRgbFixedAvx2(const LabToRgbState* s, const uint8_t* src, uint8_t* dst,
                                         int32_t width, int32_t height, int32_t srcPad,
                                         int32_t dstPad, int32_t rgbOrder) {
    if (!s->codeBucketsReady)
        return LabToRgbFixedFast(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
    if (height < 1) return CLR_SUCCESS;
    if (s->approxReady) {
        LabToRgbApproxRows(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
    } else if (s->codeRoundingSafe) {
        LabToRgbAvx2Rows<true>(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
    } else {
        LabToRgbAvx2Rows<false>(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
    }
    return CLR_SUCCESS;
}

// RGB/BGR to CIELab in chunks of up to 64 pixels. The first pass, scalar,
// adds the packed partial sums of each pixel and looks its X, Y and Z up in
// the CIE function at every argument: scalar loads from small tables are
// cheaper than gathers, and the 16-bit results of a pixel make one 64-bit
// word. The second pass takes 8 words at a time into 32-bit lanes and does
// the range fitting and the byte encoding. Within each group of 8 the first
// pass writes even pixels to words 0..3 and odd ones to words 4..7, so that
// the second pass gets its lanes in pixel order from two loads and a blend.
ZUCLR_LAB_AVX2 int32_t RgbToLabFixedAvx2(const RgbToLabTables* t, const uint8_t* src, uint8_t* dst,
                                         int32_t width, int32_t height, int32_t srcPad,
                                         int32_t dstPad, int32_t rgbOrder) {
    if (!t->fullReady)
        return RgbToLabFixedFast(t, src, dst, width, height, srcPad, dstPad, rgbOrder);
    if (height < 1) return CLR_SUCCESS;
    const __m256i aLow = _mm256_set1_epi32(t->aLow), aHigh = _mm256_set1_epi32(t->aHigh);
    const __m256i bLow = _mm256_set1_epi32(t->bLow), bHigh = _mm256_set1_epi32(t->bHigh);
    const __m256i kLHigh = _mm256_set1_epi32(t->lFactor >> 16);
    const __m256i kLLow = _mm256_set1_epi32(t->lFactor & 0xFFFF);
    const __m256i kA = _mm256_set1_epi32(t->aFactor), kB = _mm256_set1_epi32(t->bFactor);
    const __m256i lOff = _mm256_set1_epi32(t->lOffsetQ16);
    const __m256i aOff = _mm256_set1_epi32(t->values.aOffset);
    const __m256i bOff = _mm256_set1_epi32(t->values.bOffset);
    const __m256i round = _mm256_set1_epi32(32768), one = _mm256_set1_epi32(65536);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), unit = _mm256_set1_epi32(1);
    const uint64_t* xr = t->xyzPacked[0];
    const uint64_t* xg = t->xyzPacked[1];
    const uint64_t* xb = t->xyzPacked[2];
    const uint16_t* full = t->fFull;
    const int32_t rest = width > 0 ? width % 8 : 0;
    const int32_t vectorWidth = width > 0 ? width - rest : 0;
    // The second pass on the 8 words at w, into 24 bytes at d.
    const auto encode = [&](const uint64_t* w, uint8_t* d) ZUCLR_LAB_AVX2 {
        const __m256i even = _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
        const __m256i odd =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(w + 4));
        // f - 1 of X, Y and Z of pixels 0..7.
        const __m256i fx1 =
            _mm256_and_si256(_mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA),
                             low16);
        const __m256i fy1 = _mm256_and_si256(
            _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16),
                               0xAA),
            low16);
        const __m256i fz1 = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        const __m256i fy = _mm256_add_epi32(fy1, unit);
        __m256i da = _mm256_sub_epi32(fx1, fy1), db = _mm256_sub_epi32(fy1, fz1);
        const __m256i outA =
            _mm256_or_si256(_mm256_cmpgt_epi32(aLow, da), _mm256_cmpgt_epi32(da, aHigh));
        const __m256i outB =
            _mm256_or_si256(_mm256_cmpgt_epi32(bLow, db), _mm256_cmpgt_epi32(db, bHigh));
        const __m256i out = _mm256_or_si256(outA, outB);
        if (!_mm256_testz_si256(out, out)) {
            // Lanes inside both ranges get factors 65536 and keep da, db.
            const __m256i sa = RangeScale(da, aLow, aHigh, outA);
            const __m256i sb = RangeScale(db, bLow, bHigh, outB);
            const __m256i ka =
                _mm256_min_epi32(sa, _mm256_sub_epi32(_mm256_add_epi32(sb, sb), one));
            const __m256i kb =
                _mm256_min_epi32(sb, _mm256_srai_epi32(_mm256_add_epi32(sa, one), 1));
            da = Mul16(da, ka);
            db = Mul16(db, kb);
        }
        // FixedMul16(fy, kL) with kL = kh 65536 + kl, 0 <= kl < 65536: exactly
        // fy kh + (fy kl + 32768) / 65536, where 0 <= fy <= 65536 keeps the
        // second product below 2^32.
        const __m256i fyL = _mm256_add_epi32(
            _mm256_mullo_epi32(fy, kLHigh),
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(fy, kLLow), round), 16));
        const __m256i l =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(fyL, lOff), round), 16);
        const __m256i a = _mm256_add_epi32(
            _mm256_srai_epi32(_mm256_add_epi32(Mul16(da, kA), round), 16), aOff);
        const __m256i b = _mm256_add_epi32(
            _mm256_srai_epi32(_mm256_add_epi32(Mul16(db, kB), round), 16), bOff);
        StoreLab8(d, l, a, b);
    };
    // The first pass runs two groups ahead of the second, in a ring of four
    // groups of words, so that the scalar lookups of one group overlap the
    // vector work of another.
    alignas(32) uint64_t ring[32];
    const int32_t groups = vectorWidth / 8;
    const int r = rgbOrder ? 0 : 2;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t g = 0; g < groups + 2; ++g) {
            if (g < groups) WordsOf8(src + 24 * g, r, xr, xg, xb, full, ring + 8 * (g & 3));
            if (g >= 2) encode(ring + 8 * ((g - 2) & 3), dst + 24 * (g - 2));
        }
        src += static_cast<ptrdiff_t>(vectorWidth) * 3;
        dst += static_cast<ptrdiff_t>(vectorWidth) * 3;
        RgbToLabFixedFast(t, src, dst, rest, 1, 0, 0, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 3 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

ZUCLR_LAB_AVX2 void LinearToCodesAvx2(const LabToRgbState* s, const int32_t* v, uint8_t* codes,
                                      int32_t n) {
    int32_t i = 0;
    if (s->codeBucketsReady) {
        for (; i + 8 <= n; i += 8) {
            const __m256i c = Codes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i)), s);
            const __m128i w = Narrow(c);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + i), _mm_packus_epi16(w, w));
        }
        for (; i < n; ++i) codes[i] = static_cast<uint8_t>(LinearToCodeByBucket(v[i], s));
    }
    for (; i < n; ++i) codes[i] = static_cast<uint8_t>(LinearToCode(v[i], s->thresholds));
}

#else  // no AVX2 twins: the fast scalar code

int32_t LabToRgbFixedAvx2(const LabToRgbState* s, const uint8_t* src, uint8_t* dst, int32_t width,
                          int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return LabToRgbFixedFast(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t RgbToLabFixedAvx2(const RgbToLabTables* t, const uint8_t* src, uint8_t* dst, int32_t width,
                          int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToLabFixedFast(t, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

void LinearToCodesAvx2(const LabToRgbState* s, const int32_t* v, uint8_t* codes, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        codes[i] = static_cast<uint8_t>(s->codeBucketsReady ? LinearToCodeByBucket(v[i], s)
                                                            : LinearToCode(v[i], s->thresholds));
}

#endif

}  // namespace zuclr
