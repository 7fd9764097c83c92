// Scalar reference of the ICC row kernel (arithmetic in grid_kernel.h).
#include "icc/grid_kernel.h"

#include <cstddef>

#include "convert/simd.h"

namespace zuclr {

namespace {

struct Axis {
    uint32_t node;    // node index along the axis, 0..n-2
    uint32_t weight;  // 0..65536
};

inline Axis Position(uint32_t v, uint32_t points) {
    const uint32_t t = v * (points - 1);
    uint32_t i = t / 255;
    const uint32_t r = t - 255 * i;
    uint32_t w = r * 257 + (r >> 7);
    if (i == points - 1) {
        i = points - 2;
        w = 65536;
    }
    return {i, w};
}

// Tetrahedral interpolation from corner base with the three axes' weights
// and strides (in nodes); out receives 16-bit values of four channels.
inline void Tetrahedral(const uint16_t* nodes, uint32_t base, const uint32_t w[3],
                        const uint32_t s[3], uint32_t out[4]) {
    // The axis of the largest weight and that of the smallest; ties go to
    // the earlier axis, which leaves the result unchanged.
    const uint32_t sMax = (w[0] >= w[1] && w[0] >= w[2]) ? s[0] : (w[1] >= w[2] ? s[1] : s[2]);
    const uint32_t sMin = (w[0] <= w[1] && w[0] <= w[2]) ? s[0] : (w[1] <= w[2] ? s[1] : s[2]);
    const uint32_t wMax = w[0] > w[1] ? (w[0] > w[2] ? w[0] : w[2]) : (w[1] > w[2] ? w[1] : w[2]);
    const uint32_t wMin = w[0] < w[1] ? (w[0] < w[2] ? w[0] : w[2]) : (w[1] < w[2] ? w[1] : w[2]);
    const uint32_t wMid = w[0] + w[1] + w[2] - wMax - wMin;
    const uint16_t* v0 = nodes + 4 * static_cast<size_t>(base);
    const uint16_t* v1 = nodes + 4 * static_cast<size_t>(base + sMax);
    const uint16_t* v3 = nodes + 4 * static_cast<size_t>(base + s[0] + s[1] + s[2]);
    const uint16_t* v2 = nodes + 4 * static_cast<size_t>(base + s[0] + s[1] + s[2] - sMin);
    const uint32_t k0 = 65536 - wMax, k1 = wMax - wMid, k2 = wMid - wMin, k3 = wMin;
    for (int c = 0; c < 4; ++c)
        out[c] = (k0 * v0[c] + k1 * v1[c] + k2 * v2[c] + k3 * v3[c] + 32768u) >> 16;
}

}  // namespace

void GridRowScalar(const GridKernel& k, const uint8_t* src, uint8_t* dst, uint32_t count) {
    const uint32_t n = static_cast<uint32_t>(k.points);
    const int inB = k.inputs, outB = k.outputs;
    // The three tetrahedral axes: the last three input bytes.
    const int first = inB - 3;
    const uint32_t s[3] = {static_cast<uint32_t>(k.stride[first]),
                           static_cast<uint32_t>(k.stride[first + 1]),
                           static_cast<uint32_t>(k.stride[first + 2])};
    for (uint32_t p = 0; p < count; ++p, src += inB, dst += outB) {
        uint32_t base = 0, w[3];
        for (int c = 0; c < 3; ++c) {
            const Axis a = Position(src[first + c] ^ k.inXor[first + c], n);
            base += a.node * s[c];
            w[c] = a.weight;
        }
        uint32_t out[4];
        if (inB == 4) {
            const Axis lin = Position(src[0] ^ k.inXor[0], n);
            const uint32_t sl = static_cast<uint32_t>(k.stride[0]);
            uint32_t t0[4], t1[4];
            Tetrahedral(k.nodes, base + lin.node * sl, w, s, t0);
            Tetrahedral(k.nodes, base + lin.node * sl + sl, w, s, t1);
            for (int c = 0; c < 4; ++c)
                out[c] = (t0[c] * (65536 - lin.weight) + t1[c] * lin.weight + 32768u) >> 16;
        } else {
            Tetrahedral(k.nodes, base, w, s, out);
        }
        for (int c = 0; c < outB; ++c) dst[c] = GridByte(out[c]) ^ k.outXor[c];
    }
}

void GridRow(const GridKernel& k, const uint8_t* src, uint8_t* dst, uint32_t count) {
#if defined(__x86_64__) || defined(__i386__)
    if (UseAvx2Twin()) {
        GridRowAvx2(k, src, dst, count);
        return;
    }
#endif
    GridRowScalar(k, src, dst, count);
}

}  // namespace zuclr
