// RGB/BGR to and from YCCK: tables, both formulas of the last step, the
// handle's tables and methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/handle.h"
#include "convert/converters.h"
#include "convert/ycck.h"
#include "platform/cpu.h"
#include "convert/simd.h"
#include "support/guarded_rows.h"
#include "support/pixels.h"
#include "support/quick.h"
#include "support/twin_checks.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToYcck(Bytes rgb, int32_t order = 1) {
    Bytes out(rgb.size() / 3 * 4);
    EXPECT_EQ(RgbToYcck(nullptr, rgb.data(), out.data(), static_cast<int32_t>(rgb.size() / 3), 1,
                        0, 0, order),
              CLR_SUCCESS);
    return out;
}

Bytes FromYcck(Bytes ycck, int32_t order = 1) {
    Bytes out(ycck.size() / 4 * 3);
    EXPECT_EQ(YcckToRgb(nullptr, ycck.data(), out.data(), static_cast<int32_t>(ycck.size() / 4), 1,
                        0, 0, order),
              CLR_SUCCESS);
    return out;
}

TEST(YccTables, Contents) {
    const YccTables* t = ModuleYccTables();
    EXPECT_EQ(t->Clamp(-256), 0);
    EXPECT_EQ(t->Clamp(-1), 0);
    EXPECT_EQ(t->Clamp(0), 0);
    EXPECT_EQ(t->Clamp(200), 200);
    EXPECT_EQ(t->Clamp(256), 255);
    EXPECT_EQ(t->Clamp(639), 255);
    EXPECT_EQ(t->bToCb[255], 32768 * 255 + 8421375);
    EXPECT_EQ(t->bToY[0], 32768);
    EXPECT_EQ(t->crToR[0], -179);
    EXPECT_EQ(t->crToR[255], 178);
    EXPECT_EQ(t->cbToB[0], -227);
    EXPECT_EQ(t->cbToB[255], 225);
    EXPECT_EQ(t->crToG[0], 46802 * 128);
    EXPECT_EQ(t->cbToG[128], 32768);
    // The per-handle instance holds the same clamp and inverse products.
    YccTables* own = MakeHandleYccTables();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::memcmp(own->clamp, t->clamp, sizeof(t->clamp)), 0);
    EXPECT_EQ(std::memcmp(own->crToR, t->crToR, sizeof(t->crToR)), 0);
    EXPECT_EQ(std::memcmp(own->cbToG, t->cbToG, sizeof(t->cbToG)), 0);
    FreeYccTables(own);
    // The largest chroma sums shift down to 255, never 256.
    for (int r = 0; r < 256; r += 255)
        for (int b = 0; b < 256; ++b) {
            EXPECT_LE((t->rToCb[r] + t->gToCb[0] + t->bToCb[b]) >> 16, 255);
            EXPECT_LE((t->bToCb[b] + t->gToCr[0] + t->bToCr[r]) >> 16, 255);
        }
}

TEST(RgbToYcck, Examples) {
    struct Case {
        Bytes rgb, ycck, back, backVector;
    } cases[] = {
        {{255, 255, 255}, {255, 128, 128, 0}, {255, 255, 255}, {255, 255, 255}},
        {{0, 0, 0}, {255, 128, 128, 255}, {0, 0, 0}, {0, 0, 0}},
        {{128, 128, 128}, {255, 128, 128, 127}, {128, 128, 128}, {128, 128, 128}},
        {{255, 0, 0}, {76, 85, 255, 0}, {254, 0, 0}, {254, 0, 0}},
        {{0, 255, 0}, {150, 44, 21, 0}, {0, 255, 1}, {0, 255, 1}},
        {{0, 0, 255}, {29, 255, 107, 0}, {0, 0, 254}, {0, 0, 254}},
        {{200, 100, 50}, {179, 86, 182, 55}, {200, 122, 82}, {200, 121, 82}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToYcck(c.rgb), c.ycck);
        testing::ForceCpuLevel(0);
        EXPECT_EQ(FromYcck(c.ycck), c.back);
        // The vector formula runs on whole groups of 8 pixels.
        testing::ForceCpuLevel(2);
        Bytes eight;
        for (int i = 0; i < 8; ++i) eight.insert(eight.end(), c.ycck.begin(), c.ycck.end());
        const Bytes out = FromYcck(eight);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), c.backVector);
        EXPECT_EQ(Bytes(out.begin() + 21, out.end()), c.backVector);
    }
    testing::ForceCpuLevel(-1);
    EXPECT_EQ(ToYcck({50, 100, 200}, 0), (Bytes{179, 86, 182, 55}));
    EXPECT_EQ(FromYcck({179, 86, 182, 55}, 0), (Bytes{82, 122, 200}));
}

TEST(YcckToRgb, VectorFormulaAgainstMulDivOverAllPairs) {
    // Every (x, K) pair as the C channel of a CMYK pixel; M and Y zero.
    int diff[3] = {0, 0, 0};
    Bytes cmyk(65536 * 4, 0), a(65536 * 3), b(65536 * 3);
    for (int i = 0; i < 65536; ++i) {
        cmyk[i * 4] = static_cast<uint8_t>(i >> 8);
        cmyk[i * 4 + 3] = static_cast<uint8_t>(i);
    }
    YcckCmykToRgbRowScalar(cmyk.data(), a.data(), 65536, 1);
    YcckCmykToRgbRowSse2(cmyk.data(), b.data(), 65536, 1);
    for (int i = 0; i < 65536; ++i) {
        const int d = a[i * 3] - b[i * 3];
        ASSERT_TRUE(d >= 0 && d <= 2) << i;
        ++diff[d];
        // The lane formula, written out.
        const int x = i >> 8, k = i & 255;
        const int v = 255 - (x - ((x * k) >> 8) + k);
        ASSERT_EQ(b[i * 3], v < 0 ? 0 : v) << i;
    }
    EXPECT_EQ(diff[0], 19624);
    EXPECT_EQ(diff[1], 44833);
    EXPECT_EQ(diff[2], 1079);
}

TEST(YcckToRgb, GroupsOfEightTakeTheVectorFormulaAndTheRestMulDiv) {
    const Bytes px = {179, 86, 182, 55};  // 122 by MulDiv, 121 by the vector formula
    // Rows longer than the converter's internal block keep the grouping.
    for (int32_t width : {0, 1, 7, 8, 13, 16, 17, 256, 263, 270, 517}) {
        Bytes src;
        for (int i = 0; i < width; ++i) src.insert(src.end(), px.begin(), px.end());
        src.push_back(0xEE);  // pad
        Bytes dst(width * 3 + 2, 0xAB);
        testing::ForceCpuLevel(2);
        ASSERT_EQ(YcckToRgb(nullptr, src.data(), dst.data(), width, 1, 1, 2, 1), CLR_SUCCESS);
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(dst[x * 3 + 1], x < width / 8 * 8 ? 121 : 122) << width << " " << x;
        EXPECT_EQ(dst[width * 3], 0xAB);
        testing::ForceCpuLevel(0);
        ASSERT_EQ(YcckToRgb(nullptr, src.data(), dst.data(), width, 1, 1, 2, 1), CLR_SUCCESS);
        for (int x = 0; x < width; ++x) EXPECT_EQ(dst[x * 3 + 1], 122);
    }
    testing::ForceCpuLevel(-1);
}

TEST(Ycck, RandomImagesWithPadsMatchThePixelFormulas) {
    const int32_t w = 19, h = 5, srcPad = 3, dstPad = 2;
    auto rgb = test::RandomImage(w, h, 3, srcPad, 4);
    Bytes ycck((w * 4 + dstPad) * h, 0xEE);
    ASSERT_EQ(RgbToYcck(nullptr, rgb.data(), ycck.data(), w, h, srcPad, dstPad, 1), CLR_SUCCESS);
    const YccTables* t = ModuleYccTables();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgb[y * (w * 3 + srcPad) + x * 3];
            const uint8_t* d = &ycck[y * (w * 4 + dstPad) + x * 4];
            const int k = 255 - std::max({s[0], s[1], s[2]});
            const int r = s[0] + k, g = s[1] + k, b = s[2] + k;
            ASSERT_EQ(d[0], (t->rToY[r] + t->gToY[g] + t->bToY[b]) >> 16);
            ASSERT_EQ(d[3], k);
        }
    for (int y = 0; y < h; ++y) EXPECT_EQ(ycck[y * (w * 4 + dstPad) + w * 4], 0xEE);
    // Back with both paths: the vector path is equal or lower by at most 2.
    Bytes a((w * 3 + 1) * h), b = a;
    testing::ForceCpuLevel(0);
    YcckToRgb(nullptr, ycck.data(), a.data(), w, h, dstPad, 1, 0);
    testing::ForceCpuLevel(2);
    YcckToRgb(nullptr, ycck.data(), b.data(), w, h, dstPad, 1, 0);
    testing::ForceCpuLevel(-1);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(a[i] - b[i], 2);
}

TEST(Ycck, HandleMethodsAndTables) {
    const Bytes ycck = {179, 86, 182, 55};
    Bytes out(3, 0xAB);
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_YCCK, CLRSPACE_RGB, nullptr), CLR_SUCCESS);
    ASSERT_NE(h->ycc, nullptr);
    testing::ForceCpuLevel(0);
    ASSERT_EQ(YcckToRgb(h, ycck.data(), out.data(), 1, 1, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(out, (Bytes{200, 122, 82}));
    // A method other than the built-in and ICC ones converts nothing.
    h->method = CLRMETHOD_EMULATION;
    Bytes untouched(3, 0xAB);
    EXPECT_EQ(YcckToRgb(h, ycck.data(), untouched.data(), 1, 1, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(untouched, Bytes(3, 0xAB));
    // The ICC routes never run an absent transform.
    for (int32_t m : {CLRMETHOD_ICC, CLRMETHOD_CUSTOM_ICC}) {
        h->method = m;
        EXPECT_EQ(YcckToRgb(h, ycck.data(), untouched.data(), 1, 1, 0, 0, 1),
                  CLR_ERR_INVALID_METHOD);
        EXPECT_EQ(RgbToYcck(h, ycck.data(), untouched.data(), 1, 1, 0, 0, 1),
                  CLR_ERR_INVALID_METHOD);
        EXPECT_EQ(untouched, Bytes(3, 0xAB));
    }
    Zu_ClrFree(h);
    testing::ForceCpuLevel(-1);
    // Empty sizes are no allocation failure.
    EXPECT_EQ(RgbToYcck(nullptr, ycck.data(), out.data(), 0, 5, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(YcckToRgb(nullptr, ycck.data(), out.data(), 5, 0, 0, 0, 1), CLR_SUCCESS);
}

TEST(Ycck, ThroughTheEntries) {
    const Bytes rgb = {200, 100, 50};
    Bytes ycck(4), back(3);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_YCCK, rgb.data(), ycck.data(), 1, 1, 0,
                                  0),
              CLR_SUCCESS);
    EXPECT_EQ(ycck, (Bytes{179, 86, 182, 55}));
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_YCCK, CLRSPACE_BGR, nullptr), CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrConvert(h, ycck.data(), back.data(), 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(back[2], 200);
    EXPECT_EQ(back[0], 82);
    Zu_ClrFree(h);
}

// ---- AVX2 kernels of the built-in route ----------------------------------------

int32_t ToYcck(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp, int32_t dp,
               int32_t order) {
    return RgbToYcck(nullptr, s, d, w, h, sp, dp, order);
}

// YcckToRgb at a vector level by the table-driven steps: the module tables
// into a CMYK row, then the group formula from the row start.
void TableYcckToRgb(const uint8_t* src, uint8_t* dst, int w, int h, int srcPad, int dstPad,
                    int32_t order) {
    Bytes cmyk(size_t(w) * 4 + 4);
    for (int y = 0; y < h; ++y) {
        YcckToCmyk(ModuleYccTables(), src, cmyk.data(), w, 1, 0, 0);
        YcckCmykToRgbRowSse2(cmyk.data(), dst, w, order);
        src += size_t(w) * 4 + srcPad;
        dst += size_t(w) * 3 + dstPad;
    }
}

TEST(YcckKernels, RgbToYcckEveryRgbValueShortRowsAndGuardPages) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    test::LevelRestore restore;
    const Bytes all = test::AllRgb();
    Bytes ref(all.size() / 3 * 4), vec(ref.size());
    for (int32_t order : {0, 1}) {
        testing::ForceCpuLevel(0);
        ToYcck(all.data(), ref.data(), 4096, 4096, 0, 0, order);
        testing::ForceCpuLevel(2);
        ToYcck(all.data(), vec.data(), 4096, 4096, 0, 0, order);
        test::ExpectSameBytes(vec, ref, "rgbOrder " + std::to_string(order));
    }
    test::ExpectLevelsAgree(ToYcck, 3, 4, false);
    testing::ForceCpuLevel(2);
    test::ExpectTwinStaysInsideRows(ToYcck, [](const uint8_t* s, uint8_t* d, int32_t w, int32_t h,
                                               int32_t sp, int32_t dp, int32_t o) {
        test::LevelRestore inner;
        testing::ForceCpuLevel(0);
        return ToYcck(s, d, w, h, sp, dp, o);
    }, 3, 4);
}

// Against the table-driven steps: every (Y, Cb, Cr) with K running through
// all values along the image; every (Y, Cb, K) and every (Y, Cr, K), the
// other chroma running along; and every (Y, Cb, Cr) with K = 0. Blue
// depends on (Y, Cb, K) and red on (Y, Cr, K) only, so both are checked
// for every input. Green is the group formula of K and one value m of
// (Y, Cb, Cr): K = 0 shows m itself (255 - m) for every (Y, Cb, Cr), and
// blue at Cb = 128 runs the same lane formula over every (m, K) pair. So
// the kernel is checked on all 2^32 YCCK values.
TEST(YcckKernels, YcckToRgbEveryColourAndBlack) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    test::LevelRestore restore;
    testing::ForceCpuLevel(2);
    // Quick runs (sanitizers, valgrind) take a scattered sample of 2^16
    // of the 2^24 inputs of each pass.
    const bool quick = test::QuickRun();
    const int32_t rows = quick ? 16 : 4096;
    const size_t n = size_t(rows) * 4096;
    Bytes src(n * 4), ref(n * 3), vec(n * 3);
    for (int pass = 0; pass < 4; ++pass) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t* p = &src[i * 4];
            const size_t v = quick ? (i * 2654435761u) & 0xFFFFFF : i;
            const uint8_t a = uint8_t(v >> 16), b = uint8_t(v >> 8), c = uint8_t(v);
            if (pass == 0) {
                p[0] = a, p[1] = b, p[2] = c;
                p[3] = uint8_t((i * 2654435761u) >> 24);
            } else if (pass == 1) {
                p[0] = a, p[1] = b, p[3] = c;
                p[2] = uint8_t((i * 2246822519u) >> 24);
            } else if (pass == 2) {
                p[0] = a, p[2] = b, p[3] = c;
                p[1] = uint8_t((i * 3266489917u) >> 24);
            } else {
                p[0] = a, p[1] = b, p[2] = c, p[3] = 0;
            }
        }
        for (int32_t order : {0, 1}) {
            TableYcckToRgb(src.data(), ref.data(), 4096, rows, 0, 0, order);
            ASSERT_EQ(YcckToRgb(nullptr, src.data(), vec.data(), 4096, rows, 0, 0, order), CLR_SUCCESS);
            test::ExpectSameBytes(vec, ref, "pass " + std::to_string(pass) + " order " + std::to_string(order));
        }
    }
}

TEST(YcckKernels, YcckToRgbShortRowsPadsAndGuardPages) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    test::LevelRestore restore;
    testing::ForceCpuLevel(2);
    for (int w = 0; w <= 33; ++w)
        for (int32_t order : {0, 1}) {
            const int h = 3, srcPad = 5, dstPad = 2;
            const Bytes src = test::RandomImage(w * 4 + srcPad, h, 1, 0, uint32_t(w * 5 + order));
            Bytes ref(size_t(w * 3 + dstPad) * h + 16, 0xA5), vec = ref;
            TableYcckToRgb(src.data(), ref.data(), w, h, srcPad, dstPad, order);
            YcckToRgb(nullptr, src.data(), vec.data(), w, h, srcPad, dstPad, order);
            // The reference writes no pad bytes either.
            ASSERT_EQ(vec, ref) << "width " << w << " order " << order;
            if (w == 0) continue;
            const size_t srcSize = size_t(w * 4 + srcPad) * h - srcPad;
            const size_t dstSize = size_t(w * 3 + dstPad) * h - dstPad;
            test::GuardPage gs(Bytes(src.begin(), src.begin() + srcSize)), gd(dstSize, 0xA5);
            YcckToRgb(nullptr, gs.Data(), gd.Data(), w, h, srcPad, dstPad, order);
            ASSERT_EQ(gd.Packed(), Bytes(ref.begin(), ref.begin() + dstSize)) << "guarded width " << w;
        }
}

}  // namespace
}  // namespace zuclr
