// Processor vector level and the current level read by the converters that
// have a vector path.
#pragma once

#include <cstdint>

namespace zuclr {

enum CpuFeatureLevel : int32_t {
    kCpuNone = 0,
    kCpuMmx = 1,
    kCpuSse = 2,
};

// The processor's level, detected on the first call and cached.
int32_t DetectedCpuLevel();

// Copies DetectedCpuLevel() into the current level. Called at the start of
// Zu_ClrInit and Zu_ClrConvertDirect.
void RefreshCurrentCpuLevel();

// The level the converters consult: non-zero selects their vector path.
int32_t CurrentCpuLevel();

namespace testing {
// Test seam: forces the level that detection reports (and sets the current
// level to it). A negative value restores real detection.
void ForceCpuLevel(int32_t level);
}  // namespace testing

}  // namespace zuclr
