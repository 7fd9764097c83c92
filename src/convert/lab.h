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
// pixels in single precision, the pixels near a rounding step and the rest
// of each row by the row function, count pixels) and the linearised channel
// pow(i / 255, 1 / 0.45) that both read.
int32_t RgbToLabScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToLabAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToLabRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
const double* LabLinearTable();

// LabToRgb's scalar reference and its AVX2 twin (lab_avx2.cpp: groups of
// 8 pixels, the rest of each row by the reference), and the reference's
// tables that the twin reads: per lightness (0..100, from the L byte as
// L * 100 / 255) and a or b byte, 0.95 xr and 1.088 zr; per lightness, yr;
// and the encoding's buckets (null when the encoding runs by pow).
int32_t LabToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t LabToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
struct LabTwinTables {
    const double* x;  // [101][256]
    const double* z;  // [101][256]
    const double* y;  // [101]
    const uint64_t* encode;
};
LabTwinTables LabToRgbTwinTables();

// The twin's single-precision cube root of count floats, and the bound of
// its relative error for every float from 0.0088 to 1.0025 that the twin's
// fallback relies on.
void LabCubeRootAvx2(const float* t, float* root, int32_t count);
inline constexpr double kLabCubeRootError = 4 * 0x1p-24;

}  // namespace zuclr
