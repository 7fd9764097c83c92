// AVX2 kernels of the built-in YCCK route, both stages fused per group of 8
// pixels, byte for byte the table-driven steps they replace.
//
// The YCbCr tables hold plain products (ycck_tables.cpp fills the module
// and the per-handle instances alike): forward R->Y[i] = 19595 i and so on,
// inverse Cr->R[i] = (91881 (i - 128) + 32768) >> 16, Cb->B[i] =
// (116130 (i - 128) + 32768) >> 16, Cr->G[i] = -46802 (i - 128), Cb->G[i] =
// -22554 (i - 128) + 32768, the clamp table min(max(i, 0), 255). The kernels
// compute the same integers instead of looking them up: in 32-bit lanes
// (every sum stays far inside int32), or for the 16-pixel decoder's
// single-chroma products by rounding high products in 16-bit lanes that
// equal them for every chroma value (see YcckToRgb16).
//
// The decoder's last step is the group formula of the vector level,
// max(0, 255 - (x - ((x K) >> 8) + K)), in 16-bit lanes as in the SSSE3
// kernel; groups start at the row start as there.
#include "convert/common.h"
#include "convert/simd_avx2_double.h"
#include "convert/studio_yuv_avx2.h"
#include "convert/ycck.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

ZUCLR_AVX2 inline __m256i Wide(__m128i v) { return _mm256_cvtepu16_epi32(v); }
ZUCLR_AVX2 inline __m128i Narrow(__m256i x) {
    return _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}
ZUCLR_AVX2 inline __m256i MulC(__m256i x, int32_t c) {
    return _mm256_mullo_epi32(x, _mm256_set1_epi32(c));
}

// Four channels of 8 pixels (16-bit lanes 0..255) as 32 bytes.
ZUCLR_AVX2 inline void Store8x4(uint8_t* dst, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    const __m128i a = _mm_packus_epi16(c0, c1), b = _mm_packus_epi16(c2, c3);
    const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi8(t0, t1));
}

}  // namespace

namespace {

// Four channels of 16 pixels (16-bit lanes 0..255, pixels 0..7 in the low
// 128-bit lane) as 64 bytes.
ZUCLR_AVX2 inline void Store16x4(uint8_t* dst, __m256i c0, __m256i c1, __m256i c2, __m256i c3) {
    const __m256i a = _mm256_packus_epi16(c0, c1), b = _mm256_packus_epi16(c2, c3);
    const __m256i t0 = _mm256_unpacklo_epi8(a, b), t1 = _mm256_unpackhi_epi8(a, b);
    const __m256i o0 = _mm256_unpacklo_epi8(t0, t1);  // pixels 0..3 | 8..11
    const __m256i o1 = _mm256_unpackhi_epi8(t0, t1);  // pixels 4..7 | 12..15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(o0, o1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                        _mm256_permute2x128_si256(o0, o1, 0x31));
}

// 16 pixels of RgbToYcck by pair products (16-bit pairs, exact 32-bit sums):
// 38470 g = 19235 g + 19235 g, 32768 x = 32767 x + x.
ZUCLR_AVX2 inline void RgbToYcck16(const uint8_t* src, uint8_t* dst, int32_t rgbOrder) {
    using simd::MulPair;
    const simd::Planes16 px = simd::Load16x3(src);
    const __m256i r0 = rgbOrder ? px.c0 : px.c2, g0 = px.c1, b0 = rgbOrder ? px.c2 : px.c0;
    const __m256i kk = _mm256_sub_epi16(_mm256_set1_epi16(255),
                                        _mm256_max_epi16(_mm256_max_epi16(r0, g0), b0));
    const __m256i r = _mm256_add_epi16(r0, kk), g = _mm256_add_epi16(g0, kk),
                  b = _mm256_add_epi16(b0, kk);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rg[2] = {_mm256_unpacklo_epi16(r, g), _mm256_unpackhi_epi16(r, g)};
    const __m256i gb[2] = {_mm256_unpacklo_epi16(g, b), _mm256_unpackhi_epi16(g, b)};
    const __m256i rw[2] = {_mm256_unpacklo_epi16(r, zero), _mm256_unpackhi_epi16(r, zero)};
    const __m256i bw[2] = {_mm256_unpacklo_epi16(b, zero), _mm256_unpackhi_epi16(b, zero)};
    const __m256i yRg = MulPair(19595, 19235), yGb = MulPair(19235, 7471);
    const __m256i cbRg = MulPair(-11059, -21709), cbGb = MulPair(0, 32767);
    const __m256i crRg = MulPair(32767, -27439), crGb = MulPair(0, -5329);
    const __m256i yBias = _mm256_set1_epi32(32768), cBias = _mm256_set1_epi32(8421375);
    __m256i y[2], cb[2], cr[2];
    for (int h = 0; h < 2; ++h) {
        y[h] = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg[h], yRg), _mm256_madd_epi16(gb[h], yGb)),
                             yBias),
            16);
        cb[h] = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg[h], cbRg), _mm256_madd_epi16(gb[h], cbGb)),
                             _mm256_add_epi32(bw[h], cBias)),
            16);
        cr[h] = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg[h], crRg), _mm256_madd_epi16(gb[h], crGb)),
                             _mm256_add_epi32(rw[h], cBias)),
            16);
    }
    Store16x4(dst, _mm256_packs_epi32(y[0], y[1]), _mm256_packs_epi32(cb[0], cb[1]),
              _mm256_packs_epi32(cr[0], cr[1]), kk);
}

// 16 pixels of YCCK (64 bytes) as four channel vectors, 16-bit lanes,
// pixels 0..7 in the low 128-bit lane: the 32-bit pixels of 0..3 and 8..11
// in a, of 4..7 and 12..15 in b, each channel masked out of its byte and
// the two packed together lane by lane.
ZUCLR_AVX2 inline simd::Quad16x2 LoadYcck16(const uint8_t* src) {
    const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 32),
                                          reinterpret_cast<const __m128i*>(src));
    const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 48),
                                          reinterpret_cast<const __m128i*>(src + 16));
    const __m256i low = _mm256_set1_epi32(0xFF);
    auto byte = [&](int shift) ZUCLR_AVX2 {
        return _mm256_packus_epi32(_mm256_and_si256(_mm256_srli_epi32(a, shift), low),
                                   _mm256_and_si256(_mm256_srli_epi32(b, shift), low));
    };
    return {_mm256_packus_epi32(_mm256_and_si256(a, low), _mm256_and_si256(b, low)), byte(8),
            byte(16), _mm256_packus_epi32(_mm256_srli_epi32(a, 24), _mm256_srli_epi32(b, 24))};
}

// 16 pixels of YcckToRgb. The single-chroma inverse products as rounding
// high products (mulhrs: (x c + 16384) >> 15 for 16-bit x and c) plus a
// multiple of the chroma:
//   Cr->R[i] = (91881 x + 32768) >> 16 = mulhrs(x, 13175) + x,
//   Cb->B[i] = (116130 x + 32768) >> 16 = mulhrs(x, -7471) + 2 x,
// for x = i - 128; both identities hold for every x in -128..127 (the
// tests check every value through the kernel). Cr->G + Cb->G by pair
// products, -46802 = -65536 + 18734: floor((a + 65536 m) / 65536) =
// m + floor(a / 65536) for every integer m.
ZUCLR_AVX2 inline void YcckToRgb16(const uint8_t* src, uint8_t* dst, int32_t rgbOrder) {
    using simd::MulPair;
    const simd::Quad16x2 q = LoadYcck16(src);
    const __m256i yy = q.c0, kk = q.c3;
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i xb = _mm256_sub_epi16(q.c1, c128);
    const __m256i xr = _mm256_sub_epi16(q.c2, c128);
    const __m256i toR = _mm256_add_epi16(_mm256_mulhrs_epi16(xr, _mm256_set1_epi16(13175)), xr);
    const __m256i toB = _mm256_add_epi16(_mm256_mulhrs_epi16(xb, _mm256_set1_epi16(-7471)),
                                         _mm256_add_epi16(xb, xb));
    const __m256i br[2] = {_mm256_unpacklo_epi16(xb, xr), _mm256_unpackhi_epi16(xb, xr)};
    const __m256i cG = MulPair(-22554, 18734), half = _mm256_set1_epi32(32768);
    __m256i tg[2];
    for (int h = 0; h < 2; ++h)
        tg[h] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(br[h], cG), half), 16);
    const __m256i toG = _mm256_sub_epi16(_mm256_packs_epi32(tg[0], tg[1]), xr);
    const __m256i c255 = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
    auto cmy = [&](__m256i t) ZUCLR_AVX2 {  // clamp[255 - (Y + t)]
        return _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(c255, _mm256_add_epi16(yy, t)), zero),
                                c255);
    };
    auto channel = [&](__m256i v) ZUCLR_AVX2 {
        const __m256i t =
            _mm256_add_epi16(_mm256_sub_epi16(v, _mm256_srli_epi16(_mm256_mullo_epi16(v, kk), 8)), kk);
        return _mm256_max_epi16(_mm256_sub_epi16(c255, t), zero);
    };
    const __m256i r = channel(cmy(toR)), g = channel(cmy(toG)), bl = channel(cmy(toB));
    if (rgbOrder) simd::Store16x3(dst, r, g, bl);
    else simd::Store16x3(dst, bl, g, r);
}

}  // namespace

ZUCLR_AVX2 void RgbToYcckGroupsAvx2(const uint8_t* src, uint8_t* dst, int32_t groups,
                                    int32_t rgbOrder) {
    const __m128i c255 = _mm_set1_epi16(255);
    for (; groups >= 2; groups -= 2, src += 48, dst += 64) RgbToYcck16(src, dst, rgbOrder);
    for (int32_t k = 0; k < groups; ++k, src += 24, dst += 32) {
        __m128i b0, b1, b2;
        simd::Load8x3(src, &b0, &b1, &b2);
        const __m128i r16 = rgbOrder ? b0 : b2, g16 = b1, bl16 = rgbOrder ? b2 : b0;
        // Full under-colour removal leaves K = 255 - max and the colour
        // complemented back to (R + K, G + K, B + K).
        const __m128i kk = _mm_sub_epi16(c255, _mm_max_epi16(_mm_max_epi16(r16, g16), bl16));
        const __m256i r = Wide(_mm_add_epi16(r16, kk)), g = Wide(_mm_add_epi16(g16, kk)),
                      b = Wide(_mm_add_epi16(bl16, kk));
        const __m256i y = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(MulC(r, 19595), MulC(g, 38470)),
                             _mm256_add_epi32(MulC(b, 7471), _mm256_set1_epi32(32768))),
            16);
        const __m256i cb = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(MulC(r, -11059), MulC(g, -21709)),
                             _mm256_add_epi32(MulC(b, 32768), _mm256_set1_epi32(8421375))),
            16);
        const __m256i cr = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(MulC(r, 32768), MulC(g, -27439)),
                             _mm256_add_epi32(MulC(b, -5329), _mm256_set1_epi32(8421375))),
            16);
        Store8x4(dst, Narrow(y), Narrow(cb), Narrow(cr), kk);
    }
}

ZUCLR_AVX2 void YcckToRgbGroupsAvx2(const uint8_t* src, uint8_t* dst, int32_t groups,
                                    int32_t rgbOrder) {
    const __m256i c128 = _mm256_set1_epi32(128), c255w = _mm256_set1_epi32(255);
    const __m256i half = _mm256_set1_epi32(32768), zeroW = _mm256_setzero_si256();
    const __m128i c255 = _mm_set1_epi16(255), zero = _mm_setzero_si128();
    for (; groups >= 2; groups -= 2, src += 64, dst += 48) YcckToRgb16(src, dst, rgbOrder);
    for (int32_t k = 0; k < groups; ++k, src += 32, dst += 24) {
        const simd::Quad16 q = simd::Load8x4(src);
        const __m256i yy = Wide(q.c0);
        const __m256i xb = _mm256_sub_epi32(Wide(q.c1), c128), xr = _mm256_sub_epi32(Wide(q.c2), c128);
        const __m256i toR = _mm256_srai_epi32(_mm256_add_epi32(MulC(xr, 91881), half), 16);
        const __m256i toB = _mm256_srai_epi32(_mm256_add_epi32(MulC(xb, 116130), half), 16);
        const __m256i toG = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(MulC(xb, -22554), half), MulC(xr, -46802)), 16);
        auto clamp = [&](__m256i t) ZUCLR_AVX2 {
            const __m256i v = _mm256_sub_epi32(c255w, _mm256_add_epi32(yy, t));
            return Narrow(_mm256_min_epi32(_mm256_max_epi32(v, zeroW), c255w));
        };
        const __m128i kk = q.c3;
        auto channel = [&](__m128i v) ZUCLR_AVX2 {
            const __m128i t =
                _mm_add_epi16(_mm_sub_epi16(v, _mm_srli_epi16(_mm_mullo_epi16(v, kk), 8)), kk);
            return _mm_max_epi16(_mm_sub_epi16(c255, t), zero);
        };
        const __m128i r = channel(clamp(toR)), g = channel(clamp(toG)), b = channel(clamp(toB));
        if (rgbOrder) simd::Store8x3(dst, r, g, b);
        else simd::Store8x3(dst, b, g, r);
    }
}

#else

void RgbToYcckGroupsAvx2(const uint8_t*, uint8_t*, int32_t, int32_t) {}
void YcckToRgbGroupsAvx2(const uint8_t*, uint8_t*, int32_t, int32_t) {}

#endif

}  // namespace zuclr
