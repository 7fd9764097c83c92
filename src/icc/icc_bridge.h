// Bridge to the ICC engine: preparations called at handle creation, making,
// running and deleting transforms, and the row packing around a run.
#pragma once

#include <cstdint>

#include "api/handle.h"

namespace zuclr {

// Makes handle->iccTransform from the built-in profiles for a one-step pair
// and fills iccInFormat / iccOutFormat. Returns 1 or an error code.
int32_t PrepareIccBuiltin(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                          const ConversionParams* params);
// Makes handle->customIccTransform from the two profile files named in the
// block and copies the names into the handle. Returns 1 or an error code.
int32_t PrepareIccFiles(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                        const ConversionParams* params);

// Makes a transform between two pixel formats, from the built-in profiles
// or from two profile files. Returns 1 with *out set, or an error code with
// *out null.
int32_t CreateIccTransform(int32_t inFormat, int32_t outFormat, bool fromFiles,
                           const char* srcFile, const char* dstFile, IccTransform** out);

// Runs the transform over pixelCount packed pixels. Returns 1.
int32_t RunIccTransform(IccTransform* transform, const uint8_t* in, uint8_t* out,
                        uint32_t pixelCount);
// Releases the transform and closes its profiles. Null is ignored.
void DeleteIccTransform(IccTransform* transform);

// Row copies between a padded buffer and a packed one.
void PackRows(const uint8_t* src, uint8_t* packed, int32_t rows, int32_t width,
              int32_t bytesPerPixel, int32_t srcPad);
void UnpackRows(const uint8_t* packed, uint8_t* dst, int32_t rows, int32_t width,
                int32_t bytesPerPixel, int32_t dstPad);

}  // namespace zuclr
