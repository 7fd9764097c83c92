// AVX2 twins of RgbToYvu9 and Yvu9ToRgb: byte for byte the results of the
// scalar references in yvu9.cpp. The decoder converts 4 blocks side by side
// a step (16 pixels of a row), the encoder 8 or 4 (32 or 16 pixels of each
// of a band's 4 rows); the blocks left over at the end of a row or band go
// through the scalar helpers. Every load covers only bytes that the
// reference reads, every store only bytes that it writes.
#include <cstddef>
#include <cstdint>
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

// The byte shuffle that puts the Y of two steps, packed to bytes, in pixel
// order within each lane.
ZUCLR_STUDIO_AVX2 inline __m256i LumaOrder() {
    return _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15,  //
                            1, 3, 5, 7, 0, 2, 4, 6, 9, 11, 13, 15, 8, 10, 12, 14);
}

// Y of 32 pixels of a row, the two halves of BlockRow8, as 32 bytes in
// order: per lane p0 p4 p1 p5 p2 p6 p3 p7 of each half into p0..p7.
ZUCLR_STUDIO_AVX2 inline void StoreLuma32(uint8_t* dst, __m256i ya, __m256i yb) {
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst),
        _mm256_shuffle_epi8(_mm256_packus_epi16(ya, yb),
                            simd::LaneMask(_mm_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14,
                                                         9, 11, 13, 15))));
}

// Y of the 16 pixels of one step as 16 bytes in order.
ZUCLR_STUDIO_AVX2 inline void StoreLuma16(uint8_t* dst, __m256i y) {
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(y, y), LumaOrder());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0xD8)));
}

// The chroma of a block is folded from its rows' sums of U and of V over
// the block's 4 pixels, which are the sums of U - 128 and V - 128 plus 512.
// Row 0: c = sum / 4. Later rows: c = (c + sum) / 5, the high half of
// (c + sum) x 13108, exact for 0 <= n < 16384: with n = 5q + r,
// n x 13108 / 65536 = q + r / 5 + n / 81920 lies below q + 1; here
// n <= 240 + 960.
ZUCLR_STUDIO_AVX2 inline __m256i FirstBlockRow(__m256i sums) {
    return _mm256_srli_epi16(sums, 2);
}
ZUCLR_STUDIO_AVX2 inline __m256i NextBlockRow(__m256i c, __m256i sums) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(c, sums), _mm256_set1_epi16(13108));
}

// The folded chroma of a band of blocks: its four rows (stride bytes apart
// at s, their Y rows width bytes apart at yOut) by blockRow(row, yRow),
// which stores a row's Y and returns its chroma sums.
template <typename BlockRow>
ZUCLR_STUDIO_AVX2 inline __m256i BandOfBlocks(const uint8_t* s, uint8_t* yOut, ptrdiff_t stride,
                                              int32_t width, BlockRow blockRow) {
    __m256i c = FirstBlockRow(blockRow(s, yOut));
    for (int r = 1; r < 4; ++r) c = NextBlockRow(c, blockRow(s + r * stride, yOut + r * width));
    return c;
}

// One block row of 8 blocks (32 pixels, 96 bytes at s): its Y at yOut, and
// per lane the sums of U and of V of each block, U U V V of blocks
// 0 1 2 3 | 4 5 6 7. The row is taken as two halves of 16 pixels, the
// first of pixels 0..7 (low lanes) and 16..23 (high lanes), the second of
// 8..15 and 24..31, so that their Y pack into pixel order lane by lane.
// Each lane's 4 pixels come from 16 bytes at a lane of a 32-byte load
// (seven loads at bytes 0..64, all within the 96 bytes), two loads joined
// by a dword blend: masks are those of MakeBgrgMasks(order, {{0, 0}, {4, 4}}).
ZUCLR_STUDIO_AVX2 inline __m256i BlockRow8(const uint8_t* s, uint8_t* yOut,
                                           const simd::BgrgMasks& masks) {
    using simd::LoadU256;
    const __m256i l32 = LoadU256(s + 32);
    // Pixels 0..3 | 16..19, 4..7 | 20..23, 8..11 | 24..27, 12..15 | 28..31.
    const __m256i a0 = _mm256_shuffle_epi8(_mm256_blend_epi32(LoadU256(s), l32, 0xF0), masks.a);
    const __m256i b0 =
        _mm256_shuffle_epi8(_mm256_blend_epi32(LoadU256(s + 8), LoadU256(s + 40), 0xF0), masks.b);
    const __m256i a1 =
        _mm256_shuffle_epi8(_mm256_blend_epi32(LoadU256(s + 24), LoadU256(s + 56), 0xF0), masks.a);
    const __m256i b1 = _mm256_shuffle_epi8(_mm256_blend_epi32(l32, LoadU256(s + 64), 0xF0), masks.b);
    const simd::YuvHalves16 a = simd::YuvHalvesOfGroups(a0, b0);
    const simd::YuvHalves16 b = simd::YuvHalvesOfGroups(a1, b1);
    StoreLuma32(yOut, a.y, b.y);
    // Per lane U U V V of blocks 0 1 | 4 5 and of 2 3 | 6 7.
    const __m256i sa = simd::QuadSumsHalves(a.u, a.v);
    const __m256i sb = simd::QuadSumsHalves(b.u, b.v);
    return _mm256_add_epi16(
        _mm256_add_epi16(_mm256_unpacklo_epi64(sa, sb), _mm256_unpackhi_epi64(sa, sb)),
        _mm256_set1_epi16(512));
}

// One block row of 4 blocks (16 pixels at s): its Y at yOut, and per lane
// the sums of U and of V of each block, U U V V of blocks 0 1 | 3 2.
ZUCLR_STUDIO_AVX2 inline __m256i BlockRow4(const uint8_t* s, uint8_t* yOut,
                                           const simd::BgrgMasks& masks) {
    const simd::YuvHalves16 a = simd::RgbToYuvHalves16(s, masks);
    StoreLuma16(yOut, a.y);
    return _mm256_add_epi16(simd::FinishQuadSums(simd::QuadSumsHalves(a.u, a.v)),
                            _mm256_set1_epi16(512));
}

// Whole bands, 8 blocks a step (4 rows of 32 pixels), then 4, then the
// scalar helper for the rest. (Streaming stores of the Y plane were tried
// for images larger than the caches: with four rows written side by side
// they ran slower than ordinary stores.) Each block row's chroma sums are finished in
// registers and folded into the block chroma there; the planes are written
// once per block.
ZUCLR_STUDIO_AVX2 void RgbToYvu9Bands(const uint8_t* src, uint8_t* yPlane, uint8_t* vPlane,
                                      uint8_t* uPlane, int32_t width, int32_t bands,
                                      ptrdiff_t stride, int32_t rgbOrder) {
    const int32_t blocks = width / 4;
    const int32_t whole = blocks / 4 * 4;  // blocks done 4 or 8 at a time
    const simd::BgrgMasks masks = simd::MakeBgrgMasks(rgbOrder);
    const simd::BgrgMasks masks8 = simd::MakeBgrgMasks(rgbOrder, {{0, 0}, {4, 4}});
    for (int32_t by = 0; by < bands; ++by) {
        const uint8_t* const band = src + static_cast<ptrdiff_t>(by) * 4 * stride;
        uint8_t* const yBand = yPlane + static_cast<ptrdiff_t>(by) * 4 * width;
        uint8_t* const vRow = vPlane + static_cast<ptrdiff_t>(by) * blocks;
        uint8_t* const uRow = uPlane + static_cast<ptrdiff_t>(by) * blocks;
        int32_t bx = 0;
        for (; bx + 8 <= whole; bx += 8) {
            const uint8_t* s = band + static_cast<ptrdiff_t>(bx) * 12;
            uint8_t* yOut = yBand + static_cast<ptrdiff_t>(bx) * 4;
            const __m256i c = BandOfBlocks(s, yOut, stride, width, [&](const uint8_t* r, uint8_t* y)
                                               ZUCLR_STUDIO_AVX2 { return BlockRow8(r, y, masks8); });
            // Per lane U0 U1 V0 V1 U2 U3 V2 V3 | U4 U5 V4 V5 U6 U7 V6 V7
            // (16-bit) into U0..U7 and V0..V7 bytes.
            const __m256i split = _mm256_shuffle_epi8(
                _mm256_packus_epi16(c, c),
                simd::LaneMask(_mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 0, 1, 4, 5, 2, 3, 6, 7)));
            // Low lane: U0..U3 V0..V3; high lane: U4..U7 V4..V7.
            const __m128i uv = _mm_unpacklo_epi32(_mm256_castsi256_si128(split),
                                                  _mm256_extracti128_si256(split, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(uRow + bx), uv);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(vRow + bx), _mm_unpackhi_epi64(uv, uv));
        }
        for (; bx < whole; bx += 4) {
            const uint8_t* s = band + static_cast<ptrdiff_t>(bx) * 12;
            uint8_t* yOut = yBand + static_cast<ptrdiff_t>(bx) * 4;
            const __m256i c = BandOfBlocks(s, yOut, stride, width, [&](const uint8_t* r, uint8_t* y)
                                               ZUCLR_STUDIO_AVX2 { return BlockRow4(r, y, masks); });
            // Low lane U0 U1 V0 V1, high lane U3 U2 V3 V2 (as bytes) into
            // U0..U3 V0..V3.
            const __m256i bytes = _mm256_shuffle_epi8(
                _mm256_packus_epi16(c, c),
                _mm256_setr_epi8(0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                 1, 0, 3, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
            const __m128i uv = _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes),
                                                  _mm256_extracti128_si256(bytes, 1));
            const int32_t u4 = _mm_cvtsi128_si32(uv);
            const int32_t v4 = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4));
            std::memcpy(uRow + bx, &u4, 4);
            std::memcpy(vRow + bx, &v4, 4);
        }
        RgbToYvu9Band(band + static_cast<ptrdiff_t>(bx) * 12, stride,
                      yBand + static_cast<ptrdiff_t>(bx) * 4, width, vRow + bx, uRow + bx,
                      blocks - bx, rgbOrder);
    }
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
    const int32_t bands = height / 4;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 3 + srcPad;
    RgbToYvu9Bands(src, yPlane, vPlane, uPlane, width, bands, stride, rgbOrder);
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
