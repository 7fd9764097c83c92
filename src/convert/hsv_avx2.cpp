// AVX2 twins of the HSV and HLS converters: 16 pixels per step in 16-bit
// lanes (pixels 0..7 in the low 128-bit lane, 8..15 in the high one; every
// step is lane-local), the last 1..15 pixels of a row through a small stack
// buffer with the same kernel; byte for byte the scalar references' results.
//
// Ranges. Every intermediate value below fits an unsigned 16-bit lane: the
// largest products are two bytes (65025), (S + 255) L is never formed (see
// HlsToRgb16), and 6 (M2 - M1) k stays below 65025. Signed comparisons are
// used only on values below 32768.
//
// Division by a per-pixel divisor goes through single precision: n and d are
// converted exactly (both below 2^16), q = n / d is rounded once, and the
// truncation of q equals the integer quotient as long as n + d <= 2^24.
// Proof: when n / d is an integer k, q = k exactly. Otherwise let k be the
// integer next to n / d above it; then k - n/d = (kd - n) / d >= 1 / d, while
// the rounding error is at most 2^-24 n/d < 2^-24 k. The error stays below
// the gap when k d < 2^24, and k d < n + d <= 2^24, so q never reaches k and
// truncates to the quotient. 0 / 0 (grey and black pixels, where the
// numerator is 0 as well) gives NaN, which the conversion turns into
// 0x80000000 and the unsigned packing into 0: the quotient 0 that those
// pixels need.
//
// Divisions by constants done by multiply-high and shift are checked for
// every argument they can receive by the constexpr checks below, at compile
// time. The one estimate with a correction step (HsvToRgb16) is bounded for
// every product of two bytes and every f in 0..60 (see there); the
// exhaustive twin test runs every HSV triple through it.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "convert/simd_avx2_double.h"
#include "convert/studio_yuv_avx2.h"

#include <cstring>

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// (x * m) >> s == x / c for every x in 0..last.
constexpr bool MulShiftDivides(int64_t c, int64_t m, int s, int64_t last) {
    for (int64_t x = 0; x <= last; ++x)
        if ((x * m) >> s != x / c) return false;
    return true;
}
// The hue byte of HSV: H * 255 / 360 == (H * 46422) >> 16 for H in 0..359.
constexpr bool HueByteFolds() {
    for (int64_t h = 0; h < 360; ++h)
        if (h * 255 / 360 != (h * 46422) >> 16) return false;
    return true;
}
static_assert(HueByteFolds());
// Degrees of an HSV hue byte: b * 360 / 255 == b + ((b * 26986) >> 16) for b
// in 0..255 (26986 = 92522 - 65536, 92522 / 65536 just above 24 / 17).
constexpr bool DegreesFold() {
    for (int64_t b = 0; b < 256; ++b)
        if (b * 360 / 255 != b + ((b * 26986) >> 16)) return false;
    return true;
}
static_assert(DegreesFold());
static_assert(MulShiftDivides(60, 1093, 16, 360));      // sector of 0..360 degrees (360 -> 6)
static_assert(MulShiftDivides(255, 32897, 23, 65535));  // any 16-bit value by 255

using V = __m256i;  // 16 lanes of 16 bits

ZUCLR_AVX2 inline V Set(int16_t x) { return _mm256_set1_epi16(x); }
ZUCLR_AVX2 inline V Zero() { return _mm256_setzero_si256(); }
ZUCLR_AVX2 inline V Add(V a, V b) { return _mm256_add_epi16(a, b); }
ZUCLR_AVX2 inline V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
ZUCLR_AVX2 inline V Mul(V a, V b) { return _mm256_mullo_epi16(a, b); }
// A constant the compiler sees as unknown, so that a product with it stays
// one multiply instead of a longer sequence of shifts and subtractions.
ZUCLR_AVX2 inline V Opaque(int16_t x) { V c = _mm256_set1_epi16(x); __asm__("" : "+x"(c)); return c; }
ZUCLR_AVX2 inline V Select(V mask, V yes, V no) { return _mm256_blendv_epi8(no, yes, mask); }

// x / 255 for x in 0..65535: (x * 32897) >> 23.
ZUCLR_AVX2 inline V Div255(V x) { return _mm256_srli_epi16(_mm256_mulhi_epu16(x, Set(-32639)), 7); }

// The single-precision quotient of 8 values in 32-bit lanes, truncated.
ZUCLR_AVX2 inline V DivTrunc32(V n32, V d32) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n32), _mm256_cvtepi32_ps(d32)));
}
// n / d truncated, for n and d in 0..65535 (d = 0 only where n = 0, giving 0);
// exact by the file comment.
ZUCLR_AVX2 inline V DivU16(V n, V d) {
    const V z = Zero();
    const V lo = DivTrunc32(_mm256_unpacklo_epi16(n, z), _mm256_unpacklo_epi16(d, z));
    const V hi = DivTrunc32(_mm256_unpackhi_epi16(n, z), _mm256_unpackhi_epi16(d, z));
    return _mm256_packus_epi32(lo, hi);  // quotients 0..65535; NaN's 0x80000000 -> 0
}

using P16 = simd::Planes16;

// The hue numerator shared by HSV and HLS: the difference of the two
// channels that are not the maximum, in the order of the first channel found
// equal to the maximum (R, then G, then B), and that channel's sector offset
// (offG for G, offB for B, 0 for R).
struct HueTerm {
    V x, off;
};
ZUCLR_AVX2 inline HueTerm HueNumerator(V r, V g, V b, V mx, int16_t offG, int16_t offB) {
    const V rMax = _mm256_cmpeq_epi16(r, mx), gMax = _mm256_cmpeq_epi16(g, mx);
    const V x = Select(rMax, Sub(g, b), Select(gMax, Sub(b, r), Sub(r, g)));
    const V off = _mm256_andnot_si256(rMax, Select(gMax, Set(offG), Set(offB)));
    return {x, off};
}

template <bool kRgb>
ZUCLR_AVX2 inline P16 RgbToHsv16(const P16& in) {
    const V r = kRgb ? in.c0 : in.c2, g = in.c1, b = kRgb ? in.c2 : in.c0;
    const V mx = _mm256_max_epu16(_mm256_max_epu16(r, g), b);
    const V mn = _mm256_min_epu16(_mm256_min_epu16(r, g), b);
    const V d = Sub(mx, mn);
    // S = 255 d / mx rounded: (255 d + mx / 2) / mx, numerator at most 65152.
    // S is 0 exactly when d is 0 (d >= 1 gives 255 d / mx >= 1); mx = 0 has
    // d = 0 and the 0 / 0 of the file comment.
    const V s = DivU16(Add(Sub(_mm256_slli_epi16(d, 8), d), _mm256_srli_epi16(mx, 1)), mx);
    // H = 60 x / d rounded with halves away from zero: the sign of x times
    // (60 |x| + d / 2) / d, numerator at most 15427; 0 where x is 0, which
    // includes every grey (there R is the maximum and the offset is 0).
    const HueTerm t = HueNumerator(r, g, b, mx, 120, 240);
    const V ax = _mm256_abs_epi16(t.x);
    const V q = DivU16(Add(Mul(ax, Opaque(60)), _mm256_srli_epi16(d, 1)), d);
    V h = Add(_mm256_sign_epi16(q, t.x), t.off);  // -60..359
    h = _mm256_min_epu16(h, Add(h, Set(360)));    // a negative h is above 65000 unsigned
    return {_mm256_mulhi_epu16(h, Set(-19114)), s, mx};  // H * 46422 >> 16
}

template <bool kRgb>
ZUCLR_AVX2 inline P16 HsvToRgb16(const P16& in) {
    const V hb = in.c0, s = in.c1, v = in.c2;
    const V deg = Add(hb, _mm256_mulhi_epu16(hb, Set(26986)));  // 0..360
    // Sector 6 (360 degrees) has f = 0 and is looked up as sector 0 below.
    const V sector = _mm256_mulhi_epu16(deg, Set(1093));
    const V f = Sub(deg, Mul(sector, Opaque(60)));  // 0..59
    const V vs = Mul(v, s);                      // 0..65025
    const V k = Div255(vs);
    const V p = Sub(v, k);
    // k1 = vs f / 15300 and its remainder r1. The estimate
    // ((vs * (f << 10)) >> 16) * 274 >> 16 is k1 - 1 or k1 for every vs in
    // 0..65025 and f in 0..60, so the remainder against it lies in
    // 0..30599 and one step up corrects it. The products are taken modulo
    // 2^16, which keeps remainders in that range exact.
    const V k0 = _mm256_mulhi_epu16(_mm256_mulhi_epu16(vs, _mm256_slli_epi16(f, 10)), Set(274));
    const V r0 = Sub(Mul(vs, f), Mul(k0, Opaque(15300)));
    const V up = _mm256_cmpgt_epi16(r0, Set(15299));
    const V k1 = Sub(k0, up);
    const V r1 = Sub(r0, _mm256_and_si256(up, Set(15300)));
    const V q = Sub(v, k1);
    // t = V - vs (60 - f) / 15300. With 60 vs = 15300 k + R (R = 60 (vs mod
    // 255), below 15300): vs (60 - f) / 15300 = k - k1 - (r1 > R ? 1 : 0),
    // so t = p + k1 + (r1 > R).
    const V rr = Sub(Mul(vs, Opaque(60)), Mul(k, Opaque(15300)));
    const V t = Sub(Add(p, k1), _mm256_cmpgt_epi16(r1, rr));
    // By sector (R, G, B): 0 (V,t,p) 1 (q,V,p) 2 (p,V,t) 3 (p,q,V) 4 (t,p,V)
    // 5 (V,p,q); a grey has vs = 0 and so p = q = t = V in every sector. The
    // middle value is q in odd sectors and t in even ones; the masks come
    // from byte tables indexed by the sector in both bytes of each lane.
    const V idx = _mm256_or_si256(sector, _mm256_slli_epi16(sector, 8));
    auto table = [&idx](char s0, char s1, char s2, char s3, char s4, char s5) ZUCLR_AVX2 {
        const __m128i t16 = _mm_setr_epi8(s0, s1, s2, s3, s4, s5, s0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(t16), idx);
    };
    const char y = -1, n = 0;
    const V mid = Select(table(n, y, n, y, n, y), q, t);
    const V rc = Select(table(y, n, n, n, n, y), v, Select(table(n, n, y, y, n, n), p, mid));
    const V gc = Select(table(n, y, y, n, n, n), v, Select(table(n, n, n, n, y, y), p, mid));
    const V bc = Select(table(n, n, n, y, y, n), v, Select(table(y, y, n, n, n, n), p, mid));
    if (kRgb) return {rc, gc, bc};
    return {bc, gc, rc};
}

template <bool kRgb>
ZUCLR_AVX2 inline P16 RgbToHls16(const P16& in) {
    const V r = kRgb ? in.c0 : in.c2, g = in.c1, b = kRgb ? in.c2 : in.c0;
    const V mx = _mm256_max_epu16(_mm256_max_epu16(r, g), b);
    const V mn = _mm256_min_epu16(_mm256_min_epu16(r, g), b);
    const V d = Sub(mx, mn), sum = Add(mx, mn);
    const V l = _mm256_srli_epi16(sum, 1);
    // S = 255 d / (mx + mn) up to L 127, 255 d / (510 - mx - mn) above; the
    // divisor is at most 255 and at least d, so S is 0 exactly when d is 0
    // (black and white divide 0 by 0).
    const V den = Select(_mm256_cmpgt_epi16(l, Set(127)), Sub(Set(510), sum), sum);
    const V s = DivU16(Sub(_mm256_slli_epi16(d, 8), d), den);
    // H = 255 x / (6 d) truncated toward zero: the sign of x times
    // 255 |x| / (6 d), numerator at most 65025; plus the sector offset. A
    // grey has x = 0 and offset 0.
    const HueTerm t = HueNumerator(r, g, b, mx, 85, 170);
    const V ax = _mm256_abs_epi16(t.x);
    const V q = DivU16(Sub(_mm256_slli_epi16(ax, 8), ax), Mul(d, Opaque(6)));
    V h = Add(_mm256_sign_epi16(q, t.x), t.off);  // -42..212
    h = _mm256_min_epu16(h, Add(h, Set(255)));
    return {h, l, s};
}

// HlsToRgb. With D = L S / 255: M2 = L + D up to L 127 ((S + 255) L / 255
// with the multiple 255 L taken out), L + S - D above; in both M2 = L + e and
// M1 = L - e, so M2 - M1 = 2 e (0..254). HlsHueValue is then
// M1 + (M2 - M1) w / 255 with the weight w = 6 k on the ramps (k = h up to
// 42, 170 - h from 128 to 170; w at most 252), 255 from 43 to 127 (giving
// M2) and 0 above 170 (giving M1). As a function of a = 6 h on the circle
// of 1530: w = min(max(510 - |a - c|, 0), 255) with c = 510 for G (h as it
// is), 1020 for B (h - 85, wrapped) and 0 or 1530 for R (h + 85, wrapped;
// the circular distance is min(a, 1530 - a)). Where the wrapped hue of R or
// B lies outside the formula's reach the distance is at least 510 on both
// readings, so w = 0 either way. A grey has D = e = 0 and so M1 = M2 = L.
template <bool kRgb>
ZUCLR_AVX2 inline P16 HlsToRgb16(const P16& in) {
    const V h = in.c0, l = in.c1, s = in.c2;
    const V dd = Div255(Mul(l, s));
    const V e = Select(_mm256_cmpgt_epi16(l, Set(127)), Sub(s, dd), dd);
    const V m1 = Sub(l, e), diff = Add(e, e);
    const V a = Mul(h, Opaque(6));  // 0..1530
    auto value = [&m1, &diff](V dist) ZUCLR_AVX2 {
        const V w = _mm256_min_epu16(_mm256_subs_epu16(Set(510), dist), Set(255));
        return Add(m1, Div255(Mul(diff, w)));  // diff w at most 64770
    };
    const V rc = value(_mm256_min_epu16(a, Sub(Set(1530), a)));
    const V gc = value(_mm256_abs_epi16(Sub(a, Set(510))));
    const V bc = value(_mm256_abs_epi16(Sub(a, Set(1020))));
    if (kRgb) return {rc, gc, bc};
    return {bc, gc, rc};
}

using Core = P16 (*)(const P16&);

// Steps of 16 pixels, then the last 1..15 pixels of the row copied into a
// buffer of 16, converted there and copied out. Each step reads its source
// bytes before it writes, so in-place calls see only unconverted input.
template <Core core>
ZUCLR_AVX2 void Walk16(const uint8_t* src, uint8_t* dst, int32_t w, int32_t height,
                       int32_t srcPad, int32_t dstPad) {
    const int32_t steps = w / 16, tail = w % 16;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 0; k < steps; ++k, src += 48, dst += 48) {
            const P16 o = core(simd::Load16x3(src));
            simd::Store16x3(dst, o.c0, o.c1, o.c2);
        }
        if (tail) {
            alignas(32) uint8_t buf[48] = {};
            std::memcpy(buf, src, size_t(tail) * 3);
            const P16 o = core(simd::Load16x3(buf));
            simd::Store16x3(buf, o.c0, o.c1, o.c2);
            std::memcpy(dst, buf, size_t(tail) * 3);
        }
        src += int64_t{tail} * 3 + srcPad;
        dst += int64_t{tail} * 3 + dstPad;
    }
}

template <P16 (*rgb)(const P16&), P16 (*bgr)(const P16&)>
int32_t Run(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
            int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    if (rgbOrder)
        Walk16<rgb>(src, dst, w, height, srcPad, dstPad);
    else
        Walk16<bgr>(src, dst, w, height, srcPad, dstPad);
    return CLR_SUCCESS;
}

}  // namespace

int32_t RgbToHsvAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Run<RgbToHsv16<true>, RgbToHsv16<false>>(src, dst, width, height, srcPad, dstPad,
                                                    rgbOrder);
}
int32_t HsvToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Run<HsvToRgb16<true>, HsvToRgb16<false>>(src, dst, width, height, srcPad, dstPad,
                                                    rgbOrder);
}
int32_t RgbToHlsAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Run<RgbToHls16<true>, RgbToHls16<false>>(src, dst, width, height, srcPad, dstPad,
                                                    rgbOrder);
}
int32_t HlsToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Run<HlsToRgb16<true>, HlsToRgb16<false>>(src, dst, width, height, srcPad, dstPad,
                                                    rgbOrder);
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
