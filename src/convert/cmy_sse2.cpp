// Vector twin of CmyToRgb: 8 pixels per step in 16-bit lanes, the rest of
// each row pixel by pixel; byte for byte the scalar reference's result.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd_x86.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

ZUCLR_SSSE3 int32_t CmyToRgbSse2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                 int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const __m128i c255 = _mm_set1_epi16(255);
    const int32_t groups = width > 0 ? width / 8 : 0;
    const int32_t rest = width > 0 ? width % 8 : 0;
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t y = 0; y < height; ++y) {
        // A step loads all 24 bytes of its 8 pixels before storing the 24
        // result bytes, so in-place calls see only unconverted input.
        for (int32_t gi = 0; gi < groups; ++gi, src += 24, dst += 24) {
            __m128i c, m, yy;
            simd::Load8x3(src, &c, &m, &yy);
            const __m128i r = _mm_sub_epi16(c255, c);
            const __m128i g = _mm_sub_epi16(c255, m);
            const __m128i b = _mm_sub_epi16(c255, yy);
            if (rgbOrder) simd::Store8x3(dst, r, g, b);
            else simd::Store8x3(dst, b, g, r);
        }
        for (int32_t x = 0; x < rest; ++x, src += 3, dst += 3) {
            const uint8_t cc = src[0], mm = src[1], ys = src[2];
            dst[p.r] = static_cast<uint8_t>(255 - cc);
            dst[1] = static_cast<uint8_t>(255 - mm);
            dst[p.b] = static_cast<uint8_t>(255 - ys);
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twin is the reference

int32_t CmyToRgbSse2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return CmyToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
