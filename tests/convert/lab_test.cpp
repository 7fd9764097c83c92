// CIELab formula converters: the tabulated converters against the per-pixel
// formulas written out in full (every RGB value, every Lab byte triple),
// the gamma encoding by steps against pow around every step, the worked
// values, both byte orders, row layout, in-place calls and the public entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/lab.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "support/quick.h"
#include "support/row_layout.h"
#include "support/twin_checks.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Px = std::array<uint8_t, 3>;
using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

constexpr double S(float v) { return static_cast<double>(v); }

// RGB to Lab exactly as the formula reads: pow per channel, no tables.
Px RgbToLabFormula(int32_t R, int32_t G, int32_t B) {
    const double c = 0.00392156862745098;
    const double e = 1.0 / (45 * 0.01);
    const double r = std::pow(R * c, e), g = std::pow(G * c, e), b = std::pow(B * c, e);
    const double X = (S(0.412453f) * r + S(0.180423f) * b) + S(0.35758f) * g;
    const double Y = (S(0.212671f) * r + S(0.072169f) * b) + S(0.71516f) * g;
    const double Z = (S(0.019334f) * r + S(0.950227f) * b) + S(0.119193f) * g;
    const double xr = (X * 100.0) * 0.010524476602567397;
    const double yr = (Y * 100.0) * 0.01;
    const double zr = (Z * 100.0) * 0.009194134194011438;
    auto f = [](double t) {
        return t > 0.008856 ? std::pow(t, 0.3333333333333333) : 7.7867 * t + 0.13793103448275862;
    };
    const double fx = f(xr), fy = f(yr), fz = f(zr);
    const int32_t L = TruncI32(116 * fy - 16);
    const int32_t a = TruncI32(500 * (fx - fy));
    const int32_t bb = TruncI32(200 * (fy - fz));
    return {static_cast<uint8_t>(((L % 256 + 256) % 256) * 255 / 100), static_cast<uint8_t>(a),
            static_cast<uint8_t>(bb)};
}

// Lab bytes to R, G, B exactly as the formula reads.
Px LabToRgbFormula(uint8_t b0, uint8_t b1, uint8_t b2) {
    const int32_t L = TruncI32(b0 * 0.3921568627450981);
    const int32_t a = static_cast<int8_t>(b1), b = static_cast<int8_t>(b2);
    const double fy = (L + 16) * 0.008620689655172414;
    const double fx = fy + a * 0.002;
    const double fz = fy - b * 0.005;
    auto finv = [](double t) {
        const double v =
            t > 0.20689 ? std::pow(t, 3.0) : (t - 0.13793103448275862) * 0.12842410777351124;
        return std::min(std::max(v, 0.0), 1.0);
    };
    const double X = 0.95 * finv(fx), Y = finv(fy), Z = 1.088 * finv(fz);
    const double R = (S(3.240479f) * X - S(0.498535f) * Z) - S(1.53715f) * Y;
    const double G = (-S(0.969256f) * X + S(0.041556f) * Z) + S(1.875992f) * Y;
    const double Bl = (S(0.055648f) * X + S(1.057311f) * Z) - S(0.204043f) * Y;
    auto code = [](double v) {
        if (v < 0) v = 0;
        if (v > 1) v = 1;
        const int32_t k = TruncI32(std::pow(v, 45 * 0.01) * 255 + 0.5);
        return static_cast<uint8_t>(std::clamp(k, 0, 255));
    };
    return {code(R), code(G), code(Bl)};
}

Px Convert1(Conv f, Px in, int32_t rgbOrder = 1) {
    Px out{};
    EXPECT_EQ(f(in.data(), out.data(), 1, 1, 0, 0, rgbOrder), CLR_SUCCESS);
    return out;
}

// Runs fn(first, count) over the 2^24 triples in chunks of 65536 on all
// cores and returns the sum of its results.
template <class Fn>
size_t OverAllTriples(Fn fn) {
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<size_t> bad(threads, 0);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (uint32_t chunk = t; chunk < 256; chunk += threads) bad[t] += fn(chunk << 16);
        });
    for (auto& th : pool) th.join();
    size_t total = 0;
    for (size_t v : bad) total += v;
    return total;
}

// 65536 triples from first on, as packed bytes: first + i gives byte 0 =
// its bits 16..23, byte 1 = bits 8..15, byte 2 = bits 0..7.
std::vector<uint8_t> Triples(uint32_t first) {
    std::vector<uint8_t> v(65536 * 3);
    for (uint32_t i = 0; i < 65536; ++i) {
        const uint32_t c = first + i;
        v[i * 3] = static_cast<uint8_t>(c >> 16);
        v[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
        v[i * 3 + 2] = static_cast<uint8_t>(c);
    }
    return v;
}

TEST(RgbToLab, WorkedValues) {
    const std::pair<Px, Px> cases[] = {
        {{255, 255, 255}, {255, 0, 0}}, {{0, 0, 0}, {0, 0, 0}},
        {{128, 128, 128}, {135, 0, 0}},  // L = 53
        {{255, 0, 0}, {135, 80, 67}},    {{0, 0, 255}, {81, 79, 149}},  // b = -107
        {{200, 100, 50}, {135, 36, 47}},
    };
    for (const auto& [rgb, lab] : cases) {
        EXPECT_EQ(Convert1(RgbToLab, rgb), lab);
        // A BGR source holding the same colour gives the same Lab bytes.
        EXPECT_EQ(Convert1(RgbToLab, {rgb[2], rgb[1], rgb[0]}, 0), lab);
    }
}

TEST(LabToRgb, WorkedValues) {
    const std::pair<Px, Px> cases[] = {
        {{135, 0, 0}, {124, 124, 124}},  // L truncated to 52, different white
        {{255, 0, 0}, {255, 255, 255}},
        {{0, 0, 0}, {0, 0, 0}},
        {{135, 36, 47}, {194, 97, 47}},
    };
    for (const auto& [lab, rgb] : cases) {
        EXPECT_EQ(Convert1(LabToRgb, lab), rgb);
        EXPECT_EQ(Convert1(LabToRgb, lab, 0), (Px{rgb[2], rgb[1], rgb[0]}));
    }
}

TEST(RgbToLab, EqualsTheFormulaForEveryRgbValue) {
    const size_t bad = OverAllTriples([](uint32_t first) {
        const std::vector<uint8_t> rgb = Triples(first);
        std::vector<uint8_t> bgr(rgb.size()), lab(rgb.size()), lab2(rgb.size());
        for (size_t i = 0; i < rgb.size(); i += 3) {
            bgr[i] = rgb[i + 2], bgr[i + 1] = rgb[i + 1], bgr[i + 2] = rgb[i];
        }
        RgbToLab(rgb.data(), lab.data(), 65536, 1, 0, 0, 1);
        RgbToLab(bgr.data(), lab2.data(), 256, 256, 0, 0, 0);
        size_t n = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            const Px want = RgbToLabFormula(rgb[i], rgb[i + 1], rgb[i + 2]);
            n += std::memcmp(want.data(), &lab[i], 3) != 0;
            n += std::memcmp(want.data(), &lab2[i], 3) != 0;
        }
        return n;
    });
    EXPECT_EQ(bad, 0u);
}

TEST(LabToRgb, EqualsTheFormulaForEveryLabTriple) {
    const size_t bad = OverAllTriples([](uint32_t first) {
        const std::vector<uint8_t> lab = Triples(first);
        std::vector<uint8_t> rgb(lab.size()), bgr(lab.size());
        LabToRgb(lab.data(), rgb.data(), 65536, 1, 0, 0, 1);
        LabToRgb(lab.data(), bgr.data(), 256, 256, 0, 0, 0);
        size_t n = 0;
        for (size_t i = 0; i < lab.size(); i += 3) {
            const Px want = LabToRgbFormula(lab[i], lab[i + 1], lab[i + 2]);
            n += std::memcmp(want.data(), &rgb[i], 3) != 0;
            n += !(bgr[i] == want[2] && bgr[i + 1] == want[1] && bgr[i + 2] == want[0]);
        }
        return n;
    });
    EXPECT_EQ(bad, 0u);
}

// The encoding by steps against the formula: around the first double of
// every code (found here by bisection with pow), where a wrong step, bucket
// or comparison would show, and on doubles spread over every exponent.
TEST(LabToRgb, EncodingByStepsEqualsPowAroundEveryStep) {
    EXPECT_TRUE(LabEncodeBySteps());
    const auto formula = [](double v) -> int32_t {
        if (v <= 0.0) return 0;
        if (v >= 1.0) return 255;
        return std::clamp(TruncI32(std::pow(v, 45 * 0.01) * 255 + 0.5), 0, 255);
    };
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    const auto value = [](uint64_t b) { return std::bit_cast<double>(b); };
    for (int k = 1; k < 256; ++k) {
        uint64_t lo = bits(0x1p-40), hi = bits(1.0);  // formula(lo) < k <= formula(hi)
        while (hi - lo > 1) {
            const uint64_t m = lo + (hi - lo) / 2;
            (formula(value(m)) >= k ? hi : lo) = m;
        }
        for (int64_t d = -300; d <= 300; ++d) {
            const double v = value(hi + static_cast<uint64_t>(d));
            ASSERT_EQ(LabEncodeLinear(v), formula(v)) << "code " << k << " v " << v;
        }
    }
    std::mt19937_64 rng(3);
    for (int i = 0; i < 200000; ++i) {
        // Exponents -60..1 with random mantissas, both signs.
        const int exponent = static_cast<int>(rng() % 62) - 60;
        const double v = std::ldexp(1.0 + static_cast<double>(rng() >> 11) * 0x1p-53, exponent);
        ASSERT_EQ(LabEncodeLinear(v), formula(v)) << v;
        ASSERT_EQ(LabEncodeLinear(-v), 0) << -v;
    }
    for (double v : {0.0, -0.0, 0x1p-1074, 0x1p-21, 1.0, 1.5, 1e300, -1e300})
        EXPECT_EQ(LabEncodeLinear(v), formula(v)) << v;
}

TEST(RgbToLab, RangesForEveryRgbValue) {
    // L within 0..100 (byte 0 = floor(L * 255 / 100)), a within -86..98 and
    // b within -107..94: nothing wraps.
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> lab(all.size());
    RgbToLab(all.data(), lab.data(), 4096, 4096, 0, 0, 1);
    int aMin = 0, aMax = 0, bMin = 0, bMax = 0;
    std::array<bool, 256> lByte{};
    for (size_t i = 0; i < lab.size(); i += 3) {
        lByte[lab[i]] = true;
        const int a = static_cast<int8_t>(lab[i + 1]), b = static_cast<int8_t>(lab[i + 2]);
        aMin = std::min(aMin, a), aMax = std::max(aMax, a);
        bMin = std::min(bMin, b), bMax = std::max(bMax, b);
    }
    EXPECT_EQ(aMin, -86);
    EXPECT_EQ(aMax, 98);
    EXPECT_EQ(bMin, -107);
    EXPECT_EQ(bMax, 94);
    for (int v = 0; v < 256; ++v) {
        bool isLByte = false;
        for (int l = 0; l <= 100; ++l) isLByte |= l * 255 / 100 == v;
        if (!isLByte) {
            EXPECT_FALSE(lByte[v]) << v;
        }
    }
}

TEST(LabFormulas, RowLayoutPadsAndInPlace) {
    test::CheckRowLayout(RgbToLab, 17);
    test::CheckRowLayout(LabToRgb, 17);
    test::CheckNothingWritten(RgbToLab);
    test::CheckNothingWritten(LabToRgb);
}

TEST(LabFormulas, PublicEntry) {
    const std::vector<uint8_t> rgb = {255, 0, 0, 200, 100, 50, 9, 9, 9, 0, 0, 255};
    // Two rows of two pixels with a pad of one byte after each row.
    std::vector<uint8_t> src(14, 0), lab(14, 0xEE), back(14, 0xEE);
    std::copy(rgb.begin(), rgb.begin() + 6, src.begin());
    std::copy(rgb.begin() + 6, rgb.end(), src.begin() + 7);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_LAB, src.data(), lab.data(), 2, 2, 1, 1),
              CLR_SUCCESS);
    EXPECT_EQ((std::vector<uint8_t>(lab.begin(), lab.begin() + 6)),
              (std::vector<uint8_t>{135, 80, 67, 135, 36, 47}));
    EXPECT_EQ(lab[6], 0xEE);
    EXPECT_EQ((std::vector<uint8_t>(lab.begin() + 10, lab.begin() + 13)),
              (std::vector<uint8_t>{81, 79, 149}));
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_LAB, CLRSPACE_BGR, lab.data(), back.data(), 2, 2, 1, 1),
              CLR_SUCCESS);
    const Px bgr = Convert1(LabToRgb, {135, 36, 47}, 0);
    EXPECT_EQ((std::vector<uint8_t>(back.begin() + 3, back.begin() + 6)),
              (std::vector<uint8_t>(bgr.begin(), bgr.end())));
    EXPECT_EQ((std::vector<uint8_t>(back.begin() + 3, back.begin() + 6)),
              (std::vector<uint8_t>{47, 97, 194}));
    // BGR source.
    const uint8_t bgrSrc[3] = {50, 100, 200};
    uint8_t out[3];
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_BGR, CLRSPACE_LAB, bgrSrc, out, 1, 1, 0, 0),
              CLR_SUCCESS);
    EXPECT_EQ((Px{out[0], out[1], out[2]}), (Px{135, 36, 47}));
}

// ---- Vector twins ----------------------------------------------------------------

struct FormulaTwin {
    const char* name;
    Conv dispatch, scalar, vector;
};
const FormulaTwin kTwins[] = {
    {"RgbToLab", RgbToLab, RgbToLabScalar, RgbToLabAvx2},
    {"LabToRgb", LabToRgb, LabToRgbScalar, LabToRgbAvx2},
};

// Every source triple (rows of 4096 pixels; quick runs: every 61st row),
// both byte orders, out of place and in place: the twins' bytes are the
// references'. RgbToLab's twin hands about one pixel in a thousand back to
// the reference (near a rounding step, near the edge of f's pieces), here
// on rows converted in place too.
TEST(LabFormulaTwins, EveryTripleInBothOrdersAndInPlace) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    std::vector<uint8_t> all = test::AllRgb();
    int32_t rows = 4096;
    if (test::QuickRun()) {
        rows = 0;
        for (int32_t y = 0; y < 4096; y += 61, ++rows)
            std::memmove(&all[size_t(rows) * 4096 * 3], &all[size_t(y) * 4096 * 3], 4096 * 3);
        all.resize(size_t(rows) * 4096 * 3);
    }
    std::vector<uint8_t> ref(all.size()), vec(all.size());
    for (const FormulaTwin& t : kTwins)
        for (int32_t order : {0, 1}) {
            const std::string what = std::string(t.name) + " rgbOrder " + std::to_string(order);
            t.scalar(all.data(), ref.data(), 4096, rows, 0, 0, order);
            t.vector(all.data(), vec.data(), 4096, rows, 0, 0, order);
            test::ExpectSameBytes(vec, ref, what);
            vec = all;
            t.vector(vec.data(), vec.data(), 4096, rows, 0, 0, order);
            test::ExpectSameBytes(vec, ref, what + " in place");
        }
}

// The bound of the twin's single-precision cube root on every float it is
// used on (0.0088 to 1.0025), in blocks across all cores: its fallback to
// the reference rests on it.
TEST(LabFormulaTwins, CubeRootWithinItsBoundOnEveryFloat) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const uint32_t first = std::bit_cast<uint32_t>(0.0088f),
                   last = std::bit_cast<uint32_t>(1.0025f);
    const uint32_t step = test::QuickRun() ? 61 : 1;  // quick runs: a sample
    constexpr uint32_t kBlock = 1 << 16;
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<double> worst(threads, 0.0);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::vector<float> in(kBlock), out(kBlock);
            for (uint64_t b = first + uint64_t{t} * kBlock * step; b <= last;
                 b += uint64_t{threads} * kBlock * step) {
                int32_t n = 0;
                for (uint64_t v = b; v <= last && n < int32_t{kBlock}; v += step)
                    in[n++] = std::bit_cast<float>(static_cast<uint32_t>(v));
                LabCubeRootAvx2(in.data(), out.data(), n);
                for (int32_t i = 0; i < n; ++i)
                    worst[t] =
                        std::max(worst[t], std::fabs(out[i] / std::cbrt(double{in[i]}) - 1.0));
            }
        });
    for (auto& th : pool) th.join();
    EXPECT_LE(*std::max_element(worst.begin(), worst.end()), kLabCubeRootError);
}

// Short rows at both levels and against guard pages, and rows across the
// twins' chunks of 64 pixels, with pads, in place.
TEST(LabFormulaTwins, RowsPadsInPlaceAndGuardPages) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (const FormulaTwin& t : kTwins) {
        SCOPED_TRACE(t.name);
        test::ExpectLevelsAgree(t.dispatch, 3, 3, true);
        test::ExpectTwinStaysInsideRows(t.vector, t.scalar, 3, 3);
        for (int32_t width : {63, 64, 65, 71, 72, 129, 200})
            for (int32_t order : {0, 1}) {
                const int32_t pad = 5, height = 3;
                const auto image =
                    test::RandomImage(width, height, 3, pad, uint32_t(width + order));
                auto ref = image, vec = image;
                t.scalar(ref.data(), ref.data(), width, height, pad, pad, order);
                t.vector(vec.data(), vec.data(), width, height, pad, pad, order);
                ASSERT_EQ(vec, ref) << "width " << width << " rgbOrder " << order;
            }
    }
}

}  // namespace
}  // namespace zuclr
