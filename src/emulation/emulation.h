// Emulation tables: lookup grids for CMYK to RGB and RGB to and from CIELab.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/handle.h"

namespace zuclr {

// Sets handle->builtinTable (custom false), or copies the block's
// emulationFileName into the handle and reads the file into a new
// handle->customTable (custom true). Returns 1 or an error code.
int32_t PrepareEmulationTable(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                              const ConversionParams* params, bool custom);

// Size of the table of a pair (250563 bytes for CMYK to RGB/BGR, 108300 for
// RGB/BGR to and from CIELab), or 0 for a pair without tables.
size_t EmulationTableSize(int32_t srcSpace, int32_t dstSpace);

// Reads a custom table file into table (size bytes). Returns 1 or an error.
int32_t ReadEmulationTiff(const char* fileName, uint8_t* table, size_t size);

void FreeEmulationTable(uint8_t* table);

// Converts through the handle's table of its method (builtinTable for
// method 8, customTable for 16) when the handle holds one for its pair;
// converts nothing otherwise. Returns 1.
int32_t EmulationConvert(const ClrHandle* handle, const uint8_t* src, uint8_t* dst,
                         int32_t width, int32_t height, int32_t srcPad, int32_t dstPad);

}  // namespace zuclr
