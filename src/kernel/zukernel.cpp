// Imaging-kernel stand-in: fills a bitmap record from a 24-bit buffer.
#include "zukernel.h"

#include <cstdlib>
#include <cstring>

namespace {

// Assembled byte by byte, so p needs no alignment; the casts keep a top byte of 128 or more from
// being shifted into the sign bit of an int.
int32_t GetLe32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The record is changed only after the copy is complete, so a failed call leaves it as it was.
extern "C" int32_t ZUKERNEL_CALL ZuKernel_FillBitmap(ZuKernelBitmap* bitmap, const void* bitmapInfo,
                                                     const uint8_t* pixels) {
    constexpr int32_t kRefused = -13;
    if (!bitmap || !bitmapInfo || !pixels) return kRefused;
    const auto* info = static_cast<const uint8_t*>(bitmapInfo);
    const int32_t headerSize = GetLe32(info + 0);
    const int32_t width = GetLe32(info + 4);
    const int64_t height = GetLe32(info + 8);
    const uint16_t bits = GetLe16(info + 14);
    const uint32_t imageSize = static_cast<uint32_t>(GetLe32(info + 20));
    if (headerSize != 44 || bits != 24 || width < 1 || height == 0) return kRefused;
    const bool topDown = height < 0;
    const int64_t rows = topDown ? -height : height;
    const int64_t rowBytes = 3 * static_cast<int64_t>(width);
    // The pad after each source row follows from the image size.
    const int64_t pad = static_cast<int64_t>(imageSize) / (3 * rows) - width;
    // Refuses an image size below 3 * width * rows, 0 included. What passes has a pixel size under
    // 2^32, so the product below cannot overflow and rows fits the record's 32-bit height.
    if (pad < 0) return kRefused;
    const int64_t size = rowBytes * rows;
    if (rowBytes > INT32_MAX || static_cast<uint64_t>(size) > SIZE_MAX) return kRefused;
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!copy) return -3;
    for (int64_t y = 0; y < rows; ++y) {
        // Rows are stored top row first in the bitmap; a bottom-up block is
        // flipped on the way.
        const int64_t from = topDown ? y : rows - 1 - y;
        std::memcpy(copy + y * rowBytes, pixels + from * (rowBytes + pad),
                    static_cast<size_t>(rowBytes));
    }
    // Freed only now, so pixels may point into the record's old buffer. The old pointer must be
    // null or come from malloc.
    std::free(bitmap->pixels);
    bitmap->width = width;
    bitmap->height = static_cast<int32_t>(rows);
    bitmap->bitsPerPixel = 24;
    bitmap->bytesPerLine = static_cast<int32_t>(rowBytes);
    bitmap->pixels = copy;
    bitmap->size = static_cast<size_t>(size);
    return 1;
}

extern "C" void ZUKERNEL_CALL ZuKernel_FreeBitmap(ZuKernelBitmap* bitmap) {
    if (!bitmap) return;
    std::free(bitmap->pixels);
    // Clearing the pointer makes a second call on the same record harmless, as free ignores null.
    std::memset(bitmap, 0, sizeof(*bitmap));
}
