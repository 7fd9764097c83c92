// Vector twins of SwapRgbBgr and CmykToRgb: byte for byte the results of the
// scalar references in cmyk.cpp.
#include <cstddef>

#include "convert/common.h"
#include "convert/converters.h"

#include "convert/simd_x86.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_X86 1
#endif

namespace zuclr {

#if ZUCLR_X86

__attribute__((target("ssse3"))) int32_t SwapRgbBgrSsse3(const uint8_t* src, uint8_t* dst,
                                                           int32_t width, int32_t height,
                                                           int32_t srcPad, int32_t dstPad) {
    // Five pixels per 16-byte load; byte 15 (the next pixel's first byte)
    // passes through unchanged, so the store never alters a byte it has not
    // read and the loop stays correct in place. A step needs six pixels left
    // in the row so that all 16 bytes lie inside it (counted as width - x,
    // which cannot overflow the way x + 6 does for widths near INT32_MAX).
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    for (int32_t y = 0; y < height; ++y) {
        int32_t x = 0;
        for (; width - x >= 6; x += 5, src += 15, dst += 15) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
        }
        const int32_t rest = width - x;
        SwapRgbBgrScalar(src, dst, rest, 1, 0, 0);
        src += static_cast<ptrdiff_t>(rest) * 3 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

int32_t CmykToRgbSse2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder)
    __attribute__((target("ssse3")));

int32_t CmykToRgbSse2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t pScale = CmykBlackScale(gcr);
    // The 16-bit lanes hold k = ((w * K) >> 8) * P exactly only for P in
    // 0..256, which g in 0..1000 gives; other levels take the scalar formula.
    if (pScale < 0 || pScale > 256)
        return CmykToRgbScalar(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);

    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i p = _mm_set1_epi16(static_cast<int16_t>(pScale));
    // NeutralWeightTable[x] = floor(256 x^2 / 65025) = (x^2 * 16513) >> 22
    // for every x in 0..255 (checked against the table by the tests).
    const __m128i weightMul = _mm_set1_epi16(static_cast<int16_t>(16513));

    const int32_t groups = width > 0 ? width / 8 : 0;
    const int32_t rest = width > 0 ? width % 8 : 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t gi = 0; gi < groups; ++gi, src += 32, dst += 24) {
            const simd::Quad16 q = simd::Load8x4(src);
            const __m128i c = q.c0, m = q.c1, yy = q.c2, kk = q.c3;
            const __m128i mn = _mm_min_epi16(c, _mm_min_epi16(m, yy));
            const __m128i mx = _mm_max_epi16(c, _mm_max_epi16(m, yy));
            const __m128i idx = _mm_sub_epi16(c255, _mm_sub_epi16(mx, mn));
            const __m128i w =
                _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(idx, idx), weightMul), 6);
            // (w * K) >> 8 <= 255 and its product with P <= 65280: both fit.
            __m128i k = _mm_mullo_epi16(_mm_srli_epi16(_mm_mullo_epi16(w, kk), 8), p);
            const __m128i limit = _mm_sub_epi16(c255, mx);
            k = _mm_sub_epi16(k, _mm_subs_epu16(k, limit));  // unsigned min(k, limit)
            const __m128i base = _mm_sub_epi16(c255, k);
            const __m128i r = _mm_sub_epi16(base, c);
            const __m128i g = _mm_sub_epi16(base, m);
            const __m128i bl = _mm_sub_epi16(base, yy);

            if (rgbOrder) simd::Store8x3(dst, r, g, bl);
            else simd::Store8x3(dst, bl, g, r);
        }
        CmykToRgbRow(src, dst, rest, pScale, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 4 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twins are the references

int32_t SwapRgbBgrSsse3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad) {
    return SwapRgbBgrScalar(src, dst, width, height, srcPad, dstPad);
}

int32_t CmykToRgbSse2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    return CmykToRgbScalar(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
}

#endif

}  // namespace zuclr
