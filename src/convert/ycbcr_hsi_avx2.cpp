// AVX2 twins of RgbToYcbcrSigned and YcbcrSignedToRgb: 16 pixels per step
// in float, the steps with a pixel near a truncation step converted again
// by the double kernel after their block (RgbToYcbcrSigned) or the pixels
// themselves by the per-pixel row function (YcbcrSignedToRgb; see
// simd_avx2_float.h and the bounds below); then 8 pixels by
// the double kernels (two vectors of 4 doubles per channel) and the rest of
// each row by the per-pixel row functions; byte for byte the scalar
// references' results.
//
// In the double kernels every lane repeats the scalar formula operation by operation: the byte
// (or signed byte) widened to double exactly, the same products with the
// same constants, the same association of the sums, no fused multiply-add.
// The clamps: max(lo, v) is lo when lo > v and v otherwise, which differs
// from "v <= lo gives lo" only for v == lo, where both are the same value
// (up to the sign of zero, which truncation drops); min(hi, v) is hi when
// v > hi and v otherwise, exactly the scalar step. NaN cannot arise from
// byte inputs, and both clamps would pass it on as the scalar code does.
// The clamped values are inside the int32 range, where _mm256_cvttpd_epi32
// truncates as TruncI32 does.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd_avx2_double.h"
#include "convert/simd_avx2_float.h"
#include "convert/studio_yuv_avx2.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

ZUCLR_AVX2 inline __m128i ClampTrunc(__m256d v, __m256d lo, __m256d hi) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(hi, _mm256_max_pd(lo, v)));
}

// Y, Cb, Cr of 4 pixels.
ZUCLR_AVX2 inline simd::Ints4x3 RgbToYcbcr4(__m256d r, __m256d g, __m256d b) {
    const __m256d zero = _mm256_set1_pd(0.0), c255 = _mm256_set1_pd(255.0);
    const __m256d cMin = _mm256_set1_pd(-128.0), cMax = _mm256_set1_pd(127.0);
    const __m256d yy = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r, _mm256_set1_pd(0.299)),
                                                   _mm256_mul_pd(g, _mm256_set1_pd(0.587))),
                                     _mm256_mul_pd(b, _mm256_set1_pd(0.114)));
    const __m256d cb = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(r, _mm256_set1_pd(-0.16874)),
                                                   _mm256_mul_pd(g, _mm256_set1_pd(0.33126))),
                                     _mm256_mul_pd(b, _mm256_set1_pd(0.5)));
    const __m256d cr = _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(r, _mm256_set1_pd(0.5)),
                                                   _mm256_mul_pd(g, _mm256_set1_pd(0.41869))),
                                     _mm256_mul_pd(b, _mm256_set1_pd(0.08131)));
    return {ClampTrunc(yy, zero, c255), ClampTrunc(cb, cMin, cMax), ClampTrunc(cr, cMin, cMax)};
}

// R, G, B of 4 pixels.
ZUCLR_AVX2 inline simd::Ints4x3 YcbcrToRgb4(__m256d y, __m256d cb, __m256d cr) {
    const __m256d zero = _mm256_set1_pd(0.0), c255 = _mm256_set1_pd(255.0);
    const __m256d r = _mm256_sub_pd(y, _mm256_mul_pd(cr, _mm256_set1_pd(-1.402)));
    const __m256d g = _mm256_sub_pd(_mm256_sub_pd(y, _mm256_mul_pd(cb, _mm256_set1_pd(0.3441363))),
                                    _mm256_mul_pd(cr, _mm256_set1_pd(0.71413636)));
    const __m256d b = _mm256_sub_pd(y, _mm256_mul_pd(cb, _mm256_set1_pd(-1.772)));
    return {ClampTrunc(r, zero, c255), ClampTrunc(g, zero, c255), ClampTrunc(b, zero, c255)};
}

// ---- Float fast paths of the signed YCbCr pair -------------------------------
//
// RgbToYcbcrSigned. Y's real value is (299 R + 587 G + 114 B) / 1000, and
// the float form within 1e-4 of it is handled as RgbToYuv's Y: only the
// integers (positive multiples of 1000) are flagged with eps = 2^-12. Cb
// and Cr are n / 100000 for integers n (50000 B - 16874 R - 33126 G and
// 50000 R - 41869 G - 8131 B), within -127.5..127.5, so the clamps never
// act on a truncated value, and the double formula lies within 1e-12 of
// them. Their float forms lie within 2.5e-5 of the real values (three
// fused roundings of 3.8e-6 at most below 128, the stored constants'
// errors 1.3e-5 together, the subtraction of 2 eps 3.8e-6), below
// eps = 2^-14 = 6.1e-5: a lane whose two truncations agree has the real
// value, and so the double one, inside the same step. Flagged are the
// lanes within eps of a non-zero integer (n within 6 of a multiple of
// 100000), few; n = 0 (greys) gives 0 without a flag.
//
// YcbcrSignedToRgb. R's real value is Y + 1.402 Cr = Y + 701 Cr / 500: for
// Cr != 0 at least 1/500 away from an integer, for Cr = 0 exactly Y in
// float and in double; B's is Y + 443 Cb / 250, the same with 1/250. The
// float forms lie within 1e-4 of those, so they truncate as the double
// formula does without a check. G = Y - (0.3441363 Cb + 0.71413636 Cr)
// comes near an integer for some (Cb, Cr); it is flagged with eps = 2^-12
// (float error below 1e-4) except for Cb = Cr = 0, where it is exactly Y
// in float and in double.

// Packing masks: Y as it is; the low 8 bits of Cb and Cr.
ZUCLR_AVX2 ZUCLR_STEP_INLINE __m256i YcbcrMask12() {
    return _mm256_setr_epi16(-1, -1, -1, -1, 0xFF, 0xFF, 0xFF, 0xFF, -1, -1, -1, -1, 0xFF, 0xFF,
                             0xFF, 0xFF);
}

ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE simd::Ints8x3 RgbToYcbcrFloat8(__m256 r, __m256 g, __m256 b,
                                                                __m256i* flags) {
    using simd::Ks;
    const float cEps = 1.0f / 16384.0f;
    const __m256 yy = _mm256_fmadd_ps(
        b, Ks(0.114f),
        _mm256_fmadd_ps(g, Ks(0.587f), _mm256_fmadd_ps(r, Ks(0.299f), Ks(simd::kEps))));
    const __m256 cb = _mm256_fmadd_ps(
        b, Ks(0.5f), _mm256_fmadd_ps(g, Ks(-0.33126f), _mm256_fmadd_ps(r, Ks(-0.16874f), Ks(cEps))));
    const __m256 cr = _mm256_fmadd_ps(
        b, Ks(-0.08131f), _mm256_fmadd_ps(g, Ks(-0.41869f), _mm256_fmadd_ps(r, Ks(0.5f), Ks(cEps))));
    *flags = _mm256_setzero_si256();
    return {simd::TruncFlagged(yy, Ks(2 * simd::kEps), flags),
            simd::TruncFlagged(cb, Ks(2 * cEps), flags), simd::TruncFlagged(cr, Ks(2 * cEps), flags)};
}

template <bool kRgb>
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE __m256i RgbToYcbcrPacked8(const simd::Ints8x3& in,
                                                           __m256i* flags) {
    using simd::Ps;
    return simd::Pack8x3(kRgb ? RgbToYcbcrFloat8(Ps(in.c0), Ps(in.c1), Ps(in.c2), flags)
                              : RgbToYcbcrFloat8(Ps(in.c2), Ps(in.c1), Ps(in.c0), flags),
                         YcbcrMask12(), _mm256_set1_epi16(0xFF));
}

// R, G, B of 8 pixels (Cb and Cr in the top bytes of their lanes).
ZUCLR_AVX2_FMA inline simd::Ints8x3 YcbcrToRgbFloat8(const simd::Ints8x3& in, __m256i* flags) {
    using simd::Ks;
    const __m256 y = simd::Ps(in.c0);
    const __m256 cb = simd::Ps(_mm256_srai_epi32(in.c1, 24));
    const __m256 cr = simd::Ps(_mm256_srai_epi32(in.c2, 24));
    const __m256i r = _mm256_cvttps_epi32(_mm256_fmadd_ps(cr, Ks(1.402f), y));
    const __m256i b = _mm256_cvttps_epi32(_mm256_fmadd_ps(cb, Ks(1.772f), y));
    __m256i gFlags = _mm256_setzero_si256();
    const __m256 gp = _mm256_fmadd_ps(
        cr, Ks(-0.71413636f),
        _mm256_fmadd_ps(cb, Ks(-0.3441363f), _mm256_add_ps(y, Ks(simd::kEps))));
    const __m256i g = simd::TruncFlagged(gp, Ks(2 * simd::kEps), &gFlags);
    // Cb = Cr = 0: G is Y exactly.
    const __m256i chroma = _mm256_or_si256(in.c1, in.c2);
    *flags = _mm256_andnot_si256(_mm256_cmpeq_epi32(chroma, _mm256_setzero_si256()), gFlags);
    return {r, g, b};
}

// 16 pixels in float, for WalkFloatTwinDeferred; flagged steps are
// redone there by the double kernel.
template <bool kRgb>
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE simd::Step16Result RgbToYcbcr16(const uint8_t* src) {
    simd::Ints8x3 lo, hi;
    simd::Load16x3Lanes<0>(src, &lo, &hi);
    __m256i flo, fhi;
    const __m256i x = RgbToYcbcrPacked8<kRgb>(lo, &flo);
    const __m256i y = RgbToYcbcrPacked8<kRgb>(hi, &fhi);
    const __m256i flags = _mm256_or_si256(flo, fhi);
    return {x, y, flags, flags};
}

ZUCLR_AVX2_FMA inline __m256i YcbcrToRgbPacked8(const simd::Ints8x3& in, int32_t rgbOrder,
                                                __m256i* flags) {
    const simd::Ints8x3 o = YcbcrToRgbFloat8(in, flags);
    return rgbOrder ? simd::Pack8x3(o) : simd::Pack8x3({o.c2, o.c1, o.c0});
}

// Y in the low byte, Cb and Cr in the top byte of their lanes.
ZUCLR_AVX2_FMA inline void YcbcrToRgb16(const uint8_t* src, uint8_t* dst, int32_t rgbOrder) {
    simd::Ints8x3 lo, hi;
    simd::Load16x3Lanes<3>(src, &lo, &hi);
    lo.c0 = _mm256_srli_epi32(lo.c0, 24);
    hi.c0 = _mm256_srli_epi32(hi.c0, 24);
    __m256i flo, fhi;
    const __m256i x = YcbcrToRgbPacked8(lo, rgbOrder, &flo);
    const __m256i y = YcbcrToRgbPacked8(hi, rgbOrder, &fhi);
    simd::StoreStep16(src, dst, x, y, flo, fhi, YcbcrSignedToRgbRow, rgbOrder);
}

// 8 pixels by the double kernels; each reads its 24 source bytes before it
// writes the 24 result bytes.
ZUCLR_AVX2 inline void RgbToYcbcrDouble8(const uint8_t* src, uint8_t* dst, int32_t rgbOrder) {
    const simd::Rgb8Pd px = simd::LoadRgb8Pd(src, rgbOrder);
    simd::StoreLowBytes8x3(dst, RgbToYcbcr4(px.r.lo, px.g.lo, px.b.lo),
                           RgbToYcbcr4(px.r.hi, px.g.hi, px.b.hi));
}

ZUCLR_AVX2 inline void YcbcrToRgbDouble8(const uint8_t* src, uint8_t* dst, int32_t rgbOrder) {
    __m128i c0, c1, c2;
    simd::Load8x3(src, &c0, &c1, &c2);
    const simd::Pd8 y = simd::Lanes16ToPd8(c0);
    const simd::Pd8 cb = simd::Lanes16ToPd8(simd::SignExtendBytes16(c1));
    const simd::Pd8 cr = simd::Lanes16ToPd8(simd::SignExtendBytes16(c2));
    simd::StoreRgbLowBytes8(dst, YcbcrToRgb4(y.lo, cb.lo, cr.lo), YcbcrToRgb4(y.hi, cb.hi, cr.hi),
                            rgbOrder);
}

template <bool kRgb>
ZUCLR_AVX2_FMA void RgbToYcbcrFloatWalk(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad) {
    simd::WalkFloatTwinDeferred(
        src, dst, width, height, srcPad, dstPad, kRgb,
        [](const uint8_t* s, auto) ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE_LAMBDA {
            return RgbToYcbcr16<kRgb>(s);
        },
        [](const uint8_t* s, uint8_t* d) ZUCLR_AVX2_FMA { RgbToYcbcrDouble8(s, d, kRgb); },
        RgbToYcbcrSignedRow);
}

ZUCLR_AVX2_FMA void YcbcrToRgbFloatWalk(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    simd::WalkFloatTwin(
        src, dst, width, height, srcPad, dstPad, rgbOrder,
        [rgbOrder](const uint8_t* s, uint8_t* d) ZUCLR_AVX2_FMA { YcbcrToRgb16(s, d, rgbOrder); },
        [rgbOrder](const uint8_t* s, uint8_t* d) ZUCLR_AVX2_FMA {
            YcbcrToRgbDouble8(s, d, rgbOrder);
        },
        YcbcrSignedToRgbRow);
}

}  // namespace

// Steps of 16 pixels by the float paths, one group of 8 by the double
// kernels, the rest of each row by the per-pixel row functions; without FMA
// every group of 8 by the double kernels. Steps and groups read their
// source bytes before they write their result bytes, so in-place calls see
// only unconverted input.
int32_t RgbToYcbcrSignedAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    if (!simd::HasFma())
        return RgbToYcbcrSignedAvx2Double(src, dst, width, height, srcPad, dstPad, rgbOrder);
    if (rgbOrder) RgbToYcbcrFloatWalk<true>(src, dst, width, height, srcPad, dstPad);
    else RgbToYcbcrFloatWalk<false>(src, dst, width, height, srcPad, dstPad);
    return CLR_SUCCESS;
}

int32_t YcbcrSignedToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t unused, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    if (!simd::HasFma())
        return YcbcrSignedToRgbAvx2Double(src, dst, width, height, srcPad, dstPad, unused,
                                          rgbOrder);
    YcbcrToRgbFloatWalk(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t RgbToYcbcrSignedAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width,
                                              int32_t height, int32_t srcPad, int32_t dstPad,
                                              int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    simd::WalkDoubleTwin(
        src, dst, width, height, srcPad, dstPad, rgbOrder,
        [rgbOrder](const uint8_t* s, uint8_t* d) ZUCLR_AVX2 { RgbToYcbcrDouble8(s, d, rgbOrder); },
        RgbToYcbcrSignedRow);
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t YcbcrSignedToRgbAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width,
                                              int32_t height, int32_t srcPad, int32_t dstPad,
                                              int32_t /*unused*/, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    simd::WalkDoubleTwin(
        src, dst, width, height, srcPad, dstPad, rgbOrder,
        [rgbOrder](const uint8_t* s, uint8_t* d) ZUCLR_AVX2 { YcbcrToRgbDouble8(s, d, rgbOrder); },
        YcbcrSignedToRgbRow);
    return CLR_SUCCESS;
}

// ---- HSI ----------------------------------------------------------------------
//
// RgbToHsi: I = floor(sum / 3) by multiply and shift (checked below against
// the reference's single-precision third for every sum), the hue byte from
// the table of every (R - G, R - B) that the reference's own hue function
// fills, S from the same double operations. HsiToRgb: 16 pixels a step with
// the dominant channel estimated in single precision (see HsiToRgb16); the
// step of 8 at the row ends takes the same double operations as the
// reference per lane, the ratio q gathered from the reference's table.

namespace {

constexpr bool ThirdFolds() {
    for (int32_t sum = 0; sum <= 765; ++sum)
        if (static_cast<int32_t>(sum * 0.3333333432674408) != (sum * 43691) >> 17) return false;
    return true;
}
static_assert(ThirdFolds());

struct Lanes8 {
    __m256i c0, c1, c2;
};

ZUCLR_AVX2 inline Lanes8 Load8Lanes(const uint8_t* src) {
    __m128i c0, c1, c2;
    simd::Load8x3(src, &c0, &c1, &c2);
    return {_mm256_cvtepu16_epi32(c0), _mm256_cvtepu16_epi32(c1), _mm256_cvtepu16_epi32(c2)};
}

ZUCLR_AVX2 inline __m128i Narrow8(__m256i x) {
    return _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}

ZUCLR_AVX2 inline __m256d Lo4(__m256i x) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(x)); }
ZUCLR_AVX2 inline __m256d Hi4(__m256i x) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1)); }
ZUCLR_AVX2 inline __m256i Join(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// trunc((1 - m / i) * 255) of 4 lanes.
ZUCLR_AVX2 inline __m128i Saturation4(__m256d m, __m256d i) {
    const __m256d x = _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_div_pd(m, i)),
                                    _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(x);
}

ZUCLR_AVX2 inline Lanes8 RgbToHsi8(const Lanes8 in, int32_t rgbOrder, const uint8_t* hueBytes) {
    const __m256i r = rgbOrder ? in.c0 : in.c2, g = in.c1, b = rgbOrder ? in.c2 : in.c0;
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(b, g), r);
    const __m256i i = _mm256_srli_epi32(_mm256_mullo_epi32(sum, _mm256_set1_epi32(43691)), 17);
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i idx = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(_mm256_sub_epi32(r, g), c255), _mm256_set1_epi32(511)),
        _mm256_add_epi32(_mm256_sub_epi32(r, b), c255));
    const __m256i h = _mm256_and_si256(
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(hueBytes),
                                    idx, _mm256_set1_epi32(-1), 1), c255);
    const __m256i m = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
    __m256i s = Join(Saturation4(Lo4(m), Lo4(i)), Saturation4(Hi4(m), Hi4(i)));
    s = _mm256_andnot_si256(_mm256_cmpeq_epi32(i, _mm256_setzero_si256()), s);  // I = 0: S = 0
    return {i, h, s};
}

struct Hsi4 {
    __m128i weak, dominant, rest;
};

ZUCLR_AVX2 inline Hsi4 HsiTerms4(__m256d i, __m256d sb, __m128i hue, const double* ratios) {
    // The saturation rounded to single precision and widened back.
    const __m256d s = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(sb, _mm256_set1_pd(kInv255))));
    const __m256d q = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), ratios, hue,
                                                 _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128i weak = _mm256_cvttpd_epi32(_mm256_mul_pd(i, _mm256_sub_pd(one, s)));
    const __m128i dominant =
        _mm256_cvttpd_epi32(_mm256_mul_pd(i, _mm256_add_pd(one, _mm256_mul_pd(s, q))));
    const __m256d both = _mm256_cvtepi32_pd(_mm_add_epi32(weak, dominant));
    const __m128i rest =
        _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(3.0), i), both));
    return {weak, dominant, rest};
}

ZUCLR_AVX2 inline Lanes8 HsiToRgb8(const Lanes8 in, int32_t rgbOrder, const double* ratios) {
    const __m256i hue = in.c1;
    const Hsi4 lo = HsiTerms4(Lo4(in.c0), Lo4(in.c2), _mm256_castsi256_si128(hue), ratios);
    const Hsi4 hi = HsiTerms4(Hi4(in.c0), Hi4(in.c2), _mm256_extracti128_si256(hue, 1), ratios);
    const __m256i weak = Join(lo.weak, hi.weak), dominant = Join(lo.dominant, hi.dominant),
                  rest = Join(lo.rest, hi.rest);
    const __m256i first = _mm256_cmpgt_epi32(_mm256_set1_epi32(85), hue);
    const __m256i second = _mm256_andnot_si256(first, _mm256_cmpgt_epi32(_mm256_set1_epi32(170), hue));
    const __m256i third = _mm256_andnot_si256(_mm256_or_si256(first, second), _mm256_set1_epi32(-1));
    auto pick = [&](__m256i a, __m256i b, __m256i c) ZUCLR_AVX2 {  // by sector
        return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(first, a), _mm256_and_si256(second, b)),
                               _mm256_and_si256(third, c));
    };
    const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi32(255);
    auto clamp = [&](__m256i v) ZUCLR_AVX2 { return _mm256_min_epi32(_mm256_max_epi32(v, zero), c255); };
    const __m256i r = clamp(pick(dominant, weak, rest));
    const __m256i g = clamp(pick(rest, dominant, weak));
    const __m256i b = clamp(pick(weak, rest, dominant));
    if (rgbOrder) return {r, g, b};
    return {b, g, r};
}

// HsiToRgb, 16 pixels a step in 16-bit lanes. The weakest channel,
// trunc(I (1 - s)), is the reference's double expression per lane (I (1 - s)
// is exact in double, s having 24 significant bits). The dominant channel
// trunc(I (1 + s q)) is estimated in single precision, D' = I (1 + s q')
// with q' the ratio rounded to float. Against the reference's double D:
// |q' - q| <= 2^-24 (|q| < 2); s q' and its rounding each add at most 2^-24,
// 1 + t rounds by at most 2^-23 (below 3), so the factor is off by at most
// 2^-22, times I <= 255 that is 6.1e-5, and the product rounds by at most
// 2^-15 (below 1024): |D' - D| < 9.2e-5 plus the double's own 1e-13. Where
// D' lies at least kNear = 2^-13 from every integer, D lies strictly between
// the same two integers and both truncate alike; the lanes closer than that
// take the reference's double expression. S = 0 gives D = D' = I exactly,
// I = 0 gives D = D' = 0: neither needs the check. Each lane's result
// depends on its own pixel only, so the test over every HSI triple proves
// the kernel. The third channel 3I - weak - dominant is the reference's
// value exactly (integers below 2^11); the store's unsigned saturation is
// the reference's clamp to 0..255.
constexpr float kNear = 1.0f / 8192.0f;

// The reference's single-precision saturation float(S * (1/255)) is the
// correctly rounded S / 255 for every byte.
constexpr bool SaturationDivides() {
    for (int32_t s = 0; s < 256; ++s)
        if (static_cast<float>(s * kInv255) != static_cast<float>(s) / 255.0f) return false;
    return true;
}
static_assert(SaturationDivides());

// weak and dominant of 8 pixels (32-bit lanes i, hue, sb: I, hue byte, S).
ZUCLR_AVX2 inline void HsiChannels8(__m256i i, __m256i hue, __m256i sb, const float* ratiosF,
                                    const double* ratios, __m256i* weak, __m256i* dominant) {
    const __m256 s = _mm256_div_ps(_mm256_cvtepi32_ps(sb), _mm256_set1_ps(255.0f));
    const __m256d sLo = _mm256_cvtps_pd(_mm256_castps256_ps128(s));
    const __m256d sHi = _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1));
    const __m256d iLo = Lo4(i), iHi = Hi4(i);
    const __m256d one = _mm256_set1_pd(1.0);
    *weak = Join(_mm256_cvttpd_epi32(_mm256_mul_pd(iLo, _mm256_sub_pd(one, sLo))),
                 _mm256_cvttpd_epi32(_mm256_mul_pd(iHi, _mm256_sub_pd(one, sHi))));
    const __m256 q = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), ratiosF, hue,
                                               _mm256_castsi256_ps(_mm256_set1_epi32(-1)), 4);
    const __m256 d = _mm256_mul_ps(_mm256_cvtepi32_ps(i),
                                   _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(s, q)));
    __m256i dom = _mm256_cvttps_epi32(d);
    const __m256 dist = _mm256_andnot_ps(
        _mm256_set1_ps(-0.0f),
        _mm256_sub_ps(d, _mm256_round_ps(d, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
    // I = 0 or S = 0 gives D exactly: no check.
    const __m256 near = _mm256_and_ps(
        _mm256_cmp_ps(dist, _mm256_set1_ps(kNear), _CMP_LT_OQ),
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_min_epi32(sb, i), _mm256_setzero_si256())));
    if (_mm256_movemask_ps(near)) {
        auto exact = [&](__m256d iv, __m256d sv, __m128i h) ZUCLR_AVX2 {
            const __m256d qd = _mm256_mask_i32gather_pd(
                _mm256_setzero_pd(), ratios, h, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
            return _mm256_cvttpd_epi32(_mm256_mul_pd(iv, _mm256_add_pd(one, _mm256_mul_pd(sv, qd))));
        };
        const __m256i e = Join(exact(iLo, sLo, _mm256_castsi256_si128(hue)),
                               exact(iHi, sHi, _mm256_extracti128_si256(hue, 1)));
        dom = _mm256_blendv_epi8(dom, e, _mm256_castps_si256(near));
    }
    *dominant = dom;
}

// R, G, B (16-bit lanes, still to be saturated) of 16 pixels of I, hue, S.
ZUCLR_AVX2 inline simd::Planes16 HsiToRgb16(const simd::Planes16& in, const float* ratiosF,
                                            const double* ratios) {
    const __m256i zero = _mm256_setzero_si256();
    // Pixels 0..3 and 8..11 in a, 4..7 and 12..15 in b: packing a with b
    // restores the order.
    __m256i wa, da, wb, db;
    HsiChannels8(_mm256_unpacklo_epi16(in.c0, zero), _mm256_unpacklo_epi16(in.c1, zero),
                 _mm256_unpacklo_epi16(in.c2, zero), ratiosF, ratios, &wa, &da);
    HsiChannels8(_mm256_unpackhi_epi16(in.c0, zero), _mm256_unpackhi_epi16(in.c1, zero),
                 _mm256_unpackhi_epi16(in.c2, zero), ratiosF, ratios, &wb, &db);
    const __m256i weak = _mm256_packs_epi32(wa, wb), dominant = _mm256_packs_epi32(da, db);
    const __m256i i3 = _mm256_add_epi16(in.c0, _mm256_add_epi16(in.c0, in.c0));
    const __m256i rest = _mm256_sub_epi16(_mm256_sub_epi16(i3, weak), dominant);
    // Sectors: hue < 85 (B weak, R dominant), < 170 (R weak, G dominant),
    // the rest (G weak, B dominant).
    const __m256i first = _mm256_cmpgt_epi16(_mm256_set1_epi16(85), in.c1);
    const __m256i upTo2 = _mm256_cmpgt_epi16(_mm256_set1_epi16(170), in.c1);
    const __m256i r = _mm256_blendv_epi8(_mm256_blendv_epi8(rest, weak, upTo2), dominant, first);
    const __m256i g = _mm256_blendv_epi8(_mm256_blendv_epi8(weak, dominant, upTo2), rest, first);
    const __m256i b = _mm256_blendv_epi8(_mm256_blendv_epi8(dominant, rest, upTo2), weak, first);
    return {r, g, b};
}

// 8 pixels of 16 (the low or the high 128-bit lane of 16-bit lanes).
ZUCLR_AVX2 inline Lanes8 Half(const simd::Planes16& p, bool high) {
    auto pick = [high](__m256i v) ZUCLR_AVX2 {
        return _mm256_cvtepu16_epi32(high ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
    };
    return {pick(p.c0), pick(p.c1), pick(p.c2)};
}

// Two halves' results (values 0..255) as 16-bit lanes, pixels 0..7 low.
ZUCLR_AVX2 inline __m256i Join16(__m256i lo, __m256i hi) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

// Steps of 16 pixels (one set of lane shuffles to load and to store), then
// one of 8, then the rest of each row by the scalar row function; each step
// reads before it writes.
template <typename Core>
ZUCLR_AVX2 void Walk16(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder, Core core,
                       void (*rest)(const uint8_t*, uint8_t*, int32_t, int32_t)) {
    const int32_t w = width < 0 ? 0 : width;
    const int32_t steps = w / 16, eight = (w % 16) / 8, tail = w % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 0; k < steps; ++k, src += 48, dst += 48) {
            const simd::Planes16 in = simd::Load16x3(src);
            const Lanes8 lo = core(Half(in, false)), hi = core(Half(in, true));
            simd::Store16x3(dst, Join16(lo.c0, hi.c0), Join16(lo.c1, hi.c1), Join16(lo.c2, hi.c2));
        }
        if (eight) {
            const Lanes8 o = core(Load8Lanes(src));
            simd::Store8x3(dst, Narrow8(o.c0), Narrow8(o.c1), Narrow8(o.c2));
            src += 24;
            dst += 24;
        }
        rest(src, dst, tail, rgbOrder);
        src += int64_t{tail} * 3 + srcPad;
        dst += int64_t{tail} * 3 + dstPad;
    }
}

}  // namespace

ZUCLR_AVX2 int32_t RgbToHsiAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const uint8_t* hueBytes = HsiHueBytes();
    Walk16(src, dst, width, height, srcPad, dstPad, rgbOrder,
           [=](Lanes8 in) ZUCLR_AVX2 { return RgbToHsi8(in, rgbOrder, hueBytes); }, RgbToHsiRow);
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t HsiToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const double* ratios = HsiHueRatios();
    // The ratios rounded to single precision, for the dominant channel's
    // estimate.
    alignas(32) float ratiosF[256];
    for (int k = 0; k < 256; ++k) ratiosF[k] = static_cast<float>(ratios[k]);
    const auto eight = [=](Lanes8 in) ZUCLR_AVX2 { return HsiToRgb8(in, rgbOrder, ratios); };
    const int32_t w = width < 0 ? 0 : width;
    const int32_t steps = w / 16, rest = w % 16;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 0; k < steps; ++k, src += 48, dst += 48) {
            const simd::Planes16 in = simd::Load16x3(src);
            const simd::Planes16 out = HsiToRgb16(in, ratiosF, ratios);
            if (rgbOrder) simd::Store16x3(dst, out.c0, out.c1, out.c2);
            else simd::Store16x3(dst, out.c2, out.c1, out.c0);
        }
        // The last 0..15 pixels: one step of 8 and the reference's row.
        Walk16(src, dst, rest, 1, 0, 0, rgbOrder, eight, HsiToRgbRow);
        src += int64_t{rest} * 3 + srcPad;
        dst += int64_t{rest} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twins are the references

int32_t RgbToHsiAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToHsiScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t HsiToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return HsiToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t RgbToYcbcrSignedAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToYcbcrSignedScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t YcbcrSignedToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t unused, int32_t rgbOrder) {
    return YcbcrSignedToRgbScalar(src, dst, width, height, srcPad, dstPad, unused, rgbOrder);
}

int32_t RgbToYcbcrSignedAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width,
                                   int32_t height, int32_t srcPad, int32_t dstPad,
                                   int32_t rgbOrder) {
    return RgbToYcbcrSignedScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t YcbcrSignedToRgbAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width,
                                   int32_t height, int32_t srcPad, int32_t dstPad, int32_t unused,
                                   int32_t rgbOrder) {
    return YcbcrSignedToRgbScalar(src, dst, width, height, srcPad, dstPad, unused, rgbOrder);
}

#endif

}  // namespace zuclr
