// Internals of the CIELab formula converters (lab.cpp) that the tests reach.
#pragma once

#include <cstdint>

namespace zuclr {

// The gamma encoding of one linear channel as LabToRgb runs it:
// trunc(pow(v, 0.45) * 255 + 0.5), clamped to 0..255, with v at or below 0
// giving 0 and v at or above 1 giving 255. v is finite.
uint8_t LabEncodeLinear(double v);

// Whether LabEncodeLinear answers by the precomputed steps of the encoding
// (otherwise it calls pow).
bool LabEncodeBySteps();

}  // namespace zuclr
