// YUV and YUY2 converters: the worked examples, every input against the
// defining formulas, the packed and planar layout walks, the layout
// validation order (nothing written on a refusal), odd YUY2 widths, pads,
// byte orders, in-place calls and the public entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "support/twin_checks.h"
#include "support/yuv_twins.h"
#include "support/yuv_record.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Rgb = std::array<uint8_t, 3>;
using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The decoders' terms written in their defining form: 1192(Y - 16),
// 2066(U - 128), -400(U - 128) - 833(V - 128), 1634(V - 128).
struct Terms {
    int32_t r, g, b;
};
Terms DecodeTerms(int32_t y, int32_t u, int32_t v) {
    return {1192 * y + 1634 * v, 1192 * y - 400 * u - 833 * v, 1192 * y + 2066 * u};
}

// YuvToRgb: +512, division truncating toward zero.
Rgb RoundedDecode(int32_t y, int32_t u, int32_t v) {
    const Terms t = DecodeTerms(y - 16, u - 128, v - 128);
    return {Clamp((t.r + 512) / 1024), Clamp((t.g + 512) / 1024), Clamp((t.b + 512) / 1024)};
}

// YuvLayoutToRgb: flooring shift, no rounding term.
Rgb FlooredDecode(int32_t y, int32_t u, int32_t v, bool noOffsets) {
    const Terms t = noOffsets ? DecodeTerms(y, u, v) : DecodeTerms(y - 16, u - 128, v - 128);
    return {Clamp(t.r >> 10), Clamp(t.g >> 10), Clamp(t.b >> 10)};
}

Rgb InOrder(Rgb rgb, int32_t rgbOrder) { return rgbOrder ? rgb : Rgb{rgb[2], rgb[1], rgb[0]}; }

Rgb At(const std::vector<uint8_t>& v, size_t i) { return {v[i], v[i + 1], v[i + 2]}; }

YuvParams Record(int32_t uh, int32_t uv, int32_t vh, int32_t vv, int32_t* layout,
                 int32_t macroPixels, int32_t noOffsets, int32_t planar) {
    return zuclr::test::YuvRecord(uh, uv, vh, vv, layout, macroPixels, noOffsets, planar);
}

int32_t kYuy2Layout[] = {0, 2, 1, 3};
int32_t kThreeByteLayout[] = {0, 1, 2};

// ---- RgbToYuv ---------------------------------------------------------------

TEST(RgbToYuv, Examples) {
    const struct {
        Rgb rgb, yuv;
    } cases[] = {
        {{255, 0, 0}, {76, 0, 157}},
        {{0, 0, 255}, {29, 110, 0}},
        {{255, 255, 255}, {255, 0, 0}},
        {{200, 100, 50}, {124, 0, 66}},
    };
    for (const auto& c : cases)
        for (int32_t order : {0, 1}) {
            const Rgb in = InOrder(c.rgb, order);
            Rgb out{};
            EXPECT_EQ(RgbToYuv(in.data(), out.data(), 1, 1, 0, 0, order), CLR_SUCCESS);
            EXPECT_EQ(out, c.yuv) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2])
                                  << " order " << order;
        }
}

// Every RGB triple against the exact decimal values (in thousandths):
// truncated and clamped; only where the exact value is a whole number may
// the double result land one below it.
TEST(RgbToYuv, AllTriplesMatchExactValues) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> out(all.size());
    RgbToYuv(all.data(), out.data(), 4096, 4096, 0, 0, 1);
    auto expect = [](int64_t milli) -> std::pair<int, int> {
        if (milli <= 0) return {0, 0};
        if (milli >= 255000) return {255, milli == 255000 ? 254 : 255};
        const int q = static_cast<int>(milli / 1000);
        return {q, milli % 1000 == 0 ? q - 1 : q};
    };
    int64_t mismatches = 0;
    for (size_t i = 0; i < all.size(); i += 3) {
        const int64_t r = all[i], g = all[i + 1], b = all[i + 2];
        const int64_t milli[3] = {587 * g + 299 * r + 114 * b, 434 * b - (288 * g + 146 * r),
                                  617 * r - 517 * g - 100 * b};
        for (int c = 0; c < 3; ++c) {
            const auto [hi, lo] = expect(milli[c]);
            if (out[i + c] != hi && out[i + c] != lo && ++mismatches < 5)
                ADD_FAILURE() << "rgb " << r << "," << g << "," << b << " channel " << c << " got "
                              << int(out[i + c]);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// ---- YuvToRgb and the three-byte layout -------------------------------------

TEST(YuvToRgb, Examples) {
    const struct {
        Rgb yuv, rgb;
    } cases[] = {
        {{16, 128, 128}, {0, 0, 0}},
        {{235, 128, 128}, {255, 255, 255}},
        {{81, 90, 240}, {254, 0, 0}},
    };
    for (const auto& c : cases)
        for (int32_t order : {0, 1}) {
            Rgb out{};
            EXPECT_EQ(YuvToRgb(c.yuv.data(), out.data(), 1, 1, 0, 0, order), CLR_SUCCESS);
            EXPECT_EQ(out, InOrder(c.rgb, order)) << "order " << order;
        }
}

TEST(YuvLayoutToRgb, ThreeByteLayoutLacksTheRoundingTerm) {
    YuvParams p = Record(1, 1, 1, 1, kThreeByteLayout, 1, 0, 0);
    const Rgb yuv{235, 128, 128};
    Rgb layout{}, plain{};
    ASSERT_EQ(YuvLayoutToRgb(yuv.data(), layout.data(), 1, 1, 0, 0, &p, 1), CLR_SUCCESS);
    YuvToRgb(yuv.data(), plain.data(), 1, 1, 0, 0, 1);
    EXPECT_EQ(layout, (Rgb{254, 254, 254}));
    EXPECT_EQ(plain, (Rgb{255, 255, 255}));
}

// Every Y, U, V triple through YuvToRgb and the three-byte layout (with and
// without offsets), against the formulas in their defining form.
TEST(YuvToRgb, AllTriplesMatchDefiningFormulas) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> plain(all.size()), layout(all.size()), raw(all.size());
    YuvToRgb(all.data(), plain.data(), 4096, 4096, 0, 0, 1);
    YuvParams p = Record(1, 1, 1, 1, kThreeByteLayout, 1, 0, 0);
    ASSERT_EQ(YuvLayoutToRgb(all.data(), layout.data(), 4096, 4096, 0, 0, &p, 1), CLR_SUCCESS);
    p.noOffsets = 1;
    ASSERT_EQ(YuvLayoutToRgb(all.data(), raw.data(), 4096, 4096, 0, 0, &p, 1), CLR_SUCCESS);
    int64_t bad = 0;
    for (size_t i = 0; i < all.size(); i += 3) {
        const int y = all[i], u = all[i + 1], v = all[i + 2];
        const bool ok = At(plain, i) == RoundedDecode(y, u, v) &&
                        At(layout, i) == FlooredDecode(y, u, v, false) &&
                        At(raw, i) == FlooredDecode(y, u, v, true);
        if (!ok && ++bad < 5) ADD_FAILURE() << "yuv " << y << "," << u << "," << v;
    }
    EXPECT_EQ(bad, 0);
}

// ---- Row walk of the three-byte converters ----------------------------------

// Each pixel of a padded image must equal the converter's answer for that
// pixel alone, written at its place; pad bytes keep their fill.
void CheckWalk(Conv fn, const char* name) {
    for (int w : {0, 1, 2, 5})
        for (int h : {1, 3})
            for (int srcPad : {0, 4})
                for (int dstPad : {0, 3})
                    for (int32_t order : {0, 1}) {
                        const auto src = test::RandomImage(w, h, 3, srcPad, 7 + w * 5 + h);
                        std::vector<uint8_t> dst(size_t((w * 3 + dstPad) * h), 0xA5);
                        auto expected = dst;
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                fn(&src[size_t(y * (w * 3 + srcPad) + x * 3)],
                                   &expected[size_t(y * (w * 3 + dstPad) + x * 3)], 1, 1, 0, 0,
                                   order);
                        EXPECT_EQ(fn(src.data(), dst.data(), w, h, srcPad, dstPad, order),
                                  CLR_SUCCESS);
                        EXPECT_EQ(dst, expected) << name << " w " << w << " h " << h << " pads "
                                                 << srcPad << "/" << dstPad << " order " << order;
                    }
    // In place with equal pads.
    const int w = 7, h = 3, pad = 2;
    const auto src = test::RandomImage(w, h, 3, pad, 99);
    auto expected = src, buf = src;
    fn(src.data(), expected.data(), w, h, pad, pad, 1);
    fn(buf.data(), buf.data(), w, h, pad, pad, 1);
    EXPECT_EQ(buf, expected) << name << " in place";
    // Empty rectangles write nothing.
    std::vector<uint8_t> dst(32, 0xA5);
    EXPECT_EQ(fn(src.data(), dst.data(), 4, 0, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(fn(src.data(), dst.data(), -2, 3, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(dst, std::vector<uint8_t>(32, 0xA5)) << name;
}

TEST(YuvWalk, PadsOrdersInPlace) {
    CheckWalk(RgbToYuv, "RgbToYuv");
    CheckWalk(YuvToRgb, "YuvToRgb");
}

// ---- YUY2 -------------------------------------------------------------------

using Group = std::array<uint8_t, 4>;

TEST(Yuy2, Examples) {
    const struct {
        Rgb p0, p1;
        Group yuy2;
    } cases[] = {
        {{0, 0, 0}, {255, 255, 255}, {15, 128, 234, 128}},
        {{255, 0, 0}, {255, 0, 0}, {81, 90, 81, 240}},
    };
    for (const auto& c : cases)
        for (int32_t order : {0, 1}) {
            std::array<uint8_t, 6> in{};
            const Rgb a = InOrder(c.p0, order), b = InOrder(c.p1, order);
            std::memcpy(in.data(), a.data(), 3);
            std::memcpy(in.data() + 3, b.data(), 3);
            Group out{};
            EXPECT_EQ(RgbToYuy2(in.data(), out.data(), 2, 1, 0, 0, order), CLR_SUCCESS);
            EXPECT_EQ(out, c.yuy2) << "order " << order;
        }
    const Group red{81, 90, 81, 240};
    for (int32_t order : {0, 1}) {
        std::array<uint8_t, 6> out{};
        EXPECT_EQ(Yuy2ToRgb(red.data(), out.data(), 2, 1, 0, 0, order), CLR_SUCCESS);
        const Rgb px = InOrder({254, 0, 0}, order);
        EXPECT_EQ((std::array<uint8_t, 6>{px[0], px[1], px[2], px[0], px[1], px[2]}), out);
    }
}

// The encoder's values in exact integer form: with n the weighted sum,
// Y = 16 + floor((2n - 879) / 2048) (each channel minus one half), and the
// chroma 128 + floor(sum / 1024).
int Yuy2Y(int r, int g, int b) { return 16 + ((2 * (263 * r + 516 * g + 100 * b) - 879) >> 11); }
int Yuy2U(int r, int g, int b) { return 128 + ((450 * b - 298 * g - 152 * r) >> 10); }
int Yuy2V(int r, int g, int b) { return 128 + ((450 * r - 377 * g - 73 * b) >> 10); }

// All 2^24 colours, paired with their neighbours, against the exact form.
TEST(Yuy2, AllColoursMatchExactForm) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> out(all.size() / 6 * 4);
    for (int32_t order : {0, 1}) {
        ASSERT_EQ(RgbToYuy2(all.data(), out.data(), 4096, 4096, 0, 0, order), CLR_SUCCESS);
        int64_t bad = 0;
        for (size_t i = 0, o = 0; i < all.size(); i += 6, o += 4) {
            const int r0 = all[i + (order ? 0 : 2)], g0 = all[i + 1], b0 = all[i + (order ? 2 : 0)];
            const int r1 = all[i + 3 + (order ? 0 : 2)], g1 = all[i + 4],
                      b1 = all[i + 3 + (order ? 2 : 0)];
            const Group expected{uint8_t(Yuy2Y(r0, g0, b0)),
                                 uint8_t((Yuy2U(r0, g0, b0) + Yuy2U(r1, g1, b1)) >> 1),
                                 uint8_t(Yuy2Y(r1, g1, b1)),
                                 uint8_t((Yuy2V(r0, g0, b0) + Yuy2V(r1, g1, b1)) >> 1)};
            const Group got{out[o], out[o + 1], out[o + 2], out[o + 3]};
            if (got != expected && ++bad < 5) ADD_FAILURE() << "pixel " << i / 3;
        }
        EXPECT_EQ(bad, 0) << "order " << order;
    }
}

// Each group gives two pixels by YuvToRgb's formula with the shared chroma.
TEST(Yuy2, DecoderMatchesYuvToRgb) {
    for (int w = 0; w <= 16; w += 2)
        for (int srcPad : {0, 3})
            for (int dstPad : {0, 5})
                for (int32_t order : {0, 1}) {
                    const int h = 3, pairs = w / 2;
                    const auto src = test::RandomImage(pairs, h, 4, srcPad, 40 + w);
                    std::vector<uint8_t> dst(size_t((w * 3 + dstPad) * h), 0xA5);
                    auto expected = dst;
                    for (int y = 0; y < h; ++y)
                        for (int i = 0; i < pairs; ++i) {
                            const uint8_t* g = &src[size_t(y * (pairs * 4 + srcPad) + i * 4)];
                            const uint8_t yuv[6] = {g[0], g[1], g[3], g[2], g[1], g[3]};
                            YuvToRgb(yuv, &expected[size_t(y * (w * 3 + dstPad) + i * 6)], 2, 1,
                                     0, 0, order);
                        }
                    EXPECT_EQ(Yuy2ToRgb(src.data(), dst.data(), w, h, srcPad, dstPad, order),
                              CLR_SUCCESS);
                    EXPECT_EQ(dst, expected) << "w " << w << " pads " << srcPad << "/" << dstPad
                                             << " order " << order;
                }
}

TEST(Yuy2, EncoderPadsAndInPlace) {
    const int w = 6, h = 3;
    for (int srcPad : {0, 2})
        for (int dstPad : {0, 3}) {
            const auto src = test::RandomImage(w, h, 3, srcPad, 5 + srcPad);
            std::vector<uint8_t> dst(size_t((w / 2 * 4 + dstPad) * h), 0xA5);
            auto expected = dst;
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < w / 2; ++i)
                    RgbToYuy2(&src[size_t(y * (w * 3 + srcPad) + i * 6)],
                              &expected[size_t(y * (w / 2 * 4 + dstPad) + i * 4)], 2, 1, 0, 0, 1);
            EXPECT_EQ(RgbToYuy2(src.data(), dst.data(), w, h, srcPad, dstPad, 1), CLR_SUCCESS);
            EXPECT_EQ(dst, expected) << "pads " << srcPad << "/" << dstPad;
        }
    // The output is smaller than the input, so equal pads allow dst == src.
    const auto src = test::RandomImage(w, h, 3, 4, 77);
    auto buf = src;
    std::vector<uint8_t> expected(src.size());
    RgbToYuy2(src.data(), expected.data(), w, h, 4, 4, 0);
    RgbToYuy2(buf.data(), buf.data(), w, h, 4, 4, 0);
    for (int y = 0; y < h; ++y) {  // the groups; pad bytes are not written
        const auto row = size_t(y * (w / 2 * 4 + 4));
        EXPECT_TRUE(std::equal(buf.begin() + row, buf.begin() + row + w / 2 * 4,
                               expected.begin() + row))
            << "row " << y;
    }
}

TEST(Yuy2, OddWidths) {
    // Width 3: each row gives one group, and the next row starts srcPad
    // bytes after the last pair (inside the skipped third pixel).
    const int srcPad = 2, dstPad = 1;
    const auto src = test::RandomImage(3, 2, 3, srcPad, 3);
    std::vector<uint8_t> dst(20, 0xA5);
    auto expected = dst;
    RgbToYuy2(&src[0], &expected[0], 2, 1, 0, 0, 1);
    RgbToYuy2(&src[6 + srcPad], &expected[4 + dstPad], 2, 1, 0, 0, 1);
    EXPECT_EQ(RgbToYuy2(src.data(), dst.data(), 3, 2, srcPad, dstPad, 1), CLR_ERR_BAD_WIDTH);
    EXPECT_EQ(dst, expected);
    // Width 1: no pair at all, still reported.
    std::vector<uint8_t> untouched(20, 0xA5);
    dst = untouched;
    EXPECT_EQ(RgbToYuy2(src.data(), dst.data(), 1, 2, 0, 0, 1), CLR_ERR_BAD_WIDTH);
    EXPECT_EQ(dst, untouched);

    // The decoder refuses odd widths before it looks at the height.
    for (int32_t width : {3, 1, -1})
        for (int32_t height : {2, 0}) {
            dst = untouched;
            EXPECT_EQ(Yuy2ToRgb(src.data(), dst.data(), width, height, 0, 0, 1), 0)
                << width << "x" << height;
            EXPECT_EQ(dst, untouched);
        }
    // Even but empty rectangles succeed and write nothing.
    EXPECT_EQ(Yuy2ToRgb(src.data(), dst.data(), 2, 0, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(Yuy2ToRgb(src.data(), dst.data(), 0, 2, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(RgbToYuy2(src.data(), dst.data(), 0, 2, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(RgbToYuy2(src.data(), dst.data(), 2, 0, 0, 0, 1), CLR_SUCCESS);
    EXPECT_EQ(dst, untouched);
}

// ---- YuvLayoutToRgb: packed walk --------------------------------------------

TEST(YuvLayoutToRgb, Yuy2LayoutEqualsFormula) {
    const int w = 6, h = 3, srcPad = 3, dstPad = 2;
    const auto src = test::RandomImage(w / 2, h, 4, srcPad, 21);
    for (int32_t noOffsets : {0, 1})
        for (int32_t order : {0, 1}) {
            YuvParams p = Record(2, 1, 2, 1, kYuy2Layout, 2, noOffsets, 0);
            std::vector<uint8_t> dst(size_t((w * 3 + dstPad) * h), 0xA5);
            auto expected = dst;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* g = &src[size_t(y * (w / 2 * 4 + srcPad) + x / 2 * 4)];
                    const Rgb px = InOrder(FlooredDecode(g[x % 2 ? 2 : 0], g[1], g[3], noOffsets),
                                           order);
                    std::memcpy(&expected[size_t(y * (w * 3 + dstPad) + x * 3)], px.data(), 3);
                }
            ASSERT_EQ(YuvLayoutToRgb(src.data(), dst.data(), w, h, srcPad, dstPad, &p, order),
                      CLR_SUCCESS);
            EXPECT_EQ(dst, expected) << "noOffsets " << noOffsets << " order " << order;
        }
}

// Width 3 with two-pixel macro-pixels: the second macro-pixel spans the row
// end, and the source pad is added in its middle.
TEST(YuvLayoutToRgb, MacroPixelsRunAcrossRowEnds) {
    std::vector<uint8_t> src(13);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(40 + 13 * i);
    YuvParams p = Record(2, 1, 2, 1, kYuy2Layout, 2, 1, 0);
    std::vector<uint8_t> dst(3 * 3 * 2, 0xA5);
    ASSERT_EQ(YuvLayoutToRgb(src.data(), dst.data(), 3, 2, 1, 0, &p, 1), CLR_SUCCESS);
    // (Y, U, V) byte indices of the six pixels.
    const int reads[6][3] = {{0, 1, 3}, {2, 1, 3}, {4, 5, 7}, {7, 6, 8}, {9, 10, 12}, {11, 10, 12}};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(At(dst, size_t(k) * 3),
                  FlooredDecode(src[reads[k][0]], src[reads[k][1]], src[reads[k][2]], true))
            << "pixel " << k;
}

// ---- YuvLayoutToRgb: planar walk --------------------------------------------

// 4 x 2 at 4:2:0: columns 0-1 read chroma sample 0 and columns 2-3 sample 1,
// in both rows, whatever the plane order.
TEST(YuvLayoutToRgb, AllPlaneOrders) {
    const uint8_t yPlane[8] = {30, 60, 90, 120, 150, 180, 210, 240};
    const uint8_t uPlane[2] = {70, 200};
    const uint8_t vPlane[2] = {50, 220};
    const struct {
        int32_t code;
        char order[4];
    } codes[] = {{0, "YUV"}, {1, "YVU"}, {2, "UYV"}, {3, "UVY"}, {4, "VYU"}, {5, "VUY"}};
    for (const auto& c : codes) {
        std::vector<uint8_t> src;
        for (int i = 0; i < 3; ++i) {
            if (c.order[i] == 'Y') src.insert(src.end(), yPlane, yPlane + 8);
            if (c.order[i] == 'U') src.insert(src.end(), uPlane, uPlane + 2);
            if (c.order[i] == 'V') src.insert(src.end(), vPlane, vPlane + 2);
        }
        int32_t layout[] = {c.code};
        YuvParams p = Record(2, 2, 2, 2, layout, 0, 0, 1);
        for (int32_t order : {0, 1}) {
            std::vector<uint8_t> dst(4 * 2 * 3 + 2 * 2, 0xA5);
            ASSERT_EQ(YuvLayoutToRgb(src.data(), dst.data(), 4, 2, 0, 2, &p, order), CLR_SUCCESS);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 4; ++x) {
                    const Rgb want =
                        InOrder(FlooredDecode(yPlane[y * 4 + x], uPlane[x / 2], vPlane[x / 2], false),
                                order);
                    EXPECT_EQ(At(dst, size_t(y * 14 + x * 3)), want)
                        << c.order << " order " << order << " pixel " << x << "," << y;
                }
                EXPECT_EQ(dst[size_t(y * 14 + 12)], 0xA5);  // destination pad
                EXPECT_EQ(dst[size_t(y * 14 + 13)], 0xA5);
            }
        }
    }
}

// U and V with different factors and plane sizes: each keeps its own row
// length and band, and every plane order puts the planes where it says.
TEST(YuvLayoutToRgb, PlanarIndependentChromaFactors) {
    const int w = 8, h = 4, uh = 2, uv = 1, vh = 4, vv = 2;
    const int sizes[3] = {w * h, w * h / (uh * uv), w * h / (vh * vv)};  // Y, U, V
    const int planeOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const auto src = test::RandomImage(sizes[0] + sizes[1] + sizes[2], 1, 1, 0, 11);
    for (int32_t code = 0; code < 6; ++code) {
        const uint8_t* planes[3];
        const uint8_t* at = src.data();
        for (int plane : planeOrders[code]) {
            planes[plane] = at;
            at += sizes[plane];
        }
        int32_t layout[] = {code};
        YuvParams p = Record(uh, uv, vh, vv, layout, 0, 0, 1);
        std::vector<uint8_t> dst(size_t(w * h * 3), 0);
        ASSERT_EQ(YuvLayoutToRgb(src.data(), dst.data(), w, h, 0, 0, &p, 1), CLR_SUCCESS);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int u = planes[1][(y / uv) * (w / uh) + x / uh];
                const int v = planes[2][(y / vv) * (w / vh) + x / vh];
                EXPECT_EQ(At(dst, size_t((y * w + x) * 3)),
                          FlooredDecode(planes[0][y * w + x], u, v, false))
                    << "code " << code << " pixel " << x << "," << y;
            }
    }
}

// ---- YuvLayoutToRgb: validation ---------------------------------------------

TEST(YuvLayoutToRgb, ValidationInOrderWritesNothing) {
    int32_t yuy2[] = {0, 2, 1, 3};
    int32_t badY[] = {-1, 2, 1, 3};
    int32_t yAtEnd[] = {0, 4, 1, 3};   // 4 is the macro-pixel's byte size
    int32_t uPastEnd[] = {0, 2, 7, 3};
    int32_t secondYUnread[] = {0, 99, 1, 3};
    int32_t code0[] = {0}, code5[] = {5}, code6[] = {6}, codeNeg[] = {-1};
    const YuvParams packed = Record(2, 1, 2, 1, yuy2, 2, 0, 0);
    const YuvParams planar = Record(2, 2, 2, 2, code0, 0, 0, 1);
    struct Case {
        const char* what;
        YuvParams p;
        bool nullParams;
        int32_t w, h, srcPad, dstPad, rc;
    };
    auto with = [](YuvParams p, auto f) {
        f(p);
        return p;
    };
    const Case cases[] = {
        {"width 0", packed, false, 0, 2, 0, 0, CLR_ERR_INVALID_PARAMETER},
        {"height 0", packed, false, 2, 0, 0, 0, CLR_ERR_INVALID_PARAMETER},
        {"srcPad -1", packed, false, 2, 2, -1, 0, CLR_ERR_INVALID_PARAMETER},
        {"dstPad -1", packed, false, 2, 2, 0, -1, CLR_ERR_INVALID_PARAMETER},
        {"null record", packed, true, 2, 2, 0, 0, CLR_ERR_INVALID_PARAMETER},
        {"vertical 2 packed", with(packed, [](YuvParams& p) { p.uVertFactor = 2; }), false, 2, 2, 0,
         0, CLR_ERR_YUV_NOT_PLANAR},
        {"vertical before horizontal factors",
         with(packed, [](YuvParams& p) { p.vVertFactor = 2;
             p.vHorzFactor = 3; }), false, 2, 2,
         0, 0, CLR_ERR_YUV_NOT_PLANAR},
        {"vertical 2 and 3", with(planar, [](YuvParams& p) { p.vVertFactor = 3; }), false, 4, 6, 0,
         0, CLR_ERR_YUV_FACTORS},
        {"horizontal 2 and 3", with(packed, [](YuvParams& p) { p.vHorzFactor = 3; }), false, 2, 2,
         0, 0, CLR_ERR_YUV_FACTORS},
        {"factors before planar pad", with(planar, [](YuvParams& p) { p.uHorzFactor = 3; }), false,
         4, 2, 4, 0, CLR_ERR_YUV_FACTORS},
        {"planar srcPad 4", planar, false, 4, 2, 4, 0, CLR_ERR_YUV_PLANAR_PADDING},
        {"planar pad before null layout", with(planar, [](YuvParams& p) { p.layout = nullptr; }),
         false, 4, 2, 4, 0, CLR_ERR_YUV_PLANAR_PADDING},
        {"null layout", with(packed, [](YuvParams& p) { p.layout = nullptr; }), false, 2, 2, 0, 0,
         CLR_ERR_INVALID_PARAMETER},
        {"zero factor", with(packed, [](YuvParams& p) { p.uHorzFactor = 0;
             p.vHorzFactor = 1; }),
         false, 2, 2, 0, 0, CLR_ERR_INVALID_PARAMETER},
        {"zero vertical factor", with(packed, [](YuvParams& p) { p.vVertFactor = 0; }), false, 2, 2,
         0, 0, CLR_ERR_INVALID_PARAMETER},
        {"negative factor", with(packed, [](YuvParams& p) { p.uHorzFactor = -2; }), false, 2, 2, 0,
         0, CLR_ERR_INVALID_PARAMETER},
        {"macroPixels 0", with(packed, [](YuvParams& p) { p.macroPixels = 0; }), false, 2, 2, 0, 0,
         CLR_ERR_INVALID_PARAMETER},
        {"macroPixels -2", with(packed, [](YuvParams& p) { p.macroPixels = -2; }), false, 2, 2, 0,
         0, CLR_ERR_INVALID_PARAMETER},
        {"macroPixels 3 at factor 2", with(packed, [](YuvParams& p) { p.macroPixels = 3; }), false,
         2, 2, 0, 0, CLR_ERR_INVALID_PARAMETER},
        {"macroPixels 2 at factor 4",
         with(packed, [](YuvParams& p) { p.uHorzFactor = 1;
             p.vHorzFactor = 4; }), false, 2, 2, 0,
         0, CLR_ERR_INVALID_PARAMETER},
        {"negative offset", with(packed, [&](YuvParams& p) { p.layout = badY; }), false, 2, 2, 0, 0,
         CLR_ERR_INVALID_PARAMETER},
        {"offset at macro-pixel end", with(packed, [&](YuvParams& p) { p.layout = yAtEnd; }), false,
         2, 2, 0, 0, CLR_ERR_INVALID_PARAMETER},
        {"U offset past end", with(packed, [&](YuvParams& p) { p.layout = uPastEnd; }), false, 2, 2,
         0, 0, CLR_ERR_INVALID_PARAMETER},
        {"unread offset ignored", with(packed, [&](YuvParams& p) { p.layout = secondYUnread; }),
         false, 1, 1, 0, 0, CLR_SUCCESS},
        {"plane code 6", with(planar, [&](YuvParams& p) { p.layout = code6; }), false, 4, 2, 0, 0,
         CLR_ERR_INVALID_PARAMETER},
        {"plane code -1", with(planar, [&](YuvParams& p) { p.layout = codeNeg; }), false, 4, 2, 0,
         0, CLR_ERR_INVALID_PARAMETER},
        {"plane code before size", with(planar, [&](YuvParams& p) { p.layout = code6; }), false, 3,
         3, 0, 0, CLR_ERR_INVALID_PARAMETER},
        {"plane code 5", with(planar, [&](YuvParams& p) { p.layout = code5; }), false, 4, 2, 0, 0,
         CLR_SUCCESS},
        {"planar width 3", planar, false, 3, 2, 0, 0, CLR_ERR_BAD_WIDTH},
        {"planar height 3", planar, false, 4, 3, 0, 0, CLR_ERR_BAD_HEIGHT},
        {"planar 3 x 3", planar, false, 3, 3, 0, 0, CLR_ERR_BAD_WIDTH_AND_HEIGHT},
        {"planar width 2 at V factor 4", with(planar, [](YuvParams& p) { p.vHorzFactor = 4; }),
         false, 2, 2, 0, 0, CLR_ERR_BAD_WIDTH},
        {"planar pad before size", planar, false, 3, 2, 1, 0, CLR_ERR_YUV_PLANAR_PADDING},
        {"packed any size", packed, false, 3, 3, 1, 2, CLR_SUCCESS},
    };
    const std::vector<uint8_t> src(64, 0x80);
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(256, 0xA5);
        const int32_t rc = YuvLayoutToRgb(src.data(), dst.data(), c.w, c.h, c.srcPad, c.dstPad,
                                          c.nullParams ? nullptr : &c.p, 1);
        EXPECT_EQ(rc, c.rc) << c.what;
        if (rc != CLR_SUCCESS)
            EXPECT_EQ(dst, std::vector<uint8_t>(256, 0xA5)) << c.what << " wrote";
        else
            EXPECT_NE(dst, std::vector<uint8_t>(256, 0xA5)) << c.what << " converted nothing";
    }
}

// ---- Public entries ---------------------------------------------------------

TEST(YuvPublic, ConvertDirectUsesTheConverters) {
    const int w = 6, h = 3, srcPad = 2, dstPad = 1;
    const auto rgb = test::RandomImage(w, h, 3, srcPad, 1);
    const struct {
        int32_t src, dst, srcBpp2, dstBpp2;  // bytes per two pixels
        Conv fn;
        int32_t order;
    } cases[] = {
        {CLRSPACE_RGB, CLRSPACE_YUV, 6, 6, RgbToYuv, 1},
        {CLRSPACE_YUV, CLRSPACE_BGR, 6, 6, YuvToRgb, 0},
        {CLRSPACE_BGR, CLRSPACE_YUY2, 6, 4, RgbToYuy2, 0},
        {CLRSPACE_YUY2, CLRSPACE_RGB, 4, 6, Yuy2ToRgb, 1},
    };
    for (const auto& c : cases) {
        const size_t dstSize = size_t((w / 2 * c.dstBpp2 + dstPad) * h);
        std::vector<uint8_t> got(dstSize, 0xA5), want(dstSize, 0xA5);
        c.fn(rgb.data(), want.data(), w, h, srcPad, dstPad, c.order);
        EXPECT_EQ(Zu_ClrConvertDirect(c.src, c.dst, rgb.data(), got.data(), w, h, srcPad, dstPad),
                  CLR_SUCCESS);
        EXPECT_EQ(got, want) << c.src << " -> " << c.dst;
    }
    // The YUY2 decoder's refusal of an odd width reaches this caller.
    std::vector<uint8_t> dst(64, 0xA5);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_YUY2, CLRSPACE_RGB, rgb.data(), dst.data(), 3, 1, 0, 0),
              0);
    EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_YUY2, rgb.data(), dst.data(), 3, 1, 0, 0),
              CLR_ERR_BAD_WIDTH);
}

// A handle made with a layout record decodes through it; one without a
// record uses the three-byte formula.
TEST(YuvPublic, HandleWithLayoutRecord) {
    const int w = 4, h = 2;
    const auto src = test::RandomImage(w * 3, h, 1, 0, 8);  // YUY2 or YUV bytes
    YuvParams yp = Record(2, 1, 2, 1, kYuy2Layout, 2, 0, 0);
    ConversionParams params{};
    params.structSize = sizeof(ConversionParams);
    params.method = CLRMETHOD_BUILTIN;
    params.flags = CLRMETHOD_BUILTIN;
    params.yuvParams = &yp;
    ClrHandle* handle = nullptr;
    ASSERT_EQ(Zu_ClrInit(&handle, CLRSPACE_YUV, CLRSPACE_RGB, &params), CLR_SUCCESS);
    std::vector<uint8_t> got(w * h * 3, 0xA5), want(w * h * 3, 0xA5);
    YuvLayoutToRgb(src.data(), want.data(), w, h, 0, 0, &yp, 1);
    EXPECT_EQ(Zu_ClrConvert(handle, src.data(), got.data(), w, h, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(got, want);
    Zu_ClrFree(handle);

    params.yuvParams = nullptr;
    ASSERT_EQ(Zu_ClrInit(&handle, CLRSPACE_YUV, CLRSPACE_BGR, &params), CLR_SUCCESS);
    YuvToRgb(src.data(), want.data(), w, 2, 0, 0, 0);
    EXPECT_EQ(Zu_ClrConvert(handle, src.data(), got.data(), w, 2, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(got, want);
    Zu_ClrFree(handle);
}


// ---- Vector twins -----------------------------------------------------------

const test::Twin kYuvTwins[] = {
    {"RgbToYuv", RgbToYuv, RgbToYuvScalar, RgbToYuvAvx2, 1, 3, 3, true},
    {"YuvToRgb", YuvToRgb, YuvToRgbScalar, YuvToRgbAvx2, 1, 3, 3, true},
    {"RgbToYuy2", RgbToYuy2, RgbToYuy2Scalar, RgbToYuy2Avx2, 2, 6, 4, true},
    {"Yuy2ToRgb", Yuy2ToRgb, Yuy2ToRgbScalar, Yuy2ToRgbAvx2, 2, 4, 6, false},
};
const test::Twin& kRgbToYuvTwin = kYuvTwins[0];
// RgbToYuv's twin as processors without FMA run it.
const test::Twin kRgbToYuvDoubleTwin = {"RgbToYuv double", RgbToYuv, RgbToYuvScalar,
                                        RgbToYuvAvx2Double, 1, 3, 3, true};
const test::Twin& kYuvToRgbTwin = kYuvTwins[1];
const test::Twin& kRgbToYuy2Twin = kYuvTwins[2];
const test::Twin& kYuy2ToRgbTwin = kYuvTwins[3];

// Every three-byte pixel value through the twins of the three-byte
// converters (all 2^24 of them lie in whole vector groups).
TEST(YuvTwins, ThreeBytePixelsEveryValue) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const std::vector<uint8_t> all = test::AllRgb();
    test::ExpectSameOnImage(kRgbToYuvTwin, all.data(), 4096, 4096, "all RGB");
    test::ExpectSameOnImage(kRgbToYuvDoubleTwin, all.data(), 4096, 4096, "all RGB");
    // In place: the halves of steps that the float path converts again by
    // the double kernel are read before their step is written.
    std::vector<uint8_t> want(all.size()), got = all;
    RgbToYuvScalar(all.data(), want.data(), 4096, 4096, 0, 0, 1);
    RgbToYuvAvx2(got.data(), got.data(), 4096, 4096, 0, 0, 1);
    test::ExpectSameBytes(got, want, "RgbToYuv in place");
    test::ExpectSameOnImage(kYuvToRgbTwin, all.data(), 4096, 4096, "all YUV");
}

// Greys mixed with other pixels near a truncation step in the same halves
// of a step, both byte orders, also in place.
TEST(YuvTwins, RgbToYuvOnGreysMixedWithNearStepPixels) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    test::ExpectSameOnImageAlsoInPlace(RgbToYuvScalar, RgbToYuvAvx2, test::GreyMixImage(4096, 64, 6),
                                       4096, 64);
}

// Every RGB value in rows with a grey in every step and rows with almost
// none, alternating, so that the grey fix with and without its branch (the
// form is chosen per row from the row before) each meets every value.
TEST(YuvTwins, RgbToYuvOnEveryValueInGreyStripes) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    int h = 0;
    const std::vector<uint8_t> src = test::AllRgbInGreyStripes(&h);
    std::vector<uint8_t> ref(src.size()), vec(src.size());
    for (int32_t order : {0, 1}) {
        RgbToYuvScalar(src.data(), ref.data(), 4096, h, 0, 0, order);
        RgbToYuvAvx2(src.data(), vec.data(), 4096, h, 0, 0, order);
        test::ExpectSameBytes(vec, ref, order ? "RGB" : "BGR");
    }
    vec = src;
    RgbToYuvAvx2(vec.data(), vec.data(), 4096, h, 0, 0, 1);
    test::ExpectSameBytes(vec, ref, "in place");
}

// Every colour as the first and as the second pixel of a pair.
TEST(YuvTwins, Yuy2EncoderEveryColourInBothPlaces) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const std::vector<uint8_t> all = test::AllRgb();
    test::ExpectSameOnImage(kRgbToYuy2Twin, all.data(), 4096, 4096, "offset 0");
    test::ExpectSameOnImage(kRgbToYuy2Twin, all.data() + 3, 4096, 4095, "offset 1");
}

// Every Y, U, V combination for both pixels of a group, in every place of
// a 16-pair vector step: per U value, the groups (Y, U, 255 - Y, V) for all
// Y and V.
TEST(YuvTwins, Yuy2DecoderEveryYuv) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    std::vector<uint8_t> groups;
    for (int u = 0; u < 256; ++u) {
        test::FillPairGroups(groups, u, {0, 1, 2, 3});
        test::ExpectSameInEveryPlace(kYuy2ToRgbTwin, groups.data(), 65536, 16, "all YUV");
        if (HasFatalFailure()) return;
    }
}

TEST(YuvTwins, EveryWidthPadAndOrder) { test::CheckEveryWidth(kYuvTwins); }

TEST(YuvTwins, NothingReadOrWrittenOutsideTheRows) {
    test::CheckGuarded(kYuvTwins);
    test::CheckGuarded(kRgbToYuvDoubleTwin);
}

TEST(YuvTwins, InPlace) {
    test::CheckInPlace(kYuvTwins);
    test::CheckInPlace(kRgbToYuvDoubleTwin);
}

// The public entry at level 0 and at level 2 gives the same bytes.
TEST(YuvTwins, ConvertDirectAtBothLevels) {
    const int w = 38, h = 4, srcPad = 3, dstPad = 2;
    const auto src = test::RandomImage(w, h, 3, srcPad, 17);
    const test::SpacePair pairs[] = {{CLRSPACE_RGB, CLRSPACE_YUV},  {CLRSPACE_BGR, CLRSPACE_YUV},
                                     {CLRSPACE_YUV, CLRSPACE_RGB},  {CLRSPACE_YUV, CLRSPACE_BGR},
                                     {CLRSPACE_RGB, CLRSPACE_YUY2}, {CLRSPACE_BGR, CLRSPACE_YUY2},
                                     {CLRSPACE_YUY2, CLRSPACE_RGB}, {CLRSPACE_YUY2, CLRSPACE_BGR}};
    for (const test::SpacePair& p : pairs)
        test::ExpectConvertDirectLevelsAgree(p, src, size_t(w * 3 + dstPad) * h, w, h, srcPad,
                                             dstPad);
}


// ---- YuvLayoutToRgb: vector kernels of the common layouts -------------------

namespace layout_kernels {

int32_t kUyvyLayout[] = {1, 3, 0, 2};
int32_t kSharedLayout[] = {3, 1, 0, 0};  // U and V from one byte
int32_t kPlaneOrders[6][1] = {{0}, {1}, {2}, {3}, {4}, {5}};

// The decoder at level 0 (the general walks) and at level 2 (the kernels)
// on the same source: the same result and the same destination bytes.
void ExpectLevelsAgree(const std::vector<uint8_t>& src, size_t dstSize, int w, int h,
                       int srcPad, int dstPad, const YuvParams& p, int32_t order,
                       const std::string& what) {
    test::LevelRestore restore;
    std::vector<uint8_t> ref(dstSize, 0xA5), vec = ref;
    testing::ForceCpuLevel(0);
    const int32_t rc = YuvLayoutToRgb(src.data(), ref.data(), w, h, srcPad, dstPad, &p, order);
    testing::ForceCpuLevel(2);
    ASSERT_EQ(YuvLayoutToRgb(src.data(), vec.data(), w, h, srcPad, dstPad, &p, order), rc) << what;
    test::ExpectSameBytes(vec, ref, what);
}

// Every (Y, U, V) value: pair k of the packed image, or chroma sample k of
// the planar one, carries U, V = the low 16 bits of k and Y values that run
// through 0..255 with the high bits.
TEST(YuvLayoutKernels, EveryValueInBothLayouts) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const int w = 4096, h = 4096;
    std::vector<uint8_t> packed(size_t(w) * h * 2);
    for (size_t k = 0; k < packed.size() / 4; ++k) {
        const uint8_t y0 = uint8_t(2 * (k >> 16));
        packed[4 * k] = y0, packed[4 * k + 1] = uint8_t(k), packed[4 * k + 2] = uint8_t(y0 + 1),
        packed[4 * k + 3] = uint8_t(k >> 8);
    }
    std::vector<uint8_t> planar(size_t(w) * h * 3 / 2);
    uint8_t* u = planar.data() + size_t(w) * h;
    uint8_t* v = u + size_t(w / 2) * (h / 2);
    for (size_t k = 0; k < size_t(w / 2) * (h / 2); ++k) {
        u[k] = uint8_t(k), v[k] = uint8_t(k >> 8);
        const size_t row = k / (w / 2) * 2, col = k % (w / 2) * 2;
        const uint8_t y = uint8_t(4 * (k >> 16));
        planar[row * w + col] = y, planar[row * w + col + 1] = uint8_t(y + 1);
        planar[(row + 1) * w + col] = uint8_t(y + 2), planar[(row + 1) * w + col + 1] = uint8_t(y + 3);
    }
    for (int32_t noOffsets : {0, 1}) {
        YuvParams pp = Record(2, 1, 2, 1, kYuy2Layout, 2, noOffsets, 0);
        ExpectLevelsAgree(packed, size_t(w) * h * 3, w, h, 0, 0, pp, 1, "packed");
        YuvParams pl = Record(2, 2, 2, 2, kPlaneOrders[0], 2, noOffsets, 1);
        ExpectLevelsAgree(planar, size_t(w) * h * 3, w, h, 0, 0, pl, 0, "planar");
    }
}

// Short and odd rows, pads, both byte orders, several byte offsets and all
// plane orders; odd widths and other factors stay with the general walks.
TEST(YuvLayoutKernels, ShortRowsPadsOffsetsAndPlaneOrders) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (int32_t* layout : {kYuy2Layout, kUyvyLayout, kSharedLayout})
        for (int w = 1; w <= 35; ++w)
            for (int h : {1, 3})
                for (int srcPad : {0, 3})
                    for (int32_t order : {0, 1}) {
                        const int dstPad = 5;
                        YuvParams p = Record(2, 1, 2, 1, layout, 2, w % 3 == 0, 0);
                        const auto src = test::RandomImage((w * h + 1) / 2 * 4 + srcPad * h, 1, 1,
                                                           0, uint32_t(w * 7 + h + srcPad));
                        ExpectLevelsAgree(src, size_t(w * 3 + dstPad) * h + 16, w, h, srcPad,
                                          dstPad, p, order, "packed width " + std::to_string(w));
                    }
    for (auto& code : kPlaneOrders)
        for (int w = 2; w <= 36; w += 2)
            for (int h : {2, 4})
                for (int32_t order : {0, 1}) {
                    YuvParams p = Record(2, 2, 2, 2, code, 2, w % 4 == 0, 1);
                    const auto src = test::RandomImage(w * h * 3 / 2, 1, 1, 0, uint32_t(w + h));
                    ExpectLevelsAgree(src, size_t(w * 3 + 2) * h + 16, w, h, 0, 2, p, order,
                                      "planar order " + std::to_string(code[0]) + " width " +
                                          std::to_string(w));
                }
}

// Sources and destinations that end at an inaccessible page: the kernels
// read and write nothing past the image.
TEST(YuvLayoutKernels, NothingReadOrWrittenPastTheImage) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    test::LevelRestore restore;
    for (int w : {8, 10, 16, 22, 40})
        for (int planar : {0, 1}) {
            const int h = 4, srcPad = planar ? 0 : 3, dstPad = 1;
            YuvParams p = planar ? Record(2, 2, 2, 2, kPlaneOrders[1], 2, 0, 1)
                                 : Record(2, 1, 2, 1, kUyvyLayout, 2, 0, 0);
            const size_t srcSize = planar ? size_t(w) * h * 3 / 2 : size_t(w * 2 + srcPad) * h - srcPad;
            const size_t dstSize = size_t(w * 3 + dstPad) * h - dstPad;
            const auto pattern = test::RandomImage(int(srcSize), 1, 1, 0, uint32_t(w));
            std::vector<uint8_t> ref(dstSize, 0xA5);
            testing::ForceCpuLevel(0);
            ASSERT_EQ(YuvLayoutToRgb(pattern.data(), ref.data(), w, h, srcPad, dstPad, &p, 1),
                      CLR_SUCCESS);
            testing::ForceCpuLevel(2);
            test::GuardPage src(pattern), dst(dstSize, 0xA5);
            ASSERT_EQ(YuvLayoutToRgb(src.Data(), dst.Data(), w, h, srcPad, dstPad, &p, 1),
                      CLR_SUCCESS);
            EXPECT_EQ(dst.Packed(), ref) << "width " << w << " planar " << planar;
        }
}

}  // namespace layout_kernels

}  // namespace
}  // namespace zuclr
