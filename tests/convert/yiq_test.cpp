// YIQ converters: the pixel formulas on their reference values, the
// fixed-point group formula's vector twin and RgbToYiq's AVX2 twin against
// their scalar references on every byte triple, the level seam that picks
// the group or the double formula, pads, in-place calls and the public
// entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "support/twin_checks.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Triple = std::array<uint8_t, 3>;
using PixelFn = void (*)(int32_t, int32_t, int32_t, uint8_t*, uint8_t*, uint8_t*);

class YiqTest : public ::testing::Test {
protected:
    void TearDown() override { testing::ForceCpuLevel(-1); }
};

Triple Apply(PixelFn fn, Triple in) {
    Triple out{};
    fn(in[0], in[1], in[2], &out[0], &out[1], &out[2]);
    return out;
}

// YIQ to RGB/BGR rows built pixel by pixel: when grouped, the first
// 8 * floor(w / 8) pixels of each row by the fixed-point formula, the rest by
// the double formula; dst's pad bytes are kept.
std::vector<uint8_t> ExpectedYiqRows(const std::vector<uint8_t>& src, std::vector<uint8_t> dst,
                                     int w, int h, int srcPad, int dstPad, int32_t rgbOrder,
                                     bool grouped) {
    const int fixedCount = grouped ? w / 8 * 8 : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &src[size_t(y) * (w * 3 + srcPad) + x * 3];
            const Triple rgb =
                Apply(x < fixedCount ? YiqToRgbFixedPixel : YiqToRgbPixel, {s[0], s[1], s[2]});
            uint8_t* d = &dst[size_t(y) * (w * 3 + dstPad) + x * 3];
            d[rgbOrder ? 0 : 2] = rgb[0];
            d[1] = rgb[1];
            d[rgbOrder ? 2 : 0] = rgb[2];
        }
    return dst;
}

TEST_F(YiqTest, RgbToYiqPixelReferenceValues) {
    const struct {
        Triple rgb, yiq;
    } cases[] = {
        {{0, 0, 0}, {0, 127, 127}},
        {{255, 255, 255}, {254, 127, 127}},  // the weighted sum lands just below 1.0
        {{255, 0, 0}, {76, 255, 179}},
        {{0, 255, 0}, {149, 68, 0}},
        {{0, 0, 255}, {29, 58, 203}},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(RgbToYiqPixel, c.rgb), c.yiq);
}

TEST_F(YiqTest, PixelFormulasReferenceValues) {
    const struct {
        PixelFn fn;
        Triple yiq, rgb;
    } cases[] = {
        {YiqToRgbPixel, {29, 58, 203}, {1, 0, 255}},  // red -1 is mirrored to 1
        {YiqToRgbPixel, {0, 127, 127}, {0, 0, 0}},
        {YiqToRgbPixel, {254, 127, 127}, {253, 254, 253}},
        {YiqToRgbFixedPixel, {0, 127, 127}, {1, 1, 0}},  // floor(-7493 / 128) = -59
        {YiqToRgbFixedPixel, {254, 127, 127}, {253, 255, 254}},
        {YiqToRgbFixedPixel, {25, 66, 194}, {2, 0, 225}},  // floor, not truncation: 225
        // Large positive sums: 146 * 255 + 83 * 255 and 42 * 255 + 87 * 255
        // exceed the signed 16-bit range, and both limits to 255 apply.
        {YiqToRgbFixedPixel, {255, 255, 255}, {255, 127, 255}},
        {YiqToRgbFixedPixel, {0, 255, 255}, {228, 128, 59}},  // green -128 mirrored
        {YiqToRgbFixedPixel, {255, 0, 255}, {192, 210, 255}},
        {YiqToRgbFixedPixel, {0, 255, 0}, {62, 45, 255}},  // blue -395 mirrored, limited
    };
    for (const auto& c : cases)
        EXPECT_EQ(Apply(c.fn, c.yiq), c.rgb)
            << int(c.yiq[0]) << "," << int(c.yiq[1]) << "," << int(c.yiq[2]);
}

// The vector twin of the group formula against its scalar reference on all
// 2^24 (Y, I, Q) byte triples, both byte orders.
TEST_F(YiqTest, GroupFormulaVectorMatchesReferenceExhaustive) {
    if (!HasSsse3()) GTEST_SKIP() << "no SSSE3: the twin is the reference";
    const std::vector<uint8_t> all = test::AllRgb();
    const int32_t groups = (1 << 24) / 8;
    std::vector<uint8_t> ref(all.size()), vec(all.size());
    for (int32_t order : {0, 1}) {
        YiqToRgbGroupsScalar(all.data(), ref.data(), groups, order);
        YiqToRgbGroupsSse2(all.data(), vec.data(), groups, order);
        ASSERT_EQ(vec, ref) << "rgbOrder " << order;
        if (!HasAvx2()) continue;
        // Two groups a step, and an odd count whose last group takes the
        // SSSE3 kernel.
        for (int32_t n : {groups, groups - 1}) {
            std::fill(vec.begin(), vec.end(), 0xA5);
            YiqToRgbGroupsAvx2(all.data(), vec.data(), n, order);
            ASSERT_TRUE(std::equal(vec.begin(), vec.begin() + size_t(n) * 24, ref.begin()))
                << "AVX2, " << n << " groups, rgbOrder " << order;
            ASSERT_TRUE(std::all_of(vec.begin() + size_t(n) * 24, vec.end(),
                                    [](uint8_t b) { return b == 0xA5; }))
                << "AVX2 wrote past " << n << " groups";
        }
    }
}

// The scalar group reference is the fixed-point pixel formula in the
// rgbOrder byte order.
TEST_F(YiqTest, GroupReferenceIsFixedPixelFormula) {
    const auto src = test::RandomImage(64, 1, 3, 0, 5);
    for (int32_t order : {0, 1}) {
        std::vector<uint8_t> out(src.size());
        YiqToRgbGroupsScalar(src.data(), out.data(), 8, order);
        EXPECT_EQ(out, ExpectedYiqRows(src, out, 64, 1, 0, 0, order, true));
    }
}

// A row of 11 pixels: at a non-zero level pixels 0..7 take the group
// formula and 8..10 the double formula; at level 0 all take the double one.
TEST_F(YiqTest, LevelSeamRowOfEleven) {
    std::vector<uint8_t> src;
    for (int x = 0; x < 11; ++x) src.insert(src.end(), {254, 127, 127});
    const Triple fixed = {253, 255, 254}, dbl = {253, 254, 253};
    for (int level : {0, 2})
        for (int32_t order : {0, 1}) {
            testing::ForceCpuLevel(level);
            std::vector<uint8_t> dst(src.size());
            YiqToRgb(src.data(), dst.data(), 11, 1, 0, 0, order);
            for (int x = 0; x < 11; ++x) {
                const Triple& rgb = (level != 0 && x < 8) ? fixed : dbl;
                // A BGR destination gets B, G, R in bytes 0, 1, 2.
                const Triple want = order ? rgb : Triple{rgb[2], rgb[1], rgb[0]};
                EXPECT_EQ((Triple{dst[x * 3], dst[x * 3 + 1], dst[x * 3 + 2]}), want)
                    << "level " << level << " order " << order << " pixel " << x;
            }
        }
}

TEST_F(YiqTest, YiqToRgbWidthsPadsBothLevels) {
    const int h = 3;
    for (int level : {0, 2})
        for (int w = 0; w <= 17; ++w)
            for (int srcPad : {0, 2})
                for (int dstPad : {0, 5})
                    for (int32_t order : {0, 1}) {
                        testing::ForceCpuLevel(level);
                        const auto src = test::RandomImage(w, h, 3, srcPad, 300 + w);
                        const std::vector<uint8_t> fill(size_t((w * 3 + dstPad) * h), 0xA5);
                        auto dst = fill;
                        YiqToRgb(src.data(), dst.data(), w, h, srcPad, dstPad, order);
                        EXPECT_EQ(dst, ExpectedYiqRows(src, fill, w, h, srcPad, dstPad, order,
                                                       level != 0))
                            << "level " << level << " w " << w << " pads " << srcPad << "/"
                            << dstPad << " order " << order;
                    }
}

TEST_F(YiqTest, RgbToYiqRowsPadsAndOrder) {
    const int w = 13, h = 3, srcPad = 3, dstPad = 2;
    const auto rgb = test::RandomImage(w, h, 3, srcPad, 9);
    auto bgr = rgb;  // the same colours with bytes 0 and 2 swapped
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::swap(bgr[y * (w * 3 + srcPad) + x * 3],
                                              bgr[y * (w * 3 + srcPad) + x * 3 + 2]);
    std::vector<uint8_t> expected(size_t((w * 3 + dstPad) * h), 0xA5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgb[y * (w * 3 + srcPad) + x * 3];
            const Triple yiq = Apply(RgbToYiqPixel, {s[0], s[1], s[2]});
            std::memcpy(&expected[y * (w * 3 + dstPad) + x * 3], yiq.data(), 3);
        }
    for (int32_t order : {0, 1}) {
        std::vector<uint8_t> dst(expected.size(), 0xA5);
        RgbToYiq((order ? rgb : bgr).data(), dst.data(), w, h, srcPad, dstPad, order);
        EXPECT_EQ(dst, expected) << "order " << order;
    }
}

// RgbToYiq's AVX2 twin, and its form for processors without FMA, against
// the scalar reference on every RGB value (rows of 4096 pixels, all in
// steps of 16 or groups of 8), both byte orders.
TEST_F(YiqTest, RgbToYiqTwinMatchesReferenceOnEveryTriple) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2: the dispatcher runs the reference";
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> ref(all.size()), vec(all.size());
    for (auto twin : {RgbToYiqAvx2, RgbToYiqAvx2Double})
        for (int32_t order : {0, 1}) {
            RgbToYiqScalar(all.data(), ref.data(), 4096, 4096, 0, 0, order);
            twin(all.data(), vec.data(), 4096, 4096, 0, 0, order);
            ASSERT_EQ(vec, ref) << "rgbOrder " << order;
        }
    // In place: the steps that the float path converts again by the double
    // kernel after their block are converted from a copy of their source.
    vec = all;
    RgbToYiqAvx2(vec.data(), vec.data(), 4096, 4096, 0, 0, 1);
    EXPECT_EQ(vec, ref) << "in place";
}

// Greys mixed with other pixels near a truncation step in the same halves
// of a step, both byte orders, also in place.
TEST_F(YiqTest, RgbToYiqTwinOnGreysMixedWithNearStepPixels) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2: the dispatcher runs the reference";
    test::ExpectSameOnImageAlsoInPlace(RgbToYiqScalar, RgbToYiqAvx2, test::GreyMixImage(4096, 64, 5),
                                       4096, 64);
}

// Every RGB value in rows with a grey in every step and rows with almost
// none, alternating, so that the grey fix with and without its branch (the
// form is chosen per row from the row before) each meets every value.
TEST_F(YiqTest, RgbToYiqTwinOnEveryTripleInGreyStripes) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2: the dispatcher runs the reference";
    int h = 0;
    const std::vector<uint8_t> src = test::AllRgbInGreyStripes(&h);
    std::vector<uint8_t> ref(src.size()), vec(src.size());
    for (int32_t order : {0, 1}) {
        RgbToYiqScalar(src.data(), ref.data(), 4096, h, 0, 0, order);
        RgbToYiqAvx2(src.data(), vec.data(), 4096, h, 0, 0, order);
        ASSERT_EQ(vec, ref) << "rgbOrder " << order;
    }
    vec = src;
    RgbToYiqAvx2(vec.data(), vec.data(), 4096, h, 0, 0, 1);
    EXPECT_EQ(vec, ref) << "in place";
}

TEST_F(YiqTest, RgbToYiqLevelsAgreeOnShortRowsPadsAndInPlace) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2: the dispatcher runs the reference";
    test::ExpectLevelsAgree(RgbToYiq, 3, 3, true);
}

TEST_F(YiqTest, RgbToYiqTwinTouchesNothingOutsideTheRows) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2: the dispatcher runs the reference";
    test::ExpectTwinStaysInsideRows(RgbToYiqAvx2, RgbToYiqScalar, 3, 3);
    test::ExpectTwinStaysInsideRows(RgbToYiqAvx2Double, RgbToYiqScalar, 3, 3);
}

// The two formulas agree within two levels on every colour that comes from
// RgbToYiq.
TEST_F(YiqTest, FormulasAgreeWithinTwoLevelsOnRgbToYiqOutput) {
    int worst = 0;
    for (uint32_t c = 0; c < (1u << 24); ++c) {
        const Triple yiq = Apply(RgbToYiqPixel, {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        const Triple a = Apply(YiqToRgbPixel, yiq), b = Apply(YiqToRgbFixedPixel, yiq);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
    }
    EXPECT_LE(worst, 2);
}

TEST_F(YiqTest, InPlaceWithEqualPads) {
    const int w = 21, h = 3, pad = 4;
    const auto src = test::RandomImage(w, h, 3, pad, 11);
    using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                             int32_t);
    for (int level : {0, 2})
        for (Conv fn : {Conv(RgbToYiq), Conv(YiqToRgb)}) {
            testing::ForceCpuLevel(level);
            auto expected = src, buf = src;
            fn(src.data(), expected.data(), w, h, pad, pad, 1);
            fn(buf.data(), buf.data(), w, h, pad, pad, 1);
            EXPECT_EQ(buf, expected) << "level " << level;
        }
}

TEST_F(YiqTest, EmptyRectangleWritesNothing) {
    const std::vector<uint8_t> src(64, 0x11);
    for (int level : {0, 2}) {
        testing::ForceCpuLevel(level);
        std::vector<uint8_t> dst(64, 0xA5);
        YiqToRgb(src.data(), dst.data(), 16, 0, 0, 0, 1);
        YiqToRgb(src.data(), dst.data(), 0, 2, 0, 0, 1);
        YiqToRgb(src.data(), dst.data(), -9, 2, 0, 0, 1);
        RgbToYiq(src.data(), dst.data(), 16, 0, 0, 0, 1);
        RgbToYiq(src.data(), dst.data(), 0, 2, 0, 0, 1);
        EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xA5));
    }
}

TEST_F(YiqTest, PublicEntryBothLevels) {
    const int w = 19, h = 2, pad = 3;
    const auto rgb = test::RandomImage(w, h, 3, pad, 13);
    for (int level : {0, 2}) {
        testing::ForceCpuLevel(level);
        std::vector<uint8_t> yiq(rgb.size(), 0xA5), expectedYiq(rgb.size(), 0xA5);
        RgbToYiq(rgb.data(), expectedYiq.data(), w, h, pad, pad, 0);
        ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_BGR, CLRSPACE_YIQ, rgb.data(), yiq.data(), w, h,
                                      pad, pad),
                  CLR_SUCCESS);
        EXPECT_EQ(yiq, expectedYiq);
        std::vector<uint8_t> back(rgb.size(), 0xA5);
        ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_YIQ, CLRSPACE_RGB, yiq.data(), back.data(), w, h,
                                      pad, pad),
                  CLR_SUCCESS);
        EXPECT_EQ(back, ExpectedYiqRows(yiq, std::vector<uint8_t>(rgb.size(), 0xA5), w, h, pad,
                                        pad, 1, level != 0))
            << "level " << level;
    }
}

}  // namespace
}  // namespace zuclr
