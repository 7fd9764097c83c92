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
//
// Calls too large for the caches write their destination with
// non-temporal stores in aligned blocks of 64 pixels (StreamEmulationCall
// decides once per call); the bytes are the same either way.
#include "emulation/emulation.h"
#include "emulation/emulation_pixel.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZUCLR_EMU_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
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

// The three 8-pixel kernels: Group gives the mean node words of 8 pixels
// (three bytes and a spare one a lane, packed by the walk's shuffle), Pixel
// converts one pixel by the scalar reference.
template <bool kDiagonal>
struct CmykKernel {
    static constexpr int kSrcBytes = 4;
    const uint8_t* table;
    int r, b;
    ZUCLR_EMU_AVX2 __m256i Group(const uint8_t* src) const {
        __m256i lo, hi;
        if constexpr (kDiagonal) CmykDiagonalNodes(src, table, &lo, &hi);
        else CmykNodes(src, table, &lo, &hi);
        return MeanBytes(lo, hi);
    }
    ZUCLR_EMU_AVX2 void Pixel(const uint8_t* src, uint8_t* dst) const {
        if constexpr (kDiagonal) CmykDiagonalPixel(src, table, dst, r, b);
        else CmykPixel(src, table, dst, r, b);
    }
};

struct RgbToLabKernel {
    static constexpr int kSrcBytes = 3;
    const uint8_t* table;
    int r, b;
    __m256i axes;
    ZUCLR_EMU_AVX2 __m256i Group(const uint8_t* src) const {
        __m256i lo, hi;
        CubeNodes(Load8x3(src, axes), table, &lo, &hi);
        return MeanLab(lo, hi);
    }
    ZUCLR_EMU_AVX2 void Pixel(const uint8_t* src, uint8_t* dst) const {
        RgbLabPixel(src, table, dst, r, b);
    }
};

struct LabToRgbKernel {
    static constexpr int kSrcBytes = 3;
    const uint8_t* table;
    int r, b;
    __m256i axes;
    ZUCLR_EMU_AVX2 __m256i Group(const uint8_t* src) const {
        // a + 128 and b + 128 of the signed bytes.
        const __m256i bias = _mm256_set1_epi32(0x00808000);
        __m256i lo, hi;
        CubeNodes(_mm256_xor_si256(Load8x3(src, axes), bias), table, &lo, &hi);
        return MeanBytes(lo, hi);
    }
    ZUCLR_EMU_AVX2 void Pixel(const uint8_t* src, uint8_t* dst) const {
        LabRgbPixel(src, table, dst, r, b);
    }
};

// n pixels with ordinary stores: 8 a step, the rest one by one.
template <class K>
ZUCLR_EMU_AVX2 inline void Run(const K& k, const uint8_t*& src, uint8_t*& dst, int32_t n,
                               __m256i order) {
    for (; n >= 8; n -= 8, src += 8 * K::kSrcBytes, dst += 24) Store8(dst, k.Group(src), order);
    for (; n > 0; --n, src += K::kSrcBytes, dst += 3) k.Pixel(src, dst);
}

// The 96 bytes of 32 pixels from the mean words of their four groups, as
// three vectors. Each group's shuffle leaves its 24 bytes in dwords 0-2
// and 4-6; one vpermd a group places them at their dwords of the three
// vectors (group 0 at 0-5 of the first, group 1 at 6-7 of the first and
// 0-3 of the second, group 2 at 4-7 of the second and 0-1 of the third,
// group 3 at 2-7 of the third), and blends join them.
struct Block96 {
    __m256i v[3];
};
template <class K>
ZUCLR_EMU_AVX2 inline Block96 Pack32(const K& k, const uint8_t* src, __m256i order) {
    constexpr int s = 8 * K::kSrcBytes;
    const __m256i g0 = _mm256_shuffle_epi8(k.Group(src), order);
    const __m256i g1 = _mm256_shuffle_epi8(k.Group(src + s), order);
    const __m256i g2 = _mm256_shuffle_epi8(k.Group(src + 2 * s), order);
    const __m256i g3 = _mm256_shuffle_epi8(k.Group(src + 3 * s), order);
    const __m256i t0 = _mm256_permutevar8x32_epi32(g0, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    const __m256i t1 = _mm256_permutevar8x32_epi32(g1, _mm256_setr_epi32(2, 4, 5, 6, 3, 7, 0, 1));
    const __m256i t2 = _mm256_permutevar8x32_epi32(g2, _mm256_setr_epi32(5, 6, 3, 7, 0, 1, 2, 4));
    const __m256i t3 = _mm256_permutevar8x32_epi32(g3, _mm256_setr_epi32(3, 7, 0, 1, 2, 4, 5, 6));
    return {{_mm256_blend_epi32(t0, t1, 0xC0), _mm256_blend_epi32(t1, t2, 0xF0),
             _mm256_blend_epi32(t2, t3, 0xFC)}};
}

// 64 pixels written as 192 bytes (three whole cache lines) at a 64-byte
// aligned dst by six non-temporal stores issued together, so that every
// line's write-combining buffer fills at once. All eight groups are read
// before anything is stored, so an in-place call stays exact.
template <class K>
ZUCLR_EMU_AVX2 inline void Stream64(const K& k, const uint8_t* src, uint8_t* dst,
                                    __m256i order) {
    const Block96 a = Pack32(k, src, order);
    const Block96 b = Pack32(k, src + 32 * K::kSrcBytes, order);
    __m256i* d = reinterpret_cast<__m256i*>(dst);
    _mm256_stream_si256(d, a.v[0]);
    _mm256_stream_si256(d + 1, a.v[1]);
    _mm256_stream_si256(d + 2, a.v[2]);
    _mm256_stream_si256(d + 3, b.v[0]);
    _mm256_stream_si256(d + 4, b.v[1]);
    _mm256_stream_si256(d + 5, b.v[2]);
}

// The row walk of every table converter. With stream, each row starts
// with up to 63 pixels by ordinary stores, which bring its destination to
// a cache-line boundary (3 x head = -dst mod 64; 43 is the inverse of 3 mod
// 64), continues by blocks of 64 pixels written past the caches, and ends
// with the rest by ordinary stores again.
template <class K>
ZUCLR_EMU_AVX2 void Walk(const K& k, const uint8_t* src, int32_t width, int32_t height,
                         int32_t srcPad, int32_t dstPad, uint8_t* dst, __m256i order,
                         bool stream) {
    if (width < 1 || height < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        int32_t n = width;
        if (stream) {
            const uint32_t misaligned = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dst) % 64);
            const int32_t head = std::min<int32_t>(n, int32_t((64 - misaligned) * 43 % 64));
            Run(k, src, dst, head, order);
            for (n -= head; n >= 64; n -= 64, src += 64 * K::kSrcBytes, dst += 192)
                Stream64(k, src, dst, order);
        }
        Run(k, src, dst, n, order);
        src += srcPad;
        dst += dstPad;
    }
    // Order the non-temporal stores before whatever the caller does next.
    if (stream) _mm_sfence();
}

}  // namespace

ZUCLR_EMU_AVX2 void CmykToRgbEmulationDiagonalAvx2(const uint8_t* src, const uint8_t* diagonal,
                                                   int32_t width, int32_t height, int32_t srcPad,
                                                   int32_t dstPad, uint8_t* dst,
                                                   int32_t rgbOrder) {
    const int r = rgbOrder ? 0 : 2;
    Walk(CmykKernel<true>{diagonal, r, 2 - r}, src, width, height, srcPad, dstPad, dst,
         PackOrder(!rgbOrder), StreamEmulationCall(width, height, srcPad, dstPad, 4));
}

ZUCLR_EMU_AVX2 void CmykToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                                           int32_t height, int32_t srcPad, int32_t dstPad,
                                           uint8_t* dst, int32_t rgbOrder) {
    const int r = rgbOrder ? 0 : 2;
    Walk(CmykKernel<false>{table, r, 2 - r}, src, width, height, srcPad, dstPad, dst,
         PackOrder(!rgbOrder), StreamEmulationCall(width, height, srcPad, dstPad, 4));
}

ZUCLR_EMU_AVX2 void RgbToLabEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                                          int32_t height, int32_t srcPad, int32_t dstPad,
                                          uint8_t* dst, int32_t rgbOrder) {
    const int r = rgbOrder ? 0 : 2;
    Walk(RgbToLabKernel{table, r, 2 - r, Axes(!rgbOrder)}, src, width, height, srcPad, dstPad,
         dst, PackOrder(false), StreamEmulationCall(width, height, srcPad, dstPad, 3));
}

ZUCLR_EMU_AVX2 void LabToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                                          int32_t height, int32_t srcPad, int32_t dstPad,
                                          uint8_t* dst, int32_t rgbOrder) {
    const int r = rgbOrder ? 0 : 2;
    Walk(LabToRgbKernel{table, r, 2 - r, Axes(false)}, src, width, height, srcPad, dstPad, dst,
         PackOrder(!rgbOrder), StreamEmulationCall(width, height, srcPad, dstPad, 3));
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
