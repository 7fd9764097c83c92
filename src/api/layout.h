// Buffer geometry of each colour space: how a copy handle walks it. Sizes are
// 64-bit so no product overflows.
#pragma once

#include <cstdint>

namespace zuclr {

struct CopyShape {
    int64_t rowBytes;  // bytes of pixel data per row
    int64_t rows;      // rows to copy
    bool padded;       // false: one contiguous block, pads not applied
};

// The shape of a width x height image of the space. An id that names no
// space is copied as 3 bytes per pixel.
CopyShape SpaceCopyShape(int32_t space, int32_t width, int32_t height);


// Copies the pixel bytes of each row from src to dst, stepping over the pads.
void CopyPixels(int32_t space, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                int32_t srcPad, int32_t dstPad);

}  // namespace zuclr
