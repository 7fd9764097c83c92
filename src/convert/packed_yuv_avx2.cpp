// AVX2 twins of RgbToUyvy, UyvyToRgb, RgbToY41p and Y41pToRgb: byte for
// byte the results of the scalar references in packed_yuv.cpp. The encoders
// convert 16 pixels (8 UYVY pairs or 2 Y41P groups) a step, the decoders 32
// (then 16 where a row leaves that many); the groups left over at the end
// of a row go through the scalar row helpers. Every load and
// store covers only bytes of the step's own groups, and a step reads all of
// its source before it writes, so the encoders still run in place.
#include <cstddef>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/studio_yuv_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_X86 1
#endif

namespace zuclr {

#if ZUCLR_X86

ZUCLR_STUDIO_AVX2 int32_t RgbToUyvyAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    // Per lane: Y0..Y7, then the pair averages U01 U23 U45 U67 V01 V23 V45
    // V67, into U01 Y0 V01 Y1 U23 Y2 V23 Y3 ...
    const __m256i order =
        simd::LaneMask(_mm_setr_epi8(8, 0, 12, 1, 9, 2, 13, 3, 10, 4, 14, 5, 11, 6, 15, 7));
    return simd::RgbToPairsAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder, order,
                                RgbToUyvyRow);
}

ZUCLR_STUDIO_AVX2 int32_t UyvyToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    // U Y0 V Y1 groups: the Y, U and V byte of each of a lane's 8 pixels.
    static constexpr int8_t y[8] = {1, 3, 5, 7, 9, 11, 13, 15};
    static constexpr int8_t u[8] = {0, 0, 4, 4, 8, 8, 12, 12};
    static constexpr int8_t v[8] = {2, 2, 6, 6, 10, 10, 14, 14};
    const simd::PackedYuvMasks masks = simd::MakePackedYuvMasks(y, u, v);
    return simd::PairsToRgbAvx2<simd::kLumaHigh>(src, dst, width, height, srcPad, dstPad,
                                                 rgbOrder, simd::PairWordsMask(1, 0, 3, 2), masks,
                                                 UyvyToRgbRow);
}

namespace {

// The two groups of a step (48 source bytes) as 24 bytes at the front of a
// vector: per lane Y0..Y7 and the quad averages, put in group order by
// order, the lanes' 12 bytes joined by join.
ZUCLR_STUDIO_AVX2 inline __m256i EncodeY41pStep(const uint8_t* src, const simd::BgrgMasks& masks,
                                                __m256i order, __m256i join) {
    // Per lane (one group) Y in the order p0 p4 p1 p5 p2 p6 p3 p7 (low lane)
    // or p4 p0 p5 p1 p6 p2 p7 p3 (high lane), and the sums of U - 128 and
    // V - 128 over pixels 0..3 and 4..7, in the same order: the quad
    // averages are (sum + 512) >> 2, the sums of the bytes being positive.
    const simd::YuvHalves16 yuv = simd::RgbToYuvHalves16(src, masks);
    const __m256i sums = simd::FinishQuadSums(simd::QuadSumsHalves(yuv.u, yuv.v));
    const __m256i q = _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(512)), 2);
    const __m256i bytes = _mm256_packus_epi16(yuv.y, q);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, order), join);
}

// Bytes 0..15 and 8..23 of a decoding step: exactly its two groups.
ZUCLR_STUDIO_AVX2 inline __m256i LoadY41pStep(const uint8_t* src) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 8),
                               reinterpret_cast<const __m128i*>(src));
}

}  // namespace

ZUCLR_STUDIO_AVX2 int32_t RgbToY41pAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    const int32_t rc = width % 8 != 0 ? CLR_ERR_BAD_WIDTH : CLR_SUCCESS;
    if (height < 1) return rc;
    const int32_t groups = width >= 8 ? width / 8 : 0;
    const int32_t steps = groups / 2, rest = groups % 2;  // one 8-pixel group per lane
    // Per lane, in the pixel order of the group: Y0 Y4 Y1 Y5 Y2 Y6 Y3 Y7,
    // then U0 U4 V0 V4 (low lane), or Y4 Y0 Y5 Y1 Y6 Y2 Y7 Y3, then U4 U0 V4
    // V0 (high lane), into the group's U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7;
    // the last 4 bytes are unused.
    const __m256i order =
        _mm256_setr_epi8(8, 0, 10, 2, 9, 4, 11, 6, 1, 3, 5, 7, -1, -1, -1, -1,  //
                         9, 1, 11, 3, 8, 5, 10, 7, 0, 2, 4, 6, -1, -1, -1, -1);
    const simd::BgrgMasks masks = simd::MakeBgrgMasks(rgbOrder);
    // The two groups' 12 bytes made contiguous in the low 24 bytes.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    for (int32_t row = 0; row < height; ++row) {
        // Every step but a row's last one stores 32 bytes, the last 8 of
        // them overwritten by the next step. In place they land on source
        // bytes already read: the step after reads from 48 bytes on.
        for (int32_t i = 1; i < steps; ++i, src += 48, dst += 24)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                                EncodeY41pStep(src, masks, order, join));
        if (steps > 0) {
            const __m256i out = EncodeY41pStep(src, masks, order, join);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(out));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16),
                             _mm256_extracti128_si256(out, 1));
            src += 48, dst += 24;
        }
        RgbToY41pRow(src, dst, rest, rgbOrder);
        src += static_cast<ptrdiff_t>(rest) * 24 + srcPad;
        dst += static_cast<ptrdiff_t>(rest) * 12 + dstPad;
    }
    return rc;
}

namespace {

// The words DecodePairs32 takes from a lane holding one group 4 bytes in
// (shift 4) or at its start: the pairs Y0 Y1, Y2 Y3 with U0 and V0, and
// Y4 Y5, Y6 Y7 with U4 and V4.
ZUCLR_STUDIO_AVX2 inline __m256i Y41pWordsMask(int shift) {
    static constexpr int8_t kEven[8] = {1, 0, 5, 0, 8, 4, 10, 4};
    static constexpr int8_t kOdd[8] = {3, 2, 7, 2, 9, 6, 11, 6};
    alignas(32) int8_t m[32];
    for (int i = 0; i < 32; ++i)
        m[i] = static_cast<int8_t>((i % 16 < 8 ? kEven[i % 8] : kOdd[i % 8]) + shift);
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
}

// Rows of 4 groups (32 pixels, 48 bytes) a step by DecodePairs32, then 2
// groups by PackedYuvToRgb16, the last group by the row helper.
template <bool kFirstR>
ZUCLR_STUDIO_AVX2 void Y41pRowsAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                    int32_t height, int32_t srcPad, int32_t dstPad,
                                    int32_t rgbOrder) {
    const int32_t groups = width >= 8 ? width / 8 : 0;
    const int32_t steps = groups / 4, rest = groups % 4;
    const __m256i atStart = Y41pWordsMask(0), fourIn = Y41pWordsMask(4);
    // Group bytes U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7: the Y, U and V byte
    // of each of its 8 pixels. The high lane holds bytes 8..23 of a step,
    // its group 4 bytes in.
    static constexpr int8_t y[8] = {1, 3, 5, 7, 8, 9, 10, 11};
    static constexpr int8_t u[8] = {0, 0, 0, 0, 4, 4, 4, 4};
    static constexpr int8_t v[8] = {2, 2, 2, 2, 6, 6, 6, 6};
    const simd::PackedYuvMasks masks = simd::MakePackedYuvMasks(y, u, v, 4);
    const simd::RgbStoreMasks sm = simd::MakeRgbStoreMasks(rgbOrder);
    for (int32_t row = 0; row < height; ++row) {
        // Groups 0 and 2 of a step at the start of a lane, 1 and 3 four
        // bytes in; the two loads read exactly the step's 48 bytes.
        for (int32_t i = 0; i < steps; ++i, src += 48, dst += 96) {
            const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 24),
                                                  reinterpret_cast<const __m128i*>(src));
            const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 32),
                                                  reinterpret_cast<const __m128i*>(src + 8));
            simd::DecodePairs32<kFirstR>(dst, _mm256_shuffle_epi8(a, atStart),
                                         _mm256_shuffle_epi8(b, fourIn));
        }
        int32_t left = rest;
        if (left >= 2) {
            simd::PackedYuvToRgb16(dst, LoadY41pStep(src), masks, sm);
            src += 24, dst += 48, left -= 2;
        }
        Y41pToRgbRow(src, dst, left, rgbOrder);
        src += static_cast<ptrdiff_t>(left) * 12 + srcPad;
        dst += static_cast<ptrdiff_t>(left) * 24 + dstPad;
    }
}

}  // namespace

ZUCLR_STUDIO_AVX2 int32_t Y41pToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad, int32_t dstPad,
                                        int32_t rgbOrder) {
    if (width % 8 != 0) return 0;
    if (height < 1) return CLR_SUCCESS;
    if (rgbOrder) Y41pRowsAvx2<true>(src, dst, width, height, srcPad, dstPad, rgbOrder);
    else Y41pRowsAvx2<false>(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twins are the references

int32_t RgbToUyvyAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToUyvyScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t UyvyToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return UyvyToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t RgbToY41pAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToY41pScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}
int32_t Y41pToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Y41pToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
