// Processor capabilities used by the vector twins beyond the level that
// selects them. On x86-64 the vector twins are SSE2 code with SSSE3 byte
// shuffles, or AVX2 code for the double-precision formulas; where the
// extension is missing the scalar reference runs instead (both give the same
// bytes).
#pragma once

#include "platform/cpu.h"

namespace zuclr {

inline bool HasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has;
#else
    return false;
#endif
}

inline bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
#else
    return false;
#endif
}

// Whether the converters take their vector twins: a non-zero vector level
// and the extension the twin is written for.
inline bool UseSsse3Twin() { return CurrentCpuLevel() != kCpuNone && HasSsse3(); }
inline bool UseAvx2Twin() { return CurrentCpuLevel() != kCpuNone && HasAvx2(); }

}  // namespace zuclr
