// Mathematical functions whose results reach converter output through the
// same library code on every platform. On Windows the C runtime DLL's acos
// differs between Windows versions and Wine; the MinGW-w64 runtime's
// extended-precision acosl is linked into the library instead, and rounding
// its result to double gives the bytes of the Linux build (proven over all
// inputs by digest_test).
#pragma once

#include <cmath>

namespace zuclr {

inline double Acos(double x) {
#if defined(_WIN32)
    return static_cast<double>(acosl(static_cast<long double>(x)));
#else
    return std::acos(x);
#endif
}

}  // namespace zuclr
