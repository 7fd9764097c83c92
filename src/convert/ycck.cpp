// RGB/BGR to and from YCCK: the colour part goes through CMYK (the built-in
// formula or the handle's ICC transform) and the fixed-point YCbCr tables;
// K is carried unchanged.
#include "convert/ycck.h"

#include <cstdlib>

#include "convert/common.h"
#include "convert/scratch.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "icc/icc_bridge.h"
#include "platform/cpu.h"

namespace zuclr {

int32_t CmykToYcck(const YccTables* t, const uint8_t* src, uint8_t* dst, int32_t width,
                   int32_t height, int32_t srcPad, int32_t dstPad) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            const int32_t r = 255 - src[0], g = 255 - src[1], b = 255 - src[2];
            const uint8_t k = src[3];
            dst[0] = static_cast<uint8_t>((t->rToY[r] + t->gToY[g] + t->bToY[b]) >> 16);
            dst[1] = static_cast<uint8_t>((t->rToCb[r] + t->gToCb[g] + t->bToCb[b]) >> 16);
            // B->Cb serves as R->Cr.
            dst[2] = static_cast<uint8_t>((t->bToCb[r] + t->gToCr[g] + t->bToCr[b]) >> 16);
            dst[3] = k;
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

int32_t YcckToCmyk(const YccTables* t, const uint8_t* src, uint8_t* dst, int32_t width,
                   int32_t height, int32_t srcPad, int32_t dstPad) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            const int32_t yy = src[0], cb = src[1], cr = src[2];
            const uint8_t k = src[3];
            dst[0] = t->Clamp(255 - (yy + t->crToR[cr]));
            dst[1] = t->Clamp(255 - (yy + ((t->cbToG[cb] + t->crToG[cr]) >> 16)));
            dst[2] = t->Clamp(255 - (yy + t->cbToB[cb]));
            dst[3] = k;
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

// x * k / 255 rounded to nearest.
static inline int32_t MulDiv255(int32_t x, int32_t k) { return (x * k + 127) / 255; }

void YcckCmykToRgbRowScalar(const uint8_t* cmyk, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, cmyk += 4, dst += 3) {
        const int32_t c = cmyk[0], m = cmyk[1], yy = cmyk[2], k = cmyk[3];
        dst[p.r] = static_cast<uint8_t>(255 - (c + k - MulDiv255(c, k)));
        dst[1] = static_cast<uint8_t>(255 - (m + k - MulDiv255(m, k)));
        dst[p.b] = static_cast<uint8_t>(255 - (yy + k - MulDiv255(yy, k)));
    }
}

namespace {

// Which route a handle takes; other methods convert nothing. Both ICC
// methods convert the CMYK stage with their own transform: the custom one
// exists on a YCCK handle when both ICC methods were prepared, made from the
// two profile files with the CMYK formats.
enum class Route { kBuiltin, kIcc, kNone };

Route RouteOf(const ClrHandle* handle) {
    if (!handle || handle->method == CLRMETHOD_BUILTIN) return Route::kBuiltin;
    if (handle->method == CLRMETHOD_ICC || handle->method == CLRMETHOD_CUSTOM_ICC)
        return Route::kIcc;
    return Route::kNone;
}

IccTransform* TransformOf(const ClrHandle* handle) {
    return handle->method == CLRMETHOD_ICC ? handle->iccTransform : handle->customIccTransform;
}

}  // namespace

// The built-in CMYK stage of RgbToYcck for one pixel: complement and full
// under-colour removal.
static inline void RgbToRemovedCmyk(const uint8_t* s, RgbPos p, uint8_t* d) {
    const int32_t c = 255 - s[p.r], m = 255 - s[1], yy = 255 - s[p.b];
    const int32_t k = Min3(c, m, yy);
    d[0] = static_cast<uint8_t>(c - k);
    d[1] = static_cast<uint8_t>(m - k);
    d[2] = static_cast<uint8_t>(yy - k);
    d[3] = static_cast<uint8_t>(k);
}

int32_t RgbToYcck(const ClrHandle* handle, const uint8_t* src, uint8_t* dst, int32_t width,
                  int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    const Route route = RouteOf(handle);
    if (route == Route::kNone) return CLR_SUCCESS;
    const YccTables* forward = ModuleYccTables();
    if (route == Route::kBuiltin) {
        // Both stages per pixel: the same bytes as the CMYK intermediate
        // buffer followed by the YCbCr step, without the buffer.
        const RgbPos p = RgbPositions(rgbOrder);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
                uint8_t cmyk[4];
                RgbToRemovedCmyk(src, p, cmyk);
                CmykToYcck(forward, cmyk, dst, 1, 1, 0, 0);
            }
            src += srcPad;
            dst += dstPad;
        }
        return CLR_SUCCESS;
    }
    IccTransform* transform = TransformOf(handle);
    if (!transform) return CLR_ERR_INVALID_METHOD;
    ScratchBuffer cmyk(width, height, 4);
    if (!cmyk.ok() || !cmyk.fitsOneRun()) return CLR_ERR_NO_MEMORY;
    ScratchBuffer rgb(width, height, 3);
    if (!rgb.ok()) return CLR_ERR_NO_MEMORY;
    PackRows(src, rgb.data(), height, width, 3, srcPad);
    const int32_t result =
        RunIccTransform(transform, rgb.data(), cmyk.data(), static_cast<uint32_t>(cmyk.pixels()));
    CmykToYcck(forward, cmyk.data(), dst, width, height, 0, dstPad);
    return result;
}

int32_t YcckToRgb(const ClrHandle* handle, const uint8_t* src, uint8_t* dst, int32_t width,
                  int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    const Route route = RouteOf(handle);
    if (route == Route::kNone) return CLR_SUCCESS;
    const YccTables* tables = handle && handle->ycc ? handle->ycc : ModuleYccTables();
    if (route == Route::kBuiltin) {
        // Each row goes through a small CMYK block on the stack. The block
        // holds a multiple of 8 pixels, so the vector formula still takes the
        // groups of 8 from the start of the row and the MulDiv formula the
        // width mod 8 pixels at its end.
        constexpr int32_t kBlock = 256;
        uint8_t cmyk[kBlock * 4];
        const bool vector = UseSsse3Twin();
        const int32_t w = width < 0 ? 0 : width;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < w; x += kBlock) {
                const int32_t n = w - x < kBlock ? w - x : kBlock;
                YcckToCmyk(tables, src, cmyk, n, 1, 0, 0);
                if (vector) YcckCmykToRgbRowSse2(cmyk, dst, n, rgbOrder);
                else YcckCmykToRgbRowScalar(cmyk, dst, n, rgbOrder);
                src += static_cast<ptrdiff_t>(n) * 4;
                dst += static_cast<ptrdiff_t>(n) * 3;
            }
            src += srcPad;
            dst += dstPad;
        }
        return CLR_SUCCESS;
    }
    IccTransform* transform = TransformOf(handle);
    if (!transform) return CLR_ERR_INVALID_METHOD;
    ScratchBuffer cmyk(width, height, 4);
    if (!cmyk.ok() || !cmyk.fitsOneRun()) return CLR_ERR_NO_MEMORY;
    const int32_t n = handle->dstSpace == CLRSPACE_CMYK ? 4 : 3;
    ScratchBuffer out(width, height, n);
    if (!out.ok()) return CLR_ERR_NO_MEMORY;
    YcckToCmyk(tables, src, cmyk.data(), width, height, srcPad, 0);
    const int32_t result =
        RunIccTransform(transform, cmyk.data(), out.data(), static_cast<uint32_t>(cmyk.pixels()));
    UnpackRows(out.data(), dst, height, width, n, dstPad);
    return result;
}

}  // namespace zuclr
