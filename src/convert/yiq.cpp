// RGB/BGR to and from YIQ stored as bytes: Y = y * 255,
// I = (i + 0.596) / 1.192 * 255, Q = (q + 0.523) / 1.046 * 255.
//
// YiqToRgb has two formulas: the double-precision one per pixel, and a 7-bit
// fixed-point one for groups of 8 pixels that it uses when the vector level
// is not 0 (the row's last width mod 8 pixels still take the double
// formula). Both mirror negative results (absolute value) and limit them
// to 255.
//
// RgbToYiq has an AVX2 twin (yiq_avx2.cpp) that runs when the vector level
// is not 0 and gives the same bytes as the per-pixel formula.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"

namespace zuclr {
namespace {

// Absolute value limited to 255, defined for every int32.
inline uint8_t Mirror255(int32_t v) {
    const int64_t a = v < 0 ? -static_cast<int64_t>(v) : v;
    return static_cast<uint8_t>(a > 255 ? 255 : a);
}

inline void YiqPixelToRgbBytes(const uint8_t* s, uint8_t* d, RgbPos p) {
    uint8_t r, g, b;
    YiqToRgbPixel(s[0], s[1], s[2], &r, &g, &b);
    d[p.r] = r;
    d[1] = g;
    d[p.b] = b;
}

}  // namespace

void RgbToYiqPixel(int32_t r, int32_t g, int32_t b, uint8_t* y, uint8_t* i, uint8_t* q) {
    const double rr = r * kInv255, gg = g * kInv255, bb = b * kInv255;
    *y = static_cast<uint8_t>(TruncI32(((gg * 0.587 + rr * 0.299) + bb * 0.114) * 255.0));
    *i = static_cast<uint8_t>(
        TruncI32(((((rr * 0.596 - gg * 0.275) - bb * 0.321) + 0.596) * kInv1192) * 255.0));
    *q = static_cast<uint8_t>(
        TruncI32((((bb * 0.311 - (gg * 0.523 - rr * 0.212)) + 0.523) * kInv1046) * 255.0));
}

void YiqToRgbPixel(int32_t y, int32_t i, int32_t q, uint8_t* r, uint8_t* g, uint8_t* b) {
    const double yy = y * kInv255;
    const double ii = (i * kInv255) * 1.192 - 0.596;
    const double qq = (q * kInv255) * 1.046 - 0.523;
    *r = Mirror255(TruncI32((yy - (ii * -0.956 + qq * -0.621)) * 255.0));
    *g = Mirror255(TruncI32(((yy - ii * 0.272) - qq * 0.647) * 255.0));
    *b = Mirror255(TruncI32(((yy - ii * 1.106) - qq * -1.703) * 255.0));
}

void YiqToRgbFixedPixel(int32_t y, int32_t i, int32_t q, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Byte inputs: every sum below stays far inside 32 bits.
    y &= 0xFF;
    i &= 0xFF;
    q &= 0xFF;
    *r = Mirror255(y + ((146 * i + 83 * q) >> 7) - 228);
    *g = Mirror255(y + 128 - ((42 * i + 87 * q) >> 7));
    // The difference spans -58140..43095 and is floored (arithmetic shift).
    *b = Mirror255(y - ((169 * i - 228 * q) >> 7) - 59);
}

void YiqToRgbGroupsScalar(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int64_t n = 0; n < int64_t{groups} * 8; ++n, src += 3, dst += 3) {
        uint8_t r, g, b;
        YiqToRgbFixedPixel(src[0], src[1], src[2], &r, &g, &b);
        dst[p.r] = r;
        dst[1] = g;
        dst[p.b] = b;
    }
}

void RgbToYiqRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        uint8_t y, i, q;
        RgbToYiqPixel(src[p.r], src[1], src[p.b], &y, &i, &q);
        dst[0] = y;
        dst[1] = i;
        dst[2] = q;
    }
}

int32_t RgbToYiqScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    WalkRows(RgbToYiqRow, src, dst, w, height, 3, 3, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t RgbToYiq(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return RgbToYiqAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToYiqScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t YiqToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const RgbPos p = RgbPositions(rgbOrder);
    const int32_t w = width < 0 ? 0 : width;
    const bool grouped = CurrentCpuLevel() != kCpuNone;
    const int32_t groups = grouped ? w / 8 : 0;
    const int32_t rest = w - groups * 8;
    void (*groupFn)(const uint8_t*, uint8_t*, int32_t, int32_t) =
        HasAvx2() ? YiqToRgbGroupsAvx2 : (HasSsse3() ? YiqToRgbGroupsSse2 : YiqToRgbGroupsScalar);
    for (int32_t row = 0; row < height; ++row) {
        if (groups > 0) {
            groupFn(src, dst, groups, rgbOrder);
            src += int64_t{groups} * 24;
            dst += int64_t{groups} * 24;
        }
        for (int32_t x = 0; x < rest; ++x, src += 3, dst += 3) YiqPixelToRgbBytes(src, dst, p);
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

}  // namespace zuclr
