// Quick runs: with ZUCLR_TEST_QUICK set (to anything but "" or "0") the
// slowest exhaustive tests check a sample of their cases, so that builds
// that run many times slower (sanitizers, valgrind) finish in reasonable
// time. Normal runs check every case.
#pragma once

#include <cstdlib>
#include <cstring>

namespace zuclr::test {

inline bool QuickRun() {
    const char* v = std::getenv("ZUCLR_TEST_QUICK");
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace zuclr::test
