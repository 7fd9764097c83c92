// AVX2 twins of the HSV and HLS converters: 8 pixels per step in 32-bit
// lanes, the rest of each row by the scalar row functions; byte for byte
// the scalar references' results.
//
// Integer division. Every division by a per-pixel divisor (and the few by
// a constant that have no cheap exact multiply) goes through single
// precision: n and d are converted exactly (both below 2^24), q = n / d is
// rounded once, and the truncation toward zero of q equals the integer
// quotient as long as |n| + d <= 2^24. Proof: when n / d is an integer k,
// q = k exactly. Otherwise let k be the integer next to n / d away from
// zero; then |k - n/d| = |kd - n| / d >= 1 / d, while the rounding error
// is at most 2^-24 |n/d| < 2^-24 |k|. The error stays below the gap when
// |k| d < 2^24, and |k| d < |n| + d <= 2^24, so q never reaches k and
// truncates to the quotient. The bounds at each use are noted there; the
// largest numerator is 60 * 65025 (HsvToRgb) and the largest divisor 15300.
//
// Divisions by constants done by multiply and shift are checked for every
// argument they can receive by the constexpr tables below, at compile time.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "convert/simd_avx2_double.h"
#include "convert/studio_yuv_avx2.h"

#include <utility>

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// x / c == (x * m) >> s for every x in 0..last.
constexpr bool MulShiftDivides(int64_t c, int64_t m, int s, int64_t last) {
    for (int64_t x = 0; x <= last; ++x)
        if ((x * m) >> s != x / c) return false;
    return true;
}
// The hue byte of HSV: H * 255 / 360 == (H * 17) / 24 for H in 0..359.
constexpr bool HueByteFolds() {
    for (int h = 0; h < 360; ++h)
        if (h * 255 / 360 != ((h * 17) * 2731) >> 16) return false;
    return true;
}
static_assert(HueByteFolds());
// Degrees of an HSV hue byte: b * 360 / 255 == (b * 24) / 17, b in 0..255.
constexpr bool DegreesFold() {
    for (int b = 0; b < 256; ++b)
        if (b * 360 / 255 != ((b * 24) * 61681) >> 20) return false;
    return true;
}
static_assert(DegreesFold());
static_assert(MulShiftDivides(60, 1093, 16, 359));        // sector of 0..359 degrees
static_assert(MulShiftDivides(255, 32897, 23, 65535));    // products of two bytes, 510 * 127

using V = __m256i;

ZUCLR_AVX2 inline V Set(int32_t x) { return _mm256_set1_epi32(x); }

// Truncating quotient n / d of exact single-precision conversions (see the
// file comment for the bounds that make it exact).
ZUCLR_AVX2 inline V DivTrunc(V n, V d) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}

ZUCLR_AVX2 inline V Div255(V x) {  // x in 0..65535
    return _mm256_srli_epi32(_mm256_mullo_epi32(x, Set(32897)), 23);
}

ZUCLR_AVX2 inline V Select(V mask, V yes, V no) { return _mm256_blendv_epi8(no, yes, mask); }

struct Rgb8 {
    V r, g, b;
};

// 8 three-byte pixels as three vectors of 32-bit lanes, channel 0 first.
ZUCLR_AVX2 inline Rgb8 Load8(const uint8_t* src) {
    __m128i c0, c1, c2;
    simd::Load8x3(src, &c0, &c1, &c2);
    return {_mm256_cvtepu16_epi32(c0), _mm256_cvtepu16_epi32(c1), _mm256_cvtepu16_epi32(c2)};
}

ZUCLR_AVX2 inline __m128i Narrow(V x) {  // values 0..255
    return _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}

ZUCLR_AVX2 inline void Store8(uint8_t* dst, V c0, V c1, V c2) {
    simd::Store8x3(dst, Narrow(c0), Narrow(c1), Narrow(c2));
}

// The three output channels of 8 pixels, in byte order.
struct Out3 {
    V c0, c1, c2;
};

// 8 pixels of 16 (the low or the high 128-bit lane of 16-bit lanes).
ZUCLR_AVX2 inline Rgb8 Half(const simd::Planes16& p, bool high) {
    auto pick = [high](__m256i v) ZUCLR_AVX2 {
        return _mm256_cvtepu16_epi32(high ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
    };
    return {pick(p.c0), pick(p.c1), pick(p.c2)};
}

// Two halves' results (values 0..255) as 16-bit lanes, pixels 0..7 low.
ZUCLR_AVX2 inline __m256i Join16(V lo, V hi) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

// The hue numerator shared by HSV and HLS: the difference of the two
// channels that are not the maximum, in the order of the first channel
// found equal to the maximum (R, then G, then B), and that channel's
// sector offset (offG for G, offB for B, 0 for R).
struct HueTerm {
    V x, off;
};
ZUCLR_AVX2 inline HueTerm HueNumerator(const Rgb8& p, V mx, int32_t offG, int32_t offB) {
    const V rMax = _mm256_cmpeq_epi32(p.r, mx), gMax = _mm256_cmpeq_epi32(p.g, mx);
    const V x = Select(rMax, _mm256_sub_epi32(p.g, p.b),
                       Select(gMax, _mm256_sub_epi32(p.b, p.r), _mm256_sub_epi32(p.r, p.g)));
    const V off = Select(rMax, _mm256_setzero_si256(), Select(gMax, Set(offG), Set(offB)));
    return {x, off};
}

ZUCLR_AVX2 inline Out3 RgbToHsv8(Rgb8 p, int32_t rgbOrder) {
    if (!rgbOrder) std::swap(p.r, p.b);
    const V mx = _mm256_max_epi32(_mm256_max_epi32(p.r, p.g), p.b);
    const V mn = _mm256_min_epi32(_mm256_min_epi32(p.r, p.g), p.b);
    const V d = _mm256_sub_epi32(mx, mn);
    const V coloured = _mm256_cmpgt_epi32(d, _mm256_setzero_si256());
    // S = 255 * d / mx rounded: (255 d + mx / 2) / mx, numerator below
    // 65536. S is 0 exactly when d is 0 (d >= 1 gives 255 d / mx >= 1), which
    // also covers mx = 0.
    const V sNum = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(d, 8), d),
                                    _mm256_srli_epi32(mx, 1));
    const V s = _mm256_and_si256(coloured, DivTrunc(sNum, mx));
    // H = 60 x / d rounded with halves away from zero: the sign of x times
    // (60 |x| + d / 2) / d, numerator below 15428; 0 where x is 0, which
    // includes every grey (there R is the maximum and the offset is 0).
    const HueTerm t = HueNumerator(p, mx, 120, 240);
    const V ax = _mm256_abs_epi32(t.x);
    const V hNum = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(ax, 6), _mm256_slli_epi32(ax, 2)),
                                    _mm256_srli_epi32(d, 1));
    V h = _mm256_add_epi32(_mm256_sign_epi32(DivTrunc(hNum, d), t.x), t.off);
    h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), Set(360)));
    const V hByte = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(h, Set(17)), Set(2731)), 16);
    return {hByte, s, mx};
}

ZUCLR_AVX2 inline Out3 HsvToRgb8(const Rgb8 in, int32_t rgbOrder) {
    const V v = in.b, s = in.g;
    V deg = _mm256_srli_epi32(_mm256_mullo_epi32(in.r, Set(24 * 61681)), 20);
    deg = _mm256_andnot_si256(_mm256_cmpeq_epi32(deg, Set(360)), deg);
    const V sector = _mm256_srli_epi32(_mm256_mullo_epi32(deg, Set(1093)), 16);
    const V f = _mm256_sub_epi32(deg, _mm256_sub_epi32(_mm256_slli_epi32(sector, 6),
                                                       _mm256_slli_epi32(sector, 2)));  // 60 sector
    const V vs = _mm256_mullo_epi32(v, s);  // 0..65025
    const V c15300 = Set(15300);
    const V pp = _mm256_sub_epi32(v, Div255(vs));
    // Numerators up to 65025 * 60, divisor 15300: within the exact range;
    // vs (60 - f) as 60 vs - vs f.
    const V vsf = _mm256_mullo_epi32(vs, f);
    const V vs60 = _mm256_sub_epi32(_mm256_slli_epi32(vs, 6), _mm256_slli_epi32(vs, 2));
    const V q = _mm256_sub_epi32(v, DivTrunc(vsf, c15300));
    const V t = _mm256_sub_epi32(v, DivTrunc(_mm256_sub_epi32(vs60, vsf), c15300));
    const V e0 = _mm256_cmpeq_epi32(sector, Set(0)), e1 = _mm256_cmpeq_epi32(sector, Set(1));
    const V e2 = _mm256_cmpeq_epi32(sector, Set(2)), e3 = _mm256_cmpeq_epi32(sector, Set(3));
    const V e4 = _mm256_cmpeq_epi32(sector, Set(4)), e5 = _mm256_cmpeq_epi32(sector, Set(5));
    // By sector: (V,t,p) (q,V,p) (p,V,t) (p,q,V) (t,p,V) (V,p,q).
    V r = Select(_mm256_or_si256(e0, e5), v, Select(e1, q, Select(e4, t, pp)));
    V g = Select(e0, t, Select(_mm256_or_si256(e1, e2), v, Select(e3, q, pp)));
    V b = Select(e2, t, Select(_mm256_or_si256(e3, e4), v, Select(e5, q, pp)));
    const V grey = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
    r = Select(grey, v, r);
    g = Select(grey, v, g);
    b = Select(grey, v, b);
    if (rgbOrder) return {r, g, b};
    return {b, g, r};
}

ZUCLR_AVX2 inline Out3 RgbToHls8(Rgb8 p, int32_t rgbOrder) {
    if (!rgbOrder) std::swap(p.r, p.b);
    const V mx = _mm256_max_epi32(_mm256_max_epi32(p.r, p.g), p.b);
    const V mn = _mm256_min_epi32(_mm256_min_epi32(p.r, p.g), p.b);
    const V d = _mm256_sub_epi32(mx, mn), sum = _mm256_add_epi32(mx, mn);
    const V l = _mm256_srli_epi32(sum, 1);
    const V coloured = _mm256_cmpgt_epi32(d, _mm256_setzero_si256());
    // S = 255 d / (mx + mn) up to L 127, 255 d / (510 - mx - mn) above; both
    // divisors are positive where d is not 0, the numerator below 65026. S
    // is 0 exactly when d is 0 (otherwise the divisor is at most 255).
    const V den = Select(_mm256_cmpgt_epi32(l, Set(127)), _mm256_sub_epi32(Set(510), sum), sum);
    const V d255 = _mm256_sub_epi32(_mm256_slli_epi32(d, 8), d);
    const V s = _mm256_and_si256(coloured, DivTrunc(d255, den));
    // H = 255 x / (6 d) truncated toward zero (|numerator| below 65026),
    // plus the sector offset; a grey has x = 0 and offset 0.
    const HueTerm t = HueNumerator(p, mx, 85, 170);
    const V x255 = _mm256_sub_epi32(_mm256_slli_epi32(t.x, 8), t.x);
    const V d6 = _mm256_add_epi32(_mm256_slli_epi32(d, 2), _mm256_slli_epi32(d, 1));
    V h = _mm256_add_epi32(_mm256_and_si256(coloured, DivTrunc(x255, d6)), t.off);
    h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), Set(255)));
    return {h, l, s};
}

// HlsHueValue for one channel: h wrapped into 0..255; m1 + 6 (m2 - m1) k /
// 255 with k = h up to 42 and 170 - h from 128 to 170 (k = 0 above 170
// gives m1), m2 from 43 to 127. The numerator lies within +-6 * 510 * 42.
ZUCLR_AVX2 inline V HueValue(V m1, V m2, V h) {
    h = _mm256_sub_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(h, Set(255)), Set(255)));
    h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), Set(255)));
    const V rising = _mm256_cmpgt_epi32(Set(43), h);
    const V flat = _mm256_andnot_si256(rising, _mm256_cmpgt_epi32(Set(128), h));
    const V falling = _mm256_andnot_si256(_mm256_or_si256(rising, flat), _mm256_cmpgt_epi32(Set(171), h));
    const V k = Select(rising, h, _mm256_and_si256(falling, _mm256_sub_epi32(Set(170), h)));
    const V diff6 = _mm256_mullo_epi32(_mm256_sub_epi32(m2, m1), Set(6));
    const V ramp = _mm256_add_epi32(m1, DivTrunc(_mm256_mullo_epi32(diff6, k), Set(255)));
    return Select(flat, m2, ramp);
}

ZUCLR_AVX2 inline Out3 HlsToRgb8(const Rgb8 in, int32_t rgbOrder) {
    const V h = in.r, l = in.g, s = in.b;
    // (S + 255) L up to 510 * 127 and L S up to 65025: exact by Div255.
    const V m2Low = Div255(_mm256_mullo_epi32(_mm256_add_epi32(s, Set(255)), l));
    const V m2High = _mm256_add_epi32(_mm256_sub_epi32(l, Div255(_mm256_mullo_epi32(l, s))), s);
    const V m2 = Select(_mm256_cmpgt_epi32(l, Set(127)), m2High, m2Low);
    const V m1 = _mm256_sub_epi32(_mm256_slli_epi32(l, 1), m2);
    const V grey = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
    const V r = Select(grey, l, HueValue(m1, m2, _mm256_add_epi32(h, Set(85))));
    const V g = Select(grey, l, HueValue(m1, m2, h));
    const V b = Select(grey, l, HueValue(m1, m2, _mm256_sub_epi32(h, Set(85))));
    if (rgbOrder) return {r, g, b};
    return {b, g, r};
}

using CoreFn = Out3 (*)(Rgb8, int32_t);

// Steps of 16 pixels (loaded and stored with one set of lane shuffles),
// then one of 8, then the rest of each row by the scalar row function. Each
// step reads its source bytes before it writes, so in-place calls see only
// unconverted input.
template <CoreFn core>
ZUCLR_AVX2 int32_t Walk8(RowFn rest, const uint8_t* src, uint8_t* dst, int32_t width,
                         int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    const int32_t steps = w / 16, eight = (w % 16) / 8, tail = w % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 0; k < steps; ++k, src += 48, dst += 48) {
            const simd::Planes16 in = simd::Load16x3(src);
            const Out3 lo = core(Half(in, false), rgbOrder), hi = core(Half(in, true), rgbOrder);
            simd::Store16x3(dst, Join16(lo.c0, hi.c0), Join16(lo.c1, hi.c1), Join16(lo.c2, hi.c2));
        }
        if (eight) {
            const Out3 o = core(Load8(src), rgbOrder);
            Store8(dst, o.c0, o.c1, o.c2);
            src += 24;
            dst += 24;
        }
        rest(src, dst, tail, rgbOrder);
        src += int64_t{tail} * 3 + srcPad;
        dst += int64_t{tail} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

}  // namespace

int32_t RgbToHsvAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Walk8<RgbToHsv8>(RgbToHsvRow, src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t HsvToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Walk8<HsvToRgb8>(HsvToRgbRow, src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t RgbToHlsAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Walk8<RgbToHls8>(RgbToHlsRow, src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t HlsToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Walk8<HlsToRgb8>(HlsToRgbRow, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#else

int32_t RgbToHsvAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToHsvScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t HsvToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return HsvToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t RgbToHlsAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToHlsScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t HlsToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return HlsToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
