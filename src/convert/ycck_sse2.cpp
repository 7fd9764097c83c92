// Vector formula of YcckToRgb's last step: per channel
// max(0, 255 - (x - ((x * K) >> 8) + K)) for groups of 8 pixels, the
// remaining pixels of the row by the MulDiv formula.
#include "convert/common.h"
#include "convert/simd_x86.h"
#include "convert/ycck.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {
// A named function rather than a lambda: a lambda does not inherit the
// enclosing function's target attribute, which breaks 32-bit builds.
ZUCLR_SSSE3 inline __m128i Channel(__m128i v, __m128i k, __m128i c255, __m128i zero) {
    const __m128i t = _mm_add_epi16(_mm_sub_epi16(v, _mm_srli_epi16(_mm_mullo_epi16(v, k), 8)), k);
    return _mm_max_epi16(_mm_sub_epi16(c255, t), zero);
}
}  // namespace

ZUCLR_SSSE3 void YcckCmykToRgbRowSse2(const uint8_t* cmyk, uint8_t* dst, int32_t count,
                                      int32_t rgbOrder) {
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 8 <= count; x += 8, cmyk += 32, dst += 24) {
        const simd::Quad16 q = simd::Load8x4(cmyk);
        const __m128i r = Channel(q.c0, q.c3, c255, zero);
        const __m128i g = Channel(q.c1, q.c3, c255, zero);
        const __m128i b = Channel(q.c2, q.c3, c255, zero);
        if (rgbOrder) simd::Store8x3(dst, r, g, b);
        else simd::Store8x3(dst, b, g, r);
    }
    YcckCmykToRgbRowScalar(cmyk, dst, count - x, rgbOrder);
}

#else

void YcckCmykToRgbRowSse2(const uint8_t* cmyk, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    // Without a vector unit the vector formula is computed lane by lane.
    const RgbPos p = RgbPositions(rgbOrder);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        for (int i = 0; i < 8; ++i, cmyk += 4, dst += 3) {
            const int32_t k = cmyk[3];
            auto channel = [&](int32_t v) {
                const int32_t r = 255 - (v - ((v * k) >> 8) + k);
                return static_cast<uint8_t>(r < 0 ? 0 : r);
            };
            dst[p.r] = channel(cmyk[0]);
            dst[1] = channel(cmyk[1]);
            dst[p.b] = channel(cmyk[2]);
        }
    }
    YcckCmykToRgbRowScalar(cmyk, dst, count - x, rgbOrder);
}

#endif

}  // namespace zuclr
