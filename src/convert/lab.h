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

// RgbToLab's scalar reference, its AVX2 twin (lab_avx2.cpp: groups of 8
// pixels, the rest of each row by the row function, count pixels) and the
// linearised channel pow(i / 255, 1 / 0.45) that both read.
int32_t RgbToLabScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToLabAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToLabRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
const double* LabLinearTable();

}  // namespace zuclr
