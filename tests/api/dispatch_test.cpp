// The conversion entries: checks in their order, copies, in-place rules,
// one-step and two-step routing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/handle.h"
#include "api/layout.h"
#include "convert/scratch.h"
#include "convert/streaming.h"
#include "support/pixels.h"
#include "support/yuv_record.h"
#include "zuclr.h"
#include "zukernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

ClrHandle* Make(int32_t src, int32_t dst, ConversionParams* p = nullptr) {
    ClrHandle* h = nullptr;
    EXPECT_EQ(Zu_ClrInit(&h, src, dst, p), CLR_SUCCESS);
    return h;
}

TEST(ConvertDirect, ChecksInTheirOrder) {
    uint8_t a[64] = {}, b[64] = {};
    // Invalid source id before the buffers are looked at.
    EXPECT_EQ(Zu_ClrConvertDirect(99, CLRSPACE_RGB, nullptr, nullptr, 1, 1, 0, 0),
              CLR_ERR_UNSUPPORTED_SPACES);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, 99, nullptr, b, 1, 1, 0, 0),
              CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_CMYK, a, nullptr, 1, 1, 0, 0),
              CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_LAB, CLRSPACE_LAB, a, a, 1, 1, 0, 0),
              CLR_ERR_NOTHING_TO_DO);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_RGB, a, a, 1, 1, 0, 4),
              CLR_ERR_INVALID_PARAMETER);
    // Invalid destination id only after the buffers and the copy case.
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, 99, a, b, 1, 1, 0, 0), CLR_ERR_UNSUPPORTED_SPACES);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_CMYK, a, b, 0, 1, 0, 0),
              CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_CMYK, a, b, -3, 1, 0, 0),
              CLR_ERR_INVALID_PARAMETER);
    // A copy needs no width check.
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_LAB, CLRSPACE_LAB, a, b, 0, 1, 0, 0), CLR_SUCCESS);
}

TEST(Convert, ChecksInTheirOrder) {
    uint8_t a[64] = {};
    ClrHandle* copy = Make(CLRSPACE_CMYK, CLRSPACE_CMYK);
    ClrHandle* h = Make(CLRSPACE_CMYK, CLRSPACE_RGB);
    EXPECT_EQ(Zu_ClrConvert(h, nullptr, a, 1, 1, 0, 0), CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Zu_ClrConvert(h, a, nullptr, 1, 1, 0, 0), CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Zu_ClrConvert(copy, a, a, 1, 1, 0, 0), CLR_ERR_NOTHING_TO_DO);
    EXPECT_EQ(Zu_ClrConvert(h, a, a, 1, 1, 1, 0), CLR_ERR_INVALID_PARAMETER);
    // Width 0 converts nothing and succeeds through a handle.
    EXPECT_EQ(Zu_ClrConvert(h, a, a + 32, 0, 1, 0, 0), CLR_SUCCESS);
    Zu_ClrFree(copy);
    Zu_ClrFree(h);
}

TEST(Convert, InPlaceCmykToRgbWithEqualPads) {
    ClrHandle* h = Make(CLRSPACE_CMYK, CLRSPACE_RGB);
    uint8_t buf[2 * (4 * 2 + 3)] = {10, 20, 30, 0, 40, 50, 60, 0, 7, 7, 7,
                                    1,  2,  3,  0, 4,  5,  6,  0, 7, 7, 7};
    ASSERT_EQ(Zu_ClrConvert(h, buf, buf, 2, 2, 3, 3), CLR_SUCCESS);
    const uint8_t row0[6] = {245, 235, 225, 215, 205, 195};
    const uint8_t row1[6] = {254, 253, 252, 251, 250, 249};
    EXPECT_EQ(std::memcmp(buf, row0, 6), 0);
    // The destination rows are 6 + 3 bytes apart.
    EXPECT_EQ(std::memcmp(buf + 9, row1, 6), 0);
    Zu_ClrFree(h);
}

TEST(Convert, HandleGcrComesFromItsCmykRecord) {
    CmykParams cmyk{12, 500, 1};
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = p.flags = CLRMETHOD_BUILTIN;
    p.cmykParams = &cmyk;
    ClrHandle* h = Make(CLRSPACE_RGB, CLRSPACE_CMYK, &p);
    const uint8_t rgb[3] = {200, 100, 50};
    uint8_t out[4];
    ASSERT_EQ(Zu_ClrConvert(h, rgb, out, 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(out[3], 27);  // g = 500
    Zu_ClrFree(h);
    h = Make(CLRSPACE_RGB, CLRSPACE_CMYK);
    ASSERT_EQ(Zu_ClrConvert(h, rgb, out, 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(out[3], 9);  // g = 175
    Zu_ClrFree(h);
}

// Copies walk each space's rows: pixel bytes copied, pads stepped over and
// left alone.
TEST(Copy, RowSizesPerSpace) {
    struct Case {
        int32_t space;
        int32_t width, height;
        int64_t rowBytes;  // bytes copied per row
        bool padded;
    } cases[] = {
        {CLRSPACE_RGB, 3, 2, 9, true},     {CLRSPACE_CMYK, 3, 2, 12, true},
        {CLRSPACE_YCCK, 3, 2, 12, true},   {CLRSPACE_XYZ, 3, 2, 72, true},
        {CLRSPACE_YUY2, 5, 2, 8, true},    {CLRSPACE_UYVY, 4, 2, 8, true},
        {CLRSPACE_Y41P, 17, 2, 24, true},  {CLRSPACE_HSI, 2, 2, 6, true},
        {200, 2, 2, 6, true},              {CLRSPACE_YVU9, 8, 4, 8 * 4 + 2 * 2, false},
    };
    for (const Case& c : cases) {
        const int32_t srcPad = 3, dstPad = 5;
        const int64_t rows = c.padded ? c.height : 1;
        Bytes src(static_cast<size_t>((c.rowBytes + srcPad) * rows + 64));
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
        Bytes dst(static_cast<size_t>((c.rowBytes + dstPad) * rows + 64), 0xEE);
        ClrHandle* h = Make(c.space, c.space);
        ASSERT_EQ(Zu_ClrConvert(h, src.data(), dst.data(), c.width, c.height, srcPad, dstPad),
                  CLR_SUCCESS);
        Zu_ClrFree(h);
        Bytes direct(dst.size(), 0xEE);
        if (zuclr::IsValidSpace(c.space)) {
            ASSERT_EQ(Zu_ClrConvertDirect(c.space, c.space, src.data(), direct.data(), c.width,
                                          c.height, srcPad, dstPad),
                      CLR_SUCCESS);
            EXPECT_EQ(direct, dst) << c.space;
        }
        for (int64_t y = 0; y < rows; ++y) {
            const int64_t so = c.padded ? y * (c.rowBytes + srcPad) : 0;
            const int64_t d0 = c.padded ? y * (c.rowBytes + dstPad) : 0;
            for (int64_t i = 0; i < c.rowBytes; ++i)
                ASSERT_EQ(dst[d0 + i], src[so + i]) << c.space << " row " << y;
            if (c.padded) {
                for (int64_t i = 0; i < dstPad; ++i)
                    ASSERT_EQ(dst[d0 + c.rowBytes + i], 0xEE) << c.space;
            }
        }
        EXPECT_EQ(dst[static_cast<size_t>((c.rowBytes + dstPad) * rows)], 0xEE) << c.space;
    }
}

TEST(TwoStep, EqualsTwoOneStepConversionsThroughPackedRgb) {
    const int32_t w = 7, h = 3, srcPad = 2, dstPad = 5;
    auto src = zuclr::test::RandomImage(w, h, 4, srcPad, 3);
    Bytes rgb(w * h * 3), want((w * 4 + dstPad) * h, 0xEE), got = want;
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_RGB, src.data(), rgb.data(), w, h,
                                  srcPad, 0),
              CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_YCCK, rgb.data(), want.data(), w, h, 0,
                                  dstPad),
              CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_YCCK, src.data(), got.data(), w, h,
                                  srcPad, dstPad),
              CLR_SUCCESS);
    EXPECT_EQ(got, want);

    // Through a handle: the same bytes, the GCR record plays no part.
    CmykParams cmyk{12, 1000, 1};
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = p.flags = CLRMETHOD_BUILTIN;
    p.cmykParams = &cmyk;
    ClrHandle* handle = Make(CLRSPACE_CMYK, CLRSPACE_YCCK, &p);
    Bytes viaHandle(got.size(), 0xEE);
    ASSERT_EQ(Zu_ClrConvert(handle, src.data(), viaHandle.data(), w, h, srcPad, dstPad),
              CLR_SUCCESS);
    EXPECT_EQ(viaHandle, want);
    Zu_ClrFree(handle);
}

// Images taller than one band of the two-step buffer: the same bytes and
// the same result as two whole-image steps through packed RGB, for
// row-by-row spaces (converted in bands), planar YVU9 (whole image), widths
// that the packed layouts refuse or round down, and in place.
TEST(TwoStep, BandsEqualTwoWholeImageSteps) {
    const struct {
        int32_t from, to, w;
    } cases[] = {
        {CLRSPACE_CMYK, CLRSPACE_HSV, 300},  {CLRSPACE_YUY2, CLRSPACE_CMYK, 300},
        {CLRSPACE_YUY2, CLRSPACE_CMYK, 301}, {CLRSPACE_HSV, CLRSPACE_YUY2, 301},
        {CLRSPACE_LAB, CLRSPACE_XYZ, 200},   {CLRSPACE_XYZ, CLRSPACE_Y41P, 301},
        {CLRSPACE_YCCK, CLRSPACE_UYVY, 302}, {CLRSPACE_YUV, CLRSPACE_YVU9, 300},
        {CLRSPACE_YVU9, CLRSPACE_HLS, 300},  {CLRSPACE_Y41P, CLRSPACE_YIQ, 304},
        // RGB with many greys into the encoders that choose their grey
        // handling row by row.
        {CLRSPACE_HLS, CLRSPACE_YIQ, 400},   {CLRSPACE_HSV, CLRSPACE_YUV, 400},
    };
    const int32_t h = 500, srcPad = 3, dstPad = 6;
    for (const auto& c : cases) {
        const int64_t inRow = zuclr::SpaceCopyShape(c.from, c.w, 1).rowBytes;
        const int64_t outRow = zuclr::SpaceCopyShape(c.to, c.w, 1).rowBytes;
        const bool planarIn = c.from == CLRSPACE_YVU9, planarOut = c.to == CLRSPACE_YVU9;
        const int32_t sp = planarIn ? 0 : srcPad, dp = planarOut ? 0 : dstPad;
        const size_t inSize = planarIn ? size_t(zuclr::SpaceCopyShape(c.from, c.w, h).rowBytes)
                                       : size_t((inRow + sp) * h);
        const size_t outSize = planarOut ? size_t(zuclr::SpaceCopyShape(c.to, c.w, h).rowBytes)
                                         : size_t((outRow + dp) * h);
        auto src = zuclr::test::RandomImage(int(inSize), 1, 1, 0, uint32_t(c.from * 31 + c.to));
        if (c.from == CLRSPACE_XYZ)  // doubles around 0..1
            for (size_t i = 0; i + 8 <= src.size(); i += 8) {
                const double v = src[i] / 255.0;
                std::memcpy(&src[i], &v, 8);
            }
        Bytes rgb(size_t(c.w) * h * 3), want(outSize + 32, 0xEE), got = want;
        int32_t rcWant = Zu_ClrConvertDirect(c.from, CLRSPACE_RGB, src.data(), rgb.data(), c.w, h,
                                             sp, 0);
        if (rcWant == CLR_SUCCESS)
            rcWant = Zu_ClrConvertDirect(CLRSPACE_RGB, c.to, rgb.data(), want.data(), c.w, h, 0, dp);
        EXPECT_EQ(Zu_ClrConvertDirect(c.from, c.to, src.data(), got.data(), c.w, h, sp, dp), rcWant)
            << c.from << " -> " << c.to << " width " << c.w;
        EXPECT_EQ(got, want) << c.from << " -> " << c.to << " width " << c.w;
    }
    // In place between spaces of three bytes per pixel.
    const int32_t w = 400, pad = 4;
    const auto image = zuclr::test::RandomImage(w, h, 3, pad, 9);
    Bytes rgb(size_t(w) * h * 3), want = image, got = image;
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_HSV, CLRSPACE_RGB, image.data(), rgb.data(), w, h, pad, 0),
              CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_HLS, rgb.data(), want.data(), w, h, 0, pad),
              CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_HSV, CLRSPACE_HLS, got.data(), got.data(), w, h, pad, pad),
              CLR_SUCCESS);
    EXPECT_EQ(got, want);
}

// Calls large enough to stream run the HSV and HLS encoders of a banded
// two-step call in segments of pixels while the next band's source is
// fetched. With the size threshold forced down, small images take that path:
// the same bytes as two whole-image steps, for widths below and above a
// segment (with a part segment), heights that end in a part band, pads and
// the bytes after the last row untouched.
TEST(TwoStep, PrefetchingBandsEqualTwoWholeImageSteps) {
    struct Threshold {
        Threshold() { zuclr::testing::ForceStreamThreshold(1); }
        ~Threshold() { zuclr::testing::ForceStreamThreshold(0); }
    } forced;
    const struct {
        int32_t from, to, w, h;
    } cases[] = {
        {CLRSPACE_CMYK, CLRSPACE_HSV, 1100, 100}, {CLRSPACE_CMYK, CLRSPACE_HLS, 300, 500},
        {CLRSPACE_YUY2, CLRSPACE_HSV, 1030, 97},  {CLRSPACE_HLS, CLRSPACE_HSV, 513, 260},
        {CLRSPACE_YCCK, CLRSPACE_HLS, 1537, 90},  {CLRSPACE_Y41P, CLRSPACE_HSV, 1024, 129},
        {CLRSPACE_XYZ, CLRSPACE_HLS, 700, 200},   {CLRSPACE_HSV, CLRSPACE_HLS, 2000, 70},
    };
    const int32_t pads[][2] = {{0, 0}, {3, 5}};
    for (const auto& c : cases)
        for (const auto& pad : pads) {
            const int32_t sp = pad[0], dp = pad[1], w = c.w, h = c.h;
            const int64_t inRow = zuclr::SpaceCopyShape(c.from, w, 1).rowBytes + sp;
            const int64_t outRow = zuclr::SpaceCopyShape(c.to, w, 1).rowBytes + dp;
            auto src = zuclr::test::RandomImage(int(inRow * h), 1, 1, 0, uint32_t(c.from * 7 + w));
            if (c.from == CLRSPACE_XYZ)  // doubles around 0..1
                for (size_t i = 0; i + 8 <= src.size(); i += 8) {
                    const double v = src[i] / 255.0;
                    std::memcpy(&src[i], &v, 8);
                }
            Bytes rgb(size_t(w) * h * 3), want(size_t(outRow * h) + 32, 0xEE), got = want;
            ASSERT_EQ(Zu_ClrConvertDirect(c.from, CLRSPACE_RGB, src.data(), rgb.data(), w, h, sp, 0),
                      CLR_SUCCESS);
            ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, c.to, rgb.data(), want.data(), w, h, 0, dp),
                      CLR_SUCCESS);
            EXPECT_EQ(Zu_ClrConvertDirect(c.from, c.to, src.data(), got.data(), w, h, sp, dp),
                      CLR_SUCCESS);
            EXPECT_EQ(got, want) << c.from << " -> " << c.to << " width " << w << " pads " << sp
                                 << "/" << dp;
        }
}

TEST(TwoStep, HugeSizesFailWithNoMemoryInsteadOfOverflowing) {
    uint8_t a[16] = {}, b[16] = {};
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_YCCK, a, b, 0x7fffffff, 0x7fffffff, 0,
                                  0),
              CLR_ERR_NO_MEMORY);
    if (PTRDIFF_MAX > INT32_MAX) {
        EXPECT_EQ(zuclr::PackedSize(0x7fffffff, 0x7fffffff, 1), int64_t{0x7fffffff} * 0x7fffffff);
        EXPECT_EQ(zuclr::PackedSize(0x7fffffff, 0x7fffffff, 3), -1);
    } else {
        // 32-bit: sizes end at 2^31 - 1 bytes.
        EXPECT_EQ(zuclr::PackedSize(0x7fffffff, 1, 1), 0x7fffffff);
        EXPECT_EQ(zuclr::PackedSize(0x7fffffff, 1, 2), -1);
        EXPECT_EQ(zuclr::PackedSize(65536, 32768, 1), -1);
    }
    EXPECT_EQ(zuclr::PackedSize(0, 5, 3), 0);
}

TEST(Convert, MethodsOfAHandle) {
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = CLRMETHOD_BUILTIN;
    p.flags = CLRMETHOD_BUILTIN;
    ClrHandle* h = Make(CLRSPACE_RGB, CLRSPACE_CMYK, &p);
    const uint8_t rgb[3] = {1, 2, 3};
    uint8_t out[4] = {};
    for (int32_t m : {0, 3, 32, 64, -1}) {
        h->method = m;  // as a parameter update with an unchecked value leaves it
        EXPECT_EQ(Zu_ClrConvert(h, rgb, out, 1, 1, 0, 0), CLR_ERR_INVALID_METHOD) << m;
    }
    // The ICC methods never run an absent transform.
    h->method = CLRMETHOD_ICC;
    EXPECT_EQ(Zu_ClrConvert(h, rgb, out, 1, 1, 0, 0), CLR_ERR_INVALID_METHOD);
    h->method = CLRMETHOD_CUSTOM_ICC;
    EXPECT_EQ(Zu_ClrConvert(h, rgb, out, 1, 1, 0, 0), CLR_ERR_INVALID_METHOD);
    // The emulation methods without a table convert nothing.
    h->method = CLRMETHOD_EMULATION;
    uint8_t untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(Zu_ClrConvert(h, rgb, untouched, 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(untouched[0], 9);
    Zu_ClrFree(h);
}

}  // namespace

namespace {

// A handle reports what its built-in conversion gave, the same result as the
// handle-less entry, and writes nothing when the converter refused.
TEST(Convert, HandleReportsTheConverterResult) {
    int32_t yuy2[] = {0, 2, 1, 3};
    int32_t planarCode[] = {0};
    auto layout = [](int32_t uh, int32_t uv, int32_t vh, int32_t vv, int32_t* l, int32_t macro,
                     int32_t planar) {
        return zuclr::test::YuvRecord(uh, uv, vh, vv, l, macro, 0, planar);
    };
    struct Case {
        const char* what;
        int32_t src, dst;
        YuvParams yuv;  // used when structSize is set
        int32_t width, height, srcPad;
        int32_t want;
    };
    const Case cases[] = {
        {"RGB to YUY2, odd width", CLRSPACE_RGB, CLRSPACE_YUY2, {}, 5, 2, 0, CLR_ERR_BAD_WIDTH},
        {"YUY2 to RGB, odd width", CLRSPACE_YUY2, CLRSPACE_RGB, {}, 5, 2, 0, 0},
        {"YVU9 to RGB, 6x6", CLRSPACE_YVU9, CLRSPACE_RGB, {}, 6, 6, 0, 0},
        {"Y41P to BGR, width 12", CLRSPACE_Y41P, CLRSPACE_BGR, {}, 12, 1, 0, 0},
        {"layout with vertical factor, packed", CLRSPACE_YUV, CLRSPACE_RGB,
         layout(2, 2, 2, 2, yuy2, 2, 0), 2, 2, 0, CLR_ERR_YUV_NOT_PLANAR},
        {"layout factors 2 and 3", CLRSPACE_YUV, CLRSPACE_RGB, layout(2, 1, 3, 1, yuy2, 2, 0), 6,
         2, 0, CLR_ERR_YUV_FACTORS},
        {"planar layout with a source pad", CLRSPACE_YUV, CLRSPACE_BGR,
         layout(2, 2, 2, 2, planarCode, 0, 1), 4, 2, 4, CLR_ERR_YUV_PLANAR_PADDING},
        {"layout without array", CLRSPACE_YUV, CLRSPACE_RGB, layout(2, 1, 2, 1, nullptr, 2, 0),
         2, 2, 0, CLR_ERR_INVALID_PARAMETER},
        {"two steps, YUY2 odd width", CLRSPACE_YUY2, CLRSPACE_CMYK, {}, 5, 2, 0, 0},
        {"two steps, CMYK to YUY2 odd width", CLRSPACE_CMYK, CLRSPACE_YUY2, {}, 5, 2, 0,
         CLR_ERR_BAD_WIDTH},
        {"RGB to YUY2, even width", CLRSPACE_RGB, CLRSPACE_YUY2, {}, 6, 2, 0, CLR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConversionParams p{};
        p.structSize = sizeof(p);
        p.method = p.flags = CLRMETHOD_BUILTIN;
        YuvParams yuv = c.yuv;
        if (yuv.structSize) p.yuvParams = &yuv;
        ClrHandle* h = Make(c.src, c.dst, &p);
        ASSERT_NE(h, nullptr);
        const Bytes src(4096, 0x5A);
        Bytes viaHandle(4096, 0xEE), direct(4096, 0xEE);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), viaHandle.data(), c.width, c.height, c.srcPad, 0),
                  c.want);
        if (!yuv.structSize) {
            EXPECT_EQ(Zu_ClrConvertDirect(c.src, c.dst, src.data(), direct.data(), c.width,
                                          c.height, c.srcPad, 0),
                      c.want);
            EXPECT_EQ(viaHandle, direct);
        }
        // A refusing decoder writes nothing (an encoder converts the whole
        // groups it can before it reports the width).
        if (c.want != CLR_SUCCESS && c.want != CLR_ERR_BAD_WIDTH) {
            EXPECT_EQ(viaHandle, Bytes(4096, 0xEE)) << "written";
        }
        // An empty image converts nothing and succeeds, whatever the sizes rule.
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), viaHandle.data(), 0, c.height, 0, 0), CLR_SUCCESS);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), viaHandle.data(), c.width, 0, 0, 0), CLR_SUCCESS);
        Zu_ClrFree(h);
    }
}

// The bitmap entry passes a refused conversion on and hands nothing to the
// kernel.
TEST(ConvertToBitmap, ReportsTheConverterResult) {
    ClrHandle* h = Make(CLRSPACE_YUY2, CLRSPACE_BGR);
    const Bytes src(256, 0x40);
    ZuKernelBitmap bitmap{};
    EXPECT_EQ(Zu_ClrConvertToBitmap(h, src.data(), &bitmap, 5, 2, 0, 0), 0);
    EXPECT_EQ(bitmap.pixels, nullptr);
    Zu_ClrFree(h);
}

}  // namespace
