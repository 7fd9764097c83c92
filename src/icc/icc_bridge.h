// Bridge to the ICC engine (Little CMS 2): preparations called at handle
// creation, making, running and deleting transforms, and the row packing
// around a run.
#pragma once

#include <cstdint>

#include "api/handle.h"
#include "icc/grid_kernel.h"

namespace zuclr {

// Pixel-format codes of the ICC path.
inline constexpr int32_t kTypeRgb8 = 0x40019;
inline constexpr int32_t kTypeBgr8 = 0x40419;
inline constexpr int32_t kTypeCmy8 = 0x50019;
inline constexpr int32_t kTypeCmyk8 = 0x60021;
inline constexpr int32_t kTypeLab8 = 0xA0019;

// The reference white a transform is made with: a white-point id, or x and
// y when id is CLRWHITE_CUSTOM.
struct IccWhite {
    int32_t id;
    double x, y;
};

// The white of a caller's or handle's record; D50 for null.
IccWhite IccWhiteOf(const WhitePoint* record);

// Makes handle->iccTransform from the built-in profiles for a one-step pair
// and fills iccInFormat / iccOutFormat. Returns 1 or an error code.
int32_t PrepareIccBuiltin(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                          const ConversionParams* params);
// Makes handle->customIccTransform from the two profile files named in the
// block and copies the names into the handle. Returns 1 or an error code.
int32_t PrepareIccFiles(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                        const ConversionParams* params);

// Makes a transform between two pixel formats, from the built-in profiles
// or from two profile files (srcFile the input profile, dstFile the output
// profile), with the reference white in the PCS stage. Returns 1 with *out
// set, or an error code with *out null. Makings on different threads do not
// interfere.
int32_t CreateIccTransform(int32_t inFormat, int32_t outFormat, const IccWhite& white,
                           bool fromFiles, const char* srcFile, const char* dstFile,
                           IccTransform** out);

// Runs the transform over pixelCount packed pixels. Returns 1. Runs of one
// transform may overlap.
int32_t RunIccTransform(IccTransform* transform, const uint8_t* in, uint8_t* out,
                        uint32_t pixelCount);
// Runs the transform over height rows of width pixels whose starts lie
// srcStride and dstStride bytes apart. The two buffers must not overlap.
// Returns 1.
int32_t RunIccRows(IccTransform* transform, const uint8_t* src, uint8_t* dst, uint32_t width,
                   uint32_t height, uint32_t srcStride, uint32_t dstStride);
// The row kernel and grid a transform runs (for tests and benchmarks).
const GridKernel& IccTransformKernel(const IccTransform* transform);
// Releases the transform. Null is ignored.
void DeleteIccTransform(IccTransform* transform);

// Row copies between a padded buffer and a packed one.
void PackRows(const uint8_t* src, uint8_t* packed, int32_t rows, int32_t width,
              int32_t bytesPerPixel, int32_t srcPad);
void UnpackRows(const uint8_t* packed, uint8_t* dst, int32_t rows, int32_t width,
                int32_t bytesPerPixel, int32_t dstPad);

// The version of the ICC engine the library runs on (e.g. 2140 for 2.14).
int32_t IccEngineVersion();

}  // namespace zuclr
