// Streaming (non-temporal) stores for conversions too large for the caches.
//
// A destination that will not stay in cache anyway is cheaper to write with
// non-temporal stores: they skip the read-for-ownership of every destination
// line, which is a third of the memory traffic of a 3-byte-to-3-byte
// conversion. For a destination that would still be cached (a frame that,
// with its source, fits the last-level cache) they are slower, so the choice
// is made once per call from the bytes the call touches, never per row.
#pragma once

#include <cstddef>

namespace zuclr {

// Source plus destination bytes of one call at or above which its
// destination is written with streaming stores. Measured on Zen 3 with a
// 32 MiB L3: a 6 + 6 MiB copy is faster with ordinary stores, a 12 + 12 MiB
// copy about 1.6 times faster with streaming ones.
constexpr size_t kStreamThresholdBytes = size_t{16} << 20;

inline bool StreamLargeCall(size_t srcBytes, size_t dstBytes) {
    return srcBytes + dstBytes >= kStreamThresholdBytes;
}

}  // namespace zuclr
