// RGB/BGR to and from full-range YCbCr with signed chroma, and to and from
// HSI (intensity, hue, saturation).
//
// Signed YCbCr bytes: Y unsigned, Cb and Cr two's-complement signed with no
// offset of 128. HSI bytes: I, hue, S. Neither depends on the RGB side's
// byte order.
//
// The signed YCbCr converters have AVX2 twins (ycbcr_hsi_avx2.cpp) that run
// when the vector level is not 0 and give the same bytes.
#include <cmath>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "platform/libm.h"

namespace zuclr {
namespace {

constexpr double kPi = 3.141592653589793;

// Values at or below lo become lo, then values above hi become hi.
inline double Clamp(double v, double lo, double hi) {
    if (v <= lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// Hue byte scaling: byte k stands for the angle k * 360 / 255 degrees, so
// the bytes 85 and 170 are exactly 120 and 240 degrees and 255 is 360 (the
// same direction as 0). The forward direction rounds the arccosine angle
// theta (0..180 degrees) to the nearest step, h = floor(theta * 255 / 360 +
// 0.5), giving 0..128, and writes h when B < G and 255 - h otherwise
// (360 - theta). Greys, whose angle is undefined, get 255. Rounding rather
// than truncating keeps the primaries on the sector starts: green gives 85,
// blue 170, red 255.
constexpr double kRadiansToHue = 255.0 / (2.0 * kPi);
constexpr double kHueToRadians = (2.0 * kPi) / 255.0;

inline uint8_t HueByte(int32_t r, int32_t g, int32_t b) {
    const int32_t rg = r - g, rb = r - b, gb = g - b;
    // (R-G)^2 + (R-B)(G-B) is half the sum of the squared differences:
    // zero exactly for greys, positive otherwise.
    const int32_t d2 = rg * rg + rb * gb;
    if (d2 == 0) return 255;
    // Rounding may push the cosine a little outside [-1, 1].
    const double cosTheta = Clamp((0.5 * (rg + rb)) / std::sqrt(static_cast<double>(d2)), -1.0, 1.0);
    const int32_t h = TruncI32(Acos(cosTheta) * kRadiansToHue + 0.5);
    return static_cast<uint8_t>(b < g ? h : 255 - h);
}

// q = cos H' / cos(60 deg - H') for every hue byte, H' the angle from the
// start of the byte's sector (0, 85 or 170). H' stays within 0..120
// degrees, so the divisor is at least cos 60 deg.
struct HueTerms {
    double q[256];
};

HueTerms BuildHueTerms() {
    HueTerms t;
    for (int k = 0; k < 256; ++k) {
        const int start = k < 85 ? 0 : (k < 170 ? 85 : 170);
        const double h = (k - start) * kHueToRadians;
        t.q[k] = std::cos(h) / std::cos(kPi / 3.0 - h);
    }
    return t;
}

const HueTerms& Hue() {
    static const HueTerms t = BuildHueTerms();
    return t;
}

inline uint8_t SaturateByte(int32_t v) {
    return static_cast<uint8_t>(v >= 255 ? 255 : (v <= 0 ? 0 : v));
}

}  // namespace

void RgbToYcbcrSignedRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        const int32_t r = src[p.r], g = src[1], b = src[p.b];
        const double yy = (r * 0.299 + g * 0.587) + b * 0.114;
        const double cb = (r * -0.16874 - g * 0.33126) + b * 0.5;
        const double cr = (r * 0.5 - g * 0.41869) - b * 0.08131;
        dst[0] = static_cast<uint8_t>(TruncI32(Clamp(yy, 0.0, 255.0)));
        dst[1] = static_cast<uint8_t>(TruncI32(Clamp(cb, -128.0, 127.0)));
        dst[2] = static_cast<uint8_t>(TruncI32(Clamp(cr, -128.0, 127.0)));
    }
}

void YcbcrSignedToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        const int32_t yy = src[0];
        const int32_t cb = static_cast<int8_t>(src[1]), cr = static_cast<int8_t>(src[2]);
        const double r = yy - cr * -1.402;
        const double g = (yy - cb * 0.3441363) - cr * 0.71413636;
        const double b = yy - cb * -1.772;
        dst[p.r] = static_cast<uint8_t>(TruncI32(Clamp(r, 0.0, 255.0)));
        dst[1] = static_cast<uint8_t>(TruncI32(Clamp(g, 0.0, 255.0)));
        dst[p.b] = static_cast<uint8_t>(TruncI32(Clamp(b, 0.0, 255.0)));
    }
}

int32_t RgbToYcbcrSignedScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                               int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    WalkRows(RgbToYcbcrSignedRow, src, dst, w, height, 3, 3, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t YcbcrSignedToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                               int32_t srcPad, int32_t dstPad, int32_t /*unused*/,
                               int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    WalkRows(YcbcrSignedToRgbRow, src, dst, w, height, 3, 3, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t RgbToYcbcrSigned(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return RgbToYcbcrSignedAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToYcbcrSignedScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t YcbcrSignedToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcPad, int32_t dstPad, int32_t unused, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return YcbcrSignedToRgbAvx2(src, dst, width, height, srcPad, dstPad, unused, rgbOrder);
    return YcbcrSignedToRgbScalar(src, dst, width, height, srcPad, dstPad, unused, rgbOrder);
}

int32_t RgbToHsi(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const int32_t r = src[p.r], g = src[1], b = src[p.b];
            // The single-precision third truncates every sum 0..765 to
            // floor(sum / 3), so the minimum never exceeds I and S stays
            // within 0..255.
            const int32_t i = TruncI32(((b + g) + r) * 0.3333333432674408);
            const uint8_t h = HueByte(r, g, b);
            const int32_t m = Min3(r, g, b);
            const int32_t s = i == 0 ? 0 : TruncI32((1.0 - static_cast<double>(m) / i) * 255.0);
            dst[0] = static_cast<uint8_t>(i);
            dst[1] = h;
            dst[2] = static_cast<uint8_t>(s);
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

int32_t HsiToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const HueTerms& t = Hue();
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const double i = src[0];
            const int32_t hue = src[1];
            // The saturation is held in single precision.
            const float s = static_cast<float>(src[2] * kInv255);
            // The sector's weakest channel, its dominant one and the third,
            // which takes up the rest of 3I.
            const int32_t weak = TruncI32(i * (1.0 - s));
            const int32_t dominant = TruncI32(i * (1.0 + s * t.q[hue]));
            const int32_t rest = TruncI32(3.0 * i - (weak + dominant));
            int32_t r, g, b;
            if (hue < 85) {
                b = weak, r = dominant, g = rest;
            } else if (hue < 170) {
                r = weak, g = dominant, b = rest;
            } else {
                g = weak, b = dominant, r = rest;
            }
            dst[p.r] = SaturateByte(r);
            dst[1] = SaturateByte(g);
            dst[p.b] = SaturateByte(b);
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

}  // namespace zuclr
