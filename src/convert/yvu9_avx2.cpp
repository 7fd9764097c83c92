// AVX2 twins of RgbToYvu9 and Yvu9ToRgb: byte for byte the results of the
// scalar references in yvu9.cpp. Each step converts 4 blocks side by side
// (16 pixels of a row, or of each of a band's 4 rows); the blocks left over
// at the end of a row or band go through the scalar helpers. Every load
// covers only bytes that the reference reads, every store only bytes that
// it writes.
#include <cstddef>
#include <cstring>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/studio_yuv_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_X86 1
#endif

namespace zuclr {

#if ZUCLR_X86

namespace {

// The chroma of 4 blocks side by side, widened to the 16 pixels of a row
// they serve, as StudioYuvToRgb16Hi takes it: U << 8, V << 8 and the
// flipped pair (U ^ 0x80, V ^ 0x80) in each 16-bit lane.
struct Chroma16 {
    __m256i u8, v8, uv;
};
ZUCLR_STUDIO_AVX2 inline Chroma16 BlockChroma16(const uint8_t* uRow, const uint8_t* vRow) {
    int32_t u4, v4;
    std::memcpy(&u4, uRow, 4);
    std::memcpy(&v4, vRow, 4);
    // Bytes 0..3 the blocks' U, bytes 4..7 their V, in both lanes; the low
    // lane serves blocks 0 and 1, the high lane blocks 2 and 3.
    const __m256i c = _mm256_broadcastsi128_si256(_mm_unpacklo_epi32(_mm_cvtsi32_si128(u4),
                                                                    _mm_cvtsi32_si128(v4)));
    const __m256i flipped = _mm256_xor_si256(c, _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i mu = _mm256_setr_epi8(-1, 0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1,
                                        -1, 2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3);
    const __m256i mv = _mm256_setr_epi8(-1, 4, -1, 4, -1, 4, -1, 4, -1, 5, -1, 5, -1, 5, -1, 5,
                                        -1, 6, -1, 6, -1, 6, -1, 6, -1, 7, -1, 7, -1, 7, -1, 7);
    const __m256i muv = _mm256_setr_epi8(0, 4, 0, 4, 0, 4, 0, 4, 1, 5, 1, 5, 1, 5, 1, 5,
                                         2, 6, 2, 6, 2, 6, 2, 6, 3, 7, 3, 7, 3, 7, 3, 7);
    return {_mm256_shuffle_epi8(c, mu), _mm256_shuffle_epi8(c, mv),
            _mm256_shuffle_epi8(flipped, muv)};
}

// Y of 16 pixels (16-bit lanes, values 15..234) as 16 bytes.
ZUCLR_STUDIO_AVX2 inline void StoreLuma16(uint8_t* dst, __m256i y) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_packus_epi16(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1)));
}

}  // namespace

ZUCLR_STUDIO_AVX2 int32_t RgbToYvu9Avx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t srcPad,
                                        int32_t /*dstPad: the planes have no row padding*/,
                                        int32_t rgbOrder) {
    const int32_t rc = Yvu9EncodeResult(width, height);
    if (height < 1 || width < 1) return rc;
    const ptrdiff_t pixels = static_cast<ptrdiff_t>(width) * height;
    uint8_t* const yPlane = dst;
    uint8_t* const vPlane = dst + pixels;
    uint8_t* const uPlane = dst + pixels + pixels / 16;
    const int32_t blocks = width / 4, bands = height / 4;
    const int32_t whole = blocks / 4 * 4;  // blocks done 4 at a time
    const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 3 + srcPad;
    const __m256i fifth = _mm256_set1_epi32(52429);
    // Chroma lanes U0 U1 V0 V1 | U2 U3 V2 V3 into U0..U3 V0..V3.
    const __m256i gather = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    for (int32_t by = 0; by < bands; ++by) {
        const uint8_t* const band = src + static_cast<ptrdiff_t>(by) * 4 * stride;
        uint8_t* const yBand = yPlane + static_cast<ptrdiff_t>(by) * 4 * width;
        uint8_t* const vRow = vPlane + static_cast<ptrdiff_t>(by) * blocks;
        uint8_t* const uRow = uPlane + static_cast<ptrdiff_t>(by) * blocks;
        int32_t bx = 0;
        for (; bx + 8 <= whole; bx += 8) {
            // Eight blocks: two runs of four side by side. Per block row the
            // sums of the 4 U and of the 4 V values of each block (at most
            // 960), in 16-bit lanes: per 128-bit lane U U V V of the first
            // run's two blocks, then of the second run's.
            const uint8_t* s = band + static_cast<ptrdiff_t>(bx) * 12;
            uint8_t* yOut = yBand + static_cast<ptrdiff_t>(bx) * 4;
            __m256i c = _mm256_setzero_si256();
            for (int32_t k = 0; k < 4; ++k, s += stride, yOut += width) {
                const simd::Planes16 a = simd::LoadRgbToStudioYuv16(s, rgbOrder);
                const simd::Planes16 b = simd::LoadRgbToStudioYuv16(s + 48, rgbOrder);
                StoreLuma16(yOut, a.c0);
                StoreLuma16(yOut + 16, b.c0);
                const __m256i sums = _mm256_packs_epi32(simd::QuadSums16(a), simd::QuadSums16(b));
                // Row 0: sum / 4. Later rows: (c + sum) / 5 as the high half
                // of (c + sum) x 13108, exact for 0 <= n < 16384: with
                // n = 5q + r, n x 13108 / 65536 = q + r / 5 + n / 81920 lies
                // below q + 1; here n <= 1200.
                c = k == 0 ? _mm256_srli_epi16(sums, 2)
                           : _mm256_mulhi_epu16(_mm256_add_epi16(c, sums),
                                                _mm256_set1_epi16(13108));
            }
            // Per lane U0 U1 V0 V1 U4 U5 V4 V5 | U2 U3 V2 V3 U6 U7 V6 V7 (16-bit)
            // into U0..U7 and V0..V7 bytes.
            const __m256i bytes = _mm256_packus_epi16(c, c);
            const __m256i split = _mm256_shuffle_epi8(
                bytes, simd::LaneMask(_mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 0, 1, 4, 5, 2, 3, 6,
                                                    7)));
            // Low lane: U0 U1 U4 U5 V0 V1 V4 V5; high lane: U2 U3 U6 U7 V2 V3 V6 V7.
            const __m128i lo = _mm256_castsi256_si128(split);
            const __m128i hi = _mm256_extracti128_si256(split, 1);
            const __m128i uv = _mm_unpacklo_epi16(lo, hi);  // U0..U7, V0..V7
            _mm_storel_epi64(reinterpret_cast<__m128i*>(uRow + bx), uv);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(vRow + bx), _mm_unpackhi_epi64(uv, uv));
        }
        for (; bx < whole; bx += 4) {
            const uint8_t* s = band + static_cast<ptrdiff_t>(bx) * 12;
            uint8_t* yOut = yBand + static_cast<ptrdiff_t>(bx) * 4;
            // Each lane holds two blocks' U and V in 32-bit lanes; at most
            // 240, so a byte of the plane would keep them unchanged.
            __m256i c = _mm256_setzero_si256();
            for (int32_t k = 0; k < 4; ++k, s += stride, yOut += width) {
                const simd::Planes16 yuv = simd::LoadRgbToStudioYuv16(s, rgbOrder);
                StoreLuma16(yOut, yuv.c0);
                // Sums of each block row's 4 U and 4 V values (at most 960).
                const __m256i sums = simd::QuadSums16(yuv);
                // Row 0: sum / 4. Later rows: (c + sum) / 5 as
                // (n * 52429) >> 18, exact for 0 <= n < 2^18 because
                // 5 * 52429 = 2^18 + 1; here n <= 1200.
                c = k == 0 ? _mm256_srli_epi32(sums, 2)
                           : _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(c, sums), fifth),
                                               18);
            }
            const __m256i uv = _mm256_permutevar8x32_epi32(c, gather);
            const __m256i words = _mm256_packs_epi32(uv, uv);
            const __m256i bytes = _mm256_packus_epi16(words, words);  // U0..U3 | V0..V3 first
            const int32_t u4 = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
            const int32_t v4 = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
            std::memcpy(uRow + bx, &u4, 4);
            std::memcpy(vRow + bx, &v4, 4);
        }
        RgbToYvu9Band(band + static_cast<ptrdiff_t>(bx) * 12, stride,
                      yBand + static_cast<ptrdiff_t>(bx) * 4, width, vRow + bx, uRow + bx,
                      blocks - bx, rgbOrder);
    }
    return rc;
}

ZUCLR_STUDIO_AVX2 int32_t Yvu9ToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t dstPad, int32_t rgbOrder) {
    if (width % 4 != 0 || height % 4 != 0) return 0;
    if (height < 1 || width < 1) return CLR_SUCCESS;
    const ptrdiff_t pixels = static_cast<ptrdiff_t>(width) * height;
    const uint8_t* yRow = src;
    const uint8_t* vRow = src + pixels;
    const uint8_t* uRow = src + pixels + pixels / 16;
    const int32_t blocks = width / 4;
    const int32_t whole = blocks / 4 * 4;  // blocks done 4 at a time
    for (int32_t row = 0; row < height; ++row) {
        int32_t bx = 0;
        for (; bx < whole; bx += 4, dst += 48) {
            const __m256i y = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow + 4 * bx)));
            const Chroma16 c = BlockChroma16(uRow + bx, vRow + bx);
            simd::StoreRgb16(dst, simd::StudioYuvToRgb16Hi(y, c.u8, c.v8, c.uv), rgbOrder);
        }
        Yvu9ToRgbRow(yRow + 4 * bx, vRow + bx, uRow + bx, dst, blocks - bx, rgbOrder);
        dst += static_cast<ptrdiff_t>(blocks - bx) * 12 + dstPad;
        yRow += width;
        if (row % 4 == 3) {
            vRow += blocks;
            uRow += blocks;
        }
    }
    return CLR_SUCCESS;
}

#else  // no vector unit known: the twins are the references

int32_t RgbToYvu9Avx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToYvu9Scalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t Yvu9ToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t dstPad, int32_t rgbOrder) {
    return Yvu9ToRgbScalar(src, dst, width, height, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
