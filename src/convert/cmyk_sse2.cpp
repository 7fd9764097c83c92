// Vector twins of SwapRgbBgr and CmykToRgb: byte for byte the results of the
// scalar references in cmyk.cpp.
#include "convert/common.h"
#include "convert/converters.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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
    // in the row so that all 16 bytes lie inside it.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    for (int32_t y = 0; y < height; ++y) {
        int32_t x = 0;
        for (; x + 6 <= width; x += 5, src += 15, dst += 15) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
        }
        for (; x < width; ++x, src += 3, dst += 3) {
            const uint8_t b0 = src[0], b1 = src[1], b2 = src[2];
            dst[0] = b2;
            dst[1] = b1;
            dst[2] = b0;
        }
        src += srcPad;
        dst += dstPad;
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

    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i p = _mm_set1_epi16(static_cast<int16_t>(pScale));
    // NeutralWeightTable[x] = floor(256 x^2 / 65025) = (x^2 * 16513) >> 22
    // for every x in 0..255 (checked against the table by the tests).
    const __m128i weightMul = _mm_set1_epi16(static_cast<int16_t>(16513));
    // Interleave of R (bytes 0..7 of lo), G (8..15 of lo) and B (0..7 of hi)
    // into 24 bytes R0 G0 B0 R1 ...; -1 lanes give 0.
    const __m128i lo0 = _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m128i hi0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i lo1 = _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i hi1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);

    const int32_t groups = width > 0 ? width / 8 : 0;
    const int32_t rest = width > 0 ? width % 8 : 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t gi = 0; gi < groups; ++gi, src += 32, dst += 24) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            // Deinterleave 8 pixels of C, M, Y, K.
            const __m128i t0 = _mm_unpacklo_epi8(a, b);
            const __m128i t1 = _mm_unpackhi_epi8(a, b);
            const __m128i t2 = _mm_unpacklo_epi8(t0, t1);
            const __m128i t3 = _mm_unpackhi_epi8(t0, t1);
            const __m128i cm = _mm_unpacklo_epi8(t2, t3);  // C0..C7 M0..M7
            const __m128i yk = _mm_unpackhi_epi8(t2, t3);  // Y0..Y7 K0..K7
            const __m128i c = _mm_unpacklo_epi8(cm, zero);
            const __m128i m = _mm_unpackhi_epi8(cm, zero);
            const __m128i yy = _mm_unpacklo_epi8(yk, zero);
            const __m128i kk = _mm_unpackhi_epi8(yk, zero);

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

            const __m128i first = rgbOrder ? r : bl;
            const __m128i third = rgbOrder ? bl : r;
            const __m128i lo = _mm_packus_epi16(first, g);
            const __m128i hi = _mm_packus_epi16(third, third);
            const __m128i out0 = _mm_or_si128(_mm_shuffle_epi8(lo, lo0), _mm_shuffle_epi8(hi, hi0));
            const __m128i out1 = _mm_or_si128(_mm_shuffle_epi8(lo, lo1), _mm_shuffle_epi8(hi, hi1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out0);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), out1);
        }
        CmykToRgbRow(src, dst, rest, pScale, rgbOrder);
        src += rest * 4 + srcPad;
        dst += rest * 3 + dstPad;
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
