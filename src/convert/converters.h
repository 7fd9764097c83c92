// The formula converters. Every converter takes (src, dst, width, height,
// srcPad, dstPad[, extra], rgbOrder): height rows of width pixels, the pads
// being the gaps after each row, rgbOrder non-zero when the RGB side is
// R,G,B and zero when it is B,G,R. Converters whose destination pixel is no
// larger than the source pixel may run in place with equal pads.
//
// Converters with a vector path choose it when CurrentCpuLevel() is not 0;
// their scalar and vector variants are declared as well so tests can compare
// them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zuclr.h"

namespace zuclr {

struct LabToRgbState;
struct RgbToLabTables;

// ---- RGB/BGR swap and CMYK (cmyk.cpp, cmyk_sse2.cpp) -------------------------
int32_t SwapRgbBgr(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                   int32_t srcPad, int32_t dstPad);
int32_t RgbToCmyk(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder);
int32_t CmykToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder);
int32_t CmykToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder);
int32_t CmykToRgbSse2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder);
int32_t SwapRgbBgrScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcPad, int32_t dstPad);
int32_t SwapRgbBgrSsse3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad);
// AVX2 twins (cmy_avx2.cpp) of SwapRgbBgr, RgbToCmy, CmyToRgb and RgbToCmyk,
// chosen before the SSSE3 ones, and RgbToCmyk's scalar reference.
int32_t SwapRgbBgrAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad);
int32_t RgbToCmykScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder);
int32_t RgbToCmykAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder);
int32_t RgbToCmyScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToCmyAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t CmyToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t CmykToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t gcr, int32_t rgbOrder);
// One row of CmykToRgb's per-pixel formula (count pixels, black scale P).
void CmykToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t pScale,
                  int32_t rgbOrder);
// NeutralWeightTable: entry i = floor(256 * i^2 / 65025). Built at load.
void BuildNeutralWeightTable();
const uint16_t* NeutralWeightTable();
// P of CmykToRgb: trunc(pow(g * 0.001, 4) * 256) kept in 16 bits.
int16_t CmykBlackScale(int32_t gcr);

// ---- CMY (cmy.cpp) -------------------------------------------------------
int32_t RgbToCmy(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t CmyToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t CmyToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t CmyToRgbSse2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);

// ---- YUV and YUY2 (yuv.cpp) ----------------------------------------------
int32_t RgbToYuv(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t YuvToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t YuvLayoutToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, const YuvParams* params, int32_t rgbOrder);
int32_t RgbToYuy2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                  int32_t dstPad, int32_t rgbOrder);
int32_t Yuy2ToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                  int32_t dstPad, int32_t rgbOrder);
// The scalar references of the four converters above (all but the layout
// decoder), their AVX2 twins (yuv_avx2.cpp), chosen when the level is not 0
// and the processor has AVX2, and the row helpers that both use: count
// pixels, or pairs of pixels for YUY2.
int32_t RgbToYuvScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToYuvAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
// The twin's form for processors without FMA, which RgbToYuvAvx2 runs there:
// every group of 8 pixels by the double kernel.
int32_t RgbToYuvAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                           int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t YuvToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t YuvToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToYuy2Scalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToYuy2Avx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t Yuy2ToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t Yuy2ToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToYuvRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
void YuvToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
void RgbToYuy2Row(const uint8_t* src, uint8_t* dst, int32_t pairs, int32_t rgbOrder);
void Yuy2ToRgbRow(const uint8_t* src, uint8_t* dst, int32_t pairs, int32_t rgbOrder);

// ---- YIQ (yiq.cpp, yiq_sse2.cpp, yiq_avx2.cpp) ---------------------------
// Stored doubles of 1/1.192 and 1/1.046, the I and Q scales of RgbToYiq.
inline constexpr double kInv1192 = 0.8389261744966443;
inline constexpr double kInv1046 = 0.9560229445506692;
void RgbToYiqPixel(int32_t r, int32_t g, int32_t b, uint8_t* y, uint8_t* i, uint8_t* q);
void YiqToRgbPixel(int32_t y, int32_t i, int32_t q, uint8_t* r, uint8_t* g, uint8_t* b);
int32_t RgbToYiq(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t YiqToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
// RgbToYiq's scalar reference and its AVX2 twin (steps of 16 pixels in
// float, groups of 8 in double, the rest of each row by RgbToYiqRow: count
// pixels by RgbToYiqPixel).
int32_t RgbToYiqScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToYiqAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
// The twin's form for processors without FMA (every group of 8 by the
// double kernel).
int32_t RgbToYiqAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                           int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToYiqRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
// The 7-bit fixed-point formula YiqToRgb uses for groups of 8 pixels when
// the vector level is not 0, on one pixel.
void YiqToRgbFixedPixel(int32_t y, int32_t i, int32_t q, uint8_t* r, uint8_t* g, uint8_t* b);
// groups runs of 8 YIQ pixels (24 bytes) to 8 RGB/BGR pixels by the
// fixed-point formula: the scalar reference and its vector twin.
void YiqToRgbGroupsScalar(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);
void YiqToRgbGroupsSse2(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);
void YiqToRgbGroupsAvx2(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);

// ---- HSV and HLS (hsv.cpp) -----------------------------------------------
void RgbToHsvPixel(int32_t r, int32_t g, int32_t b, int32_t* h, int32_t* s, int32_t* v);
void HsvToRgbPixel(int32_t h, int32_t s, int32_t v, int32_t* r, int32_t* g, int32_t* b);
int32_t HlsHueValue(int32_t m1, int32_t m2, int32_t h);
// One pixel of RgbToHls (hue on the 255-step circle, L, S) and of HlsToRgb
// (R, G, B before they are stored as bytes).
void RgbToHlsPixel(int32_t r, int32_t g, int32_t b, int32_t* h, int32_t* l, int32_t* s);
void HlsToRgbPixel(int32_t h, int32_t l, int32_t s, int32_t* r, int32_t* g, int32_t* b);
int32_t RgbToHsv(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t HsvToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t RgbToHls(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t HlsToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
// The scalar references, their AVX2 twins (hsv_avx2.cpp: groups of 8
// pixels, the rest of each row by the row functions) and the row functions
// (count pixels of one row).
int32_t RgbToHsvScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToHsvAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t HsvToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t HsvToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToHlsScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToHlsAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t HlsToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t HlsToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToHsvRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
void HsvToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
void RgbToHlsRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
void HlsToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);

// ---- XYZ (xyz.cpp, xyz_avx2.cpp); XYZ pixels are three doubles, pads in bytes
int32_t RgbToXyz(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t XyzToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
// The scalar references and their AVX2 twins (groups of 8 pixels, the rest
// of each row by the per-pixel row functions below, count pixels each).
int32_t RgbToXyzScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToXyzAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
// RgbToXyzAvx2 with its large-output stores (non-temporal) at every size.
int32_t RgbToXyzAvx2Streaming(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                              int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t XyzToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t XyzToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToXyzRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
void XyzToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);

// ---- CIELab formulas (lab.cpp) -------------------------------------------
int32_t RgbToLab(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t LabToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);

// ---- CIELab fixed-point tables (lab_tables.cpp, lab_tables.h) --------------
int32_t RgbToLabFixed(const RgbToLabTables* tables, const uint8_t* src, uint8_t* dst,
                      int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                      int32_t rgbOrder);
int32_t LabToRgbFixed(const LabToRgbState* state, const uint8_t* src, uint8_t* dst,
                      int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                      int32_t rgbOrder);

// ---- YCCK (ycck.cpp, ycck.h); the handle may be null ----------------------
int32_t RgbToYcck(const ClrHandle* handle, const uint8_t* src, uint8_t* dst, int32_t width,
                  int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t YcckToRgb(const ClrHandle* handle, const uint8_t* src, uint8_t* dst, int32_t width,
                  int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder);

// ---- YVU9 (yvu9.cpp); Yvu9ToRgb has no source pad --------------------------
int32_t RgbToYvu9(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t Yvu9ToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t dstPad, int32_t rgbOrder);
// One pixel's studio-range Y (15..234), U and V (15..240).
void RgbToYvu9Pixel(int32_t r, int32_t g, int32_t b, int32_t* y, int32_t* u, int32_t* v);
// A 4x4 block's chroma after its block row blockRow (0..3), whose four
// samples sum to rowSum; previous is the value left by the row before
// (not read for row 0).
int32_t Yvu9BlockChroma(int32_t previous, int32_t rowSum, int32_t blockRow);
// The scalar references of both converters and their AVX2 twins
// (yvu9_avx2.cpp), and the helpers both use. RgbToYvu9Band: blocks 4x4
// blocks of one band, from its first source row (rows stride bytes apart)
// into its Y rows (width bytes apart) and its V and U bytes. Yvu9EncodeResult:
// RgbToYvu9's result for a size. Yvu9ToRgbRow: blocks 4-pixel blocks of one
// image row, from the row's Y bytes and its block row's V and U bytes.
int32_t RgbToYvu9Scalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToYvu9Avx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToYvu9Band(const uint8_t* band, ptrdiff_t stride, uint8_t* yBand, int32_t width,
                   uint8_t* vRow, uint8_t* uRow, int32_t blocks, int32_t rgbOrder);
int32_t Yvu9EncodeResult(int32_t width, int32_t height);
int32_t Yvu9ToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t dstPad, int32_t rgbOrder);
int32_t Yvu9ToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t dstPad, int32_t rgbOrder);
void Yvu9ToRgbRow(const uint8_t* yRow, const uint8_t* vRow, const uint8_t* uRow, uint8_t* dst,
                  int32_t blocks, int32_t rgbOrder);

// ---- UYVY and Y41P (packed_yuv.cpp) -----------------------------------------
int32_t RgbToUyvy(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t UyvyToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToY41p(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t Y41pToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
// One pixel's studio-range Y (15..234), U and V (15..240) before the
// chroma of a group is averaged.
void RgbToPackedYuvPixel(int32_t r, int32_t g, int32_t b, int32_t* y, int32_t* u, int32_t* v);
// The scalar references of the four converters above, their AVX2 twins
// (packed_yuv_avx2.cpp) and the row helpers both use: groups whole groups
// (pixel pairs for UYVY, 8 pixels for Y41P) of one row.
int32_t RgbToUyvyScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToUyvyAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t UyvyToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t UyvyToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToY41pScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToY41pAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t Y41pToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t Y41pToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToUyvyRow(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);
void UyvyToRgbRow(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);
void RgbToY41pRow(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);
void Y41pToRgbRow(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);

// ---- Signed YCbCr and HSI (ycbcr_hsi.cpp, ycbcr_hsi_avx2.cpp) -------------
int32_t RgbToYcbcrSigned(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t YcbcrSignedToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcPad, int32_t dstPad, int32_t unused, int32_t rgbOrder);
// The signed YCbCr scalar references and their AVX2 twins (steps of 16
// pixels in float, groups of 8 in double, the rest of each row by the
// per-pixel row functions below), and the twins' forms for processors
// without FMA (every group of 8 in double).
int32_t RgbToYcbcrSignedScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                               int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToYcbcrSignedAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t YcbcrSignedToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                               int32_t srcPad, int32_t dstPad, int32_t unused, int32_t rgbOrder);
int32_t YcbcrSignedToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t srcPad, int32_t dstPad, int32_t unused, int32_t rgbOrder);
int32_t RgbToYcbcrSignedAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width,
                                   int32_t height, int32_t srcPad, int32_t dstPad,
                                   int32_t rgbOrder);
int32_t YcbcrSignedToRgbAvx2Double(const uint8_t* src, uint8_t* dst, int32_t width,
                                   int32_t height, int32_t srcPad, int32_t dstPad, int32_t unused,
                                   int32_t rgbOrder);
// count pixels of one row by the per-pixel formulas.
void RgbToYcbcrSignedRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
void YcbcrSignedToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
int32_t RgbToHsi(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
int32_t HsiToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder);
// The HSI scalar references, their AVX2 twins (ycbcr_hsi_avx2.cpp: groups
// of 8 pixels, the rest of each row by the row functions), the row
// functions (count pixels), and the read-only tables both share: every hue
// byte by (R - G + 255) * 511 + (R - B + 255), and the ratio q per hue byte
// of the decoder.
int32_t RgbToHsiScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t RgbToHsiAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t HsiToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
int32_t HsiToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder);
void RgbToHsiRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
void HsiToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
const uint8_t* HsiHueBytes();
const double* HsiHueRatios();

}  // namespace zuclr
