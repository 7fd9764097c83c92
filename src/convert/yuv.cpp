// RGB/BGR to and from YUV (three bytes Y, U, V, or a caller-described packed
// or planar layout on the way to RGB) and YUY2 (Y0, U, Y1, V per pixel pair).
//
// The two directions are not inverses: RGB to YUV writes unsigned values
// without offsets (negative chroma becomes 0), YUV to RGB reads studio-range
// values around 16 and 128.
#include <cstddef>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "convert/studio_yuv.h"
#include "convert/yuv_layout.h"
#include "platform/cpu.h"

namespace zuclr {
namespace {

inline uint8_t ClampDoubleToByte(double v) {
    if (v > 255.0) v = 255.0;
    if (v < 0.0) v = 0.0;
    return static_cast<uint8_t>(TruncI32(v));
}

// a is an integer multiple of b (0 is a multiple of everything, nothing but
// 0 is a multiple of 0).
inline bool IsMultiple(int32_t a, int32_t b) {
    if (b == 0) return a == 0;
    return static_cast<int64_t>(a) % b == 0;
}

// The layout checks that come before anything is read, in the order the
// decoder reports them. The sizes are checked last.
int32_t ValidateLayout(int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                       const YuvParams* yp) {
    if (width < 1 || height < 1 || srcPad < 0 || dstPad < 0) return CLR_ERR_INVALID_PARAMETER;
    if (!yp) return CLR_ERR_INVALID_PARAMETER;
    const int32_t uh = yp->uHorzFactor, uv = yp->uVertFactor;
    const int32_t vh = yp->vHorzFactor, vv = yp->vVertFactor;
    if (!yp->planar && (uv > 1 || vv > 1)) return CLR_ERR_YUV_NOT_PLANAR;
    if (!IsMultiple(uv, vv) && !IsMultiple(vv, uv)) return CLR_ERR_YUV_FACTORS;
    if (!IsMultiple(uh, vh) && !IsMultiple(vh, uh)) return CLR_ERR_YUV_FACTORS;
    if (yp->planar && srcPad > 0) return CLR_ERR_YUV_PLANAR_PADDING;

    // Records the walks cannot follow.
    if (!yp->layout) return CLR_ERR_INVALID_PARAMETER;
    if (uh < 1 || uv < 1 || vh < 1 || vv < 1) return CLR_ERR_INVALID_PARAMETER;
    if (yp->planar) {
        if (yp->layout[0] < 0 || yp->layout[0] > 5) return CLR_ERR_INVALID_PARAMETER;
        // Whole chroma samples only: a partial one would be read past its plane.
        const bool badWidth = width % uh != 0 || width % vh != 0;
        const bool badHeight = height % uv != 0 || height % vv != 0;
        if (badWidth && badHeight) return CLR_ERR_BAD_WIDTH_AND_HEIGHT;
        if (badWidth) return CLR_ERR_BAD_WIDTH;
        if (badHeight) return CLR_ERR_BAD_HEIGHT;
        return CLR_SUCCESS;
    }
    const int32_t mp = yp->macroPixels;
    if (mp < 1 || mp % uh != 0 || mp % vh != 0) return CLR_ERR_INVALID_PARAMETER;
    // Every offset the walk will use must lie inside one macro-pixel. Only
    // the entries of the pixels present are read (an image smaller than a
    // macro-pixel uses the first ones).
    const int64_t macroBytes = static_cast<int64_t>(mp) + mp / uh + mp / vh;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int64_t used = pixels < mp ? pixels : mp;
    const int32_t* yOff = yp->layout;
    const int32_t* uOff = yOff + mp;
    const int32_t* vOff = uOff + mp / uh;
    auto inside = [macroBytes](int32_t off) { return off >= 0 && off < macroBytes; };
    for (int64_t j = 0; j < used; ++j)
        if (!inside(yOff[j]) || !inside(uOff[j / uh]) || !inside(vOff[j / vh]))
            return CLR_ERR_INVALID_PARAMETER;
    return CLR_SUCCESS;
}

// Packed macro-pixels: one run of width x height pixels, macro-pixels
// running on across row ends, the source pad added at every row end. The
// source must hold ceil(width * height / macroPixels) whole macro-pixels
// plus the pads: the last macro-pixel is read through the offsets of a full
// one even when the image ends inside it.
void PackedWalk(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                int32_t dstPad, const YuvParams* yp, RgbPos p) {
    const int32_t mp = yp->macroPixels, uh = yp->uHorzFactor, vh = yp->vHorzFactor;
    const ptrdiff_t macroBytes = static_cast<ptrdiff_t>(mp) + mp / uh + mp / vh;
    const int32_t* yOff = yp->layout;
    const int32_t* uOff = yOff + mp;
    const int32_t* vOff = uOff + mp / uh;
    const int32_t noOffsets = yp->noOffsets;
    const uint8_t* base = src;
    int32_t j = 0;  // pixel within the macro-pixel
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t x = 0; x < width; ++x, dst += 3) {
            LayoutPixelToRgb(base[yOff[j]], base[uOff[j / uh]], base[vOff[j / vh]], noOffsets, dst,
                             p);
            if (++j == mp) {
                j = 0;
                base += macroBytes;
            }
        }
        base += srcPad;
        dst += dstPad;
    }
}

// Three planes, stored back to back in the order of the plane-order code.
// Width and height are whole multiples of the factors (checked before).
struct Planes {
    const uint8_t *y, *u, *v;
};
Planes FindPlanes(const uint8_t* src, int32_t width, int32_t height, const YuvParams* yp) {
    const int32_t uh = yp->uHorzFactor, uv = yp->uVertFactor;
    const int32_t vh = yp->vHorzFactor, vv = yp->vVertFactor;
    const ptrdiff_t n = static_cast<ptrdiff_t>(width) * height;
    const ptrdiff_t ySize = n;
    const ptrdiff_t uSize = n / (static_cast<ptrdiff_t>(uh) * uv);
    const ptrdiff_t vSize = n / (static_cast<ptrdiff_t>(vh) * vv);
    const uint8_t *yPlane = src, *uPlane = src, *vPlane = src;
    switch (yp->layout[0]) {
        case 0:  // Y, U, V
            uPlane = src + ySize;
            vPlane = uPlane + uSize;
            break;
        case 1:  // Y, V, U
            vPlane = src + ySize;
            uPlane = vPlane + vSize;
            break;
        case 2:  // U, Y, V
            yPlane = src + uSize;
            vPlane = yPlane + ySize;
            break;
        case 3:  // U, V, Y
            vPlane = src + uSize;
            yPlane = vPlane + vSize;
            break;
        case 4:  // V, Y, U
            yPlane = src + vSize;
            uPlane = yPlane + ySize;
            break;
        default:  // 5: V, U, Y
            uPlane = src + vSize;
            yPlane = uPlane + uSize;
            break;
    }
    return {yPlane, uPlane, vPlane};
}

void PlanarWalk(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t dstPad,
                const YuvParams* yp, RgbPos p) {
    const int32_t uh = yp->uHorzFactor, uv = yp->uVertFactor;
    const int32_t vh = yp->vHorzFactor, vv = yp->vVertFactor;
    const Planes planes = FindPlanes(src, width, height, yp);
    const uint8_t *yPlane = planes.y, *uPlane = planes.u, *vPlane = planes.v;
    const int32_t noOffsets = yp->noOffsets;
    const uint8_t* ypos = yPlane;
    const uint8_t* uRow = uPlane;
    const uint8_t* vRow = vPlane;
    int32_t uCol = 0, vCol = 0;  // pixels since the last chroma step
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* upos = uRow;
        const uint8_t* vpos = vRow;
        for (int32_t x = 0; x < width; ++x, dst += 3) {
            LayoutPixelToRgb(*ypos, *upos, *vpos, noOffsets, dst, p);
            ++ypos;
            if (++uCol == uh) {
                uCol = 0;
                ++upos;
            }
            if (++vCol == vh) {
                vCol = 0;
                ++vpos;
            }
        }
        if ((row + 1) % uv == 0) uRow += width / uh;
        if ((row + 1) % vv == 0) vRow += width / vh;
        dst += dstPad;
    }
}

}  // namespace

void RgbToYuvRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        const int32_t r = src[p.r], g = src[1], b = src[p.b];
        const double y = (g * 0.587 + r * 0.299) + b * 0.114;
        const double u = b * 0.434 - (g * 0.288 + r * 0.146);
        const double v = (r * 0.617 - g * 0.517) - b * 0.1;
        dst[0] = ClampDoubleToByte(y);
        dst[1] = ClampDoubleToByte(u);
        dst[2] = ClampDoubleToByte(v);
    }
}

int32_t RgbToYuvScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t n = width > 0 ? width : 0;
    WalkRows(RgbToYuvRow, src, dst, n, height, 3, 3, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t RgbToYuv(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return RgbToYuvAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToYuvScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

void YuvToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3)
        StudioYuvToRgb(src[0], src[1], src[2], dst, p);
}

int32_t YuvToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const int32_t n = width > 0 ? width : 0;
    WalkRows(YuvToRgbRow, src, dst, n, height, 3, 3, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t YuvToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return YuvToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return YuvToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t YuvLayoutToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, const YuvParams* params, int32_t rgbOrder) {
    const int32_t rc = ValidateLayout(width, height, srcPad, dstPad, params);
    if (rc != CLR_SUCCESS) return rc;
    const RgbPos p = RgbPositions(rgbOrder);
    // The two most common layouts have vector kernels: packed two-pixel
    // macro-pixels of four bytes on even widths (rows then hold whole
    // macro-pixels) and planar 4:2:0 (whole samples, checked above).
    const int32_t uh = params->uHorzFactor, vh = params->vHorzFactor;
    if (UseAvx2Twin() && uh == 2 && vh == 2) {
        if (!params->planar && params->macroPixels == 2 && width % 2 == 0) {
            const int32_t* o = params->layout;
            LayoutPairsToRgbAvx2(src, dst, width, height, srcPad, dstPad, {o[0], o[1], o[2], o[3]},
                                 params->noOffsets, rgbOrder);
            return CLR_SUCCESS;
        }
        if (params->planar && params->uVertFactor == 2 && params->vVertFactor == 2) {
            const Planes pl = FindPlanes(src, width, height, params);
            Layout420ToRgbAvx2(pl.y, pl.u, pl.v, dst, width, height, dstPad, params->noOffsets,
                               rgbOrder);
            return CLR_SUCCESS;
        }
    }
    if (params->planar)
        PlanarWalk(src, dst, width, height, dstPad, params, p);
    else
        PackedWalk(src, dst, width, height, srcPad, dstPad, params, p);
    return CLR_SUCCESS;
}

void RgbToYuy2Row(const uint8_t* src, uint8_t* dst, int32_t pairs, int32_t rgbOrder) {
    RgbToPairsRow(src, dst, pairs, rgbOrder, kYuy2Layout);
}

int32_t RgbToYuy2Scalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return EncodeGroups(RgbToYuy2Row, 2, 6, 4, src, dst, width, height, srcPad, dstPad,
                        rgbOrder);
}

int32_t RgbToYuy2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                  int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return RgbToYuy2Avx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToYuy2Scalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

void Yuy2ToRgbRow(const uint8_t* src, uint8_t* dst, int32_t pairs, int32_t rgbOrder) {
    PairsToRgbRow(src, dst, pairs, rgbOrder, kYuy2Layout);
}

int32_t Yuy2ToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return DecodeGroups(Yuy2ToRgbRow, 2, 4, 6, src, dst, width, height, srcPad, dstPad,
                        rgbOrder);
}

int32_t Yuy2ToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                  int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return Yuy2ToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return Yuy2ToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

}  // namespace zuclr
