// AVX2 twin of the ICC row kernel: 8 pixels per step in 32-bit lanes, the
// rest of a row by the scalar reference. (A three-output grid's fourth value
// is 0; its byte is dropped when stored.)
//
// Every lane computes the scalar reference's integers (grid_kernel.h): the
// same node and weight per byte, the same choice of corners, the same sums
// (exact in 32 bits, so the order of the additions is free) and the same
// shifts.
#include "icc/grid_kernel.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define ZUCLR_AVX2 __attribute__((target("avx2")))

namespace zuclr {

namespace {

struct Lanes4 {
    __m256i c[4];  // 16-bit results, four channels of one pixel per 128-bit lane
};

// Node and weight of 8 bytes on an axis of n points (nm1 = n - 1).
ZUCLR_AVX2 inline void Position(__m256i v, __m256i nm1, __m256i* node, __m256i* weight) {
    const __m256i t = _mm256_mullo_epi32(v, nm1);
    // t / 255 for t below 257 * 255: ((t + 1) * 257) >> 16.
    __m256i i = _mm256_srli_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(1)), _mm256_set1_epi32(257)), 16);
    const __m256i r = _mm256_sub_epi32(t, _mm256_sub_epi32(_mm256_slli_epi32(i, 8), i));
    __m256i w = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 8), r), _mm256_srli_epi32(r, 7));
    const __m256i last = _mm256_cmpeq_epi32(i, nm1);
    i = _mm256_add_epi32(i, last);
    w = _mm256_or_si256(w, _mm256_and_si256(last, _mm256_set1_epi32(65536)));
    *node = i;
    *weight = w;
}

// The accumulators hold one pixel's four channels per 128-bit lane:
// acc.c[j] has pixels 2j and 2j + 1.
//
// Adds one weighted corner of 8 pixels. Each corner's four 16-bit values
// are one 64-bit load (plain loads outrun the gather instructions here),
// widened to 32-bit lanes and multiplied by the pixel's weight spread over
// its four lanes.
ZUCLR_AVX2 inline __m128i LoadNode(const uint16_t* nodes, uint32_t index) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(nodes + 4 * size_t{index}));
}

ZUCLR_AVX2 inline void Accumulate(const uint16_t* nodes, __m256i corner, __m256i k, Lanes4* acc) {
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), corner);
    for (int j = 0; j < 4; ++j) {
        const __m128i pair =
            _mm_unpacklo_epi64(LoadNode(nodes, at[2 * j]), LoadNode(nodes, at[2 * j + 1]));
        const __m256i spread = _mm256_permutevar8x32_epi32(
            k, _mm256_setr_epi32(2 * j, 2 * j, 2 * j, 2 * j, 2 * j + 1, 2 * j + 1, 2 * j + 1, 2 * j + 1));
        acc->c[j] = _mm256_add_epi32(acc->c[j], _mm256_mullo_epi32(_mm256_cvtepu16_epi32(pair), spread));
    }
}

// The four corners of 8 pixels' tetrahedra from their corners base, and
// the corners' weights.
struct Corners {
    __m256i at[4], k[4];
};

ZUCLR_AVX2 inline Corners Tetrahedron(__m256i base, const __m256i w[3], const __m256i s[3]) {
    const __m256i gt10 = _mm256_cmpgt_epi32(w[1], w[0]), gt20 = _mm256_cmpgt_epi32(w[2], w[0]);
    const __m256i gt21 = _mm256_cmpgt_epi32(w[2], w[1]);
    const __m256i gt01 = _mm256_cmpgt_epi32(w[0], w[1]), gt02 = _mm256_cmpgt_epi32(w[0], w[2]);
    const __m256i gt12 = _mm256_cmpgt_epi32(w[1], w[2]);
    const __m256i sMax = _mm256_blendv_epi8(s[0], _mm256_blendv_epi8(s[1], s[2], gt21),
                                            _mm256_or_si256(gt10, gt20));
    const __m256i sMin = _mm256_blendv_epi8(s[0], _mm256_blendv_epi8(s[1], s[2], gt12),
                                            _mm256_or_si256(gt01, gt02));
    const __m256i wMax = _mm256_max_epi32(_mm256_max_epi32(w[0], w[1]), w[2]);
    const __m256i wMin = _mm256_min_epi32(_mm256_min_epi32(w[0], w[1]), w[2]);
    const __m256i wMid =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(w[0], w[1]), w[2]), wMax), wMin);
    const __m256i v3 = _mm256_add_epi32(base, _mm256_add_epi32(_mm256_add_epi32(s[0], s[1]), s[2]));
    return {{base, _mm256_add_epi32(base, sMax), _mm256_sub_epi32(v3, sMin), v3},
            {_mm256_sub_epi32(_mm256_set1_epi32(65536), wMax), _mm256_sub_epi32(wMax, wMid),
             _mm256_sub_epi32(wMid, wMin), wMin}};
}

// Tetrahedral interpolation of 8 pixels from their corners base.
ZUCLR_AVX2 inline Lanes4 Tetrahedral(const uint16_t* nodes, __m256i base, const __m256i w[3],
                                     const __m256i s[3]) {
    const Corners t = Tetrahedron(base, w, s);
    const __m256i half = _mm256_set1_epi32(32768);
    Lanes4 acc{{half, half, half, half}};
    for (int v = 0; v < 4; ++v) Accumulate(nodes, t.at[v], t.k[v], &acc);
    for (int j = 0; j < 4; ++j) acc.c[j] = _mm256_srli_epi32(acc.c[j], 16);
    return acc;
}

// Four inputs: tetrahedral on the two planes of the linear axis, whose
// stride is 1, so that a corner and its neighbour on the next plane are
// one 128-bit load (plane 0 in the low four 32-bit lanes once widened,
// plane 1 in the high four); then linear between the planes with weight wl.
ZUCLR_AVX2 inline Lanes4 TetrahedralPlanes(const uint16_t* nodes, __m256i base, const __m256i w[3],
                                           const __m256i s[3], __m256i wl) {
    const Corners t = Tetrahedron(base, w, s);
    __m256i acc[8];
    for (int p = 0; p < 8; ++p) acc[p] = _mm256_set1_epi32(32768);
    for (int v = 0; v < 4; ++v) {
        alignas(32) uint32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), t.at[v]);
        for (int p = 0; p < 8; ++p) {
            const __m256i both = _mm256_cvtepu16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(nodes + 4 * size_t{at[p]})));
            const __m256i kp = _mm256_permutevar8x32_epi32(t.k[v], _mm256_set1_epi32(p));
            acc[p] = _mm256_add_epi32(acc[p], _mm256_mullo_epi32(both, kp));
        }
    }
    const __m256i k0 = _mm256_sub_epi32(_mm256_set1_epi32(65536), wl);
    __m128i px[8];
    for (int p = 0; p < 8; ++p) {
        const __m256i planes = _mm256_srli_epi32(acc[p], 16);
        const __m256i lw = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(k0, _mm256_set1_epi32(p)),
                                              _mm256_permutevar8x32_epi32(wl, _mm256_set1_epi32(p)), 0xF0);
        const __m256i prod = _mm256_mullo_epi32(planes, lw);
        px[p] = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(prod),
                                                           _mm256_extracti128_si256(prod, 1)),
                                             _mm_set1_epi32(32768)),
                               16);
    }
    Lanes4 out;
    for (int j = 0; j < 4; ++j) out.c[j] = _mm256_set_m128i(px[2 * j + 1], px[2 * j]);
    return out;
}

// 8 pixels of three bytes as one channel per 32-bit lane each.
ZUCLR_AVX2 inline void Load3(const uint8_t* src, const __m256i pick[3], __m256i ch[4]) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 16));
    // Pixels 0..3 in the low lane, 4..7 (bytes 12..23) in the high one.
    const __m256i v = _mm256_set_m128i(_mm_alignr_epi8(hi, lo, 12), lo);
    for (int c = 0; c < 3; ++c) ch[c] = _mm256_shuffle_epi8(v, pick[c]);
}

// Shuffle of channel c of four three-byte pixels into 32-bit lanes.
ZUCLR_AVX2 inline __m256i Pick3(char c) {
    return _mm256_setr_epi8(c, -1, -1, -1, 3 + c, -1, -1, -1, 6 + c, -1, -1, -1, 9 + c, -1, -1, -1,
                            c, -1, -1, -1, 3 + c, -1, -1, -1, 6 + c, -1, -1, -1, 9 + c, -1, -1, -1);
}

ZUCLR_AVX2 inline void Load4(const uint8_t* src, __m256i ch[4]) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i byte = _mm256_set1_epi32(0xff);
    ch[0] = _mm256_and_si256(v, byte);
    ch[1] = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
    ch[2] = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
    ch[3] = _mm256_srli_epi32(v, 24);
}

// 16-bit values to 8 pixels of four bytes (channel 0 lowest), in order.
ZUCLR_AVX2 inline __m256i PackBytes(const Lanes4& x, __m256i outXor) {
    __m256i b[4];
    for (int j = 0; j < 4; ++j)
        b[j] = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(x.c[j], _mm256_set1_epi32(65281)),
                             _mm256_set1_epi32(8388608)),
            24);
    // Lanes (p0 p2 | p1 p3) and (p4 p6 | p5 p7), then the bytes of
    // (p0 p2 p4 p6 | p1 p3 p5 p7), put in order.
    const __m256i px = _mm256_packus_epi16(_mm256_packus_epi32(b[0], b[1]), _mm256_packus_epi32(b[2], b[3]));
    return _mm256_xor_si256(_mm256_permutevar8x32_epi32(px, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)),
                            outXor);
}

template <int kOut>
ZUCLR_AVX2 inline void Store(uint8_t* dst, __m256i px) {
    if (kOut == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), px);
        return;
    }
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, squeeze),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
}

template <int kIn, int kOut>
ZUCLR_AVX2 void Row(const GridKernel& k, const uint8_t* src, uint8_t* dst, uint32_t count) {
    const uint16_t* nodes = k.nodes;
    const __m256i nm1 = _mm256_set1_epi32(k.points - 1);
    // The tetrahedral axes are the last three input bytes; a fourth input
    // (the first byte) is the linear axis.
    constexpr int kFirst = kIn - 3;
    __m256i s[3], inXor[4];
    for (int c = 0; c < kIn; ++c) inXor[c] = _mm256_set1_epi32(k.inXor[c]);
    for (int c = 0; c < 3; ++c) s[c] = _mm256_set1_epi32(k.stride[kFirst + c]);
    const __m256i outXor = _mm256_set1_epi32(static_cast<int>(
        k.outXor[0] | uint32_t{k.outXor[1]} << 8 | uint32_t{k.outXor[2]} << 16 |
        uint32_t{k.outXor[3]} << 24));
    const __m256i pick[3] = {Pick3(0), Pick3(1), Pick3(2)};
    uint32_t p = 0;
    for (; p + 8 <= count; p += 8, src += 8 * kIn, dst += 8 * kOut) {
        __m256i ch[4];
        if (kIn == 4) Load4(src, ch);
        else Load3(src, pick, ch);
        __m256i base = _mm256_setzero_si256(), w[3];
        for (int c = 0; c < 3; ++c) {
            __m256i node;
            Position(_mm256_xor_si256(ch[kFirst + c], inXor[kFirst + c]), nm1, &node, &w[c]);
            base = _mm256_add_epi32(base, _mm256_mullo_epi32(node, s[c]));
        }
        Lanes4 out;
        if (kIn == 4) {
            __m256i nodeL, wl;
            Position(_mm256_xor_si256(ch[0], inXor[0]), nm1, &nodeL, &wl);
            // The linear axis has stride 1 (checked by GridRowAvx2).
            out = TetrahedralPlanes(nodes, _mm256_add_epi32(base, nodeL), w, s, wl);
        } else {
            out = Tetrahedral(nodes, base, w, s);
        }
        Store<kOut>(dst, PackBytes(out, outXor));
    }
    if (p < count) GridRowScalar(k, src, dst, count - p);
}

}  // namespace

void GridRowAvx2(const GridKernel& k, const uint8_t* src, uint8_t* dst, uint32_t count) {
    // No pair of the ICC path has four inputs and four outputs.
    if (k.inputs == 4 && (k.stride[0] != 1 || k.outputs == 4)) {
        GridRowScalar(k, src, dst, count);
    } else if (k.inputs == 4) {
        Row<4, 3>(k, src, dst, count);
    } else if (k.outputs == 4) {
        Row<3, 4>(k, src, dst, count);
    } else {
        Row<3, 3>(k, src, dst, count);
    }
}

}  // namespace zuclr

#endif
