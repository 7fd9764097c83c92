/*
 * Copies image rows between a padded and a packed buffer, the packed pointer moving by the pixel
 * bytes alone and the other by those plus the pad, whose bytes are neither read nor written.
 */
#include <cstring>

#include "icc/icc_bridge.h"

namespace zuclr {

void PackRows(const uint8_t* src, uint8_t* packed, int32_t rows, int32_t width,
              int32_t bytesPerPixel, int32_t srcPad) {
    if (rows < 1) return;
    const size_t rowBytes =
        (width < 1 || bytesPerPixel < 1) ? 0 : static_cast<size_t>(width) * bytesPerPixel;
    for (int32_t y = 0; y < rows; ++y) {
        if (rowBytes) std::memcpy(packed, src, rowBytes);
        packed += rowBytes;
        // The sum is signed so that a negative pad can shorten the step; 3 pixels of 3 bytes with
        // a pad of 3 step 12.
        src += static_cast<ptrdiff_t>(rowBytes) + srcPad;
    }
}

void UnpackRows(const uint8_t* packed, uint8_t* dst, int32_t rows, int32_t width,
                int32_t bytesPerPixel, int32_t dstPad) {
    if (rows < 1) return;
    const size_t rowBytes =
        (width < 1 || bytesPerPixel < 1) ? 0 : static_cast<size_t>(width) * bytesPerPixel;
    for (int32_t y = 0; y < rows; ++y) {
        if (rowBytes) std::memcpy(dst, packed, rowBytes);
        packed += rowBytes;
        dst += static_cast<ptrdiff_t>(rowBytes) + dstPad;
    }
}

}  // namespace zuclr
