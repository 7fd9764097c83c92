#include "platform/cpu.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zuclr {
namespace {

std::atomic<int32_t> g_cachedLevel{-1};  // -1: not detected yet
std::atomic<int32_t> g_forcedLevel{-1};  // test seam; -1: none
std::atomic<int32_t> g_currentLevel{0};

int32_t Probe() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid checks that function 1 exists; a processor without the
    // identification instruction or without function 1 gets level 0.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return kCpuNone;
    if (edx & (1u << 25)) return kCpuSse;
    if (edx & (1u << 23)) return kCpuMmx;
    return kCpuNone;
#else
    return kCpuNone;
#endif
}

}  // namespace

int32_t DetectedCpuLevel() {
    int32_t forced = g_forcedLevel.load(std::memory_order_relaxed);
    if (forced >= 0) return forced;
    int32_t level = g_cachedLevel.load(std::memory_order_relaxed);
    if (level < 0) {
        // Idempotent: every thread computes and stores the same value.
        level = Probe();
        g_cachedLevel.store(level, std::memory_order_relaxed);
    }
    return level;
}

void RefreshCurrentCpuLevel() {
    g_currentLevel.store(DetectedCpuLevel(), std::memory_order_relaxed);
}

int32_t CurrentCpuLevel() { return g_currentLevel.load(std::memory_order_relaxed); }

namespace testing {
void ForceCpuLevel(int32_t level) {
    g_forcedLevel.store(level, std::memory_order_relaxed);
    g_currentLevel.store(DetectedCpuLevel(), std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace zuclr
