// RGB/BGR to and from CMY: every channel is the complement of its RGB
// channel. Both directions run in place (dst == src with equal pads): each
// pixel is read completely before it is written.
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"

namespace zuclr {

// Complements three-byte pixels row by row. RgbToCmy and CmyToRgb pick a vector twin or the scalar
// loop on each call. The AVX2 twins pass leftover pixels back to the scalar functions as one row
// without pads, so a change to the scalar arithmetic must be matched in the twins, or a row would
// change partway.
int32_t RgbToCmyScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const RgbPos p = RgbPositions(rgbOrder);
    const int64_t w = width < 0 ? 0 : width;
    for (int32_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < w; ++x, src += 3, dst += 3) {
            // The copies matter in place: with blue in byte 0, storing C there first would destroy
            // the blue that Y needs. R, G, B = 200, 100, 0 gives 55, 155, 255.
            const uint8_t r = src[p.r], g = src[1], b = src[p.b];
            dst[0] = static_cast<uint8_t>(255 - r);
            dst[1] = static_cast<uint8_t>(255 - g);
            dst[2] = static_cast<uint8_t>(255 - b);
        }
        // Pads are bytes beyond the 3 * w of pixels, not a full row stride.
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

int32_t CmyToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const RgbPos p = RgbPositions(rgbOrder);
    // A negative width counts as empty rows.
    const int64_t w = width < 0 ? 0 : width;
    for (int32_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < w; ++x, src += 3, dst += 3) {
            const uint8_t c = src[0], m = src[1], yy = src[2];
            // rgbOrder moves only red and blue; green stays in byte 1.
            dst[p.r] = static_cast<uint8_t>(255 - c);
            dst[1] = static_cast<uint8_t>(255 - m);
            dst[p.b] = static_cast<uint8_t>(255 - yy);
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

int32_t RgbToCmy(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin()) return RgbToCmyAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToCmyScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t CmyToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    // The widest twin is tested first; the scalar loop is the fallback.
    if (UseAvx2Twin()) return CmyToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    if (UseSsse3Twin())
        return CmyToRgbSse2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return CmyToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

}  // namespace zuclr
