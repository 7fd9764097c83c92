// One pixel of each table converter: the scalar reference that the row
// converters and the tails of the vector twins share.
#pragma once

#include <cstdint>

namespace zuclr::emulation {

// Coordinates of the node below and the node above a value on one axis,
// for step 16 (17 nodes) and step 8 (33 nodes).
inline uint32_t Lower16(uint32_t v) { return v >> 4; }
inline uint32_t Upper16(uint32_t v) { return (v + 15) >> 4; }
inline uint32_t Lower8(uint32_t v) { return v >> 3; }
inline uint32_t Upper8(uint32_t v) { return (v + 7) >> 3; }

inline uint32_t CmykNode(uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
    return 3 * (((c * 17 + m) * 17 + y) * 17 + k);
}
inline uint32_t CubeNode(uint32_t i, uint32_t j, uint32_t k) { return 3 * ((i * 33 + j) * 33 + k); }

// Mean of two unsigned bytes, rounded down.
inline uint8_t MeanU(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b) >> 1); }

// Mean of two signed bytes, rounded toward zero (-7 / 2 gives -3); the
// result always lies in -128..127.
inline uint8_t MeanS(uint8_t a, uint8_t b) {
    const int32_t sum = static_cast<int8_t>(a) + static_cast<int8_t>(b);
    return static_cast<uint8_t>(static_cast<int8_t>(sum / 2));
}

// Writes the table's R, G, B at positions r, 1 and b of dst.
inline void PutRgb(uint8_t* dst, const uint8_t* lo, const uint8_t* hi, int r, int b) {
    const uint8_t vr = MeanU(lo[0], hi[0]), vg = MeanU(lo[1], hi[1]), vb = MeanU(lo[2], hi[2]);
    dst[r] = vr;
    dst[1] = vg;
    dst[b] = vb;
}

inline void CmykPixel(const uint8_t* s, const uint8_t* table, uint8_t* d, int r, int b) {
    const uint32_t c = s[0], m = s[1], y = s[2], k = s[3];
    const uint8_t* lo = table + CmykNode(Lower16(c), Lower16(m), Lower16(y), Lower16(k));
    const uint8_t* hi = table + CmykNode(Upper16(c), Upper16(m), Upper16(y), Upper16(k));
    PutRgb(d, lo, hi, r, b);
}

// Byte offset of node (c, m, y, k) in the diagonal copy of the CMYK table.
inline uint32_t CmykDiagonalNode(uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
    const uint32_t dm = (m + 17 - c) % 17, dy = (y + 17 - c) % 17, dk = (k + 17 - c) % 17;
    return 3 * (((dm * 17 + dy) * 17 + dk) * 17 + c);
}

inline void CmykDiagonalPixel(const uint8_t* s, const uint8_t* diagonal, uint8_t* d, int r, int b) {
    const uint32_t c = s[0], m = s[1], y = s[2], k = s[3];
    const uint8_t* lo =
        diagonal + CmykDiagonalNode(Lower16(c), Lower16(m), Lower16(y), Lower16(k));
    const uint8_t* hi =
        diagonal + CmykDiagonalNode(Upper16(c), Upper16(m), Upper16(y), Upper16(k));
    PutRgb(d, lo, hi, r, b);
}

// r and b are the source positions of R and B.
inline void RgbLabPixel(const uint8_t* s, const uint8_t* table, uint8_t* d, int r, int b) {
    const uint32_t vr = s[r], vg = s[1], vb = s[b];
    const uint8_t* lo = table + CubeNode(Lower8(vr), Lower8(vg), Lower8(vb));
    const uint8_t* hi = table + CubeNode(Upper8(vr), Upper8(vg), Upper8(vb));
    const uint8_t l = MeanU(lo[0], hi[0]), a = MeanS(lo[1], hi[1]), bb = MeanS(lo[2], hi[2]);
    d[0] = l;
    d[1] = a;
    d[2] = bb;
}

// r and b are the destination positions of R and B.
inline void LabRgbPixel(const uint8_t* s, const uint8_t* table, uint8_t* d, int r, int b) {
    // a + 128 and b + 128 of the signed bytes.
    const uint32_t l = s[0], a = s[1] ^ 0x80u, bb = s[2] ^ 0x80u;
    const uint8_t* lo = table + CubeNode(Lower8(l), Lower8(a), Lower8(bb));
    const uint8_t* hi = table + CubeNode(Upper8(l), Upper8(a), Upper8(bb));
    PutRgb(d, lo, hi, r, b);
}

}  // namespace zuclr::emulation
