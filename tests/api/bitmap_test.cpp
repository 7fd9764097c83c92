// The imaging kernel's bitmap service and the two bitmap entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/pixels.h"
#include "zuclr.h"
#include "zukernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Block(int32_t width, int32_t height, int32_t imageSize, int32_t headerSize = 44,
            uint16_t bits = 24) {
    Bytes b(44, 0);
    auto put = [&](int off, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, static_cast<uint32_t>(headerSize));
    put(4, static_cast<uint32_t>(width));
    put(8, static_cast<uint32_t>(height));
    b[12] = 1;
    b[14] = static_cast<uint8_t>(bits);
    b[15] = static_cast<uint8_t>(bits >> 8);
    put(20, static_cast<uint32_t>(imageSize));
    return b;
}

TEST(Kernel, CopiesTopDownRowsWithThePadTheImageSizeImplies) {
    // 2 x 2 pixels, rows of 6 bytes followed by a pad of 2 pixels' worth:
    // image size (2 + 2) * 2 * 3 = 24 gives a pad of 2 bytes.
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    ZuKernelBitmap bm{};
    ASSERT_EQ(ZuKernel_FillBitmap(&bm, Block(2, -2, 24).data(), pixels.data()), 1);
    EXPECT_EQ(bm.width, 2);
    EXPECT_EQ(bm.height, 2);
    EXPECT_EQ(bm.bitsPerPixel, 24);
    EXPECT_EQ(bm.bytesPerLine, 6);
    ASSERT_EQ(bm.size, 12u);
    EXPECT_EQ(Bytes(bm.pixels, bm.pixels + 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // A bottom-up block is stored top row first.
    ASSERT_EQ(ZuKernel_FillBitmap(&bm, Block(2, 2, 24).data(), pixels.data()), 1);
    EXPECT_EQ(Bytes(bm.pixels, bm.pixels + 12), (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    ZuKernel_FreeBitmap(&bm);
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(bm.size, 0u);
    ZuKernel_FreeBitmap(nullptr);
}

TEST(Kernel, RefusesBlocksItDoesNotTakeAndChangesNothing) {
    const Bytes pixels(64, 1);
    const Bytes refused[] = {
        Block(2, -2, 24, 40),      // header size
        Block(2, -2, 24, 44, 32),  // bits per pixel
        Block(0, -2, 24),          // width
        Block(-1, -2, 24),
        Block(2, 0, 24),  // no rows
        Block(2, -2, 11),  // image too small for the rows
    };
    ZuKernelBitmap bm{7, 8, 9, 10, nullptr, 11};
    for (const Bytes& b : refused) {
        EXPECT_EQ(ZuKernel_FillBitmap(&bm, b.data(), pixels.data()), -13);
        EXPECT_EQ(bm.width, 7);
        EXPECT_EQ(bm.size, 11u);
    }
    EXPECT_EQ(ZuKernel_FillBitmap(nullptr, Block(2, -2, 24).data(), pixels.data()), -13);
    EXPECT_EQ(ZuKernel_FillBitmap(&bm, nullptr, pixels.data()), -13);
    EXPECT_EQ(ZuKernel_FillBitmap(&bm, Block(2, -2, 24).data(), nullptr), -13);
}

TEST(BitmapEntries, DestinationMustBeRgbOrBgr) {
    uint8_t px[16] = {};
    ZuKernelBitmap bm{};
    EXPECT_EQ(Zu_ClrConvertDirectToBitmap(CLRSPACE_RGB, CLRSPACE_CMYK, px, &bm, 1, 1, 0, 0),
              CLR_ERR_INVALID_PARAMETER);
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_RGB, CLRSPACE_CMYK, nullptr), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrConvertToBitmap(h, px, &bm, 1, 1, 0, 0), CLR_ERR_INVALID_PARAMETER);
    Zu_ClrFree(h);
    EXPECT_EQ(Zu_ClrConvertToBitmap(nullptr, px, &bm, 1, 1, 0, 0), CLR_ERR_INVALID_HANDLE);
    EXPECT_EQ(bm.pixels, nullptr);
}

TEST(BitmapEntries, BitmapHoldsTheConvertedPixels) {
    // width 5, height 2, dstPad 1: a buffer and image size of 36 bytes; the
    // kernel reads rows of 15 bytes and a pad of 1.
    const int32_t w = 5, h = 2, srcPad = 3, dstPad = 1;
    auto cmyk = zuclr::test::RandomImage(w, h, 4, srcPad, 11);
    Bytes want((w * 3 + dstPad) * h);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_BGR, cmyk.data(), want.data(), w, h,
                                  srcPad, dstPad),
              CLR_SUCCESS);
    Bytes packed;
    for (int y = 0; y < h; ++y)
        packed.insert(packed.end(), want.begin() + y * 16, want.begin() + y * 16 + 15);

    ZuKernelBitmap direct{};
    ASSERT_EQ(Zu_ClrConvertDirectToBitmap(CLRSPACE_CMYK, CLRSPACE_BGR, cmyk.data(), &direct, w, h,
                                          srcPad, dstPad),
              1);
    EXPECT_EQ(direct.bytesPerLine, 15);
    EXPECT_EQ(Bytes(direct.pixels, direct.pixels + direct.size), packed);

    ClrHandle* handle = nullptr;
    ASSERT_EQ(Zu_ClrInit(&handle, CLRSPACE_CMYK, CLRSPACE_BGR, nullptr), CLR_SUCCESS);
    ZuKernelBitmap viaHandle{};
    ASSERT_EQ(Zu_ClrConvertToBitmap(handle, cmyk.data(), &viaHandle, w, h, srcPad, dstPad), 1);
    EXPECT_EQ(Bytes(viaHandle.pixels, viaHandle.pixels + viaHandle.size), packed);
    Zu_ClrFree(handle);
    ZuKernel_FreeBitmap(&direct);
    ZuKernel_FreeBitmap(&viaHandle);
}

TEST(BitmapEntries, ConversionFailuresAndKernelRefusalsArePassedOn) {
    uint8_t px[64] = {};
    ZuKernelBitmap bm{};
    // The conversion's own results.
    EXPECT_EQ(Zu_ClrConvertDirectToBitmap(CLRSPACE_CMYK, CLRSPACE_RGB, nullptr, &bm, 1, 1, 0, 0),
              CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Zu_ClrConvertDirectToBitmap(99, CLRSPACE_RGB, px, &bm, 1, 1, 0, 0),
              CLR_ERR_UNSUPPORTED_SPACES);
    // The kernel's refusal of a null bitmap record.
    EXPECT_EQ(Zu_ClrConvertDirectToBitmap(CLRSPACE_CMYK, CLRSPACE_RGB, px, nullptr, 1, 1, 0, 0),
              -13);
    // A negative pad cannot be described by the block: the rows would overrun
    // the buffer.
    EXPECT_EQ(Zu_ClrConvertDirectToBitmap(CLRSPACE_CMYK, CLRSPACE_RGB, px, &bm, 4, 2, 0, -3),
              CLR_ERR_INVALID_PARAMETER);
    // Sizes the block's 32-bit image size cannot hold.
    EXPECT_EQ(Zu_ClrConvertDirectToBitmap(CLRSPACE_CMYK, CLRSPACE_RGB, px, &bm, 0x10000, 0x10000,
                                          0, 0),
              CLR_ERR_NO_MEMORY);
    EXPECT_EQ(bm.pixels, nullptr);
}

}  // namespace
