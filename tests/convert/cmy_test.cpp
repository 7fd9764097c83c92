// CMY converters: exact complements in both byte orders, the vector twin of
// CmyToRgb against the scalar reference, pads, in-place calls and the public
// entry.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "convert/converters.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

class CmyTest : public ::testing::Test {
protected:
    void TearDown() override { testing::ForceCpuLevel(-1); }
};

// The complement rule written out per byte order: RGB side bytes
// (R, G, B) or (B, G, R) against CMY bytes (C, M, Y).
std::array<uint8_t, 3> Complement(const uint8_t* px, int32_t rgbOrder) {
    if (rgbOrder) return {uint8_t(255 - px[0]), uint8_t(255 - px[1]), uint8_t(255 - px[2])};
    return {uint8_t(255 - px[2]), uint8_t(255 - px[1]), uint8_t(255 - px[0])};
}

std::vector<uint8_t> ExpectedRows(const std::vector<uint8_t>& src, std::vector<uint8_t> dst,
                                  int w, int h, int srcPad, int dstPad, int32_t rgbOrder) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = Complement(&src[size_t(y) * (w * 3 + srcPad) + x * 3], rgbOrder);
            std::memcpy(&dst[size_t(y) * (w * 3 + dstPad) + x * 3], c.data(), 3);
        }
    return dst;
}

TEST_F(CmyTest, Examples) {
    struct Case {
        std::array<uint8_t, 3> in;
        int32_t rgbOrder;
        std::array<uint8_t, 3> cmy;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1, {255, 255, 255}},
        {{255, 255, 255}, 1, {0, 0, 0}},
        {{10, 20, 30}, 0, {225, 235, 245}},   // BGR bytes: R = 30, B = 10
        {{10, 20, 30}, 1, {245, 235, 225}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 3> cmy{}, back{};
        RgbToCmy(c.in.data(), cmy.data(), 1, 1, 0, 0, c.rgbOrder);
        EXPECT_EQ(cmy, c.cmy) << "rgbOrder " << c.rgbOrder;
        for (int level : {0, 2}) {
            testing::ForceCpuLevel(level);
            CmyToRgb(cmy.data(), back.data(), 1, 1, 0, 0, c.rgbOrder);
            EXPECT_EQ(back, c.in) << "level " << level;
        }
    }
}

// Every byte triple, both directions, both orders and both CmyToRgb paths.
TEST_F(CmyTest, AllTriplesExhaustive) {
    const std::vector<uint8_t> all = test::AllRgb();
    const int32_t n = 1 << 24;
    std::vector<uint8_t> expected(all.size()), out(all.size()), out2(all.size());
    for (int32_t order : {0, 1}) {
        for (size_t p = 0; p < all.size(); p += 3) {
            const auto c = Complement(&all[p], order);
            std::memcpy(&expected[p], c.data(), 3);
        }
        // Rows of 4096 pixels, so the vector path also runs its groups.
        RgbToCmy(all.data(), out.data(), 4096, n / 4096, 0, 0, order);
        ASSERT_EQ(out, expected) << "RgbToCmy rgbOrder " << order;
        // CmyToRgb on the same bytes gives the same complement rule.
        CmyToRgbScalar(all.data(), out.data(), 4096, n / 4096, 0, 0, order);
        ASSERT_EQ(out, expected) << "CmyToRgbScalar rgbOrder " << order;
        CmyToRgbSse2(all.data(), out2.data(), 4096, n / 4096, 0, 0, order);
        ASSERT_EQ(out2, expected) << "CmyToRgbSse2 rgbOrder " << order;
        // Round trip: CMY of every pixel converts back unchanged.
        CmyToRgbSse2(out.data(), out2.data(), 4096, n / 4096, 0, 0, order);
        ASSERT_EQ(out2, all) << "round trip rgbOrder " << order;
    }
}

// Widths 0..17 cover the empty row, the remainder alone, one and two groups
// with every remainder; pads are non-zero and their bytes must stay as they
// were.
TEST_F(CmyTest, WidthsAndPadsScalarVsVector) {
    const int h = 3;
    for (int w = 0; w <= 17; ++w)
        for (int srcPad : {0, 1, 5})
            for (int dstPad : {0, 3, 7})
                for (int32_t order : {0, 1}) {
                    auto src = test::RandomImage(w, h, 3, srcPad, 100 + w);
                    const std::vector<uint8_t> fill(size_t((w * 3 + dstPad) * h), 0xA5);
                    const auto expected = ExpectedRows(src, fill, w, h, srcPad, dstPad, order);
                    auto scalar = fill, vector = fill;
                    CmyToRgbScalar(src.data(), scalar.data(), w, h, srcPad, dstPad, order);
                    CmyToRgbSse2(src.data(), vector.data(), w, h, srcPad, dstPad, order);
                    SCOPED_TRACE(::testing::Message() << "w " << w << " pads " << srcPad << "/"
                                                      << dstPad << " order " << order);
                    EXPECT_EQ(scalar, expected);
                    EXPECT_EQ(vector, expected);
                    // RgbToCmy is the same complement walk with C, M, Y fixed.
                    auto fwd = fill;
                    RgbToCmy(src.data(), fwd.data(), w, h, srcPad, dstPad, order);
                    EXPECT_EQ(fwd, expected);
                }
}

TEST_F(CmyTest, InPlaceWithEqualPads) {
    const int w = 19, h = 4, pad = 5;
    const auto src = test::RandomImage(w, h, 3, pad, 7);
    for (int32_t order : {0, 1})
        for (int level : {0, 2}) {
            testing::ForceCpuLevel(level);
            const struct {
                const char* name;
                Conv fn;
            } convs[] = {{"RgbToCmy", RgbToCmy}, {"CmyToRgb", CmyToRgb}};
            for (const auto& c : convs) {
                auto expected = src;
                c.fn(src.data(), expected.data(), w, h, pad, pad, order);
                auto buf = src;
                c.fn(buf.data(), buf.data(), w, h, pad, pad, order);
                EXPECT_EQ(buf, expected) << c.name << " level " << level << " order " << order;
            }
        }
}

TEST_F(CmyTest, EmptyRectangleWritesNothing) {
    const std::vector<uint8_t> src(64, 0x11);
    for (int level : {0, 2}) {
        testing::ForceCpuLevel(level);
        for (Conv fn : {Conv(RgbToCmy), Conv(CmyToRgb)}) {
            std::vector<uint8_t> dst(64, 0xA5);
            EXPECT_EQ(fn(src.data(), dst.data(), 8, 0, 0, 0, 1), CLR_SUCCESS);
            EXPECT_EQ(fn(src.data(), dst.data(), 0, 2, 0, 0, 1), CLR_SUCCESS);
            EXPECT_EQ(fn(src.data(), dst.data(), -3, 2, 0, 0, 1), CLR_SUCCESS);
            EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xA5));
        }
    }
}

TEST_F(CmyTest, PublicEntry) {
    const int w = 13, h = 2, srcPad = 2, dstPad = 4;
    const auto rgb = test::RandomImage(w, h, 3, srcPad, 3);
    const std::vector<uint8_t> fill(size_t((w * 3 + dstPad) * h), 0xA5);
    for (int level : {0, 2}) {
        testing::ForceCpuLevel(level);
        auto cmy = fill;
        ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_CMY, rgb.data(), cmy.data(), w, h,
                                      srcPad, dstPad),
                  CLR_SUCCESS);
        EXPECT_EQ(cmy, ExpectedRows(rgb, fill, w, h, srcPad, dstPad, 1));
        // CMY to BGR: the rule with the B, G, R order.
        std::vector<uint8_t> bgr(size_t((w * 3 + srcPad) * h), 0xA5);
        ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMY, CLRSPACE_BGR, cmy.data(), bgr.data(), w, h,
                                      dstPad, srcPad),
                  CLR_SUCCESS);
        const auto expected =
            ExpectedRows(cmy, std::vector<uint8_t>(bgr.size(), 0xA5), w, h, dstPad, srcPad, 0);
        EXPECT_EQ(bgr, expected) << "level " << level;
    }
}

}  // namespace
}  // namespace zuclr
