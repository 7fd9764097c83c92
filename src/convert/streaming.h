// Streaming (non-temporal) stores for conversions too large for the caches.
//
// A destination that will not stay in cache anyway is cheaper to write with
// non-temporal stores: they skip the read-for-ownership of every destination
// line, which is a third of the memory traffic of a 3-byte-to-3-byte
// conversion. For a destination that would still be cached (a frame that,
// with its source, fits the last-level cache) they are slower, so the choice
// is made once per call from the bytes the call touches, never per row.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zuclr {

// Source plus destination bytes of one call at or above which its
// destination is written with streaming stores. Measured on Zen 3 with a
// 32 MiB L3: a 6 + 6 MiB copy is faster with ordinary stores, a 12 + 12 MiB
// copy about 1.6 times faster with streaming ones.
constexpr size_t kStreamThresholdBytes = size_t{16} << 20;

namespace testing {
// Test seam: a non-zero value replaces kStreamThresholdBytes, so that small
// images take the streamed paths; 0 restores it.
void ForceStreamThreshold(size_t bytes);
extern std::atomic<size_t> g_forcedStreamThreshold;
}  // namespace testing

inline bool StreamLargeCall(size_t srcBytes, size_t dstBytes) {
    const size_t forced = testing::g_forcedStreamThreshold.load(std::memory_order_relaxed);
    return srcBytes + dstBytes >= (forced ? forced : kStreamThresholdBytes);
}

// Whether one call of height rows (srcRow and dstRow bytes of pixel data,
// the pads after each) writes its destination with streaming stores: the
// size rule above on the bytes the call spans, pads of at least 0 and the
// two buffers apart. An in-place or overlapping call reads the lines it
// writes, so they are in cache anyway; it keeps the ordinary stores.
inline bool StreamLargeRows(const void* src, const void* dst, int64_t srcRow, int64_t dstRow,
                            int64_t height, int64_t srcPad, int64_t dstPad) {
    if (height < 1 || srcRow < 1 || dstRow < 1 || srcPad < 0 || dstPad < 0) return false;
    // Spans that do not fit in 64 bits, or whose sum exceeds half of what a
    // size_t holds, describe no buffers that exist: such a call keeps the
    // ordinary path (and the address sums below cannot wrap).
    uint64_t srcSpan = 0, dstSpan = 0, total = 0;
    if (__builtin_mul_overflow(uint64_t(srcRow + srcPad), uint64_t(height - 1), &srcSpan) ||
        __builtin_add_overflow(srcSpan, uint64_t(srcRow), &srcSpan) ||
        __builtin_mul_overflow(uint64_t(dstRow + dstPad), uint64_t(height - 1), &dstSpan) ||
        __builtin_add_overflow(dstSpan, uint64_t(dstRow), &dstSpan) ||
        __builtin_add_overflow(srcSpan, dstSpan, &total) || total > SIZE_MAX / 2)
        return false;
    const uint64_t s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
    if (!(s0 + srcSpan <= d0 || d0 + dstSpan <= s0)) return false;
    return StreamLargeCall(size_t(srcSpan), size_t(dstSpan));
}

}  // namespace zuclr
