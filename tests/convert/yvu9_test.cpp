// RGB/BGR to and from planar YVU9.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "support/twin_checks.h"
#include "support/yuv_twins.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kFill = 0xA5;

using test::RefRgb;
using test::RefYuv;
using test::Yuv;

size_t PlaneBytes(int w, int h) {
    const size_t n = size_t(w) * size_t(h);
    return n + n / 16 + size_t(w / 4) * size_t(h / 4);
}

// The whole blocks of an RGB image written over out by pixel coordinates.
void RefEncode(const Bytes& rgb, int w, int h, int pad, int order, Bytes& out) {
    const size_t n = size_t(w) * size_t(h), vOff = n, uOff = n + n / 16;
    const int blocks = w / 4;
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < blocks; ++bx) {
            int32_t cu = 0, cv = 0;
            for (int k = 0; k < 4; ++k) {
                int32_t su = 0, sv = 0;
                const int row = 4 * by + k;
                for (int i = 0; i < 4; ++i) {
                    const int col = 4 * bx + i;
                    const uint8_t* px = &rgb[size_t(row) * (3 * w + pad) + 3 * col];
                    const Yuv c = RefYuv(px[order ? 0 : 2], px[1], px[order ? 2 : 0]);
                    out[size_t(row) * w + col] = uint8_t(c.y);
                    su += c.u;
                    sv += c.v;
                }
                cu = k == 0 ? su / 4 : (cu + su) / 5;
                cv = k == 0 ? sv / 4 : (cv + sv) / 5;
            }
            out[vOff + by * blocks + bx] = uint8_t(cv);
            out[uOff + by * blocks + bx] = uint8_t(cu);
        }
}

void RefDecode(const Bytes& yvu, int w, int h, int dstPad, int order, Bytes& out) {
    const size_t n = size_t(w) * size_t(h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const size_t c = size_t(row / 4) * (w / 4) + col / 4;
            RefRgb(yvu[size_t(row) * w + col], yvu[n + n / 16 + c], yvu[n + c],
                   &out[size_t(row) * (3 * w + dstPad) + 3 * col], order);
        }
}

int32_t ExpectedCode(int w, int h) {
    if (w % 4 && h % 4) return CLR_ERR_BAD_WIDTH_AND_HEIGHT;
    if (w % 4) return CLR_ERR_BAD_WIDTH;
    if (h % 4) return CLR_ERR_BAD_HEIGHT;
    return CLR_SUCCESS;
}

// One uniform 4x4 block of an RGB colour.
Bytes Block(uint8_t b0, uint8_t b1, uint8_t b2) {
    Bytes v;
    for (int i = 0; i < 16; ++i) v.insert(v.end(), {b0, b1, b2});
    return v;
}

TEST(Yvu9Pixel, ExactForEveryRgb) {
    for (int32_t r = 0; r < 256; ++r)
        for (int32_t g = 0; g < 256; ++g)
            for (int32_t b = 0; b < 256; ++b) {
                int32_t y, u, v;
                RgbToYvu9Pixel(r, g, b, &y, &u, &v);
                const Yuv e = RefYuv(r, g, b);
                ASSERT_TRUE(y == e.y && u == e.u && v == e.v) << r << "," << g << "," << b;
                ASSERT_TRUE(y >= 15 && y <= 234 && u >= 15 && u <= 240 && v >= 15 && v <= 240);
            }
}

TEST(Yvu9BlockChroma, LaterRowsWeighMore) {
    struct Case {
        int32_t sums[4];
        int32_t chroma;
    } cases[] = {
        {{0, 0, 0, 800}, 160},
        {{800, 0, 0, 0}, 1},
        {{800, 800, 800, 0}, 40},
        {{400, 400, 400, 400}, 100},
        {{803, 0, 0, 0}, 1},  // 803 / 4 = 200, then 40, 8, 1: every division truncates
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        for (int k = 0; k < 4; ++k) v = Yvu9BlockChroma(v, c.sums[k], k);
        EXPECT_EQ(v, c.chroma) << c.sums[0] << "," << c.sums[3];
    }
}

TEST(RgbToYvu9, UniformBlocksAndBack) {
    struct Case {
        uint8_t rgb[3];
        uint8_t y, u, v;
        uint8_t back[3];
    } cases[] = {
        {{255, 255, 255}, 234, 128, 128, {254, 254, 254}},
        {{0, 0, 0}, 15, 128, 128, {0, 0, 0}},
        {{128, 128, 128}, 125, 128, 128, {127, 127, 127}},
        {{255, 0, 0}, 81, 90, 240, {254, 0, 0}},
        {{0, 0, 255}, 40, 240, 109, {0, 0, 254}},
    };
    for (const Case& c : cases) {
        for (int order : {1, 0}) {
            // A BGR source holds the colour with R and B swapped.
            const Bytes src = order ? Block(c.rgb[0], c.rgb[1], c.rgb[2])
                                    : Block(c.rgb[2], c.rgb[1], c.rgb[0]);
            Bytes yvu(18);
            ASSERT_EQ(RgbToYvu9(src.data(), yvu.data(), 4, 4, 0, 0, order), CLR_SUCCESS);
            Bytes expected(16, c.y);
            expected.push_back(c.v);
            expected.push_back(c.u);
            EXPECT_EQ(yvu, expected) << int(c.rgb[0]) << "," << int(c.rgb[2]) << " order " << order;
            Bytes rgb(48);
            ASSERT_EQ(Yvu9ToRgb(yvu.data(), rgb.data(), 4, 4, 0, order), CLR_SUCCESS);
            EXPECT_EQ(rgb, order ? Block(c.back[0], c.back[1], c.back[2])
                                 : Block(c.back[2], c.back[1], c.back[0]));
        }
    }
}

TEST(RgbToYvu9, BlockChromaFoldsRowsInOrder) {
    // Black rows (U = V = 128) and one red row (U 90, V 240): the red row's
    // weight depends on its place in the block.
    struct Case {
        int redRow;
        uint8_t u, v;
    } cases[] = {
        {3, 97, 217},   // (128 + 360) / 5, (128 + 960) / 5
        {0, 127, 128},  // V: 240, 150, 132, 128; U: 90, 120, 126, 127
    };
    for (const Case& c : cases) {
        Bytes src(48, 0);
        for (int i = 0; i < 4; ++i) src[size_t(c.redRow) * 12 + 3 * i] = 255;
        Bytes yvu(18);
        ASSERT_EQ(RgbToYvu9(src.data(), yvu.data(), 4, 4, 0, 0, 1), CLR_SUCCESS);
        EXPECT_EQ(yvu[16], c.v) << c.redRow;
        EXPECT_EQ(yvu[17], c.u) << c.redRow;
        EXPECT_EQ(yvu[size_t(c.redRow) * 4], 81);
    }
}

// Every size from 0x0 to 17x9, also those that are not multiples of 4, with
// and without a source pad and in both orders: the whole blocks are written
// exactly, every other byte of an oversized destination keeps its fill, and
// nothing after the last source pixel is read.
TEST(RgbToYvu9, WholeBlocksOnlyForEverySize) {
    for (int w = 0; w <= 17; ++w)
        for (int h = 0; h <= 9; ++h)
            for (int pad : {0, 5})
                for (int order : {1, 0}) {
                    Bytes rgb = test::RandomImage(w, h, 3, pad, uint32_t(w * 131 + h * 7 + pad));
                    // The guard starts right after the last row's pixels.
                    if (h > 0) rgb.resize(size_t(3 * w + pad) * (h - 1) + 3 * w);
                    const test::GuardPage src(rgb);
                    Bytes out(PlaneBytes(w, h) + 64, kFill);
                    Bytes expected = out;
                    RefEncode(rgb, w, h, pad, order, expected);
                    ASSERT_EQ(RgbToYvu9(src.Data(), out.data(), w, h, pad, 9, order),
                              ExpectedCode(w, h))
                        << w << "x" << h;
                    ASSERT_EQ(out, expected) << w << "x" << h << " pad " << pad << " order "
                                             << order;
                }
}

TEST(RgbToYvu9, ResultCodesWithNegativeAndZeroSizes) {
    uint8_t src[3] = {1, 2, 3}, dst[4] = {kFill, kFill, kFill, kFill};
    EXPECT_EQ(RgbToYvu9(src, dst, 4, 0, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(RgbToYvu9(src, dst, 0, 4, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(RgbToYvu9(src, dst, 4, -3, 0, 0, 1), CLR_ERR_BAD_HEIGHT);
    EXPECT_EQ(RgbToYvu9(src, dst, -2, -4, 0, 0, 1), CLR_ERR_BAD_WIDTH);
    for (uint8_t b : dst) EXPECT_EQ(b, kFill);
}

TEST(Yvu9ToRgb, MatchesFormulaWithPads) {
    for (int w : {4, 8, 12, 16})
        for (int h : {4, 8, 12})
            for (int pad : {0, 3})
                for (int order : {1, 0}) {
                    const Bytes yvu = test::RandomImage(int(PlaneBytes(w, h)), 1, 1, 0,
                                                        uint32_t(w * 17 + h));
                    const test::GuardPage src(yvu);
                    Bytes out(size_t(3 * w + pad) * h + 16, kFill);
                    Bytes expected = out;
                    RefDecode(yvu, w, h, pad, order, expected);
                    ASSERT_EQ(Yvu9ToRgb(src.Data(), out.data(), w, h, pad, order), CLR_SUCCESS);
                    ASSERT_EQ(out, expected) << w << "x" << h << " pad " << pad;
                }
}

TEST(Yvu9ToRgb, RefusesSizesOutsideTheBlocks) {
    const Bytes yvu(256, 100);
    struct Case {
        int w, h;
        int32_t rc;
    } cases[] = {{6, 4, 0}, {4, 6, 0}, {3, 3, 0}, {4, 0, CLR_SUCCESS}, {0, 4, CLR_SUCCESS},
                 {-4, 4, CLR_SUCCESS}};
    for (const Case& c : cases) {
        Bytes out(128, kFill);
        EXPECT_EQ(Yvu9ToRgb(yvu.data(), out.data(), c.w, c.h, 0, 1), c.rc) << c.w << "x" << c.h;
        EXPECT_EQ(out, Bytes(128, kFill)) << c.w << "x" << c.h;
    }
}

TEST(Yvu9ConvertDirect, SizeResultsArePassedOn) {
    const Bytes rgb = test::RandomImage(8, 8, 3, 0, 3);
    struct Case {
        int w, h;
        int32_t rc;
    } cases[] = {{8, 8, CLR_SUCCESS},
                 {8, 6, CLR_ERR_BAD_HEIGHT},
                 {6, 8, CLR_ERR_BAD_WIDTH},
                 {6, 6, CLR_ERR_BAD_WIDTH_AND_HEIGHT}};
    for (const Case& c : cases)
        for (int space : {CLRSPACE_RGB, CLRSPACE_BGR}) {
            Bytes out(PlaneBytes(c.w, c.h) + 8, kFill), expected = out;
            RefEncode(rgb, c.w, c.h, 0, space == CLRSPACE_RGB, expected);
            EXPECT_EQ(Zu_ClrConvertDirect(space, CLRSPACE_YVU9, rgb.data(), out.data(), c.w, c.h,
                                          0, 0),
                      c.rc)
                << c.w << "x" << c.h;
            EXPECT_EQ(out, expected) << c.w << "x" << c.h;
        }
    // 8x6: Y rows 0..3 and the one chroma row (V at 48..49, U at 51..52).
    // Y is at most 234 and chroma at most 240, so a fill of 255 marks what
    // was not written.
    Bytes out(PlaneBytes(8, 6), 255);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_YVU9, rgb.data(), out.data(), 8, 6, 0, 0),
              CLR_ERR_BAD_HEIGHT);
    for (size_t i = 0; i < out.size(); ++i) {
        const bool written = i < 32 || i == 48 || i == 49 || i == 51 || i == 52;
        EXPECT_EQ(out[i] != 255, written) << i;
    }
}

TEST(Yvu9ConvertDirect, DecodesWithoutSourcePad) {
    const Bytes yvu = test::RandomImage(int(PlaneBytes(8, 4)), 1, 1, 0, 5);
    Bytes expected(size_t(3 * 8 + 2) * 4, kFill), out = expected;
    RefDecode(yvu, 8, 4, 2, 0, expected);
    // The source pad does not apply to the planes.
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_YVU9, CLRSPACE_BGR, yvu.data(), out.data(), 8, 4, 7, 2),
              CLR_SUCCESS);
    EXPECT_EQ(out, expected);
    // A refused size reaches the caller, also from the first of two steps.
    Bytes untouched(256, kFill);
    out = untouched;
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_YVU9, CLRSPACE_RGB, yvu.data(), out.data(), 6, 4, 0, 0),
              0);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_YVU9, CLRSPACE_CMYK, yvu.data(), out.data(), 6, 4, 0, 0),
              0);
    EXPECT_EQ(out, untouched);
}


// ---- Vector twin of the decoder ---------------------------------------------

void ExpectTwinMatches(const uint8_t* src, int w, int h, int dstPad, const char* what) {
    const size_t size = size_t(3 * w + dstPad) * size_t(h > 0 ? h : 0) + 16;
    for (int order : {1, 0}) {
        Bytes ref(size, kFill), vec(size, kFill);
        const int32_t rc = Yvu9ToRgbScalar(src, ref.data(), w, h, dstPad, order);
        ASSERT_EQ(Yvu9ToRgbAvx2(src, vec.data(), w, h, dstPad, order), rc) << what;
        ASSERT_EQ(vec, ref) << what << " " << w << "x" << h << " order " << order;
    }
}

// Every Y, U, V combination: per U value, a 1024 x 64 image whose block
// (bx, by) has V = bx and the 16 luma values 16 by .. 16 by + 15.
TEST(Yvu9Twin, EveryYuv) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const int w = 1024, h = 64, blocks = w / 4;
    Bytes yvu(PlaneBytes(w, h));
    const size_t n = size_t(w) * h;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            yvu[size_t(row) * w + col] = uint8_t(row / 4 * 16 + row % 4 * 4 + col % 4);
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < blocks; ++bx) yvu[n + size_t(by) * blocks + bx] = uint8_t(bx);
    for (int u = 0; u < 256; ++u) {
        std::memset(&yvu[n + n / 16], u, n / 16);
        ExpectTwinMatches(yvu.data(), w, h, 0, "all YUV");
        if (HasFatalFailure()) return;
    }
}

// Every width from 0 to 68 (the refused ones included) at heights 0, 4 and
// 8, with and without a pad, through the dispatcher at level 0 and level 2.
TEST(Yvu9Twin, EveryWidthPadAndOrder) {
    test::LevelRestore restore;
    for (int w = 0; w <= 68; ++w)
        for (int h : {0, 4, 8})
            for (int pad : {0, 3})
                for (int order : {1, 0}) {
                    const Bytes yvu = test::RandomImage(int(PlaneBytes(w, h)) + 1, 1, 1, 0,
                                                        uint32_t(w * 13 + h + pad));
                    const size_t size = size_t(3 * w + pad) * h + 64;
                    Bytes ref(size, kFill), vec(size, kFill);
                    testing::ForceCpuLevel(0);
                    const int32_t rc = Yvu9ToRgb(yvu.data(), ref.data(), w, h, pad, order);
                    testing::ForceCpuLevel(2);
                    ASSERT_EQ(Yvu9ToRgb(yvu.data(), vec.data(), w, h, pad, order), rc) << w;
                    ASSERT_EQ(vec, ref) << w << "x" << h << " pad " << pad << " order " << order;
                }
}

// Planes and destination that end exactly at a guard page: the twin reads
// and writes nothing past them, and its bytes (the pads included) are the
// reference's.
TEST(Yvu9Twin, NothingReadOrWrittenOutsideTheImage) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (int w : {16, 20, 28, 32, 36, 44, 48, 64})
        for (int h : {4, 8})
            for (int order : {1, 0}) {
                const int pad = 2;
                const Bytes yvu =
                    test::RandomImage(int(PlaneBytes(w, h)), 1, 1, 0, uint32_t(w + h));
                const test::GuardPage src(yvu);
                const size_t dstSize = size_t(3 * w + pad) * (h - 1) + size_t(3 * w);
                test::GuardPage dst(dstSize, kFill);
                Bytes ref(dstSize, kFill);
                ASSERT_EQ(Yvu9ToRgbScalar(yvu.data(), ref.data(), w, h, pad, order), CLR_SUCCESS);
                ASSERT_EQ(Yvu9ToRgbAvx2(src.Data(), dst.Data(), w, h, pad, order), CLR_SUCCESS);
                EXPECT_EQ(dst.Packed(), ref) << w << "x" << h << " order " << order;
            }
}

TEST(Yvu9Twin, ConvertDirectAtBothLevels) {
    const int w = 40, h = 8, dstPad = 5;
    const Bytes yvu = test::RandomImage(int(PlaneBytes(w, h)), 1, 1, 0, 23);
    for (int32_t to : {CLRSPACE_RGB, CLRSPACE_BGR})
        test::ExpectConvertDirectLevelsAgree({CLRSPACE_YVU9, to}, yvu, size_t(3 * w + dstPad) * h,
                                             w, h, 0, dstPad);
}


// ---- Vector twin of the encoder ---------------------------------------------

void ExpectEncoderTwinMatches(const uint8_t* src, int w, int h, const char* what) {
    for (int order : {1, 0}) {
        Bytes ref(PlaneBytes(w, h), kFill), vec(PlaneBytes(w, h), kFill);
        const int32_t rc = RgbToYvu9Scalar(src, ref.data(), w, h, 0, 0, order);
        ASSERT_EQ(RgbToYvu9Avx2(src, vec.data(), w, h, 0, 0, order), rc) << what;
        test::ExpectSameBytes(vec, ref, std::string(what) + " order " + std::to_string(order));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// All 2^24 colours in a 4096-wide image starting 0..3 pixels into the list,
// so that every colour takes every column of a block.
TEST(Yvu9Twin, EncoderEveryColourInEveryColumn) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const Bytes all = test::AllRgb();
    for (int offset = 0; offset < 4; ++offset) {
        const std::string what = "offset " + std::to_string(offset);
        ExpectEncoderTwinMatches(all.data() + 3 * offset, 4096, offset ? 4095 : 4096,
                                 what.c_str());
        if (HasFatalFailure()) return;
    }
}

// Each pixel of a block sweeping each channel over all values while the
// other 15 take a corner of the cube or random values, so that every
// pixel position meets every value next to extreme and mixed neighbours.
TEST(Yvu9Twin, EncoderEachChannelOfEachBlockPixel) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (int background = 0; background < 12; ++background) {
        int w, h;
        const Bytes img = test::ChannelSweepImage(4, 4, background, &w, &h);
        const std::string what = "background " + std::to_string(background);
        ExpectEncoderTwinMatches(img.data(), w, h, what.c_str());
        if (HasFatalFailure()) return;
    }
}

// Blocks of corner colours in every mix (the largest and smallest chroma
// sums of a block row) and random images, also with a source pad.
TEST(Yvu9Twin, EncoderCornerMixesAndRandomImages) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const Bytes mix = test::CornerMixImage(1024, 64, seed);
        ExpectEncoderTwinMatches(mix.data(), 1024, 64, "corner mix");
        for (int pad : {0, 7}) {
            const int w = 1000 + int(seed) * 4, h = 36;
            const Bytes rgb = test::RandomImage(w, h, 3, pad, seed * 97 + uint32_t(pad));
            for (int order : {1, 0}) {
                Bytes ref(PlaneBytes(w, h), kFill), vec = ref;
                const int32_t rc = RgbToYvu9Scalar(rgb.data(), ref.data(), w, h, pad, 0, order);
                ASSERT_EQ(RgbToYvu9Avx2(rgb.data(), vec.data(), w, h, pad, 0, order), rc);
                test::ExpectSameBytes(vec, ref, "random, pad " + std::to_string(pad));
            }
        }
        if (HasFatalFailure()) return;
    }
}

// Every size from 0x0 to 68x9 with and without a source pad, in both
// orders, through the dispatcher at level 0 and level 2: the same result
// and every byte of an oversized, filled destination the same.
TEST(Yvu9Twin, EncoderEverySizePadAndOrder) {
    test::LevelRestore restore;
    for (int w = 0; w <= 68; ++w)
        for (int h = 0; h <= 9; ++h)
            for (int pad : {0, 5})
                for (int order : {1, 0}) {
                    const Bytes rgb =
                        test::RandomImage(w, h, 3, pad, uint32_t(w * 71 + h * 3 + pad));
                    Bytes ref(PlaneBytes(w, h) + 64, kFill), vec = ref;
                    testing::ForceCpuLevel(0);
                    const int32_t rc = RgbToYvu9(rgb.data(), ref.data(), w, h, pad, 0, order);
                    testing::ForceCpuLevel(2);
                    ASSERT_EQ(RgbToYvu9(rgb.data(), vec.data(), w, h, pad, 0, order), rc);
                    ASSERT_EQ(vec, ref) << w << "x" << h << " pad " << pad << " order " << order;
                }
}

// A source ending at the last byte of the last whole block and planes
// ending at the last chroma byte, both against a guard page.
TEST(Yvu9Twin, EncoderNothingReadOrWrittenOutsideTheImage) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (int w : {16, 17, 20, 28, 32, 35, 48, 64})
        for (int h : {4, 6, 8})
            for (int order : {1, 0}) {
                const int pad = 3, blocks = w / 4, bands = h / 4;
                const size_t stride = size_t(3 * w + pad);
                const size_t srcSize = (size_t(4 * bands) - 1) * stride + size_t(12 * blocks);
                const size_t n = size_t(w) * h;
                const size_t dstSize = n + n / 16 + size_t(bands * blocks);
                const Bytes rgb =
                    test::RandomImage(int(srcSize), 1, 1, 0, uint32_t(w * h + order));
                const test::GuardPage src(rgb);
                test::GuardPage dst(dstSize, kFill);
                Bytes ref(dstSize, kFill);
                const int32_t rc = RgbToYvu9Scalar(rgb.data(), ref.data(), w, h, pad, 0, order);
                EXPECT_EQ(RgbToYvu9Avx2(src.Data(), dst.Data(), w, h, pad, 0, order), rc);
                EXPECT_EQ(dst.Packed(), ref) << w << "x" << h << " order " << order;
            }
}

TEST(Yvu9Twin, EncoderConvertDirectAtBothLevels) {
    const int w = 40, h = 8, srcPad = 5;
    const Bytes rgb = test::RandomImage(w, h, 3, srcPad, 29);
    for (int32_t from : {CLRSPACE_RGB, CLRSPACE_BGR})
        test::ExpectConvertDirectLevelsAgree({from, CLRSPACE_YVU9}, rgb, PlaneBytes(w, h), w, h,
                                             srcPad, 0);
}

}  // namespace
}  // namespace zuclr
