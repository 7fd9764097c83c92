// Studio-range (video levels) YUV pixel formulas shared by the YUV, YUY2,
// UYVY, Y41P and YVU9 converters.
#pragma once

#include <cstdint>

#include "convert/common.h"

namespace zuclr {

// R, G, B of one Y, U, V in 32-bit integers: 1.164 (Y - 16), 2.018 (U - 128),
// -0.391 (U - 128) - 0.813 (V - 128) and 1.596 (V - 128) in units of 1/1024
// with 512 added for rounding, truncating division, clamped to bytes.
inline void StudioYuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t* px, RgbPos p) {
    const int32_t b = (1192 * y + 2066 * u - 283008) / 1024;
    const int32_t g = (1192 * y - 400 * u - 833 * v + 139264) / 1024;
    const int32_t r = (1192 * y + 1634 * v - 227712) / 1024;
    px[p.r] = ClampByte(r);
    px[1] = ClampByte(g);
    px[p.b] = ClampByte(b);
}

// Y, U, V of one pixel, each channel entering as its value minus 0.5; every
// product and sum is exact in double, so the truncation sees the exact
// quotient. Y lies in 15..234, U and V in 15..240.
inline void RgbToStudioYuv(int32_t r, int32_t g, int32_t b, int32_t* y, int32_t* u, int32_t* v) {
    const double rr = r - 0.5, gg = g - 0.5, bb = b - 0.5;
    *y = TruncI32(16.0 + (263.0 * rr + 516.0 * gg + 100.0 * bb) / 1024.0);
    *u = TruncI32(128.0 + (450.0 * bb - 298.0 * gg - 152.0 * rr) / 1024.0);
    *v = TruncI32(128.0 + (450.0 * rr - 377.0 * gg - 73.0 * bb) / 1024.0);
}

// Byte offsets of Y0, U, Y1 and V in the 4-byte group of a 4:2:2 pixel pair
// (YUY2: 0, 1, 2, 3; UYVY: 1, 0, 3, 2).
struct PairLayout {
    int y0, u, y1, v;
};

// One row of pairs from RGB/BGR: each pixel's Y, and the pair's U and V as
// the halved sums of the two pixels' values.
inline void RgbToPairsRow(const uint8_t* src, uint8_t* dst, int32_t pairs, int32_t rgbOrder,
                          PairLayout at) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t i = 0; i < pairs; ++i, src += 6, dst += 4) {
        int32_t y0, u0, v0, y1, u1, v1;
        RgbToStudioYuv(src[p.r], src[1], src[p.b], &y0, &u0, &v0);
        RgbToStudioYuv(src[3 + p.r], src[4], src[3 + p.b], &y1, &u1, &v1);
        dst[at.y0] = static_cast<uint8_t>(y0);
        dst[at.u] = static_cast<uint8_t>((u0 + u1) >> 1);
        dst[at.y1] = static_cast<uint8_t>(y1);
        dst[at.v] = static_cast<uint8_t>((v0 + v1) >> 1);
    }
}

// One row of pairs to RGB/BGR: both pixels share the pair's U and V.
inline void PairsToRgbRow(const uint8_t* src, uint8_t* dst, int32_t pairs, int32_t rgbOrder,
                          PairLayout at) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t i = 0; i < pairs; ++i, src += 4, dst += 6) {
        const int32_t u = src[at.u], v = src[at.v];
        StudioYuvToRgb(src[at.y0], u, v, dst, p);
        StudioYuvToRgb(src[at.y1], u, v, dst + 3, p);
    }
}

inline constexpr PairLayout kYuy2Layout{0, 1, 2, 3};
inline constexpr PairLayout kUyvyLayout{1, 0, 3, 2};

}  // namespace zuclr
