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
// FloorToByte (floor, then 0..255, NaN to 0) in three steps per vector:
// m = min(255, v) is 255 when v > 255 (+inf included) and v otherwise (NaN
// stays NaN: minpd returns its second operand on NaN); _mm256_cvttpd_epi32
// truncates m toward zero when it lies in int32 range and gives INT32_MIN
// for NaN, -inf and every m below -2^31; the saturating packs to 16 and
// then 8 bits take each lane to 0..255. So m <= -1 (and NaN) give 0, m in
// (-1, 1) gives 0 (floor gives 0 or -1, clamped to 0), m in [1, 255] gives
// trunc(m) = floor(m), and v >= 255 gives 255: the scalar bytes for every
// double.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd_avx2_double.h"
#include "convert/studio_yuv_avx2.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

struct Xyz4 {
    __m256d x, y, z;  // one component of 4 pixels each
};

ZUCLR_AVX2 inline __m256d Mul(__m256d v, double c) { return _mm256_mul_pd(v, _mm256_set1_pd(c)); }

// 4 pixels of three doubles (96 bytes) into X, Y, Z vectors: three 32-byte
// loads v0 = X0 Y0 Z0 X1, v1 = Y1 Z1 X2 Y2, v2 = Z2 X3 Y3 Z3, regrouped by
// 128-bit halves and then paired within the halves.
ZUCLR_AVX2 inline Xyz4 LoadXyz4(const uint8_t* src) {
    const double* s = reinterpret_cast<const double*>(src);
    const __m256d v0 = _mm256_loadu_pd(s), v1 = _mm256_loadu_pd(s + 4), v2 = _mm256_loadu_pd(s + 8);
    const __m256d m0 = _mm256_blend_pd(v0, v1, 0b1100);          // X0 Y0 X2 Y2
    const __m256d m1 = _mm256_permute2f128_pd(v0, v2, 0x21);     // Z0 X1 Z2 X3
    const __m256d m2 = _mm256_blend_pd(v1, v2, 0b1100);          // Y1 Z1 Y3 Z3
    return {_mm256_shuffle_pd(m0, m1, 0b1010), _mm256_shuffle_pd(m0, m2, 0b0101),
            _mm256_shuffle_pd(m1, m2, 0b1010)};
}

// X, Y, Z vectors of 4 pixels as the three 32-byte vectors of their 96
// bytes of three-double pixels.
struct Packed4 {
    __m256d v0, v1, v2;
};
ZUCLR_AVX2 inline Packed4 PackXyz4(__m256d x, __m256d y, __m256d z) {
    const __m256d m0 = _mm256_shuffle_pd(x, y, 0b0000);  // X0 Y0 X2 Y2
    const __m256d m1 = _mm256_shuffle_pd(z, x, 0b1010);  // Z0 X1 Z2 X3
    const __m256d m2 = _mm256_shuffle_pd(y, z, 0b1111);  // Y1 Z1 Y3 Z3
    return {_mm256_permute2f128_pd(m0, m1, 0x20),  // X0 Y0 Z0 X1
            _mm256_blend_pd(m2, m0, 0b1100),       // Y1 Z1 X2 Y2
            _mm256_permute2f128_pd(m1, m2, 0x31)}; // Z2 X3 Y3 Z3
}

ZUCLR_AVX2 inline void StoreXyz4(uint8_t* dst, __m256d x, __m256d y, __m256d z) {
    const Packed4 p = PackXyz4(x, y, z);
    double* d = reinterpret_cast<double*>(dst);
    _mm256_storeu_pd(d, p.v0);
    _mm256_storeu_pd(d + 4, p.v1);
    _mm256_storeu_pd(d + 8, p.v2);
}

// Channel ch of the 4 three-byte pixels whose bytes start at offset first
// of v, as doubles (exact).
ZUCLR_AVX2 inline __m256d Channel4(__m128i v, int first) {
    const auto i = [first](int p) { return static_cast<char>(first + 3 * p); };
    const __m128i m = _mm_setr_epi8(i(0), -1, -1, -1, i(1), -1, -1, -1, i(2), -1, -1, -1, i(3), -1,
                                    -1, -1);
    return _mm256_cvtepi32_pd(_mm_shuffle_epi8(v, m));
}

// The 8 three-byte pixels at src (exactly 24 bytes read) as R, G, B
// doubles, pixels 0..3 from bytes 0..15, pixels 4..7 from bytes 8..23.
struct Rgb8 {
    __m256d r[2], g[2], b[2];
};
ZUCLR_AVX2 inline Rgb8 LoadRgb8(const uint8_t* src, int32_t rgbOrder) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
    const int r = rgbOrder ? 0 : 2, b = 2 - r;
    return {{Channel4(a, r), Channel4(c, 4 + r)},
            {Channel4(a, 1), Channel4(c, 5)},
            {Channel4(a, b), Channel4(c, 4 + b)}};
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

// Truncated int32 lanes (INT32_MIN for NaN and below -2^31) of min(255, v).
ZUCLR_AVX2 inline __m128i TruncCapped4(__m256d v) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_set1_pd(255.0), v));
}

struct Rgb16 {
    __m128i r, g, b;  // 8 pixels, 16-bit lanes, saturated; 0..255 after packus
};

// R, G, B of the 8 pixels at src (192 bytes), as 16-bit lanes that the
// unsigned saturating pack of Store8x3 takes to the scalar bytes.
ZUCLR_AVX2 inline Rgb16 XyzToRgb8(const uint8_t* src) {
    const __m256d c255 = _mm256_set1_pd(255.0);
    __m128i out[2][3];
    for (int h = 0; h < 2; ++h) {
        const Xyz4 p = LoadXyz4(src + 96 * h);
        const __m256d r = _mm256_sub_pd(_mm256_sub_pd(Mul(p.x, 2.998), Mul(p.y, 1.458)),
                                        Mul(p.z, 0.541));
        const __m256d g = _mm256_add_pd(_mm256_sub_pd(Mul(p.y, 1.893), Mul(p.x, 0.952)),
                                        Mul(p.z, 0.059));
        const __m256d b = _mm256_sub_pd(Mul(p.z, 1.099), _mm256_sub_pd(Mul(p.y, 0.198),
                                                                       Mul(p.x, 0.099)));
        out[h][0] = TruncCapped4(_mm256_mul_pd(r, c255));
        out[h][1] = TruncCapped4(_mm256_mul_pd(g, c255));
        out[h][2] = TruncCapped4(_mm256_mul_pd(b, c255));
    }
    return {_mm_packs_epi32(out[0][0], out[1][0]), _mm_packs_epi32(out[0][1], out[1][1]),
            _mm_packs_epi32(out[0][2], out[1][2])};
}

// X, Y, Z vectors of 4 pixels as 96 bytes at a 32-byte aligned address,
// stored past the caches (non-temporal): the same bytes as StoreXyz4.
ZUCLR_AVX2 inline void StreamXyz4(uint8_t* dst, __m256d x, __m256d y, __m256d z) {
    const Packed4 p = PackXyz4(x, y, z);
    double* d = reinterpret_cast<double*>(dst);
    _mm256_stream_pd(d, p.v0);
    _mm256_stream_pd(d + 4, p.v1);
    _mm256_stream_pd(d + 8, p.v2);
}

// RgbToXyz with the 8-pixel steps stored by StoreXyz4 or, with stream,
// by StreamXyz4 on rows whose destination lies on the 8-byte grid: those
// rows start with up to 3 pixels by the row function, which brings the
// destination to a 32-byte boundary that every 8-pixel step (192 bytes)
// keeps. Rows off the grid use the ordinary stores.
ZUCLR_AVX2 void RgbToXyzRows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t rgbOrder, bool stream) {
    if (height < 1) return;
    const int32_t w = width < 0 ? 0 : width;
    for (int32_t row = 0; row < height; ++row) {
        const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
        const bool streamRow = stream && d % 8 == 0;
        int32_t head = 0;
        if (streamRow) {
            while (head < w && (d + uintptr_t(head) * 24) % 32 != 0) ++head;
            RgbToXyzRow(src, dst, head, rgbOrder);
            src += int64_t{head} * 3;
            dst += int64_t{head} * 24;
        }
        const int32_t groups = (w - head) / 8, rest = (w - head) % 8;
        for (int32_t k = 0; k < groups; ++k, src += 24, dst += 192) {
            const Rgb8 px = LoadRgb8(src, rgbOrder);
            const Xyz4 lo = RgbToXyz4(px.r[0], px.g[0], px.b[0]);
            const Xyz4 hi = RgbToXyz4(px.r[1], px.g[1], px.b[1]);
            if (streamRow) {
                StreamXyz4(dst, lo.x, lo.y, lo.z);
                StreamXyz4(dst + 96, hi.x, hi.y, hi.z);
            } else {
                StoreXyz4(dst, lo.x, lo.y, lo.z);
                StoreXyz4(dst + 96, hi.x, hi.y, hi.z);
            }
        }
        RgbToXyzRow(src, dst, rest, rgbOrder);
        src += int64_t{rest} * 3 + srcPad;
        dst += int64_t{rest} * 24 + dstPad;
    }
    // Order the non-temporal stores before whatever the caller does next.
    if (stream) _mm_sfence();
}

// Outputs from this size on are written past the caches: they would not
// stay there anyway, and the ordinary stores read every destination line
// before writing it.
constexpr uint64_t kStreamBytes = uint64_t{8} << 20;

}  // namespace

ZUCLR_AVX2 int32_t RgbToXyzAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    const uint64_t bytes = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) * 24 : 0;
    RgbToXyzRows(src, dst, width, height, srcPad, dstPad, rgbOrder, bytes >= kStreamBytes);
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t RgbToXyzAvx2Streaming(const uint8_t* src, uint8_t* dst, int32_t width,
                                         int32_t height, int32_t srcPad, int32_t dstPad,
                                         int32_t rgbOrder) {
    RgbToXyzRows(src, dst, width, height, srcPad, dstPad, rgbOrder, true);
    return CLR_SUCCESS;
}

namespace {

// 8 pixels of XyzToRgb into 24 bytes.
ZUCLR_AVX2 inline void XyzToRgbStep(const uint8_t* src, uint8_t* dst, int32_t rgbOrder) {
    const Rgb16 v = XyzToRgb8(src);
    if (rgbOrder) simd::Store8x3(dst, v.r, v.g, v.b);
    else simd::Store8x3(dst, v.b, v.g, v.r);
}

// How far ahead of each read position the source is prefetched: the rows
// are read at several times the rate they are written, and the hardware
// prefetcher alone leaves the loads waiting on memory.
constexpr int64_t kPrefetchAhead = 2048;

ZUCLR_AVX2 inline void PrefetchStep(const uint8_t* p) {
    // The three cache lines of the step's 192 bytes, kPrefetchAhead ahead
    // (a prefetch never faults, also past the end of the buffer).
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + kPrefetchAhead;
    for (int k = 0; k < 3; ++k)
        _mm_prefetch(reinterpret_cast<const char*>(ahead + 64 * k), _MM_HINT_T0);
}

}  // namespace

ZUCLR_AVX2 int32_t XyzToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    const int32_t groups = w / 8, rest = w % 8;
    for (int32_t row = 0; row < height; ++row) {
        // Two read streams per row (its halves in step) keep more loads in
        // flight than one. That reorders the writes, so it is taken only
        // when the row's destination bytes lie apart from its source bytes
        // (every row but the first of an in-place call, and separate
        // buffers); otherwise each step reads its 192 source bytes before it
        // writes its 24 result bytes, which lie at or before them in an
        // in-place call.
        const uintptr_t s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
        const bool apart = d0 + uintptr_t(w) * 3 <= s0 || s0 + uintptr_t(w) * 24 <= d0;
        const int32_t half = apart ? groups / 2 : 0;
        const int64_t srcHalf = int64_t{half} * 192, dstHalf = int64_t{half} * 24;
        for (int32_t k = 0; k < half; ++k, src += 192, dst += 24) {
            PrefetchStep(src);
            PrefetchStep(src + srcHalf);
            XyzToRgbStep(src, dst, rgbOrder);
            XyzToRgbStep(src + srcHalf, dst + dstHalf, rgbOrder);
        }
        src += srcHalf;
        dst += dstHalf;
        for (int32_t k = 2 * half; k < groups; ++k, src += 192, dst += 24) {
            PrefetchStep(src);
            XyzToRgbStep(src, dst, rgbOrder);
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

int32_t RgbToXyzAvx2Streaming(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                              int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToXyzScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t XyzToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return XyzToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
