// AVX2 twins of RgbToYuv, YuvToRgb, RgbToYuy2 and Yuy2ToRgb: byte for byte
// the results of the scalar references in yuv.cpp. Whole groups of 8 or 16
// pixels go through the vector code, the rest of each row through the
// scalar row helpers. Every load and store covers only bytes of the group's
// own pixels, and a group is read completely before it is written, so the
// twins run in place wherever the references do.
#include <cstddef>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/studio_yuv_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_X86 1
#endif

namespace zuclr {

#if ZUCLR_X86

namespace {

// Four unsigned 16-bit lanes (low or high half of x) as doubles.
ZUCLR_STUDIO_AVX2 inline __m256d LowToDouble(__m128i x) {
    return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(x));
}
ZUCLR_STUDIO_AVX2 inline __m256d HighToDouble(__m128i x) {
    return _mm256_cvtepi32_pd(_mm_unpackhi_epi16(x, _mm_setzero_si128()));
}

// Values above 255 become 255, values below 0 become 0, then truncation.
// The values are finite (products and sums of bytes and constants), so the
// min/max order of NaN operands never comes into play.
ZUCLR_STUDIO_AVX2 inline __m128i ClampTrunc(__m256d x) {
    x = _mm256_min_pd(x, _mm256_set1_pd(255.0));
    x = _mm256_max_pd(x, _mm256_setzero_pd());
    return _mm256_cvttpd_epi32(x);
}

struct Yuv4 {
    __m128i y, u, v;  // 4 results in 32-bit lanes
};

ZUCLR_STUDIO_AVX2 inline __m256d K(double c) { return _mm256_set1_pd(c); }

// RgbToYuv's formula on 4 pixels, operation by operation as the scalar code.
ZUCLR_STUDIO_AVX2 inline Yuv4 RgbToYuv4(__m256d r, __m256d g, __m256d b) {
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

// A 16-byte shuffle applied to both 128-bit lanes.
ZUCLR_STUDIO_AVX2 inline __m256i LaneMask(__m128i m) { return _mm256_broadcastsi128_si256(m); }

}  // namespace

ZUCLR_STUDIO_AVX2 int32_t RgbToYuvAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                       int32_t height, int32_t srcPad, int32_t dstPad,
                                       int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t n = width > 0 ? width : 0;
    const int32_t groups = n / 8, rest = n % 8;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t gi = 0; gi < groups; ++gi, src += 24, dst += 24) {
            __m128i c0, c1, c2;
            simd::Load8x3(src, &c0, &c1, &c2);
            const __m128i r = rgbOrder ? c0 : c2, g = c1, b = rgbOrder ? c2 : c0;
            const Yuv4 lo = RgbToYuv4(LowToDouble(r), LowToDouble(g), LowToDouble(b));
            const Yuv4 hi = RgbToYuv4(HighToDouble(r), HighToDouble(g), HighToDouble(b));
            simd::Store8x3(dst, _mm_packs_epi32(lo.y, hi.y), _mm_packs_epi32(lo.u, hi.u),
                           _mm_packs_epi32(lo.v, hi.v));
        }
        RgbToYuvRow(src, dst, rest, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 3 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
    }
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
            const simd::Planes16 rgb = simd::StudioYuvToRgb16(yuv.c0, yuv.c1, yuv.c2);
            if (rgbOrder) simd::Store16x3(dst, rgb.c0, rgb.c1, rgb.c2);
            else simd::Store16x3(dst, rgb.c2, rgb.c1, rgb.c0);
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
    const int32_t rc = (width % 2 != 0) ? CLR_ERR_BAD_WIDTH : CLR_SUCCESS;
    if (height < 1) return rc;
    const int32_t pairs = width > 1 ? width / 2 : 0;
    const int32_t groups = pairs / 8, rest = pairs % 8;  // 8 pairs per step
    const __m256i ones = _mm256_set1_epi16(1);
    // Per lane: Y0..Y7, then the pair averages U01 U23 U45 U67 V01 V23 V45
    // V67, into Y0 U01 Y1 V01 Y2 U23 Y3 V23 ...
    const __m256i order =
        LaneMask(_mm_setr_epi8(0, 8, 1, 12, 2, 9, 3, 13, 4, 10, 5, 14, 6, 11, 7, 15));
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t gi = 0; gi < groups; ++gi, src += 48, dst += 32) {
            const simd::Planes16 yuv = simd::LoadRgbToStudioYuv16(src, rgbOrder);
            // (U0 + U1) >> 1 of each pair; the sums are at most 480.
            const __m256i u = _mm256_srai_epi32(_mm256_madd_epi16(yuv.c1, ones), 1);
            const __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(yuv.c2, ones), 1);
            const __m256i bytes = _mm256_packus_epi16(yuv.c0, _mm256_packs_epi32(u, v));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_shuffle_epi8(bytes, order));
        }
        RgbToYuy2Row(src, dst, rest, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 6 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 4 + dstPad;
    }
    return rc;
}

ZUCLR_STUDIO_AVX2 int32_t Yuy2ToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    if (width % 2 != 0) return 0;
    if (height < 1) return CLR_SUCCESS;
    const int32_t pairs = width > 1 ? width / 2 : 0;
    const int32_t groups = pairs / 8, rest = pairs % 8;  // 32 bytes, 16 pixels per step
    // Y0 U Y1 V groups into zero-extended 16-bit Y, U and V of each pixel.
    const __m256i yMask = LaneMask(
        _mm_setr_epi8(0, -1, 2, -1, 4, -1, 6, -1, 8, -1, 10, -1, 12, -1, 14, -1));
    const __m256i uMask = LaneMask(
        _mm_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1));
    const __m256i vMask = LaneMask(
        _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t gi = 0; gi < groups; ++gi, src += 32, dst += 48) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
            const simd::Planes16 rgb =
                simd::StudioYuvToRgb16(_mm256_shuffle_epi8(x, yMask), _mm256_shuffle_epi8(x, uMask),
                                       _mm256_shuffle_epi8(x, vMask));
            if (rgbOrder) simd::Store16x3(dst, rgb.c0, rgb.c1, rgb.c2);
            else simd::Store16x3(dst, rgb.c2, rgb.c1, rgb.c0);
        }
        Yuy2ToRgbRow(src, dst, rest, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 4 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 6 + dstPad;
    }
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twins are the references

int32_t RgbToYuvAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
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
