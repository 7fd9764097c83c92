// AVX2 twins of RgbToXyz and XyzToRgb: 8 pixels per step (two vectors of 4
// doubles per component), the rest of each row by the per-pixel row
// functions; byte for byte the scalar references' results.
//
// Every lane repeats the scalar formula operation by operation: the byte
// widened to double exactly and multiplied by kInv255, the same products,
// the same association of the sums, no fused multiply-add. The XYZ side is
// read and written with unaligned loads and stores covering exactly the
// step's 8 pixels (192 bytes): XYZ buffers may sit at any byte address.
//
// FloorToByte's clamps map exactly: max(v, 0) is v when v > 0 and 0
// otherwise (NaN, -0.0 and -inf give +0.0), min(lo, 255) is lo when
// lo < 255 and 255 otherwise, the scalar code's two comparisons. The
// clamped value lies in 0..255, where _mm256_cvttpd_epi32 truncates as
// TruncI32 does.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd_avx2_double.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

struct Xyz4 {
    __m256d x, y, z;  // one component of 4 pixels each
};

ZUCLR_AVX2 inline __m256d Mul(__m256d v, double c) { return _mm256_mul_pd(v, _mm256_set1_pd(c)); }

// Two unaligned 16-byte halves as one vector.
ZUCLR_AVX2 inline __m256d LoadHalves(const uint8_t* lo, const uint8_t* hi) {
    const __m128d l = _mm_loadu_pd(reinterpret_cast<const double*>(lo));
    const __m128d h = _mm_loadu_pd(reinterpret_cast<const double*>(hi));
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(l), h, 1);
}

// 4 pixels of three doubles (96 bytes) into X, Y, Z vectors.
ZUCLR_AVX2 inline Xyz4 LoadXyz4(const uint8_t* src) {
    // 16-byte halves: (X0 Y0) (Z0 X1) (Y1 Z1) (X2 Y2) (Z2 X3) (Y3 Z3).
    const __m256d m0 = LoadHalves(src, src + 48);
    const __m256d m1 = LoadHalves(src + 16, src + 64);
    const __m256d m2 = LoadHalves(src + 32, src + 80);
    // m0 = X0 Y0 X2 Y2, m1 = Z0 X1 Z2 X3, m2 = Y1 Z1 Y3 Z3.
    return {_mm256_shuffle_pd(m0, m1, 0b1010), _mm256_shuffle_pd(m0, m2, 0b0101),
            _mm256_shuffle_pd(m1, m2, 0b1010)};
}

// X, Y, Z vectors of 4 pixels as 96 bytes of three-double pixels.
ZUCLR_AVX2 inline void StoreXyz4(uint8_t* dst, __m256d x, __m256d y, __m256d z) {
    const __m256d m0 = _mm256_shuffle_pd(x, y, 0b0000);  // X0 Y0 X2 Y2
    const __m256d m1 = _mm256_shuffle_pd(z, x, 0b1010);  // Z0 X1 Z2 X3
    const __m256d m2 = _mm256_shuffle_pd(y, z, 0b1111);  // Y1 Z1 Y3 Z3
    double* d = reinterpret_cast<double*>(dst);
    _mm256_storeu_pd(d, _mm256_permute2f128_pd(m0, m1, 0x20));      // X0 Y0 Z0 X1
    _mm256_storeu_pd(d + 4, _mm256_permute2f128_pd(m2, m0, 0x30));  // Y1 Z1 X2 Y2
    _mm256_storeu_pd(d + 8, _mm256_permute2f128_pd(m1, m2, 0x31));  // Z2 X3 Y3 Z3
}

ZUCLR_AVX2 inline Xyz4 RgbToXyz4(__m256d r8, __m256d g8, __m256d b8) {
    const __m256d inv255 = _mm256_set1_pd(kInv255);
    const __m256d r = _mm256_mul_pd(r8, inv255), g = _mm256_mul_pd(g8, inv255),
                  b = _mm256_mul_pd(b8, inv255);
    return {
        _mm256_add_pd(_mm256_add_pd(Mul(b, 22.9809), Mul(r, 25.9232)), Mul(g, 36.136)),
        _mm256_add_pd(_mm256_add_pd(Mul(g, 69.9554), Mul(b, 11.458)), Mul(r, 14.6733)),
        _mm256_add_pd(_mm256_add_pd(Mul(b, 119.3425), Mul(r, 1.3834)), Mul(g, 12.3235)),
    };
}

ZUCLR_AVX2 inline __m128i FloorToByte4(__m256d v) {
    const __m256d lo = _mm256_max_pd(v, _mm256_setzero_pd());
    return _mm256_cvttpd_epi32(_mm256_min_pd(lo, _mm256_set1_pd(255.0)));
}

// R, G, B of 4 pixels, each 0..255.
ZUCLR_AVX2 inline simd::Ints4x3 XyzToRgb4(const Xyz4& p) {
    const __m256d c255 = _mm256_set1_pd(255.0);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(Mul(p.x, 2.998), Mul(p.y, 1.458)),
                                    Mul(p.z, 0.541));
    const __m256d g = _mm256_add_pd(_mm256_sub_pd(Mul(p.y, 1.893), Mul(p.x, 0.952)),
                                    Mul(p.z, 0.059));
    const __m256d b = _mm256_sub_pd(Mul(p.z, 1.099), _mm256_sub_pd(Mul(p.y, 0.198),
                                                                   Mul(p.x, 0.099)));
    return {FloorToByte4(_mm256_mul_pd(r, c255)), FloorToByte4(_mm256_mul_pd(g, c255)),
            FloorToByte4(_mm256_mul_pd(b, c255))};
}

}  // namespace

ZUCLR_AVX2 int32_t RgbToXyzAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    const int32_t groups = w / 8, rest = w % 8;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t k = 0; k < groups; ++k, src += 24, dst += 192) {
            const simd::Rgb8Pd px = simd::LoadRgb8Pd(src, rgbOrder);
            const Xyz4 lo = RgbToXyz4(px.r.lo, px.g.lo, px.b.lo);
            const Xyz4 hi = RgbToXyz4(px.r.hi, px.g.hi, px.b.hi);
            StoreXyz4(dst, lo.x, lo.y, lo.z);
            StoreXyz4(dst + 96, hi.x, hi.y, hi.z);
        }
        RgbToXyzRow(src, dst, rest, rgbOrder);
        src += int64_t{rest} * 3 + srcPad;
        dst += int64_t{rest} * 24 + dstPad;
    }
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t XyzToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    const int32_t groups = w / 8, rest = w % 8;
    for (int32_t row = 0; row < height; ++row) {
        // A step reads its 192 source bytes before it writes its 24 result
        // bytes, which lie at or before them in an in-place call.
        for (int32_t k = 0; k < groups; ++k, src += 192, dst += 24) {
            simd::StoreRgbLowBytes8(dst, XyzToRgb4(LoadXyz4(src)), XyzToRgb4(LoadXyz4(src + 96)),
                                    rgbOrder);
        }
        XyzToRgbRow(src, dst, rest, rgbOrder);
        src += int64_t{rest} * 24 + srcPad;
        dst += int64_t{rest} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twins are the references

int32_t RgbToXyzAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToXyzScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t XyzToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return XyzToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
