// Emulation tables: lookup grids for CMYK to RGB and RGB to and from CIELab.
//
// A table is a row-major grid of three-byte nodes with no header. Node n of
// an axis stands for the channel value n x step; the last node stands for
// 256, so every byte value lies on a node or between two. A pixel is the
// mean of two nodes: the one below it on every axis and the one above.
//
//   CMYK to RGB       axes C, M, Y, K    17 nodes, step 16   250563 bytes
//   RGB to CIELab     axes R, G, B       33 nodes, step 8    108300 bytes
//   CIELab to RGB     axes L, a+128, b+128                   108300 bytes
//
// The two 33-node tables use their first 33^3 x 3 = 107811 bytes. RGB bytes
// in a table are always R, G, B; CIELab bytes are L (L* x 255 / 100) and
// the signed bytes a* and b*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/handle.h"

namespace zuclr {

inline constexpr size_t kCmykTableSize = 250563;
inline constexpr size_t kLabTableSize = 108300;
inline constexpr size_t kLabTableUsed = 107811;

// Resource ids of the built-in tables (type "ET").
inline constexpr int32_t kCmykToRgbTableId = 111;
inline constexpr int32_t kLabToRgbTableId = 112;
inline constexpr int32_t kRgbToLabTableId = 113;

// Sets handle->builtinTable (custom false), or copies the block's
// emulationFileName into the handle and reads the file into a new
// handle->customTable (custom true). A pair without tables gets none and
// succeeds. Returns 1 or an error code.
int32_t PrepareEmulationTable(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                              const ConversionParams* params, bool custom);

// Size of the table of a pair (250563 bytes for CMYK to RGB/BGR, 108300 for
// RGB/BGR to and from CIELab), or 0 for a pair without tables.
size_t EmulationTableSize(int32_t srcSpace, int32_t dstSpace);

// Resource id of the built-in table of a pair, or 0.
int32_t EmulationTableId(int32_t srcSpace, int32_t dstSpace);

// Reads a custom table file (a TIFF image of 8-bit samples) into table
// (size bytes): the image's width x height x samples bytes in file order,
// at most size of them; bytes the file does not supply are zero. Returns 1,
// or the system's error code when the file cannot be opened.
int32_t ReadEmulationTiff(const char* fileName, uint8_t* table, size_t size);

void FreeEmulationTable(uint8_t* table);

// The CMYK table in diagonal order, for the AVX2 converter: node
// (c, m, y, k) stands at ((m - c) mod 17, (y - c) mod 17, (k - c) mod 17, c)
// of a row-major 17^4 grid, so that the node above a pixel on every axis
// directly follows the node below. A pixel that lies on no grid plane (most
// pixels of noisy images) then reads its two nodes from one cache line
// instead of two, which is what the converter waits for on a table that
// does not fit the first-level cache. One spare byte follows the last
// node (the converter reads nodes as 32-bit words).
inline constexpr size_t kCmykDiagonalSize = kCmykTableSize + 1;
void MakeCmykDiagonal(const uint8_t* table, uint8_t* diagonal);

// Replaces *diagonal with the diagonal copy of a CMYK-to-RGB/BGR table
// where the processor has AVX2; leaves it null for other pairs, a missing
// table or no AVX2. Returns 1, or CLR_ERR_NO_MEMORY (*diagonal null).
int32_t AttachCmykDiagonal(const uint8_t* table, int32_t srcSpace, int32_t dstSpace,
                           uint8_t** diagonal);

// Converts through the handle's table of its method (builtinTable for
// method 8, customTable for 16) when the handle holds one for its pair;
// converts nothing otherwise. Returns 1.
int32_t EmulationConvert(const ClrHandle* handle, const uint8_t* src, uint8_t* dst,
                         int32_t width, int32_t height, int32_t srcPad, int32_t dstPad);

// The table converters. The destination comes seventh; rgbOrder (non-zero
// for RGB, zero for BGR) describes the destination for CmykToRgbEmulation
// and LabToRgbEmulation and the source for RgbToLabEmulation. The table is
// only read. The plain names choose the AVX2 twin where the vector level
// allows it; both give the same bytes.
using EmulationConverter = void (*)(const uint8_t* src, const uint8_t* table, int32_t width,
                                    int32_t height, int32_t srcPad, int32_t dstPad,
                                    uint8_t* dst, int32_t rgbOrder);

void CmykToRgbEmulation(const uint8_t* src, const uint8_t* table, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, uint8_t* dst, int32_t rgbOrder);
void RgbToLabEmulation(const uint8_t* src, const uint8_t* table, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, uint8_t* dst, int32_t rgbOrder);
void LabToRgbEmulation(const uint8_t* src, const uint8_t* table, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, uint8_t* dst, int32_t rgbOrder);

void CmykToRgbEmulationScalar(const uint8_t* src, const uint8_t* table, int32_t width,
                              int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                              int32_t rgbOrder);
void RgbToLabEmulationScalar(const uint8_t* src, const uint8_t* table, int32_t width,
                             int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                             int32_t rgbOrder);
void LabToRgbEmulationScalar(const uint8_t* src, const uint8_t* table, int32_t width,
                             int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                             int32_t rgbOrder);

// CmykToRgbEmulation from the diagonal copy of the table (MakeCmykDiagonal):
// the same bytes, AVX2 only.
void CmykToRgbEmulationDiagonalAvx2(const uint8_t* src, const uint8_t* diagonal, int32_t width,
                                    int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                                    int32_t rgbOrder);

// AVX2 twins, 8 pixels per step; only called where the processor has
// AVX2.
void CmykToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                            int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                            int32_t rgbOrder);
void RgbToLabEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                           int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                           int32_t rgbOrder);
void LabToRgbEmulationAvx2(const uint8_t* src, const uint8_t* table, int32_t width,
                           int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                           int32_t rgbOrder);

}  // namespace zuclr
