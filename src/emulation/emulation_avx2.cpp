// AVX2 twins of the table converters, byte for byte the results of the
// scalar references.
//
// Eight pixels a step. A pixel's node coordinates come from its channel
// bytes without leaving the byte lanes: the lower coordinate is the byte
// shifted down by log2(step), the upper one adds 1 where the byte is not a
// multiple of the step. Two multiply-adds of the coordinate bytes by the
// axes' strides (vpmaddubsw, vpmaddwd) give the byte offset of each node.
// The nodes are then fetched with plain 32-bit loads, which on the AMD
// processors measured run faster than vector gathers where the nodes are
// in the first-level cache and as fast where they are not, and averaged
// byte-wise in vectors.
//
// A 32-bit load at a node reads the node's three bytes and the first byte
// of the next. The 33-node tables have 489 spare bytes after their last
// node; the CMYK table has none, so the upper CMYK node, which can be the
// last one, is read from the byte before it and shifted down. Its offset
// is 0 only for the pixel (0, 0, 0, 0), whose two nodes are the same.
#include "emulation/emulation.h"
#include "emulation/emulation_pixel.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_EMU_X86 1
#include <immintrin.h>
#endif

#include <cstring>

namespace zuclr {

using namespace emulation;

#if ZUCLR_EMU_X86

#define ZUCLR_EMU_AVX2 __attribute__((target("avx2")))

namespace {

// Byte-wise mean of two vectors, rounded down. vpavgb rounds up, so the
// odd sums take one back: (a + b) >> 1 = avg(a, b) - ((a ^ b) & 1).
ZUCLR_EMU_AVX2 inline __m256i MeanBytes(__m256i a, __m256i b) {
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
}

// CIELab node words (L, a, b, spare byte per lane): the mean of L rounded
// down, the means of the signed a and b rounded toward zero. With a and b
// biased by 128, vpavgb gives every byte's mean rounded up; an odd sum then
// takes one back for L, and for a and b where the rounded-up mean is
// positive (an odd negative sum rounds up toward zero already).
ZUCLR_EMU_AVX2 inline __m256i MeanLab(__m256i lo, __m256i hi) {
    const __m256i bias = _mm256_set1_epi32(0x00808000);
    const __m256i up = _mm256_xor_si256(
        _mm256_avg_epu8(_mm256_xor_si256(lo, bias), _mm256_xor_si256(hi, bias)), bias);
    const __m256i down = _mm256_or_si256(_mm256_cmpgt_epi8(up, _mm256_setzero_si256()),
                                         _mm256_set1_epi32(0xFF));
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(lo, hi), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(up, _mm256_and_si256(odd, down));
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

// 8 three-byte pixels (exactly their 24 bytes read) into 32-bit lanes of
// their bytes first, second, third axis and 0; first is the source position
// of the first axis (0 or 2), the second axis is always byte 1.
ZUCLR_EMU_AVX2 inline __m256i Load8x3(const uint8_t* src, __m256i axes) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8)), 1);
    return _mm256_shuffle_epi8(v, axes);
}

ZUCLR_EMU_AVX2 inline __m256i Axes(bool swap) {
    // Lane half 0 holds pixels 0..3 at bytes 0..11, half 1 pixels 4..7 at
    // bytes 4..15.
    return swap ? _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 6, 5, 4,
                                   -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1)
                : _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4, 5, 6,
                                   -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
}

// Lower and upper node coordinates of every byte of v for step 2^shift.
template <int shift>
ZUCLR_EMU_AVX2 inline void Coordinates(__m256i v, __m256i* lo, __m256i* hi) {
    const __m256i mask = _mm256_set1_epi8(static_cast<char>(0xFF >> shift));
    const __m256i rest = _mm256_set1_epi8(static_cast<char>((1 << shift) - 1));
    *lo = _mm256_and_si256(_mm256_srli_epi16(v, shift), mask);
    const __m256i up = _mm256_min_epu8(_mm256_and_si256(v, rest), _mm256_set1_epi8(1));
    *hi = _mm256_add_epi8(*lo, up);
}

// Byte offsets of the nodes of 8 CMYK pixels' coordinate bytes:
// 3 x (((c x 17 + m) x 17 + y) x 17 + k) = (c x 17 + m) x 867 + (y x 17 + k) x 3.
ZUCLR_EMU_AVX2 inline __m256i CmykOffsets(__m256i coords) {
    const __m256i pairs = _mm256_maddubs_epi16(coords, _mm256_set1_epi16(0x0111));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32((3 << 16) | 867));
}

// Byte offsets of the nodes of 33-node coordinate bytes i, j, k, 0:
// 3 x ((i x 33 + j) x 33 + k) = (i x 33 + j) x 99 + k x 3.
ZUCLR_EMU_AVX2 inline __m256i CubeOffsets(__m256i coords) {
    const __m256i pairs = _mm256_maddubs_epi16(coords, _mm256_set1_epi32(0x00010121));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32((3 << 16) | 99));
}

// The 32-bit words at table + offset for 8 offsets: the offsets leave the
// vector two at a time, the words enter it one at a time.
ZUCLR_EMU_AVX2 inline int32_t Word(const uint8_t* table, uint32_t offset) {
    int32_t w;
    std::memcpy(&w, table + offset, 4);
    return w;
}

ZUCLR_EMU_AVX2 inline __m128i Fetch4(const uint8_t* table, __m128i offsets) {
#if defined(__x86_64__)
    const uint64_t q0 = static_cast<uint64_t>(_mm_cvtsi128_si64(offsets));
    const uint64_t q1 = static_cast<uint64_t>(_mm_extract_epi64(offsets, 1));
    const uint32_t o0 = static_cast<uint32_t>(q0), o1 = static_cast<uint32_t>(q0 >> 32);
    const uint32_t o2 = static_cast<uint32_t>(q1), o3 = static_cast<uint32_t>(q1 >> 32);
#else
    const uint32_t o0 = static_cast<uint32_t>(_mm_cvtsi128_si32(offsets));
    const uint32_t o1 = static_cast<uint32_t>(_mm_extract_epi32(offsets, 1));
    const uint32_t o2 = static_cast<uint32_t>(_mm_extract_epi32(offsets, 2));
    const uint32_t o3 = static_cast<uint32_t>(_mm_extract_epi32(offsets, 3));
#endif
    __m128i w = _mm_cvtsi32_si128(Word(table, o0));
    w = _mm_insert_epi32(w, Word(table, o1), 1);
    w = _mm_insert_epi32(w, Word(table, o2), 2);
    return _mm_insert_epi32(w, Word(table, o3), 3);
}

ZUCLR_EMU_AVX2 inline __m256i Fetch(const uint8_t* table, __m256i offsets) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(Fetch4(table, _mm256_castsi256_si128(offsets))),
        Fetch4(table, _mm256_extracti128_si256(offsets, 1)), 1);
}

// The lower and upper node words of 8 CMYK pixels.
ZUCLR_EMU_AVX2 inline void CmykNodes(const uint8_t* src, const uint8_t* table, __m256i* lo,
                                     __m256i* hi) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    __m256i cl, ch;
    Coordinates<4>(v, &cl, &ch);
    const __m256i ol = CmykOffsets(cl), oh = CmykOffsets(ch);
    const __m256i zero = _mm256_setzero_si256();
    *lo = Fetch(table, ol);
    const __m256i from = _mm256_max_epi32(_mm256_sub_epi32(oh, _mm256_set1_epi32(1)), zero);
    *hi = _mm256_blendv_epi8(_mm256_srli_epi32(Fetch(table, from), 8), *lo,
                             _mm256_cmpeq_epi32(oh, zero));
}

// The lower and upper node words of 8 pixels of a 33-node table, from lanes
// of the three coordinate source bytes.
ZUCLR_EMU_AVX2 inline void CubeNodes(__m256i v, const uint8_t* table, __m256i* lo, __m256i* hi) {
    __m256i cl, ch;
    Coordinates<3>(v, &cl, &ch);
    *lo = Fetch(table, CubeOffsets(cl));
    *hi = Fetch(table, CubeOffsets(ch));
}

// The lower and upper node words of 8 CMYK pixels from the diagonal copy.
// The lanes are taken as (m, y, k, c); each coordinate of m, y and k less
// the one of c, mod 17 (min(d, d + 17) as unsigned bytes), gives the lane
// (m - c, y - c, k - c, c) whose offset the strides of CmykOffsets give.
// The spare byte after the last node keeps every 32-bit load inside.
ZUCLR_EMU_AVX2 inline __m256i Diagonal(__m256i coords) {
    const __m256i c = _mm256_shuffle_epi8(
        coords, _mm256_setr_epi8(3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1, 3, 3,
                                 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1));
    const __m256i d = _mm256_sub_epi8(coords, c);
    return _mm256_min_epu8(d, _mm256_add_epi8(d, _mm256_set1_epi8(17)));
}

ZUCLR_EMU_AVX2 inline void CmykDiagonalNodes(const uint8_t* src, const uint8_t* diagonal,
                                             __m256i* lo, __m256i* hi) {
    const __m256i v = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)),
        _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6, 7,
                         4, 9, 10, 11, 8, 13, 14, 15, 12));
    __m256i cl, ch;
    Coordinates<4>(v, &cl, &ch);
    *lo = Fetch(diagonal, CmykOffsets(Diagonal(cl)));
    *hi = Fetch(diagonal, CmykOffsets(Diagonal(ch)));
}

// The CMYK walk over either table order: 8 pixels a step, the rest of a
// row one by one.
template <bool kDiagonal>
ZUCLR_EMU_AVX2 void CmykToRgbWalk(const uint8_t* src, const uint8_t* table, int32_t width,
                                  int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                                  int32_t rgbOrder) {
    if (width < 1 || height < 1) return;
    const int r = rgbOrder ? 0 : 2, b = 2 - r;
    const __m256i order = PackOrder(!rgbOrder);
    const int32_t groups = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t g = 0; g < groups; ++g, src += 32, dst += 24) {
            __m256i lo, hi;
            if constexpr (kDiagonal) CmykDiagonalNodes(src, table, &lo, &hi);
            else CmykNodes(src, table, &lo, &hi);
            Store8(dst, MeanBytes(lo, hi), order);
        }
        for (int32_t x = 0; x < rest; ++x, src += 4, dst += 3) {
            if constexpr (kDiagonal) CmykDiagonalPixel(src, table, dst, r, b);
            else CmykPixel(src, table, dst, r, b);
        }
        src += srcPad;
        dst += dstPad;
    }
}

}  // namespace

ZUCLR_EMU_AVX2 void CmykToRgbEmulationDiagonalAvx2(const uint8_t* src, const uint8_t* diagonal,
                                                   int32_t width, int32_t height, int32_t srcPad,
                                                   int32_t dstPad, uint8_t* dst,
                                                   int32_t rgbOrder) {
    CmykToRgbWalk<true>(src, diagonal, width, height, srcPad, dstPad, dst, rgbOrder);
}

ZUCLR_EMU_AVX2 void CmykToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                                           int32_t height, int32_t srcPad, int32_t dstPad,
                                           uint8_t* dst, int32_t rgbOrder) {
    CmykToRgbWalk<false>(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}

ZUCLR_EMU_AVX2 void RgbToLabEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                                          int32_t height, int32_t srcPad, int32_t dstPad,
                                          uint8_t* dst, int32_t rgbOrder) {
    if (width < 1 || height < 1) return;
    const int r = rgbOrder ? 0 : 2, b = 2 - r;
    const __m256i order = PackOrder(false), axes = Axes(!rgbOrder);
    const int32_t groups = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t g = 0; g < groups; ++g, src += 24, dst += 24) {
            __m256i lo, hi;
            CubeNodes(Load8x3(src, axes), table, &lo, &hi);
            Store8(dst, MeanLab(lo, hi), order);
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
    const __m256i order = PackOrder(!rgbOrder), axes = Axes(false);
    // a + 128 and b + 128 of the signed bytes.
    const __m256i bias = _mm256_set1_epi32(0x00808000);
    const int32_t groups = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t g = 0; g < groups; ++g, src += 24, dst += 24) {
            __m256i lo, hi;
            CubeNodes(_mm256_xor_si256(Load8x3(src, axes), bias), table, &lo, &hi);
            Store8(dst, MeanBytes(lo, hi), order);
        }
        for (int32_t x = 0; x < rest; ++x, src += 3, dst += 3) LabRgbPixel(src, table, dst, r, b);
        src += srcPad;
        dst += dstPad;
    }
}

#else

void CmykToRgbEmulationDiagonalAvx2(const uint8_t* src, const uint8_t* diagonal, int32_t width,
                                    int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                                    int32_t rgbOrder) {
    if (width < 1 || height < 1) return;
    const int r = rgbOrder ? 0 : 2, b = 2 - r;
    for (int32_t y = 0; y < height; ++y, src += srcPad, dst += dstPad)
        for (int32_t x = 0; x < width; ++x, src += 4, dst += 3)
            CmykDiagonalPixel(src, diagonal, dst, r, b);
}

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
