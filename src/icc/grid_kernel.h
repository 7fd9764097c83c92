// The row kernel of the ICC methods: 8-bit pixels interpolated in a grid of
// 16-bit values sampled from the whole transform.
//
// Arithmetic (the scalar reference; the AVX2 twin gives the same bytes):
//
// Position. An input byte v (after the format's sign flip) on an axis of n
// grid points lies at t = v * (n - 1) in units of 1/255 of a grid step:
// node i = t / 255 and weight w = r * 257 + (r >> 7) with r = t - 255 * i,
// which is r * 65536 / 255 rounded to nearest (half up). Byte 255 lies at
// the last node, taken as node n - 2 with weight 65536.
//
// Three inputs: tetrahedral. With the weights sorted w1 >= w2 >= w3 and the
// cube's corner V0, V1 one step along the axis of w1, V2 one step further
// along the axis of w2 and V3 the opposite corner, each output channel is
//   ((65536 - w1) * V0 + (w1 - w2) * V1 + (w2 - w3) * V2 + w3 * V3 + 32768) >> 16,
// exact in 32 bits (the four weights add up to 65536). Where weights tie, the
// tied corner's weight is 0, so the order chosen among them does not matter.
//
// Four inputs (C, M, Y, K): the same tetrahedral in the last three (M, Y, K)
// on the two planes of the first (C) around its byte, each rounded to 16
// bits as above (t0, t1), then linear between them with the first axis's
// weight wc: (t0 * (65536 - wc) + t1 * wc + 32768) >> 16. (This is the
// order in which Little CMS evaluates a four-input grid; tetrahedral in C,
// M, Y and linear in K differs from it by up to 6 levels on a 16-point
// grid in steep regions.)
//
// Output byte: the 16-bit value x divided by 257 and rounded to nearest,
// computed as (x * 65281 + 8388608) >> 24; then the format's sign flip.
#pragma once

#include <cstdint>

namespace zuclr {

struct GridKernel {
    int32_t inputs;   // 3 or 4 (then the first is the linear axis)
    int32_t outputs;  // 3 or 4
    int32_t points;   // grid points per axis
    // Node stride (in nodes) of the axis that each input byte addresses.
    // The AVX2 twin takes four inputs only with three outputs and
    // stride[0] == 1 (the linear axis fastest, both planes of a corner in
    // one load); other kernels run the scalar reference.
    int32_t stride[4];
    // Exclusive-or applied to each input byte before and each output byte
    // after interpolation (0x80: signed CIELab a* and b*).
    uint8_t inXor[4], outXor[4];
    // points^inputs nodes of four 16-bit values each, the output channels
    // in the caller's byte order (the fourth 0 for three outputs).
    const uint16_t* nodes;
};

// One row of count pixels. src and dst may be the same buffer when the
// output has no more bytes per pixel than the input.
void GridRowScalar(const GridKernel& k, const uint8_t* src, uint8_t* dst, uint32_t count);
#if defined(__x86_64__) || defined(__i386__)
void GridRowAvx2(const GridKernel& k, const uint8_t* src, uint8_t* dst, uint32_t count);
#endif

// The twin the processor allows (AVX2) or the scalar reference.
void GridRow(const GridKernel& k, const uint8_t* src, uint8_t* dst, uint32_t count);

// The 16-bit to 8-bit rounding of the kernel.
inline uint8_t GridByte(uint32_t x) { return static_cast<uint8_t>((x * 65281u + 8388608u) >> 24); }

}  // namespace zuclr
