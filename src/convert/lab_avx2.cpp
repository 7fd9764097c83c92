// AVX2 twin of RgbToLab: 8 pixels per step in two vectors of 4 doubles, the
// rest of each row by the scalar row function; byte for byte the reference.
//
// Everything but the cube root repeats the reference's double operations
// in its order (the linearised channels are the reference's own table, the
// matrix products and sums the same IEEE operations, no fused multiply-add),
// so X/Xn, Y/Yn, Z/Zn and the choice between the cube root and the linear
// segment are exactly the reference's. The cube root pow(t, 1/3) is
// replaced by Newton steps for t^(-1/3): three in single precision from a
// bit estimate (relative error 0.035 -> 2.5e-3 -> 1.2e-5 -> 3e-10, bounded
// by single-precision rounding at 1e-6), one in double precision (error
// 2e-12 and below), then t r^2: within 1e-11 of the true cube root, and pow
// is within one unit in the last place of it (its exponent differs from 1/3
// by 2e-17). With f values below 1.1 the three truncated quantities
// 116 fy - 16, 500 (fx - fy) and 200 (fy - fz) then differ from the
// reference's by less than 2.5e-8. A group where any of them lies within
// 1e-7 of an integer of magnitude 1 or more (where truncation could jump)
// is converted again by the scalar row function before anything is
// written; elsewhere both truncate to the same integer. (On every RGB
// value the twin is checked against the reference by the tests.)
#include "convert/common.h"
#include "convert/lab.h"
#include "convert/simd_avx2_double.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

constexpr double F(float v) { return static_cast<double>(v); }
constexpr double kXr = F(0.412453f), kXg = F(0.35758f), kXb = F(0.180423f);
constexpr double kYr = F(0.212671f), kYg = F(0.71516f), kYb = F(0.072169f);
constexpr double kZr = F(0.019334f), kZg = F(0.119193f), kZb = F(0.950227f);
constexpr double kInvXn = 0.010524476602567397;
constexpr double kInvZn = 0.009194134194011438;

// L byte: l * 255 / 100 for l in 0..100.
constexpr bool LightnessByteFolds() {
    for (int l = 0; l <= 100; ++l)
        if (l * 255 / 100 != (l * 255 * 5243) >> 19) return false;
    return true;
}
static_assert(LightnessByteFolds());

using D = __m256d;
ZUCLR_AVX2 inline D Set(double v) { return _mm256_set1_pd(v); }
ZUCLR_AVX2 inline D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
ZUCLR_AVX2 inline D Add(D a, D b) { return _mm256_add_pd(a, b); }
ZUCLR_AVX2 inline D Sub(D a, D b) { return _mm256_sub_pd(a, b); }

// t^(-1/3) of 8 lanes to single precision: the bit estimate and three
// Newton steps (error 0.035 -> 2.5e-3 -> 1.2e-5 -> 3e-10, then the rounding
// of single precision, below 1e-6 in all).
ZUCLR_AVX2 inline __m256 InverseCubeRootPs(__m256 t) {
    const __m256i third = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_castps_si256(t)), _mm256_set1_ps(1.0f / 3)));
    __m256 r = _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_set1_epi32(0x54a21d2a), third));
    for (int k = 0; k < 3; ++k) {
        const __m256 r3 = _mm256_mul_ps(_mm256_mul_ps(r, r), r);
        r = _mm256_mul_ps(_mm256_mul_ps(r, _mm256_sub_ps(_mm256_set1_ps(4.0f), _mm256_mul_ps(t, r3))),
                          _mm256_set1_ps(1.0f / 3));
    }
    return r;
}

// The cube root of t (0.008856 < t < 1.2) from the single-precision
// estimate r: one Newton step in double precision (relative error below
// 3e-12 from 1e-6, plus rounding), then t r^2.
ZUCLR_AVX2 inline D CubeRoot(D t, __m128 rf) {
    D r = _mm256_cvtps_pd(rf);
    const D r3 = Mul(Mul(r, r), r);
    r = Mul(Mul(r, Sub(Set(4.0), Mul(t, r3))), Set(1.0 / 3));
    return Mul(t, Mul(r, r));
}

// f of 8 lanes (two halves of 4).
ZUCLR_AVX2 inline void LabF8(D tLo, D tHi, D* fLo, D* fHi) {
    const __m256 tf = _mm256_set_m128(_mm256_cvtpd_ps(tHi), _mm256_cvtpd_ps(tLo));
    const __m256 rf = InverseCubeRootPs(tf);
    const D rootLo = CubeRoot(tLo, _mm256_castps256_ps128(rf));
    const D rootHi = CubeRoot(tHi, _mm256_extractf128_ps(rf, 1));
    const D kEdge = Set(0.008856);
    *fLo = _mm256_blendv_pd(Add(Mul(Set(7.7867), tLo), Set(0.13793103448275862)), rootLo,
                            _mm256_cmp_pd(tLo, kEdge, _CMP_GT_OQ));
    *fHi = _mm256_blendv_pd(Add(Mul(Set(7.7867), tHi), Set(0.13793103448275862)), rootHi,
                            _mm256_cmp_pd(tHi, kEdge, _CMP_GT_OQ));
}

// Lanes where truncating v could differ from truncating a value within
// 1e-7 of it.
ZUCLR_AVX2 inline D NearStep(D v) {
    const D sign = Set(-0.0);
    const D av = _mm256_andnot_pd(sign, v);
    const D dist = _mm256_andnot_pd(sign, Sub(v, _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT |
                                                                        _MM_FROUND_NO_EXC)));
    return _mm256_and_pd(_mm256_cmp_pd(av, Set(1.0 - 1e-7), _CMP_GT_OQ),
                         _mm256_cmp_pd(dist, Set(1e-7), _CMP_LT_OQ));
}

struct Lab4 {
    __m128i l, a, b;
    int near;  // lane bits needing the reference
};

// table[idx] of 4 lanes by plain loads (faster here than a gather).
ZUCLR_AVX2 inline D Linear(const double* table, __m128i idx) {
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
    return _mm256_set_pd(table[i[3]], table[i[2]], table[i[1]], table[i[0]]);
}

// X/Xn, Y/Yn, Z/Zn of 4 pixels.
struct Ratios4 {
    D x, y, z;
};

ZUCLR_AVX2 inline Ratios4 RatiosOf(__m128i ri, __m128i gi, __m128i bi, const double* table) {
    const D r = Linear(table, ri), g = Linear(table, gi), b = Linear(table, bi);
    const D xx = Add(Add(Mul(Set(kXr), r), Mul(Set(kXb), b)), Mul(Set(kXg), g));
    const D yy = Add(Add(Mul(Set(kYr), r), Mul(Set(kYb), b)), Mul(Set(kYg), g));
    const D zz = Add(Add(Mul(Set(kZr), r), Mul(Set(kZb), b)), Mul(Set(kZg), g));
    return {Mul(Mul(xx, Set(100.0)), Set(kInvXn)), Mul(Mul(yy, Set(100.0)), Set(0.01)),
            Mul(Mul(zz, Set(100.0)), Set(kInvZn))};
}

ZUCLR_AVX2 inline Lab4 LabOf(D fx, D fy, D fz) {
    const D vl = Sub(Mul(Set(116.0), fy), Set(16.0));
    const D va = Mul(Set(500.0), Sub(fx, fy));
    const D vb = Mul(Set(200.0), Sub(fy, fz));
    const int near = _mm256_movemask_pd(_mm256_or_pd(NearStep(vl), _mm256_or_pd(NearStep(va), NearStep(vb))));
    return {_mm256_cvttpd_epi32(vl), _mm256_cvttpd_epi32(va), _mm256_cvttpd_epi32(vb), near};
}

ZUCLR_AVX2 inline __m128i LowBytes(__m128i lo, __m128i hi) { return simd::LowBytes16(lo, hi); }

// One group of 8 pixels; false when the group must go to the reference.
ZUCLR_AVX2 inline bool RgbToLab8(const uint8_t* src, uint8_t* dst, int32_t rgbOrder,
                                 const double* table) {
    __m128i c0, c1, c2;
    simd::Load8x3(src, &c0, &c1, &c2);
    const __m128i r = rgbOrder ? c0 : c2, b = rgbOrder ? c2 : c0;
    const Ratios4 tLo = RatiosOf(_mm_cvtepu16_epi32(r), _mm_cvtepu16_epi32(c1), _mm_cvtepu16_epi32(b), table);
    const Ratios4 tHi = RatiosOf(_mm_cvtepu16_epi32(_mm_unpackhi_epi64(r, r)),
                                 _mm_cvtepu16_epi32(_mm_unpackhi_epi64(c1, c1)),
                                 _mm_cvtepu16_epi32(_mm_unpackhi_epi64(b, b)), table);
    D fxLo, fxHi, fyLo, fyHi, fzLo, fzHi;
    LabF8(tLo.x, tHi.x, &fxLo, &fxHi);
    LabF8(tLo.y, tHi.y, &fyLo, &fyHi);
    LabF8(tLo.z, tHi.z, &fzLo, &fzHi);
    const Lab4 lo = LabOf(fxLo, fyLo, fzLo), hi = LabOf(fxHi, fyHi, fzHi);
    if (lo.near | hi.near) return false;
    // L byte: (L mod 256) * 255 / 100 with L in 0..100.
    const __m128i l16 = LowBytes(lo.l, hi.l);
    const __m128i lByte = _mm_srli_epi32(
        _mm_mullo_epi32(_mm_cvtepu16_epi32(l16), _mm_set1_epi32(255 * 5243)), 19);
    const __m128i lByteHi = _mm_srli_epi32(
        _mm_mullo_epi32(_mm_cvtepu16_epi32(_mm_unpackhi_epi64(l16, l16)), _mm_set1_epi32(255 * 5243)), 19);
    simd::Store8x3(dst, _mm_packs_epi32(lByte, lByteHi), LowBytes(lo.a, hi.a), LowBytes(lo.b, hi.b));
    return true;
}

}  // namespace

ZUCLR_AVX2 int32_t RgbToLabAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const double* table = LabLinearTable();
    const int32_t w = width < 0 ? 0 : width;
    const int32_t groups = w / 8, rest = w % 8;
    for (int32_t y = 0; y < height; ++y) {
        // A group reads its 24 source bytes before it writes (vector or
        // reference), so in-place calls see only unconverted input.
        for (int32_t k = 0; k < groups; ++k, src += 24, dst += 24)
            if (!RgbToLab8(src, dst, rgbOrder, table)) RgbToLabRow(src, dst, 8, rgbOrder);
        RgbToLabRow(src, dst, rest, rgbOrder);
        src += int64_t{rest} * 3 + srcPad;
        dst += int64_t{rest} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

#else

int32_t RgbToLabAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToLabScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
