// The layout decoder's per-pixel formula and its specialised row kernels
// for the two most common layouts: packed two-pixel macro-pixels of four
// bytes (YUY2, UYVY and their relatives, any byte offsets) and planar 4:2:0.
#pragma once

#include <cstdint>

#include "convert/common.h"

namespace zuclr {

// Offsets removed first (unless the layout has none), flooring shifts, no
// rounding term.
inline void LayoutPixelToRgb(int32_t y, int32_t u, int32_t v, int32_t noOffsets, uint8_t* d,
                             RgbPos p) {
    if (!noOffsets) {
        y -= 16;
        u -= 128;
        v -= 128;
    }
    const int32_t b = (1192 * y + 2066 * u) >> 10;
    const int32_t g = (1192 * y - 400 * u - 833 * v) >> 10;
    const int32_t r = (1192 * y + 1634 * v) >> 10;
    d[p.r] = ClampByte(r);
    d[1] = ClampByte(g);
    d[p.b] = ClampByte(b);
}

// Byte offsets inside a four-byte macro-pixel of two pixels.
struct PairOffsets {
    int32_t y0, y1, u, v;
};

// AVX2 kernels (yuv_layout_avx2.cpp), byte for byte the general walks:
// packed rows of width / 2 macro-pixels (width even), srcPad after each
// row; planar 4:2:0 from the three planes (width and height even).
void LayoutPairsToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                          int32_t srcPad, int32_t dstPad, PairOffsets off, int32_t noOffsets,
                          int32_t rgbOrder);
void Layout420ToRgbAvx2(const uint8_t* yPlane, const uint8_t* uPlane, const uint8_t* vPlane,
                        uint8_t* dst, int32_t width, int32_t height, int32_t dstPad,
                        int32_t noOffsets, int32_t rgbOrder);

}  // namespace zuclr
