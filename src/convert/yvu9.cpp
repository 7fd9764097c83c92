// RGB/BGR to and from YVU9: a Y plane followed by V and U planes holding one
// chroma byte per 4 x 4 block, studio-range levels.
#include <cstddef>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "convert/studio_yuv.h"
#include "platform/cpu.h"

namespace zuclr {

void RgbToYvu9Pixel(int32_t R, int32_t G, int32_t B, int32_t* y, int32_t* u, int32_t* v) {
    // Each product and sum is exact in double, so the truncation sees the
    // exact value of 16 + (263 r + 100 b + 516 g) / 1024 and its chroma twins.
    const double r = R - 0.5, g = G - 0.5, b = B - 0.5;
    *y = TruncI32(16.0 - (((r * 263.0) - (b * -100.0)) - (g * -516.0)) * -0.0009765625);
    *u = TruncI32(128.0 - (((b * 450.0) - (g * 298.0)) - (r * 152.0)) * -0.0009765625);
    *v = TruncI32(128.0 - ((r * 450.0) - ((b * 73.0) - (g * -377.0))) * -0.0009765625);
}

int32_t Yvu9BlockChroma(int32_t previous, int32_t rowSum, int32_t blockRow) {
    // Each later row is folded in with weight four fifths of the result.
    return blockRow == 0 ? rowSum / 4 : (previous + rowSum) / 5;
}

void RgbToYvu9Band(const uint8_t* band, ptrdiff_t stride, uint8_t* yBand, int32_t width,
                   uint8_t* vRow, uint8_t* uRow, int32_t blocks, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t bx = 0; bx < blocks; ++bx) {
        const uint8_t* s = band + static_cast<ptrdiff_t>(bx) * 12;
        uint8_t* yOut = yBand + static_cast<ptrdiff_t>(bx) * 4;
        for (int32_t k = 0; k < 4; ++k, s += stride, yOut += width) {
            int32_t su = 0, sv = 0;
            for (int32_t i = 0; i < 4; ++i) {
                const uint8_t* px = s + 3 * i;
                int32_t y, u, v;
                RgbToYvu9Pixel(px[p.r], px[1], px[p.b], &y, &u, &v);
                yOut[i] = static_cast<uint8_t>(y);
                su += u;
                sv += v;
            }
            // The block's chroma lives only in the planes: read back
            // after the first row.
            vRow[bx] = static_cast<uint8_t>(Yvu9BlockChroma(k ? vRow[bx] : 0, sv, k));
            uRow[bx] = static_cast<uint8_t>(Yvu9BlockChroma(k ? uRow[bx] : 0, su, k));
        }
    }
}

int32_t Yvu9EncodeResult(int32_t width, int32_t height) {
    const bool badWidth = width % 4 != 0, badHeight = height % 4 != 0;
    return badWidth ? (badHeight ? CLR_ERR_BAD_WIDTH_AND_HEIGHT : CLR_ERR_BAD_WIDTH)
                    : (badHeight ? CLR_ERR_BAD_HEIGHT : CLR_SUCCESS);
}

int32_t RgbToYvu9Scalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t /*dstPad: the planes have no row padding*/,
                        int32_t rgbOrder) {
    const int32_t rc = Yvu9EncodeResult(width, height);
    if (height < 1 || width < 1) return rc;
    // Only whole blocks are converted: a width that is not a multiple of 4
    // leaves the last columns of every row alone, a height that is not one
    // the last rows. The plane offsets follow the full image size.
    const ptrdiff_t pixels = static_cast<ptrdiff_t>(width) * height;
    uint8_t* const yPlane = dst;
    uint8_t* const vPlane = dst + pixels;
    uint8_t* const uPlane = dst + pixels + pixels / 16;
    const int32_t blocks = width / 4, bands = height / 4;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 3 + srcPad;
    for (int32_t by = 0; by < bands; ++by)
        RgbToYvu9Band(src + static_cast<ptrdiff_t>(by) * 4 * stride, stride,
                      yPlane + static_cast<ptrdiff_t>(by) * 4 * width, width,
                      vPlane + static_cast<ptrdiff_t>(by) * blocks,
                      uPlane + static_cast<ptrdiff_t>(by) * blocks, blocks, rgbOrder);
    return rc;
}

int32_t RgbToYvu9(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return RgbToYvu9Avx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToYvu9Scalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

void Yvu9ToRgbRow(const uint8_t* yRow, const uint8_t* vRow, const uint8_t* uRow, uint8_t* dst,
                  int32_t blocks, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t bx = 0; bx < blocks; ++bx) {
        const int32_t v = vRow[bx], u = uRow[bx];
        for (int32_t i = 0; i < 4; ++i, dst += 3) StudioYuvToRgb(yRow[4 * bx + i], u, v, dst, p);
    }
}

int32_t Yvu9ToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t dstPad, int32_t rgbOrder) {
    // A size that does not fit the 4 x 4 blocks converts nothing.
    if (width % 4 != 0 || height % 4 != 0) return 0;
    if (height < 1 || width < 1) return CLR_SUCCESS;
    const ptrdiff_t pixels = static_cast<ptrdiff_t>(width) * height;
    const uint8_t* yRow = src;
    const uint8_t* vRow = src + pixels;
    const uint8_t* uRow = src + pixels + pixels / 16;
    const int32_t blocks = width / 4;
    for (int32_t row = 0; row < height; ++row) {
        Yvu9ToRgbRow(yRow, vRow, uRow, dst, blocks, rgbOrder);
        dst += static_cast<ptrdiff_t>(width) * 3;
        yRow += width;
        if (row % 4 == 3) {
            vRow += blocks;
            uRow += blocks;
        }
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

int32_t Yvu9ToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return Yvu9ToRgbAvx2(src, dst, width, height, dstPad, rgbOrder);
    return Yvu9ToRgbScalar(src, dst, width, height, dstPad, rgbOrder);
}

}  // namespace zuclr
