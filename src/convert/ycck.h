// Fixed-point YCbCr tables (16 fractional bits) of the YCCK converters.
#pragma once

#include <cstdint>

#include "api/handle.h"

namespace zuclr {

struct YccTables {
    // clamp[i + 256] for i in -256..639: 0 below 0, i for 0..255, 255 above.
    uint8_t clamp[896];
    // Forward products, i = 0..255.
    int32_t rToY[256], gToY[256], bToY[256];
    int32_t rToCb[256], gToCb[256], bToCb[256];  // bToCb also serves as R->Cr
    int32_t gToCr[256], bToCr[256];
    // Inverse products, i = 0..255.
    int32_t crToR[256], cbToB[256], crToG[256], cbToG[256];
    bool hasForward;  // false on a per-handle instance

    uint8_t Clamp(int32_t index) const { return clamp[index + 256]; }
};

// Fills the clamp table and the inverse products.
void FillYccInverse(YccTables* t);
// Fills all three parts.
void FillYccTables(YccTables* t);

// The module-wide instance, built at load.
void BuildModuleYccTables();
const YccTables* ModuleYccTables();

// A per-handle instance (clamp table and inverse products only), or null when
// it cannot be allocated. Released with FreeYccTables.
YccTables* MakeHandleYccTables();
void FreeYccTables(YccTables* tables);

// Inner steps of the YCCK converters, on whole buffers.
int32_t CmykToYcck(const YccTables* t, const uint8_t* src, uint8_t* dst, int32_t width,
                   int32_t height, int32_t srcPad, int32_t dstPad);
int32_t YcckToCmyk(const YccTables* t, const uint8_t* src, uint8_t* dst, int32_t width,
                   int32_t height, int32_t srcPad, int32_t dstPad);

// Step 3 of YcckToRgb on one row of the packed CMYK intermediate: the
// MulDiv formula (scalar reference) and the vector formula, which divides by
// 256 and gives the same or lower results by 1 or 2.
void YcckCmykToRgbRowScalar(const uint8_t* cmyk, uint8_t* dst, int32_t count, int32_t rgbOrder);
void YcckCmykToRgbRowSse2(const uint8_t* cmyk, uint8_t* dst, int32_t count, int32_t rgbOrder);

// The built-in route's two stages fused for groups of 8 pixels (AVX2,
// ycck_avx2.cpp): RGB/BGR to YCCK, and YCCK to RGB/BGR by the vector
// level's group formula; the same bytes as the table-driven steps.
void RgbToYcckGroupsAvx2(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);
void YcckToRgbGroupsAvx2(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder);

}  // namespace zuclr
