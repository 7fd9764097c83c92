// AVX2 twins of RgbToYuv, YuvToRgb, RgbToYuy2 and Yuy2ToRgb: byte for byte
// the results of the scalar references in yuv.cpp. RgbToYuv runs in float
// with the double kernel for the lanes near a truncation step and the Y of
// greys from a table of RgbToYuvRow's results (see simd_avx2_float.h). Whole groups of 8 or 16 pixels go through the vector
// code, the rest of each row through the scalar row helpers. Every load and store covers only bytes of the group's
// own pixels, and a group is read completely before it is written, so the
// twins run in place wherever the references do.
#include <cstddef>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd_avx2_double.h"
#include "convert/simd_avx2_float.h"
#include "convert/studio_yuv_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_X86 1
#endif

namespace zuclr {

#if ZUCLR_X86

namespace {

// Values above 255 become 255, values below 0 become 0, then truncation.
// The values are finite (products and sums of bytes and constants), so the
// min/max order of NaN operands never comes into play.
ZUCLR_STUDIO_AVX2 inline __m128i ClampTrunc(__m256d x) {
    x = _mm256_min_pd(x, _mm256_set1_pd(255.0));
    x = _mm256_max_pd(x, _mm256_setzero_pd());
    return _mm256_cvttpd_epi32(x);
}

ZUCLR_STUDIO_AVX2 inline __m256d K(double c) { return _mm256_set1_pd(c); }

// RgbToYuv's formula on 4 pixels, operation by operation as the scalar
// code: Y, U, V, each 0..255.
ZUCLR_STUDIO_AVX2 inline simd::Ints4x3 RgbToYuv4(__m256d r, __m256d g, __m256d b) {
    const __m256d y =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(g, K(0.587)), _mm256_mul_pd(r, K(0.299))),
                      _mm256_mul_pd(b, K(0.114)));
    const __m256d u =
        _mm256_sub_pd(_mm256_mul_pd(b, K(0.434)),
                      _mm256_add_pd(_mm256_mul_pd(g, K(0.288)), _mm256_mul_pd(r, K(0.146))));
    const __m256d v =
        _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(r, K(0.617)), _mm256_mul_pd(g, K(0.517))),
                      _mm256_mul_pd(b, K(0.1)));
    return {ClampTrunc(y), ClampTrunc(u), ClampTrunc(v)};
}

// The fast path of RgbToYuv: the formula in float on 8 pixels.
//
// Each channel's real value is n / 1000 for an integer n (Y = (587 G + 299 R
// + 114 B) / 1000, U = (434 B - 288 G - 146 R) / 1000, V = (617 R - 517 G -
// 100 B) / 1000), and the double formula lies within 1e-12 of it. So the
// double result, clamped and truncated, is max(0, floor(n / 1000)), except
// where n is a positive multiple of 1000, where it depends on the double
// rounding. The float value lies within 1e-4 of the real one (values below
// 256: half an ulp is 7.6e-6 per rounding, the stored constants within
// 3e-8 relative), and eps = 2^-12 = 2.44e-4 lies between that error and
// the 1e-3 - 1e-4 that separate a non-multiple from the next step. So
// exactly the multiples are flagged and every other lane is exact. U and V
// are clamped at 0 first (at eps, with eps added), so that negative
// multiples, which give 0 either way, are not flagged; no value exceeds 255
// (U is at most 110.7, V 157.3, Y 255 for white only, a multiple), and the
// packing saturates the rest.
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE simd::Ints8x3 RgbToYuvFloat8(__m256 r, __m256 g, __m256 b,
                                                              __m256i* flags) {
    using simd::Ks;
    const __m256 eps = Ks(simd::kEps), twoEps = Ks(2 * simd::kEps);
    const __m256 y = _mm256_fmadd_ps(
        b, Ks(0.114f), _mm256_fmadd_ps(r, Ks(0.299f), _mm256_fmadd_ps(g, Ks(0.587f), eps)));
    const __m256 u = _mm256_fmadd_ps(
        b, Ks(0.434f), _mm256_fmadd_ps(g, Ks(-0.288f), _mm256_fmadd_ps(r, Ks(-0.146f), eps)));
    const __m256 v = _mm256_fmadd_ps(
        b, Ks(-0.1f), _mm256_fmadd_ps(g, Ks(-0.517f), _mm256_fmadd_ps(r, Ks(0.617f), eps)));
    *flags = _mm256_setzero_si256();
    return {simd::TruncFlagged(y, twoEps, flags),
            simd::TruncFlagged(_mm256_max_ps(u, eps), twoEps, flags),
            simd::TruncFlagged(_mm256_max_ps(v, eps), twoEps, flags)};
}

// The results of 8 pixels (c0..c2 in source byte order).
template <bool kRgb>
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE simd::Ints8x3 RgbToYuvInts8(const simd::Ints8x3& in,
                                                             __m256i* flags) {
    using simd::Ps;
    return kRgb ? RgbToYuvFloat8(Ps(in.c0), Ps(in.c1), Ps(in.c2), flags)
                : RgbToYuvFloat8(Ps(in.c2), Ps(in.c1), Ps(in.c0), flags);
}

// Y of the greys by the scalar formula. A grey's U and V are 0 in real
// arithmetic, clamped at eps without a flag.
const simd::GreyDrops& YuvGreyDrops() {
    static const simd::GreyDrops t = simd::MakeGreyDrops(RgbToYuvRow);
    return t;
}

// The same by the double kernel from the 24 source bytes, for a half step
// with a flagged lane.
template <bool kRgb>
ZUCLR_AVX2_FMA __attribute__((noinline)) void RgbToYuvRedo8(const uint8_t* src, __m256i* out) {
    const simd::Rgb8Pd px = simd::LoadRgb8Pd(src, kRgb);
    *out = simd::Pack8x3(simd::Join4x3(RgbToYuv4(px.r.lo, px.g.lo, px.b.lo),
                                       RgbToYuv4(px.r.hi, px.g.hi, px.b.hi)));
}

// The fast results of 16 pixels and their flags (kAlways: the form of
// FixGreyLuma16, which counts the step in *flaggedSteps if it had a flag
// before its greys were fixed).
template <bool kRgb, bool kAlways>
ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE void RgbToYuvFast16(const uint8_t* src, __m256i drops, __m256i* x,
                                                     __m256i* y, __m256i* flo, __m256i* fhi,
                                                     int32_t* flaggedSteps) {
    simd::Ints8x3 lo, hi;
    simd::Load16x3Lanes<0>(src, &lo, &hi);
    simd::Ints8x3 a = RgbToYuvInts8<kRgb>(lo, flo);
    simd::Ints8x3 b = RgbToYuvInts8<kRgb>(hi, fhi);
    simd::FixGreyLuma16<kAlways>(lo, hi, drops, &a, &b, flo, fhi, flaggedSteps);
    *x = simd::Pack8x3(a);
    *y = simd::Pack8x3(b);
}

// 8 pixels by the double kernel.
ZUCLR_STUDIO_AVX2 inline void RgbToYuvDouble8(const uint8_t* src, uint8_t* dst,
                                              int32_t rgbOrder) {
    const simd::Rgb8Pd px = simd::LoadRgb8Pd(src, rgbOrder);
    simd::StoreLowBytes8x3(dst, RgbToYuv4(px.r.lo, px.g.lo, px.b.lo),
                           RgbToYuv4(px.r.hi, px.g.hi, px.b.hi));
}

template <bool kRgb>
ZUCLR_AVX2_FMA void RgbToYuvFloatWalk(const uint8_t* src, uint8_t* dst, int32_t width,
                                      int32_t height, int32_t srcPad, int32_t dstPad) {
    const __m256i drops = simd::Load(YuvGreyDrops());
    simd::WalkFloatTwinRedo(
        src, dst, width, height, srcPad, dstPad, kRgb,
        [drops](const uint8_t* s, __m256i* x, __m256i* y, __m256i* flo, __m256i* fhi, auto always,
                int32_t* flagged) ZUCLR_AVX2_FMA ZUCLR_STEP_INLINE_LAMBDA {
            RgbToYuvFast16<kRgb, decltype(always)::value>(s, drops, x, y, flo, fhi, flagged);
        },
        [](const uint8_t* s, __m256i* out) ZUCLR_AVX2_FMA { RgbToYuvRedo8<kRgb>(s, out); },
        [](const uint8_t* s, uint8_t* d) ZUCLR_AVX2_FMA { RgbToYuvDouble8(s, d, kRgb); },
        RgbToYuvRow);
}

}  // namespace

// Steps of 16 pixels by the float path, one group of 8 by the double
// kernel, the rest of the row by the scalar row function; without FMA every
// group of 8 by the double kernel.
int32_t RgbToYuvAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    if (!simd::HasFma()) return RgbToYuvAvx2Double(src, dst, width, height, srcPad, dstPad, rgbOrder);
    if (rgbOrder) RgbToYuvFloatWalk<true>(src, dst, width, height, srcPad, dstPad);
    else RgbToYuvFloatWalk<false>(src, dst, width, height, srcPad, dstPad);
    return CLR_SUCCESS;
}

ZUCLR_STUDIO_AVX2 int32_t RgbToYuvAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width,
                                             int32_t height, int32_t srcPad, int32_t dstPad,
                                             int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    simd::WalkDoubleTwin(
        src, dst, width, height, srcPad, dstPad, rgbOrder,
        [rgbOrder](const uint8_t* s, uint8_t* d) ZUCLR_STUDIO_AVX2 { RgbToYuvDouble8(s, d, rgbOrder); },
        RgbToYuvRow);
    return CLR_SUCCESS;
}

ZUCLR_STUDIO_AVX2 int32_t YuvToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                       int32_t height, int32_t srcPad, int32_t dstPad,
                                       int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t n = width > 0 ? width : 0;
    const int32_t groups = n / 16, rest = n % 16;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t gi = 0; gi < groups; ++gi, src += 48, dst += 48) {
            const simd::Planes16 yuv = simd::Load16x3(src);
            simd::StoreRgb16(dst, simd::StudioYuvToRgb16(yuv.c0, yuv.c1, yuv.c2), rgbOrder);
        }
        YuvToRgbRow(src, dst, rest, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 3 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

ZUCLR_STUDIO_AVX2 int32_t RgbToYuy2Avx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    // Per lane: Y0..Y7, then the pair averages U01 U23 U45 U67 V01 V23 V45
    // V67, into Y0 U01 Y1 V01 Y2 U23 Y3 V23 ...
    const __m256i order =
        simd::LaneMask(_mm_setr_epi8(0, 8, 1, 12, 2, 9, 3, 13, 4, 10, 5, 14, 6, 11, 7, 15));
    return simd::RgbToPairsAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder, order,
                                RgbToYuy2Row);
}

ZUCLR_STUDIO_AVX2 int32_t Yuy2ToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    // Y0 U Y1 V groups: the Y, U and V byte of each of a lane's 8 pixels.
    static constexpr int8_t y[8] = {0, 2, 4, 6, 8, 10, 12, 14};
    static constexpr int8_t u[8] = {1, 1, 5, 5, 9, 9, 13, 13};
    static constexpr int8_t v[8] = {3, 3, 7, 7, 11, 11, 15, 15};
    const simd::PackedYuvMasks masks = simd::MakePackedYuvMasks(y, u, v);
    return simd::PairsToRgbAvx2<simd::kLumaLow>(src, dst, width, height, srcPad, dstPad, rgbOrder,
                                                simd::PairWordsMask(0, 1, 2, 3), masks,
                                                Yuy2ToRgbRow);
}

#else  // no vector unit known: the twins are the references

int32_t RgbToYuvAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToYuvScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t RgbToYuvAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                           int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToYuvScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t YuvToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return YuvToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t RgbToYuy2Avx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToYuy2Scalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t Yuy2ToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Yuy2ToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
