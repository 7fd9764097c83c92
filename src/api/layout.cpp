/*
 * One switch reduces a space and an image size to row bytes and a row count, and the copy runs on
 * that result alone, with no per-space code of its own.
 */
#include "api/layout.h"

#include <cstddef>
#include <cstring>

#include "zuclr.h"

namespace zuclr {

CopyShape SpaceCopyShape(int32_t space, int32_t width, int32_t height) {
    const int64_t w = width < 0 ? 0 : width;
    const int64_t h = height < 0 ? 0 : height;
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK:
            return {w * 4, h, true};
        case CLRSPACE_XYZ:
            return {w * 24, h, true};
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY:
            // Dividing first drops a partial pixel group: width 5 gives (5 / 2) * 4 = 8 bytes, not
            // 10.
            return {(w / 2) * 4, h, true};
        case CLRSPACE_Y41P:
            return {(w / 8) * 12, h, true};
        case CLRSPACE_YVU9:
            // Y plane, then one V and one U byte per 4 x 4 block; no pads.
            return {w * h + 2 * ((w / 4) * (h / 4)), 1, false};
        default:
            return {w * 3, h, true};
    }
}

void CopyPixels(int32_t space, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                int32_t srcPad, int32_t dstPad) {
    const CopyShape s = SpaceCopyShape(space, width, height);
    // YUY2 at width 1 has rowBytes 0 and stops here, before the loop could step over pads alone.
    if (s.rowBytes <= 0 || s.rows <= 0) return;
    if (!s.padded) {
        std::memmove(dst, src, static_cast<size_t>(s.rowBytes));
        return;
    }
    for (int64_t y = 0; y < s.rows; ++y) {
        std::memmove(dst, src, static_cast<size_t>(s.rowBytes));
        src += s.rowBytes + srcPad;
        dst += s.rowBytes + dstPad;
    }
}

}  // namespace zuclr
