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

int64_t PackedSize(int32_t width, int32_t height, int32_t bytesPerPixel) {
    if (width < 1 || height < 1 || bytesPerPixel < 1) return 0;
    // At most 2^31 * 2^31 * 24 < 2^67: guard before multiplying.
    const uint64_t wh = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (wh > static_cast<uint64_t>(INT64_MAX) / static_cast<uint64_t>(bytesPerPixel)) return -1;
    const uint64_t n = wh * static_cast<uint64_t>(bytesPerPixel);
    if (n > static_cast<uint64_t>(SIZE_MAX) || n > static_cast<uint64_t>(PTRDIFF_MAX)) return -1;
    return static_cast<int64_t>(n);
}

void CopyPixels(int32_t space, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                int32_t srcPad, int32_t dstPad) {
    const CopyShape s = SpaceCopyShape(space, width, height);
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
