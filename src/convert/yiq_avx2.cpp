// AVX2 twin of RgbToYiq: 16 pixels per step in float, the steps with a
// pixel at a truncation step converted again by the double kernel after
// their block (WalkFloatTwinDeferred), on rows rich in greys the Y of greys
// from a table of RgbToYiqRow's results instead (see simd_avx2_float.h); then 8
// pixels by the double kernel below and the rest of each row by
// RgbToYiqRow; byte for byte the results of RgbToYiqPixel.
//
// In the double kernel every lane repeats RgbToYiqPixel operation by
// operation: the byte widened to double exactly and multiplied by kInv255,
// the same products, the same association of the sums, no fused
// multiply-add. _mm256_cvttpd_epi32
// truncates as TruncI32 does (INT32_MIN outside the int32 range and for
// NaN), and the low 8 bits of each result are stored.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd_avx2_double.h"
#include "convert/simd_avx2_float.h"
#include "convert/studio_yuv_avx2.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Y, I, Q of 4 pixels.
ZUCLR_AVX2 inline simd::Ints4x3 RgbToYiq4(__m256d r, __m256d g, __m256d b) {
    const __m256d inv255 = _mm256_set1_pd(kInv255), c255 = _mm256_set1_pd(255.0);
    const __m256d rr = _mm256_mul_pd(r, inv255), gg = _mm256_mul_pd(g, inv255),
                  bb = _mm256_mul_pd(b, inv255);
    // ((gg * 0.587 + rr * 0.299) + bb * 0.114) * 255
    const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gg, _mm256_set1_pd(0.587)),
                                                  _mm256_mul_pd(rr, _mm256_set1_pd(0.299))),
                                    _mm256_mul_pd(bb, _mm256_set1_pd(0.114)));
    // ((((rr * 0.596 - gg * 0.275) - bb * 0.321) + 0.596) * kInv1192) * 255
    const __m256d i = _mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(rr, _mm256_set1_pd(0.596)),
                                    _mm256_mul_pd(gg, _mm256_set1_pd(0.275))),
                      _mm256_mul_pd(bb, _mm256_set1_pd(0.321))),
        _mm256_set1_pd(0.596));
    // (((bb * 0.311 - (gg * 0.523 - rr * 0.212)) + 0.523) * kInv1046) * 255
    const __m256d q = _mm256_add_pd(
        _mm256_sub_pd(_mm256_mul_pd(bb, _mm256_set1_pd(0.311)),
                      _mm256_sub_pd(_mm256_mul_pd(gg, _mm256_set1_pd(0.523)),
                                    _mm256_mul_pd(rr, _mm256_set1_pd(0.212)))),
        _mm256_set1_pd(0.523));
    return {
        _mm256_cvttpd_epi32(_mm256_mul_pd(y, c255)),
        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(i, _mm256_set1_pd(kInv1192)), c255)),
        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(q, _mm256_set1_pd(kInv1046)), c255)),
    };
}

// The fast path of RgbToYiq: the formula folded into float on 8 pixels.
//
// The real values of the three channels (the formula with exact constants,
// kInv255 as 1/255) are Y = (587 G + 299 R + 114 B) / 1000,
// I = (596 R - 275 G - 321 B + 151980) / 1192 and
// Q = (212 R - 523 G + 311 B + 133365) / 1046, all within 0..255, and the
// double formula lies within 1e-12 of them. So the double result is
// floor of the real value wherever that is not an integer, and at least
// 1/1192 = 8.4e-4 away from the next step; at the integers it depends on
// the double rounding (white gives 254). The float forms below
// (0.5 R - 275/1192 G - 321/1192 B + 127.5 and so on) lie within 1e-4 of
// the real values; with eps = 2^-12 added they are rounded to 2^-12 by
// FloorFixed3Flagged, which flags exactly the lanes where a channel's real
// value is an integer (0 included) and gives floor of the real value in
// every other lane.
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE simd::Ints8x3 RgbToYiqFloat8(__m256 r, __m256 g, __m256 b,
                                                              __m256i* flags) {
    using simd::Ks;
    const __m256 eps = Ks(simd::kEps);
    const __m256 y = _mm256_fmadd_ps(
        b, Ks(0.114f), _mm256_fmadd_ps(r, Ks(0.299f), _mm256_fmadd_ps(g, Ks(0.587f), eps)));
    const __m256 i = _mm256_fmadd_ps(
        b, Ks(-321.0f / 1192.0f),
        _mm256_fmadd_ps(g, Ks(-275.0f / 1192.0f), _mm256_fmadd_ps(r, Ks(0.5f), Ks(127.5f + simd::kEps))));
    const __m256 q = _mm256_fmadd_ps(
        r, Ks(212.0f / 1046.0f),
        _mm256_fmadd_ps(g, Ks(-523.0f / 1046.0f),
                        _mm256_fmadd_ps(b, Ks(311.0f / 1046.0f), Ks(127.5f + simd::kEps))));
    return simd::FloorFixed3Flagged(y, i, q, flags);
}

template <bool kRgb>
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE simd::Ints8x3 RgbToYiqInts8(const simd::Ints8x3& in,
                                                             __m256i* flags) {
    using simd::Ps;
    return kRgb ? RgbToYiqFloat8(Ps(in.c0), Ps(in.c1), Ps(in.c2), flags)
                : RgbToYiqFloat8(Ps(in.c2), Ps(in.c1), Ps(in.c0), flags);
}

// Y of the greys by the scalar formula. A grey's I and Q are 127.5 exactly
// in real arithmetic, 1e-4 in float, never flagged; FixGreyLuma takes 1
// from the low byte of Y's lane, which FloorFixed3Flagged leaves at v >= 1
// wherever the table drops.
const simd::GreyDrops& YiqGreyDrops() {
    static const simd::GreyDrops t = simd::MakeGreyDrops(RgbToYiqRow);
    return t;
}

// 16 pixels in float, for WalkFloatTwinDeferred. kGreyFix: greys take Y
// from the table (without a branch), otherwise they stay flagged and are
// redone with the other flagged steps.
template <bool kRgb, bool kGreyFix>
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE simd::Step16Result RgbToYiq16(const uint8_t* src,
                                                               __m256i drops) {
    simd::Ints8x3 lo, hi;
    simd::Load16x3Lanes<0>(src, &lo, &hi);
    __m256i flo, fhi;
    simd::Ints8x3 a = RgbToYiqInts8<kRgb>(lo, &flo);
    simd::Ints8x3 b = RgbToYiqInts8<kRgb>(hi, &fhi);
    const __m256i raw = _mm256_or_si256(flo, fhi);
    if (kGreyFix) {
        simd::FixGreyLuma(lo, drops, &a, &flo);
        simd::FixGreyLuma(hi, drops, &b, &fhi);
    }
    return {simd::PackLowBytes8x3(a), simd::PackLowBytes8x3(b), _mm256_or_si256(flo, fhi), raw};
}

// 8 pixels by the double kernel; it reads its 24 source bytes before it
// writes the 24 result bytes.
ZUCLR_AVX2 inline void RgbToYiqDouble8(const uint8_t* src, uint8_t* dst, int32_t rgbOrder) {
    const simd::Rgb8Pd px = simd::LoadRgb8Pd(src, rgbOrder);
    simd::StoreLowBytes8x3(dst, RgbToYiq4(px.r.lo, px.g.lo, px.b.lo),
                           RgbToYiq4(px.r.hi, px.g.hi, px.b.hi));
}

template <bool kRgb>
ZUCLR_AVX2_FMA void RgbToYiqFloatWalk(const uint8_t* src, uint8_t* dst, int32_t width,
                                      int32_t height, int32_t srcPad, int32_t dstPad) {
    const __m256i drops = simd::Load(YiqGreyDrops());
    simd::WalkFloatTwinDeferred(
        src, dst, width, height, srcPad, dstPad, kRgb,
        [drops](const uint8_t* s, auto greyFix) ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE_LAMBDA {
            return RgbToYiq16<kRgb, decltype(greyFix)::value>(s, drops);
        },
        [](const uint8_t* s, uint8_t* d) ZUCLR_AVX2_FMA { RgbToYiqDouble8(s, d, kRgb); },
        RgbToYiqRow);
}

}  // namespace

// Steps of 16 pixels by the float path, one group of 8 by the double
// kernel, the rest of the row by RgbToYiqRow; without FMA every group of 8
// by the double kernel.
int32_t RgbToYiqAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    if (!simd::HasFma()) return RgbToYiqAvx2Double(src, dst, width, height, srcPad, dstPad, rgbOrder);
    if (rgbOrder) RgbToYiqFloatWalk<true>(src, dst, width, height, srcPad, dstPad);
    else RgbToYiqFloatWalk<false>(src, dst, width, height, srcPad, dstPad);
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t RgbToYiqAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width,
                                      int32_t height, int32_t srcPad, int32_t dstPad,
                                      int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    simd::WalkDoubleTwin(
        src, dst, width, height, srcPad, dstPad, rgbOrder,
        [rgbOrder](const uint8_t* s, uint8_t* d) ZUCLR_AVX2 { RgbToYiqDouble8(s, d, rgbOrder); },
        RgbToYiqRow);
    return CLR_SUCCESS;
}

// The group formula of YiqToRgb on 16 pixels (two groups) a step, the same
// 16-bit lane operations as the SSSE3 kernel on both 128-bit lanes; an odd
// last group goes to that kernel.
ZUCLR_STUDIO_AVX2 void YiqToRgbGroupsAvx2(const uint8_t* src, uint8_t* dst, int32_t groups,
                                          int32_t rgbOrder) {
    const __m256i k146 = _mm256_set1_epi16(146), k83 = _mm256_set1_epi16(83);
    const __m256i k42 = _mm256_set1_epi16(42), k87 = _mm256_set1_epi16(87);
    const __m256i kBlue = simd::MulPair(169, -228);
    const __m256i k228 = _mm256_set1_epi16(228), k128 = _mm256_set1_epi16(128);
    const __m256i k59 = _mm256_set1_epi16(59), k255 = _mm256_set1_epi16(255);
    for (; groups >= 2; groups -= 2, src += 48, dst += 48) {
        const simd::Planes16 in = simd::Load16x3(src);
        const __m256i y = in.c0, i = in.c1, q = in.c2;
        // 146 I + 83 Q <= 58395 and 42 I + 87 Q <= 32895: exact as unsigned
        // 16-bit sums, so a logical shift gives the quotient.
        const __m256i tr = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(i, k146), _mm256_mullo_epi16(q, k83)), 7);
        const __m256i tg = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(i, k42), _mm256_mullo_epi16(q, k87)), 7);
        // 169 I - 228 Q in 32-bit lanes, floored by an arithmetic shift; the
        // quotients (-455..336) pack back into 16 bits unchanged.
        const __m256i dlo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(i, q), kBlue), 7);
        const __m256i dhi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(i, q), kBlue), 7);
        const __m256i tb = _mm256_packs_epi32(dlo, dhi);
        __m256i r = _mm256_sub_epi16(_mm256_add_epi16(y, tr), k228);
        __m256i g = _mm256_sub_epi16(_mm256_add_epi16(y, k128), tg);
        __m256i b = _mm256_sub_epi16(_mm256_sub_epi16(y, tb), k59);
        r = _mm256_min_epi16(_mm256_abs_epi16(r), k255);
        g = _mm256_min_epi16(_mm256_abs_epi16(g), k255);
        b = _mm256_min_epi16(_mm256_abs_epi16(b), k255);
        if (rgbOrder) simd::Store16x3(dst, r, g, b);
        else simd::Store16x3(dst, b, g, r);
    }
    YiqToRgbGroupsSse2(src, dst, groups, rgbOrder);
}

#else  // no vector unit known: the twin is the reference

void YiqToRgbGroupsAvx2(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder) {
    YiqToRgbGroupsScalar(src, dst, groups, rgbOrder);
}

int32_t RgbToYiqAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToYiqScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t RgbToYiqAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                           int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToYiqScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
