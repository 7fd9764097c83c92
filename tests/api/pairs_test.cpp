// Every pair of colour spaces converts through both entries: one step when
// RGB or BGR is on a side, two steps through packed RGB otherwise, and the
// same bytes through a handle made without a block.
#include <gtest/gtest.h>

#include <vector>

#include "support/pixels.h"
#include "zuclr.h"

namespace {

using Bytes = std::vector<uint8_t>;

const int32_t kSpaces[] = {CLRSPACE_RGB,  CLRSPACE_YUV,  CLRSPACE_CMYK, CLRSPACE_HSV,
                           CLRSPACE_HLS,  CLRSPACE_YIQ,  CLRSPACE_CMY,  CLRSPACE_LAB,
                           CLRSPACE_XYZ,  CLRSPACE_YUY2, CLRSPACE_YVU9, CLRSPACE_YCCK,
                           CLRSPACE_BGR,  CLRSPACE_Y41P, CLRSPACE_UYVY, CLRSPACE_YCBCR_SIGNED,
                           CLRSPACE_HSI};

// 8 x 4 fits every pixel group and block; XYZ's 24 bytes per pixel make
// the largest image.
constexpr int32_t kW = 8, kH = 4;
constexpr size_t kBytes = 2048;

bool IsRgb(int32_t s) { return s == CLRSPACE_RGB || s == CLRSPACE_BGR; }

// An image of the space made from random RGB, so every space starts from
// values its own forward converter writes.
Bytes SourceImage(int32_t space, int32_t srcPad) {
    auto rgb = zuclr::test::RandomImage(kW, kH, 3, srcPad, 1234);
    Bytes out(kBytes, 0);
    if (space == CLRSPACE_RGB) {
        std::copy(rgb.begin(), rgb.end(), out.begin());
        return out;
    }
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, space, rgb.data(), out.data(), kW, kH, srcPad,
                                  srcPad),
              CLR_SUCCESS)
        << space;
    return out;
}

TEST(Pairs, EveryPairConvertsThroughBothEntries) {
    for (int32_t pads : {0, 3}) {
        for (int32_t src : kSpaces) {
            const Bytes in = SourceImage(src, pads);
            for (int32_t dst : kSpaces) {
                if (src == dst) continue;
                SCOPED_TRACE(testing::Message() << src << " -> " << dst << " pads " << pads);
                Bytes direct(kBytes, 0xEE);
                ASSERT_EQ(Zu_ClrConvertDirect(src, dst, in.data(), direct.data(), kW, kH, pads,
                                              pads + 2),
                          CLR_SUCCESS);
                if (!IsRgb(src) && !IsRgb(dst)) {
                    // Two steps through a packed RGB buffer.
                    Bytes rgb(kW * kH * 3), want(kBytes, 0xEE);
                    ASSERT_EQ(Zu_ClrConvertDirect(src, CLRSPACE_RGB, in.data(), rgb.data(), kW, kH,
                                                  pads, 0),
                              CLR_SUCCESS);
                    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, dst, rgb.data(), want.data(), kW,
                                                  kH, 0, pads + 2),
                              CLR_SUCCESS);
                    EXPECT_EQ(direct, want);
                }
                ClrHandle* h = nullptr;
                if (IsRgb(src) && IsRgb(dst)) {
                    EXPECT_EQ(Zu_ClrInit(&h, src, dst, nullptr), CLR_ERR_UNSUPPORTED_SPACES);
                    continue;
                }
                ASSERT_EQ(Zu_ClrInit(&h, src, dst, nullptr), CLR_SUCCESS);
                Bytes viaHandle(kBytes, 0xEE);
                EXPECT_EQ(Zu_ClrConvert(h, in.data(), viaHandle.data(), kW, kH, pads, pads + 2),
                          CLR_SUCCESS);
                EXPECT_EQ(viaHandle, direct);
                Zu_ClrFree(h);
            }
        }
    }
}

TEST(Pairs, DecoderRefusalsAreReportedByBothEntries) {
    Bytes in(64, 128), out(256, 0xEE);
    // Odd YUY2 width: 0 from the decoder, in one or two steps.
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_YUY2, CLRSPACE_RGB, in.data(), out.data(), 3, 1, 0, 0),
              0);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_YUY2, CLRSPACE_CMYK, in.data(), out.data(), 3, 1, 0, 0),
              0);
    EXPECT_EQ(out, Bytes(256, 0xEE));
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_YUY2, CLRSPACE_RGB, nullptr), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrConvert(h, in.data(), out.data(), 3, 1, 0, 0), 0);
    Zu_ClrFree(h);
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_YUY2, CLRSPACE_HSV, nullptr), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrConvert(h, in.data(), out.data(), 3, 1, 0, 0), 0);
    Zu_ClrFree(h);
    EXPECT_EQ(out, Bytes(256, 0xEE));
    // An encoder's size report comes from the second step.
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_HSV, CLRSPACE_Y41P, in.data(), out.data(), 4, 1, 0, 0),
              CLR_ERR_BAD_WIDTH);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMY, CLRSPACE_YVU9, in.data(), out.data(), 4, 2, 0, 0),
              CLR_ERR_BAD_HEIGHT);
}

TEST(Pairs, CopyHandlesForEverySpace) {
    for (int32_t space : kSpaces) {
        const Bytes in = SourceImage(space, 0);
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, space, space, nullptr), CLR_SUCCESS);
        Bytes out(kBytes, 0);
        ASSERT_EQ(Zu_ClrConvert(h, in.data(), out.data(), kW, kH, 0, 0), CLR_SUCCESS);
        EXPECT_EQ(out, in) << space;  // the unused tail of both is zero
        Zu_ClrFree(h);
    }
}

}  // namespace
