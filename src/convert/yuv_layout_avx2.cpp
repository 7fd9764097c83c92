// AVX2 row kernels of the layout decoder for packed two-pixel macro-pixels
// and planar 4:2:0: 16 pixels per step, the same integer formula as
// LayoutPixelToRgb by 16-bit pair products summed exactly in 32 bits, the
// rest of each row pixel by pixel. Each step reads only the bytes of its
// own pixels.
#include <cstring>

#include "convert/studio_yuv_avx2.h"
#include "convert/yuv_layout.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// R, G, B of 16 pixels from Y, U, V bytes in 16-bit lanes (pixels 0..7 in
// the low 128-bit lane), by pair products: with the offsets removed first,
//   B = (1192 Y + 2066 U - 283520) >> 10
//   G = (1192 Y - 400 U - 833 V + 138752) >> 10   (138752 = 271 x 512)
//   R = (1192 Y + 1634 V - 228224) >> 10
// and without them the same sums with no constant; every sum is exact in
// 32 bits. A negative sum floors to -1 or below, which the clamp makes 0,
// as max(sum, 0) >> 10 does; the rest is the clamp to 255.
ZUCLR_STUDIO_AVX2 inline simd::Planes16 Decode16(__m256i y, __m256i u, __m256i v,
                                                 int32_t noOffsets) {
    using simd::MulPair;
    const __m256i k512 = _mm256_set1_epi16(512);
    const __m256i yuLo = _mm256_unpacklo_epi16(y, u), yuHi = _mm256_unpackhi_epi16(y, u);
    const __m256i yvLo = _mm256_unpacklo_epi16(y, v), yvHi = _mm256_unpackhi_epi16(y, v);
    const __m256i vkLo = _mm256_unpacklo_epi16(v, k512), vkHi = _mm256_unpackhi_epi16(v, k512);
    const __m256i cb = MulPair(1192, 2066), cgYu = MulPair(1192, -400), cr = MulPair(1192, 1634);
    const __m256i cgVk = MulPair(-833, noOffsets ? 0 : 271);
    const __m256i biasB = _mm256_set1_epi32(noOffsets ? 0 : -283520);
    const __m256i biasR = _mm256_set1_epi32(noOffsets ? 0 : -228224);
    const __m256i b = simd::DivClamp(_mm256_add_epi32(_mm256_madd_epi16(yuLo, cb), biasB),
                                     _mm256_add_epi32(_mm256_madd_epi16(yuHi, cb), biasB));
    const __m256i g = simd::DivClamp(
        _mm256_add_epi32(_mm256_madd_epi16(yuLo, cgYu), _mm256_madd_epi16(vkLo, cgVk)),
        _mm256_add_epi32(_mm256_madd_epi16(yuHi, cgYu), _mm256_madd_epi16(vkHi, cgVk)));
    const __m256i r = simd::DivClamp(_mm256_add_epi32(_mm256_madd_epi16(yvLo, cr), biasR),
                                     _mm256_add_epi32(_mm256_madd_epi16(yvHi, cr), biasR));
    return {r, g, b};
}

ZUCLR_STUDIO_AVX2 inline __m256i BothLanes(const int8_t* bytes16) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes16)));
}

}  // namespace

ZUCLR_STUDIO_AVX2 void LayoutPairsToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                            int32_t height, int32_t srcPad, int32_t dstPad,
                                            PairOffsets off, int32_t noOffsets, int32_t rgbOrder) {
    // Shuffles taking the Y, U and V of 8 pixels (4 macro-pixels, 16 bytes)
    // into zero-extended 16-bit lanes, the same in both 128-bit lanes.
    alignas(16) int8_t my[16], mu[16], mv[16];
    for (int j = 0; j < 8; ++j) {
        const int m = 4 * (j / 2);
        my[2 * j] = static_cast<int8_t>(m + (j % 2 ? off.y1 : off.y0));
        mu[2 * j] = static_cast<int8_t>(m + off.u);
        mv[2 * j] = static_cast<int8_t>(m + off.v);
        my[2 * j + 1] = mu[2 * j + 1] = mv[2 * j + 1] = -1;
    }
    const __m256i yMask = BothLanes(my), uMask = BothLanes(mu), vMask = BothLanes(mv);
    const RgbPos p = RgbPositions(rgbOrder);
    const int32_t groups = width / 16, restPairs = (width % 16) / 2;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t k = 0; k < groups; ++k, src += 32, dst += 48) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
            simd::StoreRgb16(dst,
                             Decode16(_mm256_shuffle_epi8(x, yMask), _mm256_shuffle_epi8(x, uMask),
                                      _mm256_shuffle_epi8(x, vMask), noOffsets),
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

ZUCLR_STUDIO_AVX2 void Layout420ToRgbAvx2(const uint8_t* yPlane, const uint8_t* uPlane,
                                          const uint8_t* vPlane, uint8_t* dst, int32_t width,
                                          int32_t height, int32_t dstPad, int32_t noOffsets,
                                          int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    const int32_t groups = width / 16, chromaRow = width / 2;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* u = uPlane + static_cast<ptrdiff_t>(row / 2) * chromaRow;
        const uint8_t* v = vPlane + static_cast<ptrdiff_t>(row / 2) * chromaRow;
        int32_t x = 0;
        for (int32_t k = 0; k < groups; ++k, x += 16, yPlane += 16, u += 8, v += 8, dst += 48) {
            const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u));
            const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
            const __m256i yy = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yPlane)));
            const __m256i uu = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8));
            const __m256i vv = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8));
            simd::StoreRgb16(dst, Decode16(yy, uu, vv, noOffsets), rgbOrder);
        }
        for (; x < width; ++x, ++yPlane, dst += 3)
            LayoutPixelToRgb(*yPlane, u[(x % 16) / 2], v[(x % 16) / 2], noOffsets, dst, p);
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
