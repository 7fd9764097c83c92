// RGB/BGR to and from the packed UYVY and Y41P layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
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

using test::Converter;
using test::RefRgb;
using test::RefYuv;
using test::Yuv;

// A packed layout: pixels and bytes per group, the byte of each pixel's Y,
// and the group bytes of U and V for each pixel.
struct Layout {
    const char* name;
    Converter forward, inverse;
    int pixels, bytes;
    int luma[8], uByte[8], vByte[8];
};
const Layout kUyvy = {"UYVY", RgbToUyvy, UyvyToRgb, 2, 4, {1, 3}, {0, 0}, {2, 2}};
const Layout kY41p = {"Y41P",
                      RgbToY41p,
                      Y41pToRgb,
                      8,
                      12,
                      {1, 3, 5, 7, 8, 9, 10, 11},
                      {0, 0, 0, 0, 4, 4, 4, 4},
                      {2, 2, 2, 2, 6, 6, 6, 6}};

// The whole groups of each row written over out; the source of a row starts
// srcPad bytes after the last group of the row before.
void RefEncode(const Layout& l, const Bytes& rgb, int w, int h, int srcPad, int dstPad, int order,
               Bytes& out) {
    const int groups = w / l.pixels, share = l.pixels == 2 ? 2 : 4;
    const size_t srcStride = size_t(groups) * l.pixels * 3 + srcPad;
    const size_t dstStride = size_t(groups) * l.bytes + dstPad;
    for (int row = 0; row < h; ++row)
        for (int gi = 0; gi < groups; ++gi) {
            uint8_t* d = &out[row * dstStride + size_t(gi) * l.bytes];
            int32_t su = 0, sv = 0;
            for (int j = 0; j < l.pixels; ++j) {
                const uint8_t* px = &rgb[row * srcStride + size_t(gi * l.pixels + j) * 3];
                const Yuv c = RefYuv(px[order ? 0 : 2], px[1], px[order ? 2 : 0]);
                d[l.luma[j]] = uint8_t(c.y);
                su += c.u;
                sv += c.v;
                if (j % share == share - 1) {
                    d[l.uByte[j]] = uint8_t(su / share);
                    d[l.vByte[j]] = uint8_t(sv / share);
                    su = sv = 0;
                }
            }
        }
}

void RefDecode(const Layout& l, const Bytes& src, int w, int h, int srcPad, int dstPad, int order,
               Bytes& out) {
    const int groups = w / l.pixels;
    const size_t srcStride = size_t(groups) * l.bytes + srcPad;
    for (int row = 0; row < h; ++row)
        for (int gi = 0; gi < groups; ++gi) {
            const uint8_t* s = &src[row * srcStride + size_t(gi) * l.bytes];
            for (int j = 0; j < l.pixels; ++j)
                RefRgb(s[l.luma[j]], s[l.uByte[j]], s[l.vByte[j]],
                       &out[row * size_t(3 * w + dstPad) + size_t(gi * l.pixels + j) * 3], order);
        }
}

Bytes Repeat(int n, Bytes px) {
    Bytes v;
    for (int i = 0; i < n; ++i) v.insert(v.end(), px.begin(), px.end());
    return v;
}

Bytes Forward(const Layout& l, const Bytes& rgb, int order = 1) {
    const int w = int(rgb.size() / 3);
    Bytes out(size_t(w / l.pixels * l.bytes));
    EXPECT_EQ(l.forward(rgb.data(), out.data(), w, 1, 0, 0, order), CLR_SUCCESS);
    return out;
}

Bytes Inverse(const Layout& l, const Bytes& packed, int order = 1) {
    const int w = int(packed.size()) / l.bytes * l.pixels;
    Bytes out(size_t(w) * 3);
    EXPECT_EQ(l.inverse(packed.data(), out.data(), w, 1, 0, 0, order), CLR_SUCCESS);
    return out;
}

TEST(PackedYuvPixel, ExactForEveryRgb) {
    for (int32_t r = 0; r < 256; ++r)
        for (int32_t g = 0; g < 256; ++g)
            for (int32_t b = 0; b < 256; ++b) {
                int32_t y, u, v;
                RgbToPackedYuvPixel(r, g, b, &y, &u, &v);
                const Yuv e = RefYuv(r, g, b);
                ASSERT_TRUE(y == e.y && u == e.u && v == e.v) << r << "," << g << "," << b;
                // The YVU9 encoder's pixel gives the same values.
                int32_t y9, u9, v9;
                RgbToYvu9Pixel(r, g, b, &y9, &u9, &v9);
                ASSERT_TRUE(y9 == y && u9 == u && v9 == v) << r << "," << g << "," << b;
            }
}

TEST(PackedYuv, Examples) {
    const Bytes white = {255, 255, 255}, red = {255, 0, 0}, blue = {0, 0, 255};
    EXPECT_EQ(Forward(kUyvy, {0, 0, 0, 255, 255, 255}), (Bytes{128, 15, 128, 234}));
    EXPECT_EQ(Forward(kUyvy, Repeat(2, red)), (Bytes{90, 81, 240, 81}));
    EXPECT_EQ(Inverse(kUyvy, {90, 81, 240, 81}), Repeat(2, {254, 0, 0}));
    EXPECT_EQ(Forward(kY41p, Repeat(8, white)),
              (Bytes{128, 234, 128, 234, 128, 234, 128, 234, 234, 234, 234, 234}));
    Bytes redBlue = Repeat(4, red);
    for (uint8_t b : Repeat(4, blue)) redBlue.push_back(b);
    const Bytes y41 = Forward(kY41p, redBlue);
    EXPECT_EQ(y41, (Bytes{90, 81, 240, 81, 240, 81, 109, 81, 40, 40, 40, 40}));
    const Bytes back = Inverse(kY41p, y41);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 3), (Bytes{254, 0, 0}));
    EXPECT_EQ(Bytes(back.begin() + 21, back.end()), (Bytes{0, 0, 254}));
    // Clamping at both ends.
    EXPECT_EQ(Inverse(kUyvy, {0, 0, 0, 255}), (Bytes{0, 136, 0, 74, 255, 20}));
    EXPECT_EQ(Inverse(kUyvy, {255, 255, 255, 0}), (Bytes{255, 125, 255, 184, 0, 238}));
    // A BGR source holding (50, 100, 200) is the RGB colour (200, 100, 50).
    for (const Layout* l : {&kUyvy, &kY41p}) {
        const int n = l->pixels;
        EXPECT_EQ(Forward(*l, Repeat(n, {50, 100, 200}), 0), Forward(*l, Repeat(n, {200, 100, 50})))
            << l->name;
        // Decoding to BGR writes the RGB pixels with R and B swapped.
        const Bytes packed = Forward(*l, Repeat(n, {200, 100, 50}));
        Bytes swapped = Inverse(*l, packed, 1);
        for (size_t i = 0; i < swapped.size(); i += 3) std::swap(swapped[i], swapped[i + 2]);
        EXPECT_EQ(Inverse(*l, packed, 0), swapped) << l->name;
    }
}

TEST(PackedYuv, UnpairedPixelIsNotSteppedOver) {
    // Width 3, two rows A B C / D E F: the second row's pair is read from
    // right after the first row's pair, that is C and D.
    const Bytes a = {255, 0, 0}, c = {0, 0, 255}, d = {255, 255, 255}, other = {0, 255, 0};
    Bytes src = a;
    for (const Bytes* px : {&other, &c, &d, &other, &other})
        src.insert(src.end(), px->begin(), px->end());
    Bytes out(8, kFill);
    ASSERT_EQ(RgbToUyvy(src.data(), out.data(), 3, 2, 0, 0, 1), CLR_ERR_BAD_WIDTH);
    Bytes cd = c;
    cd.insert(cd.end(), d.begin(), d.end());
    const Bytes second = Forward(kUyvy, cd);
    EXPECT_EQ(Bytes(out.begin() + 4, out.end()), second);
}

// Both layouts at every width from 0 to 17, heights 0, 1 and 3, with and
// without pads and in both orders; stops at the first fatal failure.
struct Size {
    int w, h, srcPad, dstPad, order;
};
template <typename Check>
void ForEverySize(Check check) {
    for (const Layout* l : {&kUyvy, &kY41p})
        for (int w = 0; w <= 17; ++w)
            for (int h : {0, 1, 3})
                for (int srcPad : {0, 5})
                    for (int dstPad : {0, 3})
                        for (int order : {1, 0}) {
                            check(*l, Size{w, h, srcPad, dstPad, order});
                            if (::testing::Test::HasFatalFailure()) return;
                        }
}

// The whole groups exactly, every other destination byte left alone, the
// width result reported.
TEST(PackedYuv, ForwardEveryWidth) {
    ForEverySize([](const Layout& l, Size s) {
        const auto [w, h, srcPad, dstPad, order] = s;
        const Bytes rgb = test::RandomImage(w, h, 3, srcPad, uint32_t(w * 31 + h + srcPad));
        Bytes out(size_t(w / l.pixels * l.bytes + dstPad) * h + 16, kFill);
        Bytes expected = out;
        RefEncode(l, rgb, w, h, srcPad, dstPad, order, expected);
        const int32_t rc = w % l.pixels ? CLR_ERR_BAD_WIDTH : CLR_SUCCESS;
        ASSERT_EQ(l.forward(rgb.data(), out.data(), w, h, srcPad, dstPad, order), rc)
            << l.name << " " << w << "x" << h;
        ASSERT_EQ(out, expected) << l.name << " " << w << "x" << h << " pads " << srcPad << ","
                                 << dstPad << " order " << order;
    });
}

TEST(PackedYuv, InverseEveryWidth) {
    ForEverySize([](const Layout& l, Size s) {
        const auto [w, h, srcPad, dstPad, order] = s;
        const int rowBytes = w / l.pixels * l.bytes;
        const Bytes src = test::RandomImage(rowBytes, h, 1, srcPad, uint32_t(w * 7 + h));
        Bytes out(size_t(3 * w + dstPad) * h + 16, kFill);
        Bytes expected = out;
        const bool fits = w % l.pixels == 0;
        if (fits) RefDecode(l, src, w, h, srcPad, dstPad, order, expected);
        ASSERT_EQ(l.inverse(src.data(), out.data(), w, h, srcPad, dstPad, order),
                  fits ? CLR_SUCCESS : 0)
            << l.name << " " << w << "x" << h;
        ASSERT_EQ(out, expected) << l.name << " " << w << "x" << h << " pads " << srcPad << ","
                                 << dstPad;
    });
}

TEST(PackedYuv, ForwardInPlace) {
    for (const Layout* l : {&kUyvy, &kY41p})
        for (int w : {8, 16, 17}) {
            const int h = 3, pad = 4;
            const Bytes rgb = test::RandomImage(w, h, 3, pad, uint32_t(w));
            Bytes separate(rgb.size(), kFill), inPlace = rgb;
            const int32_t rc = l->forward(rgb.data(), separate.data(), w, h, pad, pad, 1);
            EXPECT_EQ(l->forward(inPlace.data(), inPlace.data(), w, h, pad, pad, 1), rc);
            // The groups of each row; the pads keep whatever was there.
            const size_t rowBytes = size_t(w / l->pixels * l->bytes);
            for (int row = 0; row < h; ++row) {
                const auto at = [&](const Bytes& b) {
                    return Bytes(b.begin() + long(row * (rowBytes + pad)),
                                 b.begin() + long(row * (rowBytes + pad) + rowBytes));
                };
                EXPECT_EQ(at(inPlace), at(separate)) << l->name << " " << w << " row " << row;
            }
        }
}

TEST(PackedYuvConvertDirect, RoutesAndPassesResultsOn) {
    struct Case {
        int32_t space;
        const Layout* layout;
    } cases[] = {{CLRSPACE_UYVY, &kUyvy}, {CLRSPACE_Y41P, &kY41p}};
    for (const Case& c : cases) {
        const Layout& l = *c.layout;
        const int w = 16, h = 2;
        const Bytes rgb = test::RandomImage(w, h, 3, 1, 11);
        // BGR source: the same bytes as the converter with order 0.
        Bytes packed(size_t(w / l.pixels * l.bytes + 2) * h, kFill), expected = packed;
        l.forward(rgb.data(), expected.data(), w, h, 1, 2, 0);
        ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_BGR, c.space, rgb.data(), packed.data(), w, h, 1, 2),
                  CLR_SUCCESS);
        EXPECT_EQ(packed, expected) << l.name;
        Bytes rgbOut(size_t(3 * w + 1) * h, kFill), rgbExpected = rgbOut;
        l.inverse(packed.data(), rgbExpected.data(), w, h, 2, 1, 1);
        ASSERT_EQ(Zu_ClrConvertDirect(c.space, CLRSPACE_RGB, packed.data(), rgbOut.data(), w, h, 2,
                                      1),
                  CLR_SUCCESS);
        EXPECT_EQ(rgbOut, rgbExpected) << l.name;
        // A width that does not fit: the encoder reports it, the decoder
        // refuses it.
        const int bad = l.pixels == 2 ? 3 : 12;
        Bytes out(64, kFill), one = out;
        l.forward(rgb.data(), one.data(), bad, 1, 0, 0, 1);
        EXPECT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, c.space, rgb.data(), out.data(), bad, 1, 0, 0),
                  CLR_ERR_BAD_WIDTH)
            << l.name;
        EXPECT_EQ(out, one) << l.name;
        Bytes untouched(64, kFill);
        out = untouched;
        EXPECT_EQ(
            Zu_ClrConvertDirect(c.space, CLRSPACE_RGB, packed.data(), out.data(), bad, 1, 0, 0), 0)
            << l.name;
        EXPECT_EQ(out, untouched) << l.name;
    }
    // Two steps: UYVY to Y41P at width 4 decodes the pairs, then reports the
    // width that does not fit the 8-pixel groups.
    const Bytes uyvy = test::RandomImage(8, 1, 1, 0, 2);
    Bytes out(16, kFill);
    EXPECT_EQ(
        Zu_ClrConvertDirect(CLRSPACE_UYVY, CLRSPACE_Y41P, uyvy.data(), out.data(), 4, 1, 0, 0),
        CLR_ERR_BAD_WIDTH);
    EXPECT_EQ(out, Bytes(16, kFill));
    // At width 8 the two steps equal the decoder then the encoder.
    const Bytes uyvy8 = test::RandomImage(16, 1, 1, 0, 4);
    Bytes rgb(24), expected(12);
    UyvyToRgb(uyvy8.data(), rgb.data(), 8, 1, 0, 0, 1);
    RgbToY41p(rgb.data(), expected.data(), 8, 1, 0, 0, 1);
    Bytes y41(12);
    ASSERT_EQ(
        Zu_ClrConvertDirect(CLRSPACE_UYVY, CLRSPACE_Y41P, uyvy8.data(), y41.data(), 8, 1, 0, 0),
        CLR_SUCCESS);
    EXPECT_EQ(y41, expected);
}


// ---- Vector twins -----------------------------------------------------------

const test::Twin kPackedTwins[] = {
    {"RgbToUyvy", RgbToUyvy, RgbToUyvyScalar, RgbToUyvyAvx2, 2, 6, 4, true},
    {"UyvyToRgb", UyvyToRgb, UyvyToRgbScalar, UyvyToRgbAvx2, 2, 4, 6, false},
    {"RgbToY41p", RgbToY41p, RgbToY41pScalar, RgbToY41pAvx2, 8, 24, 12, true},
    {"Y41pToRgb", Y41pToRgb, Y41pToRgbScalar, Y41pToRgbAvx2, 8, 12, 24, false},
};
const test::Twin& kRgbToUyvyTwin = kPackedTwins[0];
const test::Twin& kUyvyToRgbTwin = kPackedTwins[1];
const test::Twin& kRgbToY41pTwin = kPackedTwins[2];
const test::Twin& kY41pToRgbTwin = kPackedTwins[3];

// Every colour at every place of a group: all 2^24 colours in a row-major
// image that starts 0..groupPixels - 1 pixels into the list.
TEST(PackedYuvTwins, EncodersEveryColourInEveryPlace) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const std::vector<uint8_t> all = test::AllRgb();
    for (const test::Twin* t : {&kRgbToUyvyTwin, &kRgbToY41pTwin})
        for (int offset = 0; offset < t->groupPixels; ++offset) {
            const std::string what = "offset " + std::to_string(offset);
            test::ExpectSameOnImage(*t, all.data() + 3 * offset, 4096, offset ? 4095 : 4096,
                                    what.c_str());
            if (HasFatalFailure()) return;
        }
}

// Each pixel of a Y41P group sweeping each channel over all values while the
// other 7 take a corner of the cube or random values; then groups of corner
// colours in every mix (the extreme quad sums) and random images.
TEST(PackedYuvTwins, Y41pEncoderEachChannelOfEachPixelAndMixes) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (int background = 0; background < 12; ++background) {
        int w, h;
        const auto img = test::ChannelSweepImage(8, 1, background, &w, &h);
        const std::string what = "background " + std::to_string(background);
        test::ExpectSameOnImage(kRgbToY41pTwin, img.data(), w, h, what.c_str());
        if (HasFatalFailure()) return;
    }
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const auto mix = test::CornerMixImage(2048, 32, seed);
        test::ExpectSameOnImage(kRgbToY41pTwin, mix.data(), 2048, 32, "corner mix");
        const auto rgb = test::RandomImage(2048, 32, 3, 0, seed + 40);
        test::ExpectSameOnImage(kRgbToY41pTwin, rgb.data(), 2048, 32, "random");
        if (HasFatalFailure()) return;
    }
}

// Every Y, U, V combination for every pixel of a group, in every place of
// a 32-pixel vector step. UYVY: per U value, the groups (U, Y, V, 255 - Y)
// for all Y and V. Y41P: per U value, for all V and each run of four Y
// values, a group whose pixels 0..3 take those Y with U and V, and whose
// pixels 4..7 take 255 - Y with 255 - U, 255 - V.
TEST(PackedYuvTwins, DecodersEveryYuv) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    std::vector<uint8_t> uyvy, y41p(16384 * 12);
    for (int u = 0; u < 256; ++u) {
        test::FillPairGroups(uyvy, u, {1, 0, 3, 2});
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 64; ++k) {
                uint8_t* g = &y41p[size_t(v * 64 + k) * 12];
                const uint8_t y[4] = {uint8_t(4 * k), uint8_t(4 * k + 1), uint8_t(4 * k + 2),
                                      uint8_t(4 * k + 3)};
                const uint8_t bytes[12] = {uint8_t(u),        y[0], uint8_t(v),        y[1],
                                           uint8_t(255 - u),  y[2], uint8_t(255 - v),  y[3],
                                           uint8_t(255 - y[0]), uint8_t(255 - y[1]),
                                           uint8_t(255 - y[2]), uint8_t(255 - y[3])};
                std::memcpy(g, bytes, 12);
            }
        test::ExpectSameInEveryPlace(kUyvyToRgbTwin, uyvy.data(), 65536, 16, "all YUV");
        test::ExpectSameInEveryPlace(kY41pToRgbTwin, y41p.data(), 16384, 4, "all YUV");
        if (HasFatalFailure()) return;
    }
}

TEST(PackedYuvTwins, EveryWidthPadAndOrder) { test::CheckEveryWidth(kPackedTwins); }

TEST(PackedYuvTwins, NothingReadOrWrittenOutsideTheRows) { test::CheckGuarded(kPackedTwins); }

TEST(PackedYuvTwins, InPlace) { test::CheckInPlace(kPackedTwins); }

// The public entry at level 0 and at level 2 gives the same bytes.
TEST(PackedYuvTwins, ConvertDirectAtBothLevels) {
    const int w = 40, h = 4, srcPad = 3, dstPad = 2;
    const auto src = test::RandomImage(w, h, 3, srcPad, 19);
    const test::SpacePair pairs[] = {{CLRSPACE_RGB, CLRSPACE_UYVY},  {CLRSPACE_BGR, CLRSPACE_UYVY},
                                     {CLRSPACE_UYVY, CLRSPACE_RGB},  {CLRSPACE_UYVY, CLRSPACE_BGR},
                                     {CLRSPACE_RGB, CLRSPACE_Y41P},  {CLRSPACE_BGR, CLRSPACE_Y41P},
                                     {CLRSPACE_Y41P, CLRSPACE_RGB},  {CLRSPACE_Y41P, CLRSPACE_BGR}};
    for (const test::SpacePair& p : pairs)
        test::ExpectConvertDirectLevelsAgree(p, src, size_t(w * 3 + dstPad) * h, w, h, srcPad,
                                             dstPad);
}

}  // namespace
}  // namespace zuclr
