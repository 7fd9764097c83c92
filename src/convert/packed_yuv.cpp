// RGB/BGR to and from the packed studio-range YUV layouts UYVY (4:2:2,
// U Y0 V Y1 per pixel pair) and Y41P (4:1:1, 12 bytes per 8 pixels).
#include <cstddef>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "convert/studio_yuv.h"
#include "platform/cpu.h"

namespace zuclr {
namespace {

// Converts rows of three-byte pixels to and from UYVY and Y41P in whole groups, 2 pixels for UYVY
// and 8 for Y41P. A public entry point picks either the AVX2 twin or the scalar version, which
// hands a row function and the group sizes to EncodeGroups or DecodeGroups. The row functions know
// nothing of row pads, and the AVX2 twins also call them for the groups left at the end of a row.
// A change to a row function's arithmetic therefore has to be matched in its twin.
struct Yuv {
    int32_t y, u, v;
};

// Green is the middle byte in both channel orders, so only the R and B offsets come from p.
inline Yuv PixelYuv(const uint8_t* px, RgbPos p) {
    Yuv c;
    RgbToPackedYuvPixel(px[p.r], px[1], px[p.b], &c.y, &c.u, &c.v);
    return c;
}

}  // namespace

void RgbToPackedYuvPixel(int32_t r, int32_t g, int32_t b, int32_t* y, int32_t* u, int32_t* v) {
    RgbToStudioYuv(r, g, b, y, u, v);
}

void RgbToUyvyRow(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder) {
    RgbToPairsRow(src, dst, groups, rgbOrder, kUyvyLayout);
}

// A width that does not fit the groups is reported, but the whole groups of
// every row are still converted. The pixels after the last whole group are
// neither read nor stepped over: the next row is read srcPad bytes after the
// last group.
int32_t RgbToUyvyScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    // The numbers are pixels, source bytes and destination bytes per group: 2 RGB pixels take 6
    // bytes and become 4.
    return EncodeGroups(RgbToUyvyRow, 2, 6, 4, src, dst, width, height, srcPad, dstPad,
                        rgbOrder);
}

int32_t RgbToUyvy(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    // Both paths give the same bytes, so this choice affects only speed.
    if (UseAvx2Twin()) return RgbToUyvyAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToUyvyScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

void UyvyToRgbRow(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder) {
    PairsToRgbRow(src, dst, groups, rgbOrder, kUyvyLayout);
}

int32_t UyvyToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return DecodeGroups(UyvyToRgbRow, 2, 4, 6, src, dst, width, height, srcPad, dstPad,
                        rgbOrder);
}

int32_t UyvyToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin()) return UyvyToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return UyvyToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

// With groups 0 nothing is read or written; the AVX2 twin relies on this when no odd group
// remains.
void RgbToY41pRow(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t i = 0; i < groups; ++i, src += 24, dst += 12) {
        Yuv c[8];
        // All 8 pixels are converted before the first store, so dst may equal src: the 12 bytes
        // written never reach source bytes of a later group.
        for (int j = 0; j < 8; ++j) c[j] = PixelYuv(src + 3 * j, p);
        // The average of four pixels is rounded down: U values 128, 128, 128 and 131 sum to 515
        // and give 128.
        dst[0] = static_cast<uint8_t>((c[0].u + c[1].u + c[2].u + c[3].u) >> 2);
        dst[1] = static_cast<uint8_t>(c[0].y);
        dst[2] = static_cast<uint8_t>((c[0].v + c[1].v + c[2].v + c[3].v) >> 2);
        dst[3] = static_cast<uint8_t>(c[1].y);
        dst[4] = static_cast<uint8_t>((c[4].u + c[5].u + c[6].u + c[7].u) >> 2);
        dst[5] = static_cast<uint8_t>(c[2].y);
        dst[6] = static_cast<uint8_t>((c[4].v + c[5].v + c[6].v + c[7].v) >> 2);
        dst[7] = static_cast<uint8_t>(c[3].y);
        // The last four lumas sit together without chroma between them: j = 4 writes byte 8 and j
        // = 7 byte 11.
        for (int j = 4; j < 8; ++j) dst[4 + j] = static_cast<uint8_t>(c[j].y);
    }
}

// A width of 20 converts 2 groups per row, reading 48 bytes; the next row then starts srcPad bytes
// after those.
int32_t RgbToY41pScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return EncodeGroups(RgbToY41pRow, 8, 24, 12, src, dst, width, height, srcPad, dstPad,
                        rgbOrder);
}

int32_t RgbToY41p(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin()) return RgbToY41pAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToY41pScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

// Luma bytes are still read after the group's first pixels are stored, so src and dst must not
// overlap.
void Y41pToRgbRow(const uint8_t* src, uint8_t* dst, int32_t groups, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    // Byte offsets of Y0..Y7 within a group.
    static constexpr int kLuma[8] = {1, 3, 5, 7, 8, 9, 10, 11};
    for (int32_t i = 0; i < groups; ++i, src += 12, dst += 24) {
        const int32_t u0 = src[0], v0 = src[2], u4 = src[4], v4 = src[6];
        for (int j = 0; j < 4; ++j) StudioYuvToRgb(src[kLuma[j]], u0, v0, dst + 3 * j, p);
        // Pixels 4 to 7 share the second chroma pair: pixel 5 takes luma from byte 9, U from byte
        // 4 and V from byte 6, and is stored at dst + 15.
        for (int j = 4; j < 8; ++j) StudioYuvToRgb(src[kLuma[j]], u4, v4, dst + 3 * j, p);
    }
}

int32_t Y41pToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return DecodeGroups(Y41pToRgbRow, 8, 12, 24, src, dst, width, height, srcPad, dstPad,
                        rgbOrder);
}

// Unlike the encoder, the AVX2 twin returns 0 without converting a single row when width is not a
// multiple of 8.
int32_t Y41pToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin()) return Y41pToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return Y41pToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

}  // namespace zuclr
