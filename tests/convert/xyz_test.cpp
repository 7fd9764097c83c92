// XYZ converters: pixels of three native doubles at any alignment, byte
// pads, the reference values of both matrices, the floor-and-clamp of
// XyzToRgb for out-of-range and non-finite components, the AVX2 twins
// against their scalar references, and the public entry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "support/twin_checks.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Triple = std::array<uint8_t, 3>;
using Xyz = std::array<double, 3>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Xyz ToXyz(Triple rgb, int32_t rgbOrder = 1) {
    uint8_t buf[24];
    RgbToXyz(rgb.data(), buf, 1, 1, 0, 0, rgbOrder);
    Xyz out;
    std::memcpy(out.data(), buf, sizeof out);
    return out;
}

Triple ToRgb(Xyz xyz, int32_t rgbOrder = 1) {
    uint8_t buf[24];
    std::memcpy(buf, xyz.data(), sizeof buf);
    Triple out{};
    XyzToRgb(buf, out.data(), 1, 1, 0, 0, rgbOrder);
    return out;
}

TEST(XyzTest, RgbToXyzReferenceValues) {
    EXPECT_EQ(ToXyz({0, 0, 0}), (Xyz{0.0, 0.0, 0.0}));
    // White and red: the doubles of the matrix product on R, G, B times the
    // stored reciprocal of 255, close to the matrix's row sums and column.
    const double one = 255 * kInv255;
    const Xyz white = {(one * 22.9809 + one * 25.9232) + one * 36.136,
                       (one * 69.9554 + one * 11.458) + one * 14.6733,
                       (one * 119.3425 + one * 1.3834) + one * 12.3235};
    EXPECT_EQ(ToXyz({255, 255, 255}), white);
    const Xyz listedWhite = {85.0401, 96.0867, 133.0494};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(white[k], listedWhite[k], 1e-12);
    const Xyz red = {(0.0 * 22.9809 + one * 25.9232) + 0.0 * 36.136,
                     (0.0 * 69.9554 + 0.0 * 11.458) + one * 14.6733,
                     (0.0 * 119.3425 + one * 1.3834) + 0.0 * 12.3235};
    EXPECT_EQ(ToXyz({255, 0, 0}), red);
    EXPECT_NEAR(red[0], 25.9232, 1e-12);
    EXPECT_NEAR(red[1], 14.6733, 1e-12);
    EXPECT_NEAR(red[2], 1.3834, 1e-12);
    // A BGR source holding (0, 0, 255) is red too.
    EXPECT_EQ(ToXyz({0, 0, 255}, 0), red);
}

TEST(XyzTest, XyzToRgbReferenceValues) {
    const struct {
        Xyz xyz;
        Triple rgb;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0.5, 0.5, 0.5}, {127, 127, 127}},
        {{1, 1, 1}, {254, 255, 255}},
        {{0.4, 0.2, 0.02}, {228, 0, 5}},  // green -1 clamps to 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToRgb(c.xyz), c.rgb);
        EXPECT_EQ(ToRgb(c.xyz, 0), (Triple{c.rgb[2], c.rgb[1], c.rgb[0]}));
    }
}

TEST(XyzTest, RoundTripsSaturate) {
    EXPECT_EQ(ToRgb(ToXyz({255, 255, 255})), (Triple{255, 255, 255}));
    EXPECT_EQ(ToRgb(ToXyz({128, 128, 128})), (Triple{255, 255, 255}));
    EXPECT_EQ(ToRgb(ToXyz({0, 0, 255})), (Triple{0, 255, 255}));
}

// Out-of-range, infinite and NaN components: every channel clamps to 0..255,
// NaN gives 0, and no out-of-range double reaches an integer conversion.
TEST(XyzTest, XyzToRgbClampsEveryDouble) {
    const struct {
        Xyz xyz;
        Triple rgb;
    } cases[] = {
        {{1e300, 0, 0}, {255, 0, 255}},
        {{-1e300, 0, 0}, {0, 255, 0}},
        {{0, -1e300, 0}, {255, 0, 255}},
        {{1e308, 1e308, 1e308}, {255, 255, 255}},  // products overflow to +inf
        {{kInf, 0, 0}, {255, 0, 255}},
        {{-kInf, 0, 0}, {0, 255, 0}},
        {{kInf, kInf, 0}, {0, 0, 0}},  // inf - inf is NaN in every channel
        {{kNaN, 0.5, 0.5}, {0, 0, 0}},
        {{0.5, 0.5, kNaN}, {0, 0, 0}},
        {{-1e-300, 0, 0}, {0, 0, 0}},  // floor of a tiny negative is -1
        {{1.5, 0, 0}, {255, 0, 37}},
        {{0, 0, 2}, {0, 30, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToRgb(c.xyz), c.rgb) << c.xyz[0] << " " << c.xyz[1] << " " << c.xyz[2];
}

// Pads are bytes: a destination pad of 8 leaves one double's gap between XYZ
// rows. The XYZ buffer starts at an odd address.
TEST(XyzTest, ByteAddressedRowsAndPads) {
    const int w = 3, h = 2, rgbPad = 1, xyzPad = 8;
    const auto rgb = test::RandomImage(w, h, 3, rgbPad, 21);
    const size_t xyzRow = size_t(w) * 24 + xyzPad;
    std::vector<uint8_t> storage(xyzRow * h + 1, 0xA5);
    uint8_t* xyz = storage.data() + 1;
    for (int32_t order : {0, 1}) {
        std::fill(storage.begin(), storage.end(), 0xA5);
        RgbToXyz(rgb.data(), xyz, w, h, rgbPad, xyzPad, order);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = &rgb[size_t(y) * (w * 3 + rgbPad) + x * 3];
                Xyz got;
                std::memcpy(got.data(), xyz + y * xyzRow + x * 24, 24);
                EXPECT_EQ(got, ToXyz({s[0], s[1], s[2]}, order)) << y << "," << x;
            }
            for (int k = 0; k < xyzPad; ++k) EXPECT_EQ(xyz[y * xyzRow + w * 24 + k], 0xA5);
        }
        // Back with the same byte pad on the XYZ side, BGR or RGB order.
        std::vector<uint8_t> back(size_t(w * 3 + rgbPad) * h, 0xA5);
        XyzToRgb(xyz, back.data(), w, h, xyzPad, rgbPad, order);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                Xyz v;
                std::memcpy(v.data(), xyz + y * xyzRow + x * 24, 24);
                const Triple want = ToRgb(v, order);
                EXPECT_EQ(0, std::memcmp(&back[y * (w * 3 + rgbPad) + x * 3], want.data(), 3));
            }
            EXPECT_EQ(back[y * (w * 3 + rgbPad) + w * 3], 0xA5);
        }
    }
}

TEST(XyzTest, XyzToRgbInPlaceWithEqualPads) {
    const int w = 5, h = 3, pad = 8;
    std::vector<uint8_t> src(size_t(w * 24 + pad) * h);
    for (size_t k = 0; k + 8 <= src.size(); k += 8) {
        const double v = (k % 40) * 0.03 - 0.1;
        std::memcpy(&src[k], &v, 8);
    }
    auto expected = src, buf = src;
    XyzToRgb(src.data(), expected.data(), w, h, pad, pad, 1);
    XyzToRgb(buf.data(), buf.data(), w, h, pad, pad, 1);
    EXPECT_EQ(buf, expected);
}

TEST(XyzTest, EmptyRectangleWritesNothing) {
    const std::vector<uint8_t> src(256, 0x11);
    std::vector<uint8_t> dst(256, 0xA5);
    RgbToXyz(src.data(), dst.data(), 4, 0, 0, 0, 1);
    RgbToXyz(src.data(), dst.data(), 0, 3, 0, 0, 1);
    XyzToRgb(src.data(), dst.data(), 4, 0, 0, 0, 1);
    XyzToRgb(src.data(), dst.data(), -1, 3, 0, 0, 1);
    EXPECT_EQ(dst, std::vector<uint8_t>(256, 0xA5));
}

// ---- The AVX2 twins ------------------------------------------------------------

class XyzTwins : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasAvx2()) GTEST_SKIP() << "no AVX2: the dispatchers run the references";
    }
    void TearDown() override { testing::ForceCpuLevel(-1); }
};

// A double of one of several kinds: any bit pattern (NaNs, infinities and
// subnormals included), the range the matrix expects, either sign at any
// magnitude, or a special value.
double MixedDouble(std::mt19937_64& rng) {
    static const double specials[] = {
        0.0, -0.0, kInf, -kInf, kNaN, -kNaN, 1e308, -1e308, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        1.0, 0.5, 1.0 / 255.0, 2147483648.0, -2147483649.0, 1e-300, -1e-300};
    switch (rng() % 5) {
        case 0: {
            const uint64_t bits = rng();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 1: return std::uniform_real_distribution<double>(-0.5, 1.5)(rng);
        case 2: {
            const double m = std::uniform_real_distribution<double>(1.0, 2.0)(rng);
            const int e = static_cast<int>(rng() % 2100) - 1075;
            return (rng() & 1 ? -1.0 : 1.0) * std::ldexp(m, e);
        }
        case 3: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
        default: return specials[rng() % std::size(specials)];
    }
}

// Source bytes for XYZ rows: mixed doubles on the 8-byte grid of the buffer
// (rows after an odd pad see them shifted, which makes more odd doubles).
std::vector<uint8_t> MixedXyzBytes(size_t bytes, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> v(bytes);
    size_t k = 0;
    for (; k + 8 <= bytes; k += 8) {
        const double d = MixedDouble(rng);
        std::memcpy(&v[k], &d, 8);
    }
    for (; k < bytes; ++k) v[k] = static_cast<uint8_t>(rng());
    return v;
}

// Every RGB value through RgbToXyz's twin and its reference, in blocks of
// 16 rows of 4096 pixels, both byte orders: the same doubles bit for bit.
// The same XYZ, and (r, g, b) * kInv255 taken as XYZ (inside the range
// where XyzToRgb does not saturate), through XyzToRgb's twin and reference.
TEST_F(XyzTwins, TwinsMatchReferencesOnEveryRgbValue) {
    const std::vector<uint8_t> all = test::AllRgb();
    const int32_t w = 4096, h = 16;
    const size_t block = size_t(w) * h;
    std::vector<uint8_t> xyzRef(block * 24), xyzVec(block * 24), scaled(block * 24);
    std::vector<uint8_t> rgbRef(block * 3), rgbVec(block * 3);
    for (int32_t order : {0, 1})
        for (size_t first = 0; first < all.size() / 3; first += block) {
            const uint8_t* rgb = &all[first * 3];
            RgbToXyzScalar(rgb, xyzRef.data(), w, h, 0, 0, order);
            RgbToXyzAvx2(rgb, xyzVec.data(), w, h, 0, 0, order);
            ASSERT_EQ(xyzVec, xyzRef) << "from pixel " << first << " rgbOrder " << order;
            // The large-output stores, on the 32-byte grid and 8 bytes off it.
            std::fill(xyzVec.begin(), xyzVec.end(), 0);
            RgbToXyzAvx2Streaming(rgb, xyzVec.data(), w, h, 0, 0, order);
            ASSERT_EQ(xyzVec, xyzRef) << "streamed, from pixel " << first << " order " << order;
            XyzToRgbScalar(xyzRef.data(), rgbRef.data(), w, h, 0, 0, order);
            XyzToRgbAvx2(xyzRef.data(), rgbVec.data(), w, h, 0, 0, order);
            ASSERT_EQ(rgbVec, rgbRef) << "from pixel " << first << " rgbOrder " << order;
            for (size_t k = 0; k < block * 3; ++k) {
                const double d = rgb[k] * kInv255;
                std::memcpy(&scaled[k * 8], &d, 8);
            }
            XyzToRgbScalar(scaled.data(), rgbRef.data(), w, h, 0, 0, order);
            XyzToRgbAvx2(scaled.data(), rgbVec.data(), w, h, 0, 0, order);
            ASSERT_EQ(rgbVec, rgbRef) << "scaled, from pixel " << first << " order " << order;
        }
}

// 2^24 pixels of mixed doubles (negative, huge, subnormal, infinite, NaN,
// any bit pattern) through XyzToRgb's twin and its reference.
TEST_F(XyzTwins, XyzToRgbTwinMatchesReferenceOnMixedDoubles) {
    const int32_t w = 4096, h = 16;
    std::vector<uint8_t> ref(size_t(w) * h * 3), vec(ref.size());
    for (uint32_t block = 0; block < 256; ++block) {
        const auto xyz = MixedXyzBytes(size_t(w) * h * 24, 1000 + block);
        const int32_t order = block & 1;
        XyzToRgbScalar(xyz.data(), ref.data(), w, h, 0, 0, order);
        XyzToRgbAvx2(xyz.data(), vec.data(), w, h, 0, 0, order);
        ASSERT_EQ(vec, ref) << "block " << block;
    }
}

// XYZ whose products land within a few ulps of every integer step of the
// result: one component k / (coefficient * 255) nudged by -4..4 ulps, the
// others 0, or mixed doubles beside it.
TEST_F(XyzTwins, XyzToRgbTwinMatchesReferenceNearRoundingSteps) {
    const double coef[3][3] = {{2.998, 0.952, 0.099}, {1.458, 1.893, 0.198}, {0.541, 0.059, 1.099}};
    std::mt19937_64 rng(77);
    std::vector<double> px;
    for (int comp = 0; comp < 3; ++comp)
        for (int ch = 0; ch < 3; ++ch)
            for (int k = -258; k <= 258; ++k)  // either sign of the coefficient
                for (int ulps = -4; ulps <= 4; ++ulps) {
                    double v = k / (coef[comp][ch] * 255.0);
                    for (int u = 0; u < std::abs(ulps); ++u) v = std::nextafter(v, ulps * kInf);
                    for (int c = 0; c < 3; ++c)
                        px.push_back(c == comp ? v : (rng() % 4 ? 0.0 : MixedDouble(rng)));
                }
    const int32_t w = int32_t(px.size() / 3);
    std::vector<uint8_t> src(px.size() * 8);
    std::memcpy(src.data(), px.data(), src.size());
    std::vector<uint8_t> ref(size_t(w) * 3), vec(ref.size());
    for (int32_t order : {0, 1}) {
        XyzToRgbScalar(src.data(), ref.data(), w, 1, 0, 0, order);
        XyzToRgbAvx2(src.data(), vec.data(), w, 1, 0, 0, order);
        test::ExpectSameBytes(vec, ref, "rgbOrder " + std::to_string(order));
    }
}

// The large-output stores on short rows, pads that move the rows off and
// onto the 32-byte grid, and a destination off the 8-byte grid.
TEST_F(XyzTwins, StreamedStoresMatchTheReference) {
    for (int32_t order : {0, 1})
        for (int32_t width : {0, 1, 3, 7, 8, 9, 11, 12, 13, 16, 19, 35, 100})
            for (int32_t dstPad : {0, 1, 8, 16, 24})
                for (int offset : {0, 8, 16, 24, 3}) {
                    const int32_t h = 4, srcPad = 2;
                    const auto rgb = test::RandomImage(width, h, 3, srcPad, uint32_t(width + order));
                    const size_t bytes = (size_t(width) * 24 + dstPad) * h + 64;
                    alignas(32) static uint8_t want[(100 * 24 + 24) * 4 + 128];
                    alignas(32) static uint8_t got[(100 * 24 + 24) * 4 + 128];
                    std::memset(want, 0xA5, sizeof want);
                    std::memset(got, 0xA5, sizeof got);
                    RgbToXyzScalar(rgb.data(), want + offset, width, h, srcPad, dstPad, order);
                    RgbToXyzAvx2Streaming(rgb.data(), got + offset, width, h, srcPad, dstPad, order);
                    ASSERT_EQ(0, std::memcmp(got, want, bytes + offset))
                        << "width " << width << " pad " << dstPad << " offset " << offset;
                }
}

TEST_F(XyzTwins, LevelsAgreeOnShortRowsAndPads) {
    test::ExpectLevelsAgree(RgbToXyz, 3, 24, false);
    test::ExpectLevelsAgree(XyzToRgb, 24, 3, true, MixedXyzBytes);
}

TEST_F(XyzTwins, TwinsTouchNothingOutsideTheRows) {
    test::ExpectTwinStaysInsideRows(RgbToXyzAvx2, RgbToXyzScalar, 3, 24);
    test::ExpectTwinStaysInsideRows(RgbToXyzAvx2Streaming, RgbToXyzScalar, 3, 24);
    test::ExpectTwinStaysInsideRows(XyzToRgbAvx2, XyzToRgbScalar, 24, 3, MixedXyzBytes);
}

TEST(XyzTest, PublicEntry) {
    const int w = 4, h = 2, rgbPad = 2, xyzPad = 16;
    const auto rgb = test::RandomImage(w, h, 3, rgbPad, 31);
    std::vector<uint8_t> xyz(size_t(w * 24 + xyzPad) * h, 0xA5), expectedXyz = xyz;
    RgbToXyz(rgb.data(), expectedXyz.data(), w, h, rgbPad, xyzPad, 1);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_XYZ, rgb.data(), xyz.data(), w, h,
                                  rgbPad, xyzPad),
              CLR_SUCCESS);
    EXPECT_EQ(xyz, expectedXyz);
    std::vector<uint8_t> bgr(rgb.size(), 0xA5), expectedBgr = bgr;
    XyzToRgb(xyz.data(), expectedBgr.data(), w, h, xyzPad, rgbPad, 0);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_XYZ, CLRSPACE_BGR, xyz.data(), bgr.data(), w, h,
                                  xyzPad, rgbPad),
              CLR_SUCCESS);
    EXPECT_EQ(bgr, expectedBgr);
    // XYZ of RGB white converts to BGR white.
    const Xyz white = ToXyz({255, 255, 255});
    Triple out{};
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_XYZ, CLRSPACE_BGR,
                                  reinterpret_cast<const uint8_t*>(white.data()), out.data(), 1, 1,
                                  0, 0),
              CLR_SUCCESS);
    EXPECT_EQ(out, (Triple{255, 255, 255}));
}

}  // namespace
}  // namespace zuclr
