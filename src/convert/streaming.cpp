/*
 * Holds the threshold override that StreamLargeCall reads.
 */
#include "convert/streaming.h"

namespace zuclr::testing {

std::atomic<size_t> g_forcedStreamThreshold{0};

void ForceStreamThreshold(size_t bytes) {
    // Relaxed suffices: the value publishes no other data.
    g_forcedStreamThreshold.store(bytes, std::memory_order_relaxed);
}

}  // namespace zuclr::testing
