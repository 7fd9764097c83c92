// HSV and HLS converters: the worked examples, properties of every RGB
// triple and every HSV/HLS byte triple (rounding, ranges, grey pixels),
// the hue interpolation, the row walk with pads and byte orders, and the
// public entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "support/quick.h"
#include "support/twin_checks.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Px = std::array<uint8_t, 3>;
using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

Px InOrder(Px rgb, int32_t rgbOrder) { return rgbOrder ? rgb : Px{rgb[2], rgb[1], rgb[0]}; }

Px Convert1(Conv fn, Px in, int32_t rgbOrder) {
    Px out{};
    EXPECT_EQ(fn(in.data(), out.data(), 1, 1, 0, 0, rgbOrder), CLR_SUCCESS);
    return out;
}

TEST(Hsv, Examples) {
    const struct {
        Px rgb, hsv;
    } toHsv[] = {
        {{255, 0, 0}, {0, 255, 255}},     {{0, 255, 0}, {85, 255, 255}},
        {{0, 0, 255}, {170, 255, 255}},   {{255, 255, 0}, {42, 255, 255}},
        {{255, 0, 255}, {212, 255, 255}}, {{128, 128, 128}, {0, 0, 128}},
        {{200, 100, 50}, {14, 191, 200}},
        // Rounded halves go away from zero: hue -7.5 -> -8 -> 352 degrees.
        {{9, 1, 2}, {249, 227, 9}},
    };
    const struct {
        Px hsv, rgb;
    } toRgb[] = {
        {{42, 255, 255}, {255, 251, 0}},  // hue byte 42 is 59 degrees
        {{14, 191, 200}, {200, 98, 51}},
        {{255, 200, 100}, {100, 22, 22}},  // 360 degrees converts as 0
        {{0, 200, 100}, {100, 22, 22}},
        {{99, 0, 77}, {77, 77, 77}},
    };
    for (int32_t order : {0, 1}) {
        for (const auto& c : toHsv)
            EXPECT_EQ(Convert1(RgbToHsv, InOrder(c.rgb, order), order), c.hsv)
                << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        for (const auto& c : toRgb)
            EXPECT_EQ(Convert1(HsvToRgb, c.hsv, order), InOrder(c.rgb, order))
                << int(c.hsv[0]) << "," << int(c.hsv[1]) << "," << int(c.hsv[2]);
    }
    const struct {
        int r, g, b, h, s, v;
    } pixels[] = {
        {255, 0, 1, 0, 255, 255},  // -0.235 degrees rounds to 0
        {2, 1, 1, 0, 128, 2},      // S = 127.5 rounds up
        {9, 2, 1, 8, 227, 9},      // hue 7.5 rounds up
        {9, 1, 2, 352, 227, 9},    // hue -7.5 rounds to -8
        {0, 0, 0, 0, 0, 0},
    };
    for (const auto& p : pixels) {
        int32_t h, s, v;
        RgbToHsvPixel(p.r, p.g, p.b, &h, &s, &v);
        EXPECT_EQ((std::array<int, 3>{h, s, v}), (std::array<int, 3>{p.h, p.s, p.v}))
            << p.r << "," << p.g << "," << p.b;
    }
}

// Every RGB triple: V is the maximum, S and H are the nearest integers to
// 255 d / max and to the sector's 60 x / d (halves away from zero), grey
// pixels have S = 0 and H = 0, and the stored bytes are floor(H * 255 / 360),
// S, V.
TEST(Hsv, AllRgbTriples) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> bytes(all.size());
    RgbToHsv(all.data(), bytes.data(), 4096, 4096, 0, 0, 1);
    // q is num / den rounded to nearest, halves away from zero.
    auto rounded = [](int64_t q, int64_t num, int64_t den) {
        const int64_t err = 2 * std::llabs(q * den - num);
        return err < den || (err == den && std::llabs(q * den) > std::llabs(num));
    };
    int64_t bad = 0;
    for (size_t i = 0; i < all.size(); i += 3) {
        const int r = all[i], g = all[i + 1], b = all[i + 2];
        const int mx = Max3(r, g, b), mn = Min3(r, g, b), d = mx - mn;
        int32_t h, s, v;
        RgbToHsvPixel(r, g, b, &h, &s, &v);
        bool ok = v == mx && h >= 0 && h < 360 && s >= 0 && s <= 255;
        if (d == 0) {
            ok = ok && s == 0 && h == 0;
        } else {
            ok = ok && rounded(s, 255 * d, mx);
            int num, base;
            if (r == mx) num = 60 * (g - b), base = 0;
            else if (g == mx) num = 60 * (b - r), base = 120;
            else num = 60 * (r - g), base = 240;
            const int h0 = (base == 0 && h >= 300) ? h - 360 : h - base;
            ok = ok && rounded(h0, num, d);
        }
        ok = ok && bytes[i] == h * 255 / 360 && bytes[i] <= 254 && bytes[i + 1] == s &&
             bytes[i + 2] == v;
        if (!ok && ++bad < 5) ADD_FAILURE() << "rgb " << r << "," << g << "," << b;
    }
    EXPECT_EQ(bad, 0);
}

// Every HSV byte triple: the channels stay within 0..V (the largest is V,
// the smallest V - V S / 255), S = 0 gives grey, and the bytes written are
// the pixel function's values unchanged. Hue 360 converts as 0.
TEST(Hsv, AllHsvTriplesStayInRange) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> bytes(all.size());
    HsvToRgb(all.data(), bytes.data(), 4096, 4096, 0, 0, 1);
    int64_t bad = 0;
    for (size_t i = 0; i < all.size(); i += 3) {
        const int hb = all[i], s = all[i + 1], v = all[i + 2];
        int32_t r, g, b;
        HsvToRgbPixel(hb * 360 / 255, s, v, &r, &g, &b);
        bool ok = Min3(r, g, b) >= 0 && Max3(r, g, b) == v;
        ok = ok && Min3(r, g, b) == (s == 0 ? v : v - v * s / 255);
        ok = ok && bytes[i] == r && bytes[i + 1] == g && bytes[i + 2] == b;
        if (hb == 0) {
            int32_t r2, g2, b2;
            HsvToRgbPixel(360, s, v, &r2, &g2, &b2);
            ok = ok && r2 == r && g2 == g && b2 == b;
        }
        if (!ok && ++bad < 5) ADD_FAILURE() << "hsv " << hb << "," << s << "," << v;
    }
    EXPECT_EQ(bad, 0);
}

TEST(Hls, Examples) {
    const struct {
        Px rgb, hls;
    } toHls[] = {
        {{255, 0, 0}, {0, 127, 255}},     {{0, 255, 0}, {85, 127, 255}},
        {{0, 0, 255}, {170, 127, 255}},   {{255, 0, 255}, {213, 127, 255}},
        {{255, 255, 255}, {0, 255, 0}},   {{200, 100, 50}, {14, 125, 153}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    const struct {
        Px hls, rgb;
    } toRgb[] = {
        {{0, 127, 255}, {254, 0, 0}},
        {{14, 125, 153}, {200, 99, 50}},
        {{77, 140, 0}, {140, 140, 140}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (int32_t order : {0, 1}) {
        for (const auto& c : toHls)
            EXPECT_EQ(Convert1(RgbToHls, InOrder(c.rgb, order), order), c.hls)
                << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        for (const auto& c : toRgb)
            EXPECT_EQ(Convert1(HlsToRgb, c.hls, order), InOrder(c.rgb, order))
                << int(c.hls[0]) << "," << int(c.hls[1]) << "," << int(c.hls[2]);
    }
}

TEST(Hls, HueValueWrapsAndTruncatesTowardZero) {
    const struct {
        int m1, m2, h, want;
    } cases[] = {
        {10, 200, 0, 10},    {10, 200, 42, 197},  {10, 200, 43, 200}, {10, 200, 127, 200},
        {10, 200, 128, 197}, {10, 200, 170, 10},  {10, 200, 171, 10}, {10, 200, 255, 10},
        {10, 200, 256, 14},  // wraps to 1
        {10, 200, 340, 200},  // wraps to 85
        {10, 200, -1, 10},    // wraps to 254
        {10, 200, -85, 10},   // wraps to 170
        {10, 200, -250, 32},  // wraps to 5: 10 + 190 * 30 / 255
        {200, 10, 1, 196},    // -1140 / 255 truncates to -4
        {200, 10, 169, 196},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HlsHueValue(c.m1, c.m2, c.h), c.want) << c.m1 << "," << c.m2 << " h " << c.h;
}

// Every RGB triple: L is the midrange, S and H the truncated quotients of
// their definitions, grey pixels have S = 0 and H = 0, hues lie in 0..254.
TEST(Hls, AllRgbTriples) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> bytes(all.size());
    RgbToHls(all.data(), bytes.data(), 4096, 4096, 0, 0, 1);
    // q is num / den truncated toward zero (den > 0).
    auto truncated = [](int64_t q, int64_t num, int64_t den) {
        if (num < 0) q = -q, num = -num;
        return q >= 0 && q * den <= num && num < (q + 1) * den;
    };
    int64_t bad = 0;
    for (size_t i = 0; i < all.size(); i += 3) {
        const int r = all[i], g = all[i + 1], b = all[i + 2];
        const int mx = Max3(r, g, b), mn = Min3(r, g, b), d = mx - mn;
        int32_t h, l, s;
        RgbToHlsPixel(r, g, b, &h, &l, &s);
        bool ok = l == (mx + mn) / 2 && h >= 0 && h <= 254 && s >= 0 && s <= 255;
        if (d == 0) {
            ok = ok && s == 0 && h == 0;
        } else {
            ok = ok && s > 0 && truncated(s, 255 * d, l <= 127 ? mx + mn : 510 - mx - mn);
            int num, base;
            if (r == mx) num = 255 * (g - b), base = 0;
            else if (g == mx) num = 255 * (b - r), base = 85;
            else num = 255 * (r - g), base = 170;
            const int h0 = (base == 0 && h > 127) ? h - 255 : h - base;
            ok = ok && truncated(h0, num, 6 * d);
        }
        ok = ok && bytes[i] == h && bytes[i + 1] == l && bytes[i + 2] == s;
        if (!ok && ++bad < 5) ADD_FAILURE() << "rgb " << r << "," << g << "," << b;
    }
    EXPECT_EQ(bad, 0);
}

// Every HLS byte triple gives channel values within 0..255 before they are
// stored, S = 0 gives grey L, and the bytes written are those values.
TEST(Hls, AllHlsTriplesStayInRange) {
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> bytes(all.size());
    HlsToRgb(all.data(), bytes.data(), 4096, 4096, 0, 0, 0);
    int64_t bad = 0;
    for (size_t i = 0; i < all.size(); i += 3) {
        const int h = all[i], l = all[i + 1], s = all[i + 2];
        int32_t r, g, b;
        HlsToRgbPixel(h, l, s, &r, &g, &b);
        bool ok = Min3(r, g, b) >= 0 && Max3(r, g, b) <= 255;
        if (s == 0) ok = ok && r == l && g == l && b == l;
        ok = ok && bytes[i] == b && bytes[i + 1] == g && bytes[i + 2] == r;  // BGR
        if (!ok && ++bad < 5) ADD_FAILURE() << "hls " << h << "," << l << "," << s;
    }
    EXPECT_EQ(bad, 0);
}

// Rows mixing grey and coloured pixels: each pixel converts at its own
// place, pads are skipped and left alone, in both byte orders and in place.
TEST(HsvHlsWalk, PadsOrdersInPlace) {
    const struct {
        const char* name;
        Conv fn;
    } convs[] = {{"RgbToHsv", RgbToHsv}, {"HsvToRgb", HsvToRgb},
                 {"RgbToHls", RgbToHls}, {"HlsToRgb", HlsToRgb}};
    for (const auto& c : convs) {
        for (int w : {0, 1, 2, 5})
            for (int h : {1, 3})
                for (int srcPad : {0, 4})
                    for (int dstPad : {0, 3})
                        for (int32_t order : {0, 1}) {
                            auto src = test::RandomImage(w, h, 3, srcPad, 3 + w * 7 + h);
                            for (int y = 0; y < h; ++y)  // every other pixel grey
                                for (int x = 0; x < w; x += 2) {
                                    uint8_t* p = &src[size_t(y * (w * 3 + srcPad) + x * 3)];
                                    p[1] = p[2] = p[0];
                                }
                            std::vector<uint8_t> dst(size_t((w * 3 + dstPad) * h), 0xA5);
                            auto expected = dst;
                            for (int y = 0; y < h; ++y)
                                for (int x = 0; x < w; ++x)
                                    c.fn(&src[size_t(y * (w * 3 + srcPad) + x * 3)],
                                         &expected[size_t(y * (w * 3 + dstPad) + x * 3)], 1, 1, 0,
                                         0, order);
                            EXPECT_EQ(c.fn(src.data(), dst.data(), w, h, srcPad, dstPad, order),
                                      CLR_SUCCESS);
                            EXPECT_EQ(dst, expected) << c.name << " w " << w << " h " << h
                                                     << " pads " << srcPad << "/" << dstPad
                                                     << " order " << order;
                        }
        const int w = 7, h = 3, pad = 2;
        const auto src = test::RandomImage(w, h, 3, pad, 99);
        auto expected = src, buf = src;
        c.fn(src.data(), expected.data(), w, h, pad, pad, 0);
        c.fn(buf.data(), buf.data(), w, h, pad, pad, 0);
        EXPECT_EQ(buf, expected) << c.name << " in place";
        std::vector<uint8_t> dst(32, 0xA5);
        EXPECT_EQ(c.fn(src.data(), dst.data(), 4, 0, 0, 0, 1), CLR_SUCCESS);
        EXPECT_EQ(c.fn(src.data(), dst.data(), 4, -1, 0, 0, 1), CLR_SUCCESS);
        EXPECT_EQ(c.fn(src.data(), dst.data(), 0, 3, 0, 0, 1), CLR_SUCCESS);
        EXPECT_EQ(c.fn(src.data(), dst.data(), -2, 3, 0, 0, 1), CLR_SUCCESS);
        EXPECT_EQ(dst, std::vector<uint8_t>(32, 0xA5)) << c.name;
    }
}

TEST(HsvHlsPublic, ConvertDirectUsesTheConverters) {
    const int w = 5, h = 3, srcPad = 2, dstPad = 4;
    const auto src = test::RandomImage(w, h, 3, srcPad, 12);
    const struct {
        int32_t from, to;
        Conv fn;
        int32_t order;
    } cases[] = {
        {CLRSPACE_RGB, CLRSPACE_HSV, RgbToHsv, 1}, {CLRSPACE_HSV, CLRSPACE_BGR, HsvToRgb, 0},
        {CLRSPACE_BGR, CLRSPACE_HLS, RgbToHls, 0}, {CLRSPACE_HLS, CLRSPACE_RGB, HlsToRgb, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> got(size_t((w * 3 + dstPad) * h), 0xA5), want = got;
        c.fn(src.data(), want.data(), w, h, srcPad, dstPad, c.order);
        EXPECT_EQ(Zu_ClrConvertDirect(c.from, c.to, src.data(), got.data(), w, h, srcPad, dstPad),
                  CLR_SUCCESS);
        EXPECT_EQ(got, want) << c.from << " -> " << c.to;
    }
}

// ---- Vector twins ---------------------------------------------------------

class HsvHlsTwins : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasAvx2()) GTEST_SKIP() << "no AVX2: the dispatchers run the references";
    }
    void TearDown() override { testing::ForceCpuLevel(-1); }
};

const struct {
    const char* name;
    Conv scalar, twin, dispatch;
} kTwins[] = {
    {"RgbToHsv", RgbToHsvScalar, RgbToHsvAvx2, RgbToHsv},
    {"HsvToRgb", HsvToRgbScalar, HsvToRgbAvx2, HsvToRgb},
    {"RgbToHls", RgbToHlsScalar, RgbToHlsAvx2, RgbToHls},
    {"HlsToRgb", HlsToRgbScalar, HlsToRgbAvx2, HlsToRgb},
};

// Every byte triple through each twin, both byte orders: exactly the
// reference's bytes, once in rows of 4096 pixels (whole steps of 16) and once
// in rows of 8 (every pixel in the row tail). Quick runs check 1/64 of the
// triples.
TEST_F(HsvHlsTwins, TwinsMatchReferencesOnEveryTriple) {
    const std::vector<uint8_t> all = test::AllRgb();
    const int32_t pixels = test::QuickRun() ? (1 << 18) : (1 << 24);
    const size_t bytes = size_t(pixels) * 3;
    std::vector<uint8_t> ref(bytes), vec(bytes);
    for (const auto& t : kTwins)
        for (int32_t width : {4096, 8})
            for (int32_t order : {0, 1}) {
                t.scalar(all.data(), ref.data(), width, pixels / width, 0, 0, order);
                t.twin(all.data(), vec.data(), width, pixels / width, 0, 0, order);
                test::ExpectSameBytes(vec, ref,
                                      std::string(t.name) + " width " + std::to_string(width) +
                                          " rgbOrder " + std::to_string(order));
                if (HasFatalFailure()) return;
            }
}

TEST_F(HsvHlsTwins, LevelsAgreeOnShortRowsPadsAndInPlace) {
    for (const auto& t : kTwins) test::ExpectLevelsAgree(t.dispatch, 3, 3, true);
}

TEST_F(HsvHlsTwins, TwinsTouchNothingOutsideTheRows) {
    for (const auto& t : kTwins) test::ExpectTwinStaysInsideRows(t.twin, t.scalar, 3, 3);
}

}  // namespace
}  // namespace zuclr
