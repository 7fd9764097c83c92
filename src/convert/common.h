// Shared helpers of the formula converters: exact integer conversion of
// doubles, clamps, the reciprocal of 255 and the row walk arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zuclr.h"

namespace zuclr {

// The double nearest 1/255; stands for division by 255 throughout.
inline constexpr double kInv255 = 0.00392156862745098;

// Truncation toward zero into 32 bits, defined for every double: values
// outside the int32 range and NaN give INT32_MIN, the processor's
// "integer indefinite" answer, so that out-of-range parameters behave the
// same on every build and never invoke undefined behaviour.
inline int32_t TruncI32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

inline uint8_t ClampByte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int32_t Min3(int32_t a, int32_t b, int32_t c) {
    int32_t m = a < b ? a : b;
    return m < c ? m : c;
}

inline int32_t Max3(int32_t a, int32_t b, int32_t c) {
    int32_t m = a > b ? a : b;
    return m > c ? m : c;
}

// Byte positions of R and B on the RGB side of a converter.
struct RgbPos {
    int r;
    int b;
};
inline RgbPos RgbPositions(int32_t rgbOrder) {
    return rgbOrder ? RgbPos{0, 2} : RgbPos{2, 0};
}

// Whole groups of size pixels in a row of width pixels (0 for a width below
// one group).
inline int32_t WholeGroups(int32_t width, int32_t size) { return width >= size ? width / size : 0; }

// The row walk of the grouped converters: row(src, dst, count, rgbOrder)
// converts count units of one row (a unit being srcUnit source bytes and
// dstUnit destination bytes); the pads follow each row.
using RowFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder);
inline void WalkRows(RowFn row, const uint8_t* src, uint8_t* dst, int32_t count, int32_t height,
                     int32_t srcUnit, int32_t dstUnit, int32_t srcPad, int32_t dstPad,
                     int32_t rgbOrder) {
    const ptrdiff_t srcRow = static_cast<ptrdiff_t>(count) * srcUnit + srcPad;
    const ptrdiff_t dstRow = static_cast<ptrdiff_t>(count) * dstUnit + dstPad;
    for (int32_t y = 0; y < height; ++y, src += srcRow, dst += dstRow) row(src, dst, count, rgbOrder);
}

// Packed layouts of groups of groupPixels pixels, a group being srcUnit
// source bytes and dstUnit destination bytes. The encoder reports a width
// that does not fit the groups (-796) but converts the whole groups of every
// row; the pixels after the last whole group are neither read nor stepped
// over. The decoder answers such a width with 0, before the height is
// looked at, and converts nothing.
inline int32_t EncodeGroups(RowFn row, int32_t groupPixels, int32_t srcUnit, int32_t dstUnit,
                            const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                            int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    const int32_t rc = width % groupPixels != 0 ? CLR_ERR_BAD_WIDTH : CLR_SUCCESS;
    WalkRows(row, src, dst, WholeGroups(width, groupPixels), height, srcUnit, dstUnit, srcPad,
             dstPad, rgbOrder);
    return rc;
}

inline int32_t DecodeGroups(RowFn row, int32_t groupPixels, int32_t srcUnit, int32_t dstUnit,
                            const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                            int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (width % groupPixels != 0) return 0;
    WalkRows(row, src, dst, WholeGroups(width, groupPixels), height, srcUnit, dstUnit, srcPad,
             dstPad, rgbOrder);
    return CLR_SUCCESS;
}

}  // namespace zuclr
