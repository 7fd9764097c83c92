// RGB/BGR to and from CIE XYZ. An XYZ pixel is three native doubles
// (24 bytes, X then Y then Z) at any byte alignment; pads are in bytes on
// both sides. The two matrices are not inverses: RgbToXyz scales white to
// about (85, 96, 133), XyzToRgb expects components around 0..1.
//
// Both have AVX2 twins (xyz_avx2.cpp) that run when the vector level is not
// 0 and give the same bytes.
#include <cstring>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"

namespace zuclr {
namespace {

constexpr int64_t kXyzBytes = 3 * sizeof(double);

// floor(v) limited to 0..255 for every double: NaN and -inf give 0, +inf 255.
// The value is clamped to 0..255 first (NaN fails the first comparison);
// on non-negative values floor and truncation agree, so no rounding call is
// needed and only in-range values reach the integer conversion.
inline uint8_t FloorToByte(double v) {
    const double lo = v > 0.0 ? v : 0.0;
    const double c = lo < 255.0 ? lo : 255.0;
    return static_cast<uint8_t>(TruncI32(c));
}

}  // namespace

void RgbToXyzRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += kXyzBytes) {
        const double r = src[p.r] * kInv255, g = src[1] * kInv255, b = src[p.b] * kInv255;
        const double X = (b * 22.9809 + r * 25.9232) + g * 36.136;
        const double Y = (g * 69.9554 + b * 11.458) + r * 14.6733;
        const double Z = (b * 119.3425 + r * 1.3834) + g * 12.3235;
        // One store per component: the buffer may be at any alignment.
        std::memcpy(dst, &X, sizeof X);
        std::memcpy(dst + 8, &Y, sizeof Y);
        std::memcpy(dst + 16, &Z, sizeof Z);
    }
}

void XyzToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += kXyzBytes, dst += 3) {
        double X, Y, Z;
        std::memcpy(&X, src, sizeof X);
        std::memcpy(&Y, src + 8, sizeof Y);
        std::memcpy(&Z, src + 16, sizeof Z);
        const uint8_t r = FloorToByte(((X * 2.998 - Y * 1.458) - Z * 0.541) * 255.0);
        const uint8_t g = FloorToByte(((Y * 1.893 - X * 0.952) + Z * 0.059) * 255.0);
        const uint8_t b = FloorToByte((Z * 1.099 - (Y * 0.198 - X * 0.099)) * 255.0);
        dst[p.r] = r;
        dst[1] = g;
        dst[p.b] = b;
    }
}

int32_t RgbToXyzScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    WalkRows(RgbToXyzRow, src, dst, w, height, 3, kXyzBytes, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t XyzToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    WalkRows(XyzToRgbRow, src, dst, w, height, kXyzBytes, 3, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t RgbToXyz(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return RgbToXyzAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToXyzScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t XyzToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return XyzToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return XyzToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

}  // namespace zuclr
