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

}  // namespace zuclr
