// A packed pixel buffer that lives for one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zuclr {

// width * height * bytesPerPixel bytes: 0 when a dimension is below 1, -1
// when the product does not fit in a ptrdiff_t (width and height below 2^32).
inline int64_t PackedSize(int64_t width, int64_t height, int32_t bytesPerPixel) {
    if (width < 1 || height < 1 || bytesPerPixel < 1) return 0;
    const uint64_t wh = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (wh > static_cast<uint64_t>(PTRDIFF_MAX) / static_cast<uint64_t>(bytesPerPixel)) return -1;
    return static_cast<int64_t>(wh * static_cast<uint64_t>(bytesPerPixel));
}

// width x height pixels of bytesPerPixel bytes. An empty image needs no
// memory and is no allocation failure; a size that cannot be allocated, or
// not even described in a size_t, leaves ok() false.
class ScratchBuffer {
public:
    ScratchBuffer(int64_t width, int64_t height, int32_t bytesPerPixel) {
        const int64_t size = PackedSize(width, height, bytesPerPixel);
        if (size == 0) {
            data_ = empty_;
            return;
        }
        if (size < 0) return;
        pixels_ = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        data_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    }
    ~ScratchBuffer() {
        if (data_ != empty_) std::free(data_);
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    bool ok() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    uint64_t pixels() const { return pixels_; }
    // Whether the pixels fit one run of an ICC transform (a 32-bit count).
    bool fitsOneRun() const { return pixels_ <= UINT32_MAX; }

private:
    uint8_t empty_[4] = {};
    uint8_t* data_ = nullptr;
    uint64_t pixels_ = 0;
};

}  // namespace zuclr
