// RGB/BGR swap, RGB to CMYK and CMYK to RGB with grey-component replacement.
#include <cmath>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"

namespace zuclr {
namespace {
uint16_t g_neutralWeight[256];
}

void BuildNeutralWeightTable() {
    // The square of i/255 in fixed point with 256 standing for 1.0.
    for (int i = 0; i < 256; ++i)
        g_neutralWeight[i] = static_cast<uint16_t>(TruncI32(256.0 * std::pow(i * kInv255, 2.0)));
}

const uint16_t* NeutralWeightTable() { return g_neutralWeight; }

int16_t CmykBlackScale(int32_t gcr) {
    // Kept in 16 bits; g outside 0..1000 is the caller's concern.
    return static_cast<int16_t>(TruncI32(std::pow(gcr * 0.001, 4.0) * 256.0));
}

int32_t SwapRgbBgrScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcPad, int32_t dstPad) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const uint8_t b0 = src[0], b1 = src[1], b2 = src[2];
            dst[0] = b2;
            dst[1] = b1;
            dst[2] = b0;
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

int32_t SwapRgbBgr(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                   int32_t srcPad, int32_t dstPad) {
    if (UseAvx2Twin()) return SwapRgbBgrAvx2(src, dst, width, height, srcPad, dstPad);
    if (UseSsse3Twin())
        return SwapRgbBgrSsse3(src, dst, width, height, srcPad, dstPad);
    return SwapRgbBgrScalar(src, dst, width, height, srcPad, dstPad);
}

int32_t RgbToCmyk(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    if (UseAvx2Twin()) return RgbToCmykAvx2(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
    return RgbToCmykScalar(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
}

int32_t RgbToCmykScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const double a = gcr * 0.001;
    const double a5 = std::pow(a, 5.0);
    // With a5 * 255 below one the removal truncates to 0 for every pixel
    // (pow(s, 2) and mn * c are at most 1); a margin covers the rounding.
    const bool noRemoval = gcr >= 0 && a5 * 255.0 < 0.99;
    // The black channel depends only on mn.
    uint8_t black[256];
    for (int i = 0; i < 256; ++i) black[i] = static_cast<uint8_t>(TruncI32(a * i));
    const RgbPos p = RgbPositions(rgbOrder);
    if (noRemoval) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
                const int32_t c0 = 255 - src[p.r], m0 = 255 - src[1], y0 = 255 - src[p.b];
                dst[0] = static_cast<uint8_t>(c0);
                dst[1] = static_cast<uint8_t>(m0);
                dst[2] = static_cast<uint8_t>(y0);
                dst[3] = black[Min3(c0, m0, y0)];
            }
            src += srcPad;
            dst += dstPad;
        }
        return CLR_SUCCESS;
    }
    // pow(s, 2.0) depends only on the chroma mx - mn: one value per call for
    // each of the 256 possible s, the same doubles the per-pixel formula gives.
    double sq[256];
    for (int i = 0; i < 256; ++i) sq[i] = std::pow(i * kInv255, 2.0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
            const int32_t c0 = 255 - src[p.r], m0 = 255 - src[1], y0 = 255 - src[p.b];
            const int32_t mn = Min3(c0, m0, y0), mx = Max3(c0, m0, y0);
            const int32_t u = TruncI32(((sq[255 + mn - mx] * (mn * kInv255)) * a5) * 255.0);
            // Outside 0..1000 the removal may be any int32: the channels
            // keep the low 8 bits of the difference, taken without overflow.
            const uint32_t uu = static_cast<uint32_t>(u);
            dst[0] = static_cast<uint8_t>(static_cast<uint32_t>(c0) - uu);
            dst[1] = static_cast<uint8_t>(static_cast<uint32_t>(m0) - uu);
            dst[2] = static_cast<uint8_t>(static_cast<uint32_t>(y0) - uu);
            dst[3] = black[mn];
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

// One CMYK pixel to R, G, B with black scale P.
static inline void CmykPixel(const uint8_t* s, int32_t pScale, const uint16_t* nw, uint8_t* rgb) {
    const int32_t c = s[0], m = s[1], yy = s[2], kk = s[3];
    const int32_t mn = Min3(c, m, yy), mx = Max3(c, m, yy);
    const int32_t w = nw[255 - (mx - mn)];
    uint32_t k = static_cast<uint32_t>(((w * kk) >> 8) * pScale);
    const uint32_t limit = static_cast<uint32_t>(255 - mx);
    if (k > limit) k = limit;
    rgb[0] = static_cast<uint8_t>(255 - static_cast<int32_t>(k) - c);
    rgb[1] = static_cast<uint8_t>(255 - static_cast<int32_t>(k) - m);
    rgb[2] = static_cast<uint8_t>(255 - static_cast<int32_t>(k) - yy);
}

void CmykToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t pScale,
                  int32_t rgbOrder) {
    const uint16_t* nw = g_neutralWeight;
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 4, dst += 3) {
        uint8_t rgb[3];
        CmykPixel(src, pScale, nw, rgb);
        dst[p.r] = rgb[0];
        dst[1] = rgb[1];
        dst[p.b] = rgb[2];
    }
}

int32_t CmykToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t pScale = CmykBlackScale(gcr);
    const int64_t w = width < 0 ? 0 : width;
    for (int32_t y = 0; y < height; ++y) {
        CmykToRgbRow(src, dst, static_cast<int32_t>(w), pScale, rgbOrder);
        src += w * 4 + srcPad;
        dst += w * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

int32_t CmykToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder) {
    if (UseAvx2Twin()) return CmykToRgbAvx2(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
    if (UseSsse3Twin())
        return CmykToRgbSse2(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
    return CmykToRgbScalar(src, dst, width, height, srcPad, dstPad, gcr, rgbOrder);
}

}  // namespace zuclr
