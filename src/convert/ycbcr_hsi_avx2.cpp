// AVX2 twins of RgbToYcbcrSigned and YcbcrSignedToRgb: 8 pixels per step
// (two vectors of 4 doubles per channel), the rest of each row by the
// per-pixel row functions; byte for byte the scalar references' results.
//
// Every lane repeats the scalar formula operation by operation: the byte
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

}  // namespace

ZUCLR_AVX2 int32_t RgbToYcbcrSignedAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    const int32_t groups = w / 8, rest = w % 8;
    for (int32_t y = 0; y < height; ++y) {
        // A step reads its 24 source bytes before it writes the 24 result
        // bytes, so in-place calls see only unconverted input.
        for (int32_t k = 0; k < groups; ++k, src += 24, dst += 24) {
            const simd::Rgb8Pd px = simd::LoadRgb8Pd(src, rgbOrder);
            simd::StoreLowBytes8x3(dst, RgbToYcbcr4(px.r.lo, px.g.lo, px.b.lo),
                                   RgbToYcbcr4(px.r.hi, px.g.hi, px.b.hi));
        }
        RgbToYcbcrSignedRow(src, dst, rest, rgbOrder);
        src += int64_t{rest} * 3 + srcPad;
        dst += int64_t{rest} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t YcbcrSignedToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t /*unused*/, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    const int32_t groups = w / 8, rest = w % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 0; k < groups; ++k, src += 24, dst += 24) {
            __m128i c0, c1, c2;
            simd::Load8x3(src, &c0, &c1, &c2);
            const simd::Pd8 y = simd::Lanes16ToPd8(c0);
            const simd::Pd8 cb = simd::Lanes16ToPd8(simd::SignExtendBytes16(c1));
            const simd::Pd8 cr = simd::Lanes16ToPd8(simd::SignExtendBytes16(c2));
            simd::StoreRgbLowBytes8(dst, YcbcrToRgb4(y.lo, cb.lo, cr.lo),
                                    YcbcrToRgb4(y.hi, cb.hi, cr.hi), rgbOrder);
        }
        YcbcrSignedToRgbRow(src, dst, rest, rgbOrder);
        src += int64_t{rest} * 3 + srcPad;
        dst += int64_t{rest} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twins are the references

int32_t RgbToYcbcrSignedAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToYcbcrSignedScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t YcbcrSignedToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t unused, int32_t rgbOrder) {
    return YcbcrSignedToRgbScalar(src, dst, width, height, srcPad, dstPad, unused, rgbOrder);
}

#endif

}  // namespace zuclr
