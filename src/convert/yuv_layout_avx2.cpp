// AVX2 row kernels of the layout decoder for packed two-pixel macro-pixels
// and planar 4:2:0: 8 pixels per step in 32-bit lanes, the same integer
// formula as LayoutPixelToRgb (products exact in 32 bits, arithmetic
// shifts), the clamp to 0..255 by saturating packs (int32 to int16 keeps
// every value's side of 0 and 255, int16 to uint8 clamps), the rest of each
// row pixel by pixel. Each step reads only the bytes of its own pixels.
#include <cstring>

#include "convert/simd_avx2_double.h"
#include "convert/yuv_layout.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

ZUCLR_AVX2 inline __m128i Narrow(__m256i x) {
    return _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}

// 8 pixels from Y, U, V bytes in the low 8 bytes of each vector (chroma
// already repeated per pixel).
ZUCLR_AVX2 inline void Decode8(uint8_t* dst, __m128i y8, __m128i u8, __m128i v8,
                               int32_t noOffsets, int32_t rgbOrder) {
    __m256i y = _mm256_cvtepu8_epi32(y8), u = _mm256_cvtepu8_epi32(u8),
            v = _mm256_cvtepu8_epi32(v8);
    if (!noOffsets) {
        y = _mm256_sub_epi32(y, _mm256_set1_epi32(16));
        u = _mm256_sub_epi32(u, _mm256_set1_epi32(128));
        v = _mm256_sub_epi32(v, _mm256_set1_epi32(128));
    }
    const __m256i yy = _mm256_mullo_epi32(y, _mm256_set1_epi32(1192));
    const __m256i b = _mm256_srai_epi32(
        _mm256_add_epi32(yy, _mm256_mullo_epi32(u, _mm256_set1_epi32(2066))), 10);
    const __m256i g = _mm256_srai_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(yy, _mm256_mullo_epi32(u, _mm256_set1_epi32(400))),
                         _mm256_mullo_epi32(v, _mm256_set1_epi32(833))),
        10);
    const __m256i r = _mm256_srai_epi32(
        _mm256_add_epi32(yy, _mm256_mullo_epi32(v, _mm256_set1_epi32(1634))), 10);
    if (rgbOrder)
        simd::Store8x3(dst, Narrow(r), Narrow(g), Narrow(b));
    else
        simd::Store8x3(dst, Narrow(b), Narrow(g), Narrow(r));
}

}  // namespace

ZUCLR_AVX2 void LayoutPairsToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                     int32_t height, int32_t srcPad, int32_t dstPad,
                                     PairOffsets off, int32_t noOffsets, int32_t rgbOrder) {
    // Gathers 8 pixels of 4 macro-pixels (16 bytes): Y of pixels 0..7 and U
    // repeated per pixel into one vector, V into another.
    alignas(16) int8_t yu[16], vv[16];
    for (int j = 0; j < 8; ++j) {
        const int m = 4 * (j / 2);
        yu[j] = static_cast<int8_t>(m + (j % 2 ? off.y1 : off.y0));
        yu[8 + j] = static_cast<int8_t>(m + off.u);
        vv[j] = static_cast<int8_t>(m + off.v);
        vv[8 + j] = -1;
    }
    const __m128i yuMask = _mm_load_si128(reinterpret_cast<const __m128i*>(yu));
    const __m128i vMask = _mm_load_si128(reinterpret_cast<const __m128i*>(vv));
    const RgbPos p = RgbPositions(rgbOrder);
    const int32_t groups = width / 8, restPairs = (width % 8) / 2;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t k = 0; k < groups; ++k, src += 16, dst += 24) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i a = _mm_shuffle_epi8(x, yuMask);
            Decode8(dst, a, _mm_srli_si128(a, 8), _mm_shuffle_epi8(x, vMask), noOffsets,
                    rgbOrder);
        }
        for (int32_t k = 0; k < restPairs; ++k, src += 4, dst += 6) {
            LayoutPixelToRgb(src[off.y0], src[off.u], src[off.v], noOffsets, dst, p);
            LayoutPixelToRgb(src[off.y1], src[off.u], src[off.v], noOffsets, dst + 3, p);
        }
        src += srcPad;
        dst += dstPad;
    }
}

ZUCLR_AVX2 void Layout420ToRgbAvx2(const uint8_t* yPlane, const uint8_t* uPlane,
                                   const uint8_t* vPlane, uint8_t* dst, int32_t width,
                                   int32_t height, int32_t dstPad, int32_t noOffsets,
                                   int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    const int32_t groups = width / 8, chromaRow = width / 2;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* u = uPlane + static_cast<ptrdiff_t>(row / 2) * chromaRow;
        const uint8_t* v = vPlane + static_cast<ptrdiff_t>(row / 2) * chromaRow;
        int32_t x = 0;
        for (int32_t k = 0; k < groups; ++k, x += 8, yPlane += 8, u += 4, v += 4, dst += 24) {
            int32_t u4, v4;
            std::memcpy(&u4, u, 4);
            std::memcpy(&v4, v, 4);
            const __m128i uu = _mm_cvtsi32_si128(u4), vq = _mm_cvtsi32_si128(v4);
            Decode8(dst, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(yPlane)),
                    _mm_unpacklo_epi8(uu, uu), _mm_unpacklo_epi8(vq, vq), noOffsets, rgbOrder);
        }
        for (; x < width; ++x, ++yPlane, dst += 3)
            LayoutPixelToRgb(*yPlane, u[(x % 8) / 2], v[(x % 8) / 2], noOffsets, dst, p);
        dst += dstPad;
    }
}

#else  // no vector unit known: the decoder never selects these kernels

void LayoutPairsToRgbAvx2(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                          PairOffsets, int32_t, int32_t) {}
void Layout420ToRgbAvx2(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t,
                        int32_t, int32_t, int32_t, int32_t) {}

#endif

}  // namespace zuclr
