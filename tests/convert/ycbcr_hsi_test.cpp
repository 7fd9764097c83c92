// Signed YCbCr and HSI converters: worked values, round trips and ranges over
// every RGB value, the signed YCbCr vector twins against their references,
// the hue against an independent formulation, both byte orders, row layout,
// in-place calls and the public entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "support/row_layout.h"
#include "support/twin_checks.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Px = std::array<uint8_t, 3>;
using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

int32_t FromYcbcr(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp, int32_t dp,
                  int32_t order) {
    // The extra argument is ignored: any value gives the same bytes.
    return YcbcrSignedToRgb(s, d, w, h, sp, dp, 12345, order);
}

Px Convert1(Conv f, Px in, int32_t rgbOrder = 1) {
    Px out{};
    EXPECT_EQ(f(in.data(), out.data(), 1, 1, 0, 0, rgbOrder), CLR_SUCCESS);
    return out;
}

Px Reversed(Px p) { return {p[2], p[1], p[0]}; }

// The largest channel difference of an RGB -> space -> RGB trip over every
// RGB value, in rows of 4096 pixels.
int MaxRoundTripError(Conv to, Conv from) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> mid(all.size()), back(all.size());
    to(all.data(), mid.data(), 4096, 4096, 0, 0, 1);
    from(mid.data(), back.data(), 4096, 4096, 0, 0, 1);
    int worst = 0;
    for (size_t i = 0; i < all.size(); ++i) worst = std::max(worst, std::abs(all[i] - back[i]));
    return worst;
}

// ---- Signed YCbCr ----------------------------------------------------------

TEST(RgbToYcbcrSigned, WorkedValues) {
    const std::pair<Px, Px> cases[] = {
        {{255, 255, 255}, {255, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{128, 128, 128}, {127, 0, 0}},  // 127.99999999999999 truncated
        {{255, 0, 0}, {76, 213, 127}},   // Cb = -43; Cr = 127.5 clamped
        {{0, 0, 255}, {29, 127, 236}},
        {{200, 100, 50}, {124, 215, 54}},
    };
    for (const auto& [rgb, ycc] : cases) {
        EXPECT_EQ(Convert1(RgbToYcbcrSigned, rgb), ycc);
        EXPECT_EQ(Convert1(RgbToYcbcrSigned, Reversed(rgb), 0), ycc);
    }
}

TEST(YcbcrSignedToRgb, WorkedValues) {
    const std::pair<Px, Px> cases[] = {
        {{76, 213, 127}, {254, 0, 0}},
        {{29, 127, 236}, {0, 0, 254}},
        {{255, 0, 0}, {255, 255, 255}},
        {{124, 215, 54}, {199, 99, 51}},
        {{0, 128, 128}, {0, 135, 0}},      // Cb = Cr = -128: R, B clamp at 0
        {{255, 127, 127}, {255, 120, 255}}, // R, B clamp at 255
    };
    for (const auto& [ycc, rgb] : cases) {
        EXPECT_EQ(Convert1(FromYcbcr, ycc), rgb);
        EXPECT_EQ(Convert1(FromYcbcr, ycc, 0), Reversed(rgb));
    }
}

// Every byte triple: with Cb and Cr fixed each channel rises with Y, so no
// out-of-range value wraps instead of clamping.
TEST(YcbcrSignedToRgb, EveryTripleRisesWithY) {
    std::vector<uint8_t> src(256 * 3), out(256 * 3);
    size_t bad = 0;
    for (int c = 0; c < 65536; ++c) {
        for (int y = 0; y < 256; ++y) {
            src[y * 3] = static_cast<uint8_t>(y);
            src[y * 3 + 1] = static_cast<uint8_t>(c >> 8);
            src[y * 3 + 2] = static_cast<uint8_t>(c);
        }
        FromYcbcr(src.data(), out.data(), 256, 1, 0, 0, 1);
        for (int y = 1; y < 256; ++y)
            for (int k = 0; k < 3; ++k) bad += out[y * 3 + k] < out[(y - 1) * 3 + k];
    }
    EXPECT_EQ(bad, 0u);
}

TEST(YcbcrSigned, RoundTripOfEveryRgbValueIsWithinThreeLevels) {
    // The decoder's constants are not the exact inverse and both ways
    // truncate; a sign or offset fault would be off by far more.
    EXPECT_LE(MaxRoundTripError(RgbToYcbcrSigned, FromYcbcr), 3);
}

// ---- Signed YCbCr: the AVX2 twins --------------------------------------------

int32_t FromYcbcrScalar(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                        int32_t dp, int32_t order) {
    return YcbcrSignedToRgbScalar(s, d, w, h, sp, dp, 0, order);
}

int32_t FromYcbcrAvx2(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                      int32_t dp, int32_t order) {
    return YcbcrSignedToRgbAvx2(s, d, w, h, sp, dp, 0, order);
}

// The twin's form for processors without FMA.
int32_t FromYcbcrAvx2Double(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                            int32_t dp, int32_t order) {
    return YcbcrSignedToRgbAvx2Double(s, d, w, h, sp, dp, 0, order);
}

class YcbcrSignedTwins : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasAvx2()) GTEST_SKIP() << "no AVX2: the dispatchers run the references";
    }
    void TearDown() override { testing::ForceCpuLevel(-1); }
};

// Every byte triple through both directions' twins and their forms without
// FMA (rows of 4096 pixels, all in steps of 16 or groups of 8), both byte
// orders.
TEST_F(YcbcrSignedTwins, TwinsMatchReferencesOnEveryTriple) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> ref(all.size()), vec(all.size());
    const std::pair<Conv, Conv> pairs[] = {{RgbToYcbcrSignedScalar, RgbToYcbcrSignedAvx2},
                                           {FromYcbcrScalar, FromYcbcrAvx2},
                                           {RgbToYcbcrSignedScalar, RgbToYcbcrSignedAvx2Double},
                                           {FromYcbcrScalar, FromYcbcrAvx2Double}};
    for (const auto& [scalar, twin] : pairs)
        for (int32_t order : {0, 1}) {
            scalar(all.data(), ref.data(), 4096, 4096, 0, 0, order);
            twin(all.data(), vec.data(), 4096, 4096, 0, 0, order);
            ASSERT_EQ(vec, ref) << "rgbOrder " << order;
            // In place: the pixels that the float paths leave to the scalar
            // formulas are read before their step is written.
            vec = all;
            twin(vec.data(), vec.data(), 4096, 4096, 0, 0, order);
            ASSERT_EQ(vec, ref) << "in place, rgbOrder " << order;
        }
}

// Greys mixed with other pixels near a truncation step in the same halves
// of a step, both byte orders, also in place.
TEST_F(YcbcrSignedTwins, GreysMixedWithNearStepPixels) {
    test::ExpectSameOnImageAlsoInPlace(RgbToYcbcrSignedScalar, RgbToYcbcrSignedAvx2,
                                       test::GreyMixImage(4096, 64, 7), 4096, 64);
}

TEST_F(YcbcrSignedTwins, LevelsAgreeOnShortRowsPadsAndInPlace) {
    test::ExpectLevelsAgree(RgbToYcbcrSigned, 3, 3, true);
    test::ExpectLevelsAgree(FromYcbcr, 3, 3, true);
}

TEST_F(YcbcrSignedTwins, TwinsTouchNothingOutsideTheRows) {
    test::ExpectTwinStaysInsideRows(RgbToYcbcrSignedAvx2, RgbToYcbcrSignedScalar, 3, 3);
    test::ExpectTwinStaysInsideRows(FromYcbcrAvx2, FromYcbcrScalar, 3, 3);
    test::ExpectTwinStaysInsideRows(RgbToYcbcrSignedAvx2Double, RgbToYcbcrSignedScalar, 3, 3);
    test::ExpectTwinStaysInsideRows(FromYcbcrAvx2Double, FromYcbcrScalar, 3, 3);
}

// ---- HSI ---------------------------------------------------------------------

TEST(RgbToHsi, WorkedValues) {
    const std::pair<Px, Px> cases[] = {
        {{0, 0, 0}, {0, 255, 0}},        // black: grey hue 255, S = 0
        {{255, 0, 0}, {85, 255, 255}},   // red at 360 degrees
        {{0, 255, 0}, {85, 85, 255}},    // green at 120 degrees
        {{0, 0, 255}, {85, 170, 255}},   // blue at 240 degrees
        {{200, 100, 50}, {116, 14, 145}},
        {{1, 0, 0}, {0, 255, 0}},        // I = 0 gives S = 0
    };
    for (const auto& [rgb, hsi] : cases) {
        EXPECT_EQ(Convert1(RgbToHsi, rgb), hsi);
        EXPECT_EQ(Convert1(RgbToHsi, Reversed(rgb), 0), hsi);
    }
    for (int v = 0; v < 256; ++v) {
        const uint8_t g = static_cast<uint8_t>(v);
        EXPECT_EQ(Convert1(RgbToHsi, {g, g, g}), (Px{g, 255, 0}));
    }
}

// The standard hue angle by atan2, in degrees 0..360.
double HueDegrees(int r, int g, int b) {
    const double h = std::atan2(std::sqrt(3.0) * (g - b), 2.0 * r - g - b) * 180.0 / std::numbers::pi;
    return h < 0 ? h + 360.0 : h;
}

TEST(RgbToHsi, EveryRgbValueAgainstIndependentFormulas) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> hsi(all.size());
    RgbToHsi(all.data(), hsi.data(), 4096, 4096, 0, 0, 1);
    size_t badI = 0, badS = 0, badH = 0;
    for (size_t p = 0; p < all.size(); p += 3) {
        const int r = all[p], g = all[p + 1], b = all[p + 2];
        const int i = (r + g + b) / 3, m = std::min({r, g, b});
        badI += hsi[p] != i;
        // (1 - m / I) * 255 within one level of the integer quotient.
        const int s = i == 0 ? 0 : (i - m) * 255 / i;
        badS += std::abs(hsi[p + 2] - s) > 1;
        if (r == g && g == b) {
            badH += hsi[p + 1] != 255;
            continue;
        }
        // Within one step of 360/255 degrees on the circle (byte 255 is 360).
        const double want = HueDegrees(r, g, b) * 255.0 / 360.0;
        double d = std::fabs(hsi[p + 1] - want);
        d = std::min(d, 255.0 - d);
        badH += d > 0.5 + 1e-9;
    }
    EXPECT_EQ(badI, 0u);
    EXPECT_EQ(badS, 0u);
    EXPECT_EQ(badH, 0u);
}

TEST(HsiToRgb, ZeroSaturationIsGreyForEveryHue) {
    std::vector<uint8_t> src, out(256 * 256 * 3);
    for (int i = 0; i < 256; ++i)
        for (int h = 0; h < 256; ++h) src.insert(src.end(), {uint8_t(i), uint8_t(h), 0});
    HsiToRgb(src.data(), out.data(), 256, 256, 0, 0, 1);
    for (size_t p = 0; p < out.size(); p += 3) {
        ASSERT_EQ(out[p], src[p]) << p / 3;
        ASSERT_EQ(out[p + 1], src[p]) << p / 3;
        ASSERT_EQ(out[p + 2], src[p]) << p / 3;
    }
}

TEST(HsiToRgb, SectorsAndClamps) {
    const std::pair<Px, Px> cases[] = {
        {{85, 255, 255}, {255, 0, 0}},   // red, q = -1 at the end of blue-red
        {{85, 85, 255}, {0, 254, 1}},    // green, q = 2 (just below)
        {{85, 170, 255}, {1, 0, 254}},   // blue
        {{85, 0, 255}, {254, 1, 0}},     // red from the start of red-green
        {{200, 0, 255}, {255, 1, 0}},    // R = trunc(200 * 2.99..) = 599 clamps
        {{116, 14, 145}, {197, 101, 50}},
    };
    for (const auto& [hsi, rgb] : cases) {
        EXPECT_EQ(Convert1(HsiToRgb, hsi), rgb);
        EXPECT_EQ(Convert1(HsiToRgb, hsi, 0), Reversed(rgb));
    }
}

// Every byte triple, valid or not: the channels of an unclamped pixel add
// up to 3I, a clamped one to less, and the sector's weakest channel is the
// smallest of the three.
TEST(HsiToRgb, EveryHsiTriple) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> rgb(all.size());
    HsiToRgb(all.data(), rgb.data(), 4096, 4096, 0, 0, 1);
    size_t badSum = 0, badWeak = 0;
    for (size_t p = 0; p < all.size(); p += 3) {
        const int i = all[p], hue = all[p + 1];
        const int r = rgb[p], g = rgb[p + 1], b = rgb[p + 2];
        const int sum = r + g + b;
        badSum += (r < 255 && g < 255 && b < 255) ? sum != 3 * i : sum > 3 * i;
        const int weak = hue < 85 ? b : (hue < 170 ? r : g);
        badWeak += weak != std::min({r, g, b});
    }
    EXPECT_EQ(badSum, 0u);
    EXPECT_EQ(badWeak, 0u);
}

TEST(Hsi, GreysAndPrimariesSurviveTheRoundTrip) {
    for (int v = 0; v < 256; ++v) {
        const uint8_t g = static_cast<uint8_t>(v);
        EXPECT_EQ(Convert1(HsiToRgb, Convert1(RgbToHsi, {g, g, g})), (Px{g, g, g}));
    }
    for (Px primary : {Px{255, 0, 0}, Px{0, 255, 0}, Px{0, 0, 255}}) {
        const Px back = Convert1(HsiToRgb, Convert1(RgbToHsi, primary));
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(back[c] - primary[c]), 1) << c;
    }
}

TEST(Hsi, RoundTripOfEveryRgbValueIsWithinSixLevels) {
    // The loss of the byte quantisation of I, hue and S; a wrong sector or
    // hue direction would be off by a hundred levels or more.
    EXPECT_LE(MaxRoundTripError(RgbToHsi, HsiToRgb), 6);
}

// ---- Shared: layout, sizes, public entry -----------------------------------

TEST(YcbcrHsi, RowLayoutPadsAndInPlace) {
    for (Conv f : {Conv{RgbToYcbcrSigned}, Conv{FromYcbcr}, Conv{RgbToHsi}, Conv{HsiToRgb}}) {
        test::CheckRowLayout(f, 31);
        test::CheckNothingWritten(f);
    }
}

TEST(YcbcrHsi, PublicEntry) {
    struct Case {
        int32_t from, to;
        Px in, out;
    } cases[] = {
        {CLRSPACE_RGB, CLRSPACE_YCBCR_SIGNED, {255, 0, 0}, {76, 213, 127}},
        {CLRSPACE_BGR, CLRSPACE_YCBCR_SIGNED, {255, 0, 0}, {29, 127, 236}},
        {CLRSPACE_YCBCR_SIGNED, CLRSPACE_RGB, {124, 215, 54}, {199, 99, 51}},
        {CLRSPACE_YCBCR_SIGNED, CLRSPACE_BGR, {124, 215, 54}, {51, 99, 199}},
        {CLRSPACE_RGB, CLRSPACE_HSI, {0, 255, 0}, {85, 85, 255}},
        {CLRSPACE_BGR, CLRSPACE_HSI, {255, 0, 0}, {85, 170, 255}},
        {CLRSPACE_HSI, CLRSPACE_RGB, {116, 14, 145}, {197, 101, 50}},
        {CLRSPACE_HSI, CLRSPACE_BGR, {116, 14, 145}, {50, 101, 197}},
        // Through RGB: signed YCbCr (199, 99, 51) on to HSI.
        {CLRSPACE_YCBCR_SIGNED, CLRSPACE_HSI, {124, 215, 54}, {116, 13, 142}},
    };
    for (const Case& c : cases) {
        // Two rows of one pixel and a pad of two bytes after each row.
        uint8_t src[10] = {}, dst[10];
        std::memset(dst, 0xEE, sizeof dst);
        std::memcpy(src, c.in.data(), 3);
        std::memcpy(src + 5, c.in.data(), 3);
        ASSERT_EQ(Zu_ClrConvertDirect(c.from, c.to, src, dst, 1, 2, 2, 2), CLR_SUCCESS)
            << c.from << " -> " << c.to;
        EXPECT_EQ((Px{dst[0], dst[1], dst[2]}), c.out) << c.from << " -> " << c.to;
        EXPECT_EQ((Px{dst[5], dst[6], dst[7]}), c.out) << c.from << " -> " << c.to;
        EXPECT_EQ(dst[3], 0xEE);
        EXPECT_EQ(dst[9], 0xEE);
    }
}

// ---- HSI vector twins ----------------------------------------------------------

// Every byte triple through both twins (rows of 4096 pixels, all in groups
// of 8), both byte orders, then short rows, pads, in place and guard pages.
TEST_F(YcbcrSignedTwins, HsiTwinsMatchReferencesOnEveryTriple) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> ref(all.size()), vec(all.size());
    const std::pair<Conv, Conv> pairs[] = {{RgbToHsiScalar, RgbToHsiAvx2},
                                           {HsiToRgbScalar, HsiToRgbAvx2}};
    for (const auto& [scalar, twin] : pairs)
        for (int32_t order : {0, 1}) {
            scalar(all.data(), ref.data(), 4096, 4096, 0, 0, order);
            twin(all.data(), vec.data(), 4096, 4096, 0, 0, order);
            test::ExpectSameBytes(vec, ref, "rgbOrder " + std::to_string(order));
        }
}

TEST_F(YcbcrSignedTwins, HsiTwinsOnShortRowsPadsInPlaceAndGuardPages) {
    test::ExpectLevelsAgree(RgbToHsi, 3, 3, true);
    test::ExpectLevelsAgree(HsiToRgb, 3, 3, true);
    test::ExpectTwinStaysInsideRows(RgbToHsiAvx2, RgbToHsiScalar, 3, 3);
    test::ExpectTwinStaysInsideRows(HsiToRgbAvx2, HsiToRgbScalar, 3, 3);
}

}  // namespace
}  // namespace zuclr
