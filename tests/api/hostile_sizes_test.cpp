// Sizes at the ends of the int32 range: the library gives a result code
// and touches nothing outside the caller's buffers, whose size it cannot
// see and which here are as small as the arguments allow.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "api/routing.h"
#include "platform/cpu.h"
#include "support/guarded_rows.h"
#include "zuclr.h"
#include "zukernel.h"

namespace {

using zuclr::test::GuardPage;

const int32_t kSpaces[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 128};

// Rows without a pixel (or without a whole pixel group) hold nothing to
// convert, however many there are: every converter of a handle returns at
// once instead of stepping over two billion empty rows. Before it walked
// them, taking seconds per call.
TEST(HostileSizes, EmptyRowsOfAnyHeightEndAtOnce) {
    GuardPage in(1, 0x11), out(1, 0xEE);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t src : kSpaces)
        for (int32_t dst : kSpaces) {
            if (src == dst || (src != 0 && src != 12 && dst != 0 && dst != 12)) continue;
            ClrHandle* h = nullptr;
            if (Zu_ClrInit(&h, src, dst, nullptr) != CLR_SUCCESS) continue;  // RGB with BGR
            // A width below the pixel group of a packed or planar format
            // leaves every row without a whole group: nothing to convert.
            const int32_t other = src == 0 || src == 12 ? dst : src;
            const int32_t group = other == CLRSPACE_YUY2 || other == CLRSPACE_UYVY ? 2
                                  : other == CLRSPACE_Y41P                       ? 8
                                  : other == CLRSPACE_YVU9                       ? 4
                                                                                 : 1;
            // An empty image succeeds; a width short of one group is
            // reported as the handle-less entry reports it.
            for (int32_t w : {0, -1, INT32_MIN, group - 1}) {
                const int32_t want =
                    w < 1 ? CLR_SUCCESS
                          : Zu_ClrConvertDirect(src, dst, in.Data(), out.Data(), w, INT32_MAX, 7, 9);
                EXPECT_EQ(Zu_ClrConvert(h, in.Data(), out.Data(), w, INT32_MAX, 7, 9), want)
                    << src << " -> " << dst << " width " << w;
            }
            Zu_ClrFree(h);
        }
    EXPECT_EQ(out.Data()[0], 0xEE);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
}

// The size reports of the planar and packed converters stay those of the
// full height: they depend on the height modulo the block size.
TEST(HostileSizes, EmptyRowsKeepTheSizeReports) {
    uint8_t in[4] = {}, out[4] = {0xEE};
    const struct {
        int32_t src, dst, width, height, want;
    } cases[] = {
        {CLRSPACE_YVU9, CLRSPACE_RGB, 0, INT32_MAX, 0},                // 2^31 - 1 is odd
        {CLRSPACE_YVU9, CLRSPACE_RGB, 0, INT32_MAX - 3, CLR_SUCCESS},  // a multiple of 4
        {CLRSPACE_RGB, CLRSPACE_YVU9, 0, INT32_MAX, CLR_ERR_BAD_HEIGHT},
        {CLRSPACE_RGB, CLRSPACE_YVU9, -2, INT32_MAX, CLR_ERR_BAD_WIDTH_AND_HEIGHT},
        {CLRSPACE_RGB, CLRSPACE_YVU9, -4, INT32_MAX - 1, CLR_ERR_BAD_HEIGHT},
        {CLRSPACE_RGB, CLRSPACE_YVU9, 0, INT32_MAX - 3, CLR_SUCCESS},
        {CLRSPACE_YUY2, CLRSPACE_RGB, -1, INT32_MAX, 0},
        {CLRSPACE_RGB, CLRSPACE_Y41P, -4, INT32_MAX, CLR_ERR_BAD_WIDTH},
        {CLRSPACE_RGB, CLRSPACE_CMYK, 0, INT32_MAX, CLR_SUCCESS},
        {CLRSPACE_RGB, CLRSPACE_YUY2, 1, INT32_MAX, CLR_ERR_BAD_WIDTH},
        {CLRSPACE_YUY2, CLRSPACE_RGB, 1, INT32_MAX, 0},
        {CLRSPACE_BGR, CLRSPACE_Y41P, 7, INT32_MAX - 1, CLR_ERR_BAD_WIDTH},
        {CLRSPACE_RGB, CLRSPACE_YVU9, 3, INT32_MAX - 2, CLR_ERR_BAD_WIDTH_AND_HEIGHT},
        {CLRSPACE_RGB, CLRSPACE_YVU9, 2, INT32_MAX - 3, CLR_ERR_BAD_WIDTH},
    };
    const zuclr::ConvContext ctx = zuclr::ContextFor(nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(zuclr::ConvertOneStep(ctx, c.src, c.dst, in, out, c.width, c.height, 0, 0),
                  c.want)
            << c.src << " -> " << c.dst << " " << c.width << " x " << c.height;
    EXPECT_EQ(out[0], 0xEE);
}

// Bytes of one row of width pixels of a space as the converter of the pair
// reads or writes it (an RGB row next to a packed group format covers its
// whole groups only).
size_t RowBytes(int32_t space, int32_t peer, int32_t w) {
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK: return 4u * w;
        case CLRSPACE_XYZ: return 24u * w;
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY: return (w / 2) * 4u;
        case CLRSPACE_Y41P: return (w / 8) * 12u;
        case CLRSPACE_YVU9: return 0;  // planar: a block of its own, see below
        case CLRSPACE_RGB:
        case CLRSPACE_BGR:
            if (peer == CLRSPACE_YUY2 || peer == CLRSPACE_UYVY) return (w / 2) * 6u;
            if (peer == CLRSPACE_Y41P) return (w / 8) * 24u;
            return 3u * w;
        default: return 3u * w;
    }
}

// Pads are added after every row, the last one included, so the largest
// pads either way must not overflow the row step: one row of every
// converter, at the scalar and the vector level, through both entries (and
// the CIELab tables of a handle with a record), in buffers of exactly one
// row. The 16-pixel row covers the vector groups and a remainder.
TEST(HostileSizes, LargestPadsAfterTheOnlyRow) {
    const int32_t w = 16;
    LabParams lab{sizeof(LabParams), 0, 0, 100, 128, 255, 128, 255};
    ConversionParams p{};
    p.structSize = sizeof p;
    p.method = p.flags = CLRMETHOD_BUILTIN;
    p.labParams = &lab;
    for (int level : {0, 2}) {
        zuclr::testing::ForceCpuLevel(level);
        for (int32_t src : kSpaces)
            for (int32_t dst : kSpaces) {
                if (src == dst || (src != 0 && src != 12 && dst != 0 && dst != 12)) continue;
                const size_t in = src == CLRSPACE_YVU9 ? w + 2 * (w / 4) : RowBytes(src, dst, w);
                const size_t out = dst == CLRSPACE_YVU9 ? w + 2 * (w / 4) : RowBytes(dst, src, w);
                GuardPage a(in, 0x40), b(out, 0xEE);
                ClrHandle* h = nullptr;
                const bool withHandle = Zu_ClrInit(&h, src, dst, &p) == CLR_SUCCESS;
                for (int32_t pad : {INT32_MAX, INT32_MIN, INT32_MAX - 3}) {
                    SCOPED_TRACE(testing::Message() << src << " -> " << dst << " pad " << pad
                                                    << " level " << level);
                    const int32_t r =
                        Zu_ClrConvertDirect(src, dst, a.Data(), b.Data(), w, 1, pad, pad);
                    EXPECT_TRUE(r == CLR_SUCCESS || r == CLR_ERR_BAD_HEIGHT || r == 0) << r;
                    if (withHandle) {
                        EXPECT_EQ(Zu_ClrConvert(h, a.Data(), b.Data(), w, 1, pad, pad), r);
                    }
                }
                if (withHandle) Zu_ClrFree(h);
            }
    }
    zuclr::testing::ForceCpuLevel(-1);
}

// Buffers the library makes itself, at sizes whose byte counts pass 2^32 or
// 2^63: refused with -3 before a byte of the caller's is touched (the
// caller's buffers here are 16 bytes).
TEST(HostileSizes, BuffersTheLibraryMakesAreSizedWithoutOverflow) {
    GuardPage in(16, 0x40), out(16, 0xEE);
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, nullptr), CLR_SUCCESS);
    const struct {
        int32_t width, height, dstPad;
    } bitmaps[] = {
        {0x55555556, 1, 0},        // 3 x width passes 2^32
        {INT32_MAX, 1, INT32_MAX},  // width + pad passes 2^31
        {0x10000, 0x10000, 0},     // width x height x 3 passes 2^32
        {46341, 46341, 0},         // width x height passes 2^31
        {1, INT32_MAX, 1},
    };
    for (const auto& b : bitmaps) {
        ZuKernelBitmap bm{};
        EXPECT_EQ(Zu_ClrConvertDirectToBitmap(CLRSPACE_CMYK, CLRSPACE_RGB, in.Data(), &bm, b.width,
                                              b.height, 0, b.dstPad),
                  CLR_ERR_NO_MEMORY)
            << b.width << " x " << b.height;
        EXPECT_EQ(Zu_ClrConvertToBitmap(h, in.Data(), &bm, b.width, b.height, 0, b.dstPad),
                  CLR_ERR_NO_MEMORY);
        EXPECT_EQ(bm.pixels, nullptr);
    }
    // The RGB buffer of a two-step conversion: width x height x 3 passes 2^63.
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_HSV, CLRSPACE_CMYK, in.Data(), out.Data(), INT32_MAX,
                                  INT32_MAX, 0, 0),
              CLR_ERR_NO_MEMORY);
    ClrHandle* twoStep = nullptr;
    ASSERT_EQ(Zu_ClrInit(&twoStep, CLRSPACE_YUY2, CLRSPACE_LAB, nullptr), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrConvert(twoStep, in.Data(), out.Data(), INT32_MAX, INT32_MAX, 0, 0),
              CLR_ERR_NO_MEMORY);  // the handle reports the buffer it could not make
    EXPECT_EQ(out.Data()[0], 0xEE);
    Zu_ClrFree(twoStep);
    Zu_ClrFree(h);
}

}  // namespace
