// AVX2 twins of the table converters: 8 pixels per step, the two nodes of
// each pixel fetched with 32-bit gathers and averaged byte-wise; byte for
// byte the results of the scalar references.
//
// A gather reads four bytes at a node: the node's three and the first byte
// of the next. The 33-node tables have 489 spare bytes after their last
// node; the CMYK table has none, so the upper CMYK node, which can be the
// last one, is read from the byte before it and shifted down. Its index is
// 0 only for the pixel (0, 0, 0, 0), whose two nodes are the same.
#include "emulation/emulation.h"
#include "emulation/emulation_pixel.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_EMU_X86 1
#include "convert/simd_x86.h"
#endif

namespace zuclr {

using namespace emulation;

#if ZUCLR_EMU_X86

#define ZUCLR_EMU_AVX2 __attribute__((target("avx2")))

namespace {

ZUCLR_EMU_AVX2 inline __m256i Times3(__m256i x) { return _mm256_add_epi32(_mm256_slli_epi32(x, 1), x); }
ZUCLR_EMU_AVX2 inline __m256i Times17(__m256i x) { return _mm256_add_epi32(_mm256_slli_epi32(x, 4), x); }
ZUCLR_EMU_AVX2 inline __m256i Times33(__m256i x) { return _mm256_add_epi32(_mm256_slli_epi32(x, 5), x); }

// Byte-wise mean of two vectors, rounded down: (a & b) + ((a ^ b) >> 1).
ZUCLR_EMU_AVX2 inline __m256i MeanBytes(__m256i a, __m256i b) {
    const __m256i half = _mm256_and_si256(_mm256_srli_epi32(_mm256_xor_si256(a, b), 1),
                                          _mm256_set1_epi8(0x7F));
    return _mm256_add_epi8(_mm256_and_si256(a, b), half);
}

// Byte-wise mean of two vectors of signed bytes, rounded toward zero: the
// floored mean of the bytes biased by 128, unbiased, plus one where the sum
// is odd and the floored mean negative.
ZUCLR_EMU_AVX2 inline __m256i MeanSignedBytes(__m256i a, __m256i b) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i floor =
        _mm256_xor_si256(MeanBytes(_mm256_xor_si256(a, bias), _mm256_xor_si256(b, bias)), bias);
    const __m256i odd = _mm256_xor_si256(a, b);
    const __m256i negative = _mm256_srli_epi32(floor, 7);  // bit 7 of each byte to bit 0
    const __m256i up = _mm256_and_si256(_mm256_and_si256(odd, negative), _mm256_set1_epi8(1));
    return _mm256_add_epi8(floor, up);
}

// The three low bytes of each lane, in the order the shuffle gives within
// each lane half, written as 24 bytes.
ZUCLR_EMU_AVX2 inline void Store8(uint8_t* dst, __m256i v, __m256i order) {
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
}

// Shuffles of the lane bytes 0, 1, 2 into packed pixels: in order, or with
// bytes 0 and 2 exchanged.
ZUCLR_EMU_AVX2 inline __m256i PackOrder(bool swap) {
    return swap ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0,
                                   6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                   4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
}

// 8 three-byte pixels into three vectors of 8 32-bit lanes.
ZUCLR_EMU_AVX2 inline void Load8(const uint8_t* src, __m256i* c0, __m256i* c1, __m256i* c2) {
    __m128i b0, b1, b2;
    simd::Load8x3(src, &b0, &b1, &b2);
    *c0 = _mm256_cvtepu16_epi32(b0);
    *c1 = _mm256_cvtepu16_epi32(b1);
    *c2 = _mm256_cvtepu16_epi32(b2);
}

// Byte offsets of the lower and the upper node of 8 pixels of a 33-node
// table, from their three coordinates' values 0..255.
ZUCLR_EMU_AVX2 inline void CubeOffsets(__m256i i, __m256i j, __m256i k, __m256i* lo, __m256i* hi) {
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i il = _mm256_srli_epi32(i, 3), jl = _mm256_srli_epi32(j, 3);
    const __m256i kl = _mm256_srli_epi32(k, 3);
    const __m256i ih = _mm256_srli_epi32(_mm256_add_epi32(i, seven), 3);
    const __m256i jh = _mm256_srli_epi32(_mm256_add_epi32(j, seven), 3);
    const __m256i kh = _mm256_srli_epi32(_mm256_add_epi32(k, seven), 3);
    *lo = Times3(_mm256_add_epi32(Times33(_mm256_add_epi32(Times33(il), jl)), kl));
    *hi = Times3(_mm256_add_epi32(Times33(_mm256_add_epi32(Times33(ih), jh)), kh));
}

// Node index of 8 pixels of the CMYK table from their channel values
// 0..255: the lower node with add 0, the upper node with add 15.
ZUCLR_EMU_AVX2 inline __m256i CmykIndex(__m256i c, __m256i m, __m256i y, __m256i k, __m256i add) {
    const __m256i cc = _mm256_srli_epi32(_mm256_add_epi32(c, add), 4);
    const __m256i mc = _mm256_srli_epi32(_mm256_add_epi32(m, add), 4);
    const __m256i yc = _mm256_srli_epi32(_mm256_add_epi32(y, add), 4);
    const __m256i kc = _mm256_srli_epi32(_mm256_add_epi32(k, add), 4);
    return _mm256_add_epi32(
        Times17(_mm256_add_epi32(Times17(_mm256_add_epi32(Times17(cc), mc)), yc)), kc);
}

ZUCLR_EMU_AVX2 inline __m256i Gather(const uint8_t* table, __m256i offsets) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), offsets, 1);
}

}  // namespace

ZUCLR_EMU_AVX2 void CmykToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                                           int32_t height, int32_t srcPad, int32_t dstPad,
                                           uint8_t* dst, int32_t rgbOrder) {
    if (width < 1 || height < 1) return;
    const int r = rgbOrder ? 0 : 2, b = 2 - r;
    const __m256i order = PackOrder(!rgbOrder);
    const __m256i byte = _mm256_set1_epi32(0xFF), fifteen = _mm256_set1_epi32(15);
    const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const int32_t groups = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t g = 0; g < groups; ++g, src += 32, dst += 24) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
            const __m256i c = _mm256_and_si256(v, byte);
            const __m256i m = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
            const __m256i yy = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
            const __m256i k = _mm256_srli_epi32(v, 24);
            const __m256i lo = Gather(table, Times3(CmykIndex(c, m, yy, k, zero)));
            const __m256i hiIndex = CmykIndex(c, m, yy, k, fifteen);
            const __m256i hiFrom = _mm256_max_epi32(_mm256_sub_epi32(Times3(hiIndex), one), zero);
            __m256i hi = _mm256_srli_epi32(Gather(table, hiFrom), 8);
            hi = _mm256_blendv_epi8(hi, lo, _mm256_cmpeq_epi32(hiIndex, zero));
            Store8(dst, MeanBytes(lo, hi), order);
        }
        for (int32_t x = 0; x < rest; ++x, src += 4, dst += 3) CmykPixel(src, table, dst, r, b);
        src += srcPad;
        dst += dstPad;
    }
}

ZUCLR_EMU_AVX2 void RgbToLabEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                                          int32_t height, int32_t srcPad, int32_t dstPad,
                                          uint8_t* dst, int32_t rgbOrder) {
    if (width < 1 || height < 1) return;
    const int r = rgbOrder ? 0 : 2, b = 2 - r;
    const __m256i order = PackOrder(false);
    const __m256i lMask = _mm256_set1_epi32(0xFF);
    const int32_t groups = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t g = 0; g < groups; ++g, src += 24, dst += 24) {
            __m256i c0, c1, c2, lo, hi;
            Load8(src, &c0, &c1, &c2);
            if (rgbOrder) CubeOffsets(c0, c1, c2, &lo, &hi);
            else CubeOffsets(c2, c1, c0, &lo, &hi);
            const __m256i nl = Gather(table, lo), nh = Gather(table, hi);
            const __m256i l = MeanBytes(nl, nh), ab = MeanSignedBytes(nl, nh);
            Store8(dst, _mm256_blendv_epi8(ab, l, lMask), order);
        }
        for (int32_t x = 0; x < rest; ++x, src += 3, dst += 3) RgbLabPixel(src, table, dst, r, b);
        src += srcPad;
        dst += dstPad;
    }
}

ZUCLR_EMU_AVX2 void LabToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                                          int32_t height, int32_t srcPad, int32_t dstPad,
                                          uint8_t* dst, int32_t rgbOrder) {
    if (width < 1 || height < 1) return;
    const int r = rgbOrder ? 0 : 2, b = 2 - r;
    const __m256i order = PackOrder(!rgbOrder);
    const __m256i bias = _mm256_set1_epi32(0x80);
    const int32_t groups = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t g = 0; g < groups; ++g, src += 24, dst += 24) {
            __m256i l, a, bb, lo, hi;
            Load8(src, &l, &a, &bb);
            CubeOffsets(l, _mm256_xor_si256(a, bias), _mm256_xor_si256(bb, bias), &lo, &hi);
            Store8(dst, MeanBytes(Gather(table, lo), Gather(table, hi)), order);
        }
        for (int32_t x = 0; x < rest; ++x, src += 3, dst += 3) LabRgbPixel(src, table, dst, r, b);
        src += srcPad;
        dst += dstPad;
    }
}

#else

void CmykToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                            int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                            int32_t rgbOrder) {
    CmykToRgbEmulationScalar(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}
void RgbToLabEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                           int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                           int32_t rgbOrder) {
    RgbToLabEmulationScalar(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}
void LabToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                           int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                           int32_t rgbOrder) {
    LabToRgbEmulationScalar(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}

#endif

}  // namespace zuclr
