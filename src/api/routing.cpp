#include "api/routing.h"

#include "convert/converters.h"

namespace zuclr {
namespace {

// Adaptors from the converters' own argument lists to RouteFn.
template <int32_t (*F)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t)>
int32_t Plain(const ConvContext&, const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
              int32_t dp, int32_t order) {
    return F(s, d, w, h, sp, dp, order);
}

int32_t Swap(const ConvContext&, const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
             int32_t dp, int32_t) {
    return SwapRgbBgr(s, d, w, h, sp, dp);
}

int32_t ToCmyk(const ConvContext& c, const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
               int32_t sp, int32_t dp, int32_t order) {
    return RgbToCmyk(s, d, w, h, sp, dp, c.gcr, order);
}

int32_t FromCmyk(const ConvContext& c, const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
                 int32_t sp, int32_t dp, int32_t order) {
    return CmykToRgb(s, d, w, h, sp, dp, c.gcr, order);
}

int32_t ToYcck(const ConvContext& c, const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
               int32_t sp, int32_t dp, int32_t order) {
    return RgbToYcck(c.handle, s, d, w, h, sp, dp, order);
}

int32_t FromYcck(const ConvContext& c, const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
                 int32_t sp, int32_t dp, int32_t order) {
    return YcckToRgb(c.handle, s, d, w, h, sp, dp, order);
}

// A handle with a YUV layout record decodes that layout; otherwise the
// three-byte Y, U, V pixels.
int32_t FromYuv(const ConvContext& c, const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
                int32_t sp, int32_t dp, int32_t order) {
    if (c.yuv) return YuvLayoutToRgb(s, d, w, h, sp, dp, c.yuv, order);
    return YuvToRgb(s, d, w, h, sp, dp, order);
}

// The planar YVU9 source has no row padding: its decoder takes no source pad.
int32_t FromYvu9(const ConvContext&, const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t,
                 int32_t dp, int32_t order) {
    return Yvu9ToRgb(s, d, w, h, dp, order);
}

// A handle with a CIELab record converts through its fixed-point tables.
int32_t ToLab(const ConvContext& c, const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
              int32_t sp, int32_t dp, int32_t order) {
    if (c.rgbToLab) return RgbToLabFixed(c.rgbToLab, s, d, w, h, sp, dp, order);
    return RgbToLab(s, d, w, h, sp, dp, order);
}

int32_t FromLab(const ConvContext& c, const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
                int32_t sp, int32_t dp, int32_t order) {
    if (c.labToRgb) return LabToRgbFixed(c.labToRgb, s, d, w, h, sp, dp, order);
    return LabToRgb(s, d, w, h, sp, dp, order);
}

// The signed YCbCr decoder's extra argument is unused: it gets 0.
int32_t FromYcbcrSigned(const ConvContext&, const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
                        int32_t sp, int32_t dp, int32_t order) {
    return YcbcrSignedToRgb(s, d, w, h, sp, dp, 0, order);
}

// Every colour space with its two converters. A null entry is a space whose
// converters this build does not have yet.
const Route kRoutes[] = {
    {CLRSPACE_RGB, Swap, Swap},
    {CLRSPACE_BGR, Swap, Swap},
    {CLRSPACE_CMYK, ToCmyk, FromCmyk},
    {CLRSPACE_YUV, Plain<RgbToYuv>, FromYuv},
    {CLRSPACE_HSV, Plain<RgbToHsv>, Plain<HsvToRgb>},
    {CLRSPACE_HLS, Plain<RgbToHls>, Plain<HlsToRgb>},
    {CLRSPACE_YIQ, Plain<RgbToYiq>, Plain<YiqToRgb>},
    {CLRSPACE_CMY, Plain<RgbToCmy>, Plain<CmyToRgb>},
    {CLRSPACE_LAB, ToLab, FromLab},
    {CLRSPACE_XYZ, Plain<RgbToXyz>, Plain<XyzToRgb>},
    {CLRSPACE_YUY2, Plain<RgbToYuy2>, Plain<Yuy2ToRgb>},
    {CLRSPACE_YVU9, Plain<RgbToYvu9>, FromYvu9},
    {CLRSPACE_YCCK, ToYcck, FromYcck},
    {CLRSPACE_Y41P, Plain<RgbToY41p>, Plain<Y41pToRgb>},
    {CLRSPACE_UYVY, Plain<RgbToUyvy>, Plain<UyvyToRgb>},
    {CLRSPACE_YCBCR_SIGNED, Plain<RgbToYcbcrSigned>, FromYcbcrSigned},
    {CLRSPACE_HSI, Plain<RgbToHsi>, Plain<HsiToRgb>},
};

}  // namespace

ConvContext ContextFor(const ClrHandle* h) {
    ConvContext c{h, kDefaultGcr, nullptr, nullptr, nullptr};
    if (h) {
        if (h->cmyk) c.gcr = h->cmyk->gcr;
        c.yuv = h->yuv;
        c.rgbToLab = h->rgbToLab;
        c.labToRgb = h->labToRgb;
    }
    return c;
}

namespace {

// Pixels per group of a format whose converters convert whole groups only.
int32_t GroupPixels(int32_t space) {
    switch (space) {
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY: return 2;
        case CLRSPACE_YVU9: return 4;
        case CLRSPACE_Y41P: return 8;
        default: return 1;
    }
}

}  // namespace

const Route* FindRoute(int32_t space) {
    for (const Route& r : kRoutes)
        if (r.space == space) return &r;
    return nullptr;
}

int32_t ConvertOneStep(const ConvContext& ctx, int32_t srcSpace, int32_t dstSpace,
                       const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad) {
    const bool forward = IsRgbSide(srcSpace);
    const Route* route = FindRoute(forward ? dstSpace : srcSpace);
    RouteFn fn = route ? (forward ? route->forward : route->inverse) : nullptr;
    if (!fn) return CLR_ERR_UNSUPPORTED_SPACES;
    const int32_t rgbOrder = (forward ? srcSpace : dstSpace) == CLRSPACE_RGB ? 1 : 0;
    // Rows without a pixel, or without a whole pixel group of a packed or
    // planar format, hold nothing to read or write; a converter would only
    // step over their pads, up to two billion times. A few rows with the
    // same remainder modulo 4 (the YVU9 block height, the one size report
    // that depends on the height) give the same result at once.
    if (width < GroupPixels(forward ? dstSpace : srcSpace) && height > 8)
        height = 4 + height % 4;
    return fn(ctx, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

}  // namespace zuclr
