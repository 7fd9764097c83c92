// Fixed-point CIELab tables: the helpers' exact values, the converters'
// known colours and round trips, agreement with an independent double
// model over every input, the row walk, refused records, the parameter
// update entry points and conversion through a handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/handle.h"
#include "convert/converters.h"
#include "convert/lab_tables.h"
#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"
#include "support/quick.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Px = std::array<uint8_t, 3>;

LabParams Record(LabValues v) {
    return {32, 0, v.lOffset, v.lRange, v.aOffset, v.aRange, v.bOffset, v.bRange};
}

constexpr LabValues kFullByte = {0, 100, 128, 255, 128, 255};

// Both structures of one record, released at the end of the scope.
struct Structures {
    LabToRgbState* toRgb = nullptr;
    RgbToLabTables* toLab = nullptr;
    int32_t result;
    explicit Structures(LabValues v) {
        const LabParams rec = Record(v);
        result = MakeLabStructures(rec, 45, &toRgb, &toLab);
    }
    ~Structures() {
        FreeLabToRgbState(toRgb);
        FreeRgbToLabTables(toLab);
    }
};

Px ToLab(const RgbToLabTables* t, Px rgb, int32_t order = 1) {
    Px out{};
    RgbToLabFixed(t, rgb.data(), out.data(), 1, 1, 0, 0, order);
    return out;
}

Px ToRgb(const LabToRgbState* s, Px lab, int32_t order = 1) {
    Px out{};
    LabToRgbFixed(s, lab.data(), out.data(), 1, 1, 0, 0, order);
    return out;
}

// ---- Helpers and tables -----------------------------------------------------

TEST(LabFixedHelpers, FixedMul16RoundsDownAndWraps) {
    struct Case {
        int32_t a, b, want;
    } cases[] = {
        {65536, 12345, 12345},
        {-65536, 12345, -12345},
        {32768, 1, 1},                       // exactly one half rounds up
        {32767, 1, 0},
        {-32768, 1, 0},                      // floor((-32768 + 32768) / 65536)
        {-32769, 1, -1},                     // floor, not truncation
        {0x40000000, 0x20000, INT32_MIN},    // 2^31 kept to 32 bits
        {0x40000000, 0x40000, 0},            // 2^32 kept to 32 bits
        {INT32_MIN, INT32_MIN, 0},           // 2^46
        {INT32_MAX, INT32_MAX, -65536},      // (2^62 - 2^32 + 1 + 2^15) >> 16, low word
    };
    for (const Case& c : cases) EXPECT_EQ(FixedMul16(c.a, c.b), c.want) << c.a << " * " << c.b;
}

TEST(LabFixedHelpers, InverseFunctionEndsAndClamps) {
    EXPECT_EQ(LabFInverseQ28(268435456), 268435456);  // f = 1 gives 1
    EXPECT_EQ(LabFInverseQ28(37025548), 0);           // f = 4/29 gives 0 on the linear piece
    EXPECT_EQ(LabFInverseQ28(0), 0);                  // negative result clamps
    EXPECT_EQ(LabFInverseQ28(300000000), 268435456);  // above 1 clamps
    // Arguments at the ends of the 32-bit range wrap inside and still clamp.
    for (int32_t t : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 127}) {
        const int32_t y = LabFInverseQ28(t);
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 268435456);
    }
}

TEST(LabFixedHelpers, FunctionSamplesAndInterpolation) {
    Structures s(kFullByte);
    ASSERT_EQ(s.result, CLR_SUCCESS);
    const uint16_t* f = s.toLab->fSamples;
    EXPECT_EQ(f[0], 9039);
    EXPECT_EQ(f[4095], 65531);
    EXPECT_EQ(LabFQ16(65520, f), 65531);
    EXPECT_EQ(LabFQ16(65535, f), 65536);  // interpolates towards f(1) = 65536
    EXPECT_EQ(LabFQ16(65536, f), 65536);
    EXPECT_EQ(LabFQ16(INT32_MAX, f), 65536);
    EXPECT_EQ(LabFQ16(-1, f), 9039);
    EXPECT_EQ(LabFQ16(INT32_MIN, f), 9039);
    EXPECT_EQ(LabFQ16(8, f), f[0] + ((f[1] - f[0]) * 8 + 8) / 16);
    // The samples never fall: the range fitting relies on 9039..65536.
    for (int j = 1; j < 4096; ++j) ASSERT_LE(f[j - 1], f[j]) << j;
}

TEST(LabFixedHelpers, ThresholdsAndCodeSearch) {
    Structures s(kFullByte);
    ASSERT_EQ(s.result, CLR_SUCCESS);
    const int32_t* t = s.toRgb->thresholds;
    EXPECT_EQ(t[0], 258);
    EXPECT_EQ(t[254], 267267204);
    EXPECT_EQ(LinearToCode(257, t), 0);
    EXPECT_EQ(LinearToCode(258, t), 1);
    EXPECT_EQ(LinearToCode(267267203, t), 254);
    EXPECT_EQ(LinearToCode(267267204, t), 255);
    EXPECT_EQ(LinearToCode(INT32_MIN, t), 0);
    EXPECT_EQ(LinearToCode(INT32_MAX, t), 255);
    // The search counts the thresholds not above v; v = T[i] is where the
    // count steps, so checking around every threshold covers every v.
    for (int i = 0; i < 255; ++i)
        for (int32_t v = t[i] - 2; v <= t[i] + 2; ++v)
            ASSERT_EQ(LinearToCode(v, t), std::upper_bound(t, t + 255, v) - t) << v;
}

// The search is not quite rnd(255 * v^0.45): where the rounding of a
// threshold went down, v = T[i] lies below the exact point where code i + 1
// starts and already gets i + 1. Everywhere else the two agree.
TEST(LabFixedHelpers, CodeSearchAgainstPowerLaw) {
    Structures s(kFullByte);
    ASSERT_EQ(s.result, CLR_SUCCESS);
    const int32_t* t = s.toRgb->thresholds;
    int roundedDown = 0;
    for (int i = 0; i < 255; ++i) {
        const double exact = 268435456.0 * std::pow((i + 0.5) / 255.0, 1.0 / 0.45);
        const bool down = t[i] < exact;
        roundedDown += down;
        for (int32_t v = t[i] - 2; v <= t[i] + 2; ++v) {
            const int32_t power =
                static_cast<int32_t>(255.0 * std::pow(v / 268435456.0, 0.45) + 0.5);
            const int32_t want = (down && v == t[i]) ? power + 1 : power;
            ASSERT_EQ(LinearToCode(v, t), want) << "threshold " << i << " v " << v;
        }
    }
    EXPECT_EQ(roundedDown, 121);
}

TEST(LabFixedHelpers, ConstantSets) {
    Structures s(kFullByte);
    ASSERT_EQ(s.result, CLR_SUCCESS);
    // The creation white is single precision.
    EXPECT_EQ(s.toRgb->white[0], 95.0166015625);
    EXPECT_EQ(s.toRgb->white[1], 100.0);
    EXPECT_EQ(s.toRgb->white[2], 108.76499938964844);
    EXPECT_EQ(std::memcmp(s.toRgb->white, s.toLab->white, sizeof(s.toLab->white)), 0);
    EXPECT_EQ(s.toRgb->matrix[0], static_cast<double>(3.240479f));
    EXPECT_EQ(s.toLab->matrix[8], static_cast<double>(0.950227f));

    LabToRgbState* d = MakeDefaultLabToRgbState(45);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->white[0], 96.421);
    EXPECT_EQ(d->white[1], 99.997);
    EXPECT_EQ(d->white[2], 82.524);
    EXPECT_EQ(d->matrix[0], static_cast<double>(2.8308806f));
    EXPECT_EQ(d->matrix[8], static_cast<double>(1.766278f));
    const LabValues& v = d->values;
    EXPECT_EQ((std::array{v.lOffset, v.lRange, v.aOffset, v.aRange, v.bOffset, v.bRange}),
              (std::array{0, 100, 128, 170, 96, 200}));
    FreeLabToRgbState(d);
}

// ---- Converters -----------------------------------------------------------

TEST(LabFixedConvert, KnownColours) {
    struct Case {
        LabValues values;
        Px rgb, lab;
        bool roundTrip;
    } cases[] = {
        {kFullByte, {255, 255, 255}, {255, 128, 128}, true},
        {kFullByte, {0, 0, 0}, {0, 128, 128}, true},
        {kFullByte, {128, 128, 128}, {137, 128, 128}, true},
        {kFullByte, {255, 0, 0}, {136, 208, 195}, false},
        // a* beyond the byte range: fitted to the limit, clamped to 0.
        {kDefaultLabValues, {0, 255, 0}, {224, 0, 202}, false},
        {kDefaultLabValues, {0, 0, 255}, {82, 175, 0}, false},
    };
    for (const Case& c : cases) {
        Structures s(c.values);
        ASSERT_EQ(s.result, CLR_SUCCESS);
        const Px bgr = {c.rgb[2], c.rgb[1], c.rgb[0]};
        EXPECT_EQ(ToLab(s.toLab, c.rgb, 1), c.lab);
        EXPECT_EQ(ToLab(s.toLab, bgr, 0), c.lab);
        if (c.roundTrip) {
            EXPECT_EQ(ToRgb(s.toRgb, c.lab, 1), c.rgb);
            EXPECT_EQ(ToRgb(s.toRgb, c.lab, 0), bgr);
        }
    }
}

// CIE L*a*b* in doubles with the same white, matrices and power law; the
// fixed-point path stays within one code step of it everywhere (the range
// (0, 100, 128, 255, 128, 255) holds every RGB colour, so no fitting).
double Fwd(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
double Inv(double t) { return t > 0.20689 ? t * t * t : (t - 16.0 / 116.0) / 7.787; }
constexpr double kM[9] = {0.412453, 0.35758,  0.180423, 0.212671, 0.71516,
                          0.072169, 0.019334, 0.119193, 0.950227};
constexpr double kIm[9] = {3.240479,  -1.53715,  -0.498535, -0.969256, 1.875992,
                           0.041556,  0.055648,  -0.204043, 1.057311};
constexpr double kW[3] = {95.0166, 100.0, 108.765};

int32_t Code(double x) { return static_cast<int32_t>(std::lround(std::clamp(x, 0.0, 255.0))); }

TEST(LabFixedConvert, RgbToLabWithinOneStepOfModel) {
    Structures s(kFullByte);
    ASSERT_EQ(s.result, CLR_SUCCESS);
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> lab(all.size());
    RgbToLabFixed(s.toLab, all.data(), lab.data(), 1 << 24, 1, 0, 0, 1);
    double lin[256];
    for (int i = 0; i < 256; ++i) lin[i] = std::pow(i / 255.0, 1.0 / 0.45);
    int worst = 0;
    for (size_t p = 0; p < all.size(); p += 3) {
        const double r = lin[all[p]], g = lin[all[p + 1]], b = lin[all[p + 2]];
        const double fx = Fwd((kM[0] * r + kM[1] * g + kM[2] * b) * 100.0 / kW[0]);
        const double fy = Fwd(kM[3] * r + kM[4] * g + kM[5] * b);
        const double fz = Fwd((kM[6] * r + kM[7] * g + kM[8] * b) * 100.0 / kW[2]);
        const int32_t want[3] = {Code((116.0 * fy - 16.0) * 2.55), Code(500.0 * (fx - fy) + 128.0),
                                 Code(200.0 * (fy - fz) + 128.0)};
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(lab[p + k] - want[k]));
    }
    EXPECT_LE(worst, 1);
}

TEST(LabFixedConvert, LabToRgbWithinOneStepOfModelInGamut) {
    Structures s(kFullByte);
    ASSERT_EQ(s.result, CLR_SUCCESS);
    const std::vector<uint8_t> all = test::AllRgb();  // every Lab byte triple
    std::vector<uint8_t> rgb(all.size());
    LabToRgbFixed(s.toRgb, all.data(), rgb.data(), 1 << 24, 1, 0, 0, 1);
    int worst = 0, inGamut = 0;
    for (size_t p = 0; p < all.size(); p += 3) {
        const double fy = (all[p] * 100.0 / 255.0 + 16.0) / 116.0;
        const double fx = fy + (all[p + 1] - 128.0) / 500.0;
        const double fz = fy - (all[p + 2] - 128.0) / 200.0;
        const double xyz[3] = {std::clamp(Inv(fx), 0.0, 1.0) * kW[0] / 100.0,
                               std::clamp(Inv(fy), 0.0, 1.0),
                               std::clamp(Inv(fz), 0.0, 1.0) * kW[2] / 100.0};
        int32_t want[3];
        bool in = true;
        for (int c = 0; c < 3; ++c) {
            const double v = kIm[c * 3] * xyz[0] + kIm[c * 3 + 1] * xyz[1] + kIm[c * 3 + 2] * xyz[2];
            in = in && v > 0.002 && v < 0.998;  // away from the clipped ends
            want[c] = Code(255.0 * std::pow(std::clamp(v, 0.0, 1.0), 0.45));
        }
        if (!in) continue;
        ++inGamut;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(rgb[p + c] - want[c]));
    }
    EXPECT_GT(inGamut, 2000000);
    EXPECT_LE(worst, 1);
}

// Records at the edges of what is accepted: the smallest a and b limits
// (a high = 4), the largest ranges and L offsets. Every input of both
// converters runs; a division by zero in the range fitting would trap.
TEST(LabFixedConvert, EveryInputOfEdgeRecords) {
    const LabValues records[] = {
        kFullByte,
        kDefaultLabValues,
        {-32472, 100, 254, 7, 1, 407999},
        {36847, 1, 1, 4, 254, 4},
        {0, 236639, 254, 1019999, 254, 3},
        {-28432, 1, 200, 9, 3, 5},
    };
    const std::vector<uint8_t> all = test::AllRgb();
    std::vector<uint8_t> out(all.size());
    for (const LabValues& v : records) {
        Structures s(v);
        ASSERT_EQ(s.result, CLR_SUCCESS) << v.lOffset << " " << v.lRange;
        RgbToLabFixed(s.toLab, all.data(), out.data(), 1 << 24, 1, 0, 0, 1);
        LabToRgbFixed(s.toRgb, all.data(), out.data(), 1 << 24, 1, 0, 0, 0);
    }
    // The smallest a limit does trigger the fitting: a pure green has a*
    // far below the two steps the record can hold.
    Structures s({0, 100, 254, 7, 128, 255});
    ASSERT_EQ(s.result, CLR_SUCCESS);
    EXPECT_EQ(s.toLab->aHigh, 4);
    EXPECT_EQ(ToLab(s.toLab, {0, 255, 0})[1], 0);
    EXPECT_EQ(ToLab(s.toLab, {255, 0, 255})[1], 255);
}

using ConvFn = int32_t (*)(const Structures&, const uint8_t*, uint8_t*, int32_t, int32_t,
                           int32_t, int32_t, int32_t);
int32_t Forward(const Structures& s, const uint8_t* a, uint8_t* b, int32_t w, int32_t h,
            int32_t sp, int32_t dp, int32_t o) {
    return RgbToLabFixed(s.toLab, a, b, w, h, sp, dp, o);
}
int32_t Back(const Structures& s, const uint8_t* a, uint8_t* b, int32_t w, int32_t h,
             int32_t sp, int32_t dp, int32_t o) {
    return LabToRgbFixed(s.toRgb, a, b, w, h, sp, dp, o);
}

TEST(LabFixedConvert, RowWalkPadsAndInPlace) {
    Structures s(kDefaultLabValues);
    ASSERT_EQ(s.result, CLR_SUCCESS);
    for (ConvFn fn : {ConvFn{Forward}, ConvFn{Back}}) {
        for (int32_t order : {0, 1}) {
            for (int w = 0; w <= 17; ++w) {
                const int h = 3, sp = w % 4, dp = (w * 7) % 5;
                const auto src = test::RandomImage(w, h, 3, sp, 100u + w);
                std::vector<uint8_t> dst(size_t(w * 3 + dp) * h, 0xA5), want = dst;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        fn(s, &src[size_t(y) * (w * 3 + sp) + x * 3],
                           &want[size_t(y) * (w * 3 + dp) + x * 3], 1, 1, 0, 0, order);
                ASSERT_EQ(fn(s, src.data(), dst.data(), w, h, sp, dp, order), CLR_SUCCESS);
                ASSERT_EQ(dst, want) << "width " << w << " order " << order;
                // In place with equal pads.
                std::vector<uint8_t> inPlace = src;
                fn(s, inPlace.data(), inPlace.data(), w, h, sp, sp, order);
                for (int y = 0; y < h && w > 0; ++y)
                    ASSERT_EQ(std::memcmp(&inPlace[size_t(y) * (w * 3 + sp)],
                                          &want[size_t(y) * (w * 3 + dp)], size_t(w) * 3),
                              0)
                        << "in place, width " << w;
            }
            // Nothing is written for an empty rectangle.
            std::vector<uint8_t> src(48, 7), dst(48, 0xA5);
            for (auto wh : {std::array{0, 4}, std::array{4, 0}, std::array{-1, 4},
                            std::array{4, -3}}) {
                EXPECT_EQ(fn(s, src.data(), dst.data(), wh[0], wh[1], 0, 0, order), CLR_SUCCESS);
                EXPECT_EQ(dst, std::vector<uint8_t>(48, 0xA5));
            }
        }
    }
}

// ---- Fast paths against the per-pixel references ----------------------------

// Runs the public converters at a forced vector level: 0 takes the fast
// scalar code, 2 the AVX2 twins where the processor has AVX2.
struct AtLevel {
    explicit AtLevel(int32_t level) { testing::ForceCpuLevel(level); }
    ~AtLevel() { testing::ForceCpuLevel(-1); }
};

constexpr int32_t kLevels[] = {0, 2};

// The first pixel where two images differ, or -1.
int64_t FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    const auto m = std::mismatch(got.begin(), got.end(), want.begin());
    return m.first == got.end() ? -1 : (m.first - got.begin()) / 3;
}

// Both converters of a state or tables against the references on every
// input: at both levels for RGB, and for BGR at level 2 and, with allOrders,
// at level 0 too (the row tests below cover BGR at both levels on random
// pixels). The reference runs once per direction: its BGR bytes are its RGB
// bytes with bytes 0 and 2 of the RGB side swapped, which the row walk test
// checks.
std::vector<uint8_t> LabToRgbReference(const LabToRgbState* s, const std::vector<uint8_t>& all) {
    std::vector<uint8_t> want(all.size());
    LabToRgbFixedScalar(s, all.data(), want.data(), 1 << 24, 1, 0, 0, 1);
    return want;
}

void ExpectLabToRgbMatches(const LabToRgbState* s, const std::vector<uint8_t>& all,
                           const std::vector<uint8_t>& want, const std::string& what,
                           bool allOrders) {
    std::vector<uint8_t> wantBgr(all.size()), got(all.size());
    for (size_t p = 0; p < all.size(); p += 3) {
        wantBgr[p] = want[p + 2];
        wantBgr[p + 1] = want[p + 1];
        wantBgr[p + 2] = want[p];
    }
    for (int32_t level : kLevels) {
        AtLevel at(level);
        LabToRgbFixed(s, all.data(), got.data(), 1 << 24, 1, 0, 0, 1);
        EXPECT_EQ(FirstDifference(got, want), -1) << what << ", level " << level;
        if (level == 0 && !allOrders) continue;
        LabToRgbFixed(s, all.data(), got.data(), 1 << 24, 1, 0, 0, 0);
        EXPECT_EQ(FirstDifference(got, wantBgr), -1) << what << ", level " << level << ", BGR";
    }
}

void ExpectRgbToLabMatches(const RgbToLabTables* t, const std::vector<uint8_t>& all,
                           const std::string& what, bool allOrders) {
    std::vector<uint8_t> want(all.size()), wantBgr(all.size()), got(all.size());
    RgbToLabFixedScalar(t, all.data(), want.data(), 1 << 24, 1, 0, 0, 1);
    // Pixel c of all holds bytes (c >> 16, c >> 8, c): read as BGR it is
    // the RGB pixel with bytes 0 and 2 swapped.
    for (size_t c = 0; c < (size_t{1} << 24); ++c) {
        const size_t swapped = ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16);
        std::memcpy(&wantBgr[c * 3], &want[swapped * 3], 3);
    }
    for (int32_t level : kLevels) {
        AtLevel at(level);
        RgbToLabFixed(t, all.data(), got.data(), 1 << 24, 1, 0, 0, 1);
        EXPECT_EQ(FirstDifference(got, want), -1) << what << ", level " << level;
        if (level == 0 && !allOrders) continue;
        RgbToLabFixed(t, all.data(), got.data(), 1 << 24, 1, 0, 0, 0);
        EXPECT_EQ(FirstDifference(got, wantBgr), -1) << what << ", level " << level << ", BGR";
    }
}

// The records of the example and the defaults (every order at every
// level), and accepted records at the edges: the smallest limits (a high or
// b high 4), the largest ranges, the largest L offsets either way and
// offsets 1 and 254. The CIELab-to-RGB reference, the slowest part, runs on
// a second thread meanwhile the RGB-to-CIELab checks run (the references do
// not read the vector level).
TEST(LabFixedFast, EveryInputMatchesTheReferences) {
    const LabValues records[] = {
        kFullByte,
        kDefaultLabValues,
        {-32472, 100, 254, 7, 1, 407999},
        {36847, 1, 1, 4, 254, 4},
        {0, 236639, 254, 1019999, 254, 3},
        {-28432, 1, 200, 9, 3, 5},
        {32808, 100, 1, 255, 254, 255},
    };
    const std::vector<uint8_t> all = test::AllRgb();
    // A quick run checks the example record and the defaults.
    const size_t count = test::QuickRun() ? 2 : std::size(records);
    for (size_t i = 0; i < count; ++i) {
        const LabValues& v = records[i];
        Structures s(v);
        ASSERT_EQ(s.result, CLR_SUCCESS) << v.lOffset << " " << v.lRange;
        ASSERT_TRUE(s.toRgb->codeBucketsReady);
        ASSERT_TRUE(s.toRgb->codeRoundingSafe);
        ASSERT_TRUE(s.toRgb->approxReady);
        ASSERT_TRUE(s.toLab->packedReady);
        ASSERT_TRUE(s.toLab->fullReady);
        const std::string what = "record " + std::to_string(v.lOffset) + " " +
                                 std::to_string(v.lRange) + " " + std::to_string(v.aOffset) +
                                 " " + std::to_string(v.aRange) + " " +
                                 std::to_string(v.bOffset) + " " + std::to_string(v.bRange);
        std::vector<uint8_t> wantRgb;
        std::thread reference([&] { wantRgb = LabToRgbReference(s.toRgb, all); });
        ExpectRgbToLabMatches(s.toLab, all, what, i < 2);
        reference.join();
        ExpectLabToRgbMatches(s.toRgb, all, wantRgb, what, i < 2);
    }
    // The state of a parameter update, with the default white and matrix,
    // before and after a rebuild with new values.
    LabToRgbState* d = MakeDefaultLabToRgbState(45);
    ASSERT_NE(d, nullptr);
    LabToRgbState* rebuilt = MakeDefaultLabToRgbState(45);
    ASSERT_NE(rebuilt, nullptr);
    LabParams rec = Record({-300, 80, 60, 400, 200, 90});
    rec.mask = 0x3F;
    ASSERT_EQ(RebuildLabToRgbState(rebuilt, &rec, true, 45), CLR_SUCCESS);
    ASSERT_TRUE(d->approxReady);
    ASSERT_TRUE(rebuilt->approxReady);
    std::vector<uint8_t> wantRebuilt;
    std::thread reference([&] { wantRebuilt = LabToRgbReference(rebuilt, all); });
    ExpectLabToRgbMatches(d, all, LabToRgbReference(d, all), "default state", false);
    reference.join();
    ExpectLabToRgbMatches(rebuilt, all, wantRebuilt, "rebuilt default state", false);
    FreeLabToRgbState(d);
    FreeLabToRgbState(rebuilt);
}

// The single-precision twin of CIELab to RGB decides a code only outside its
// error margin. Its margin and its marks of the buckets near a threshold are
// what keeps it exact: without them it goes wrong on some input. With a
// margin that doubts every code, every pixel takes the exact per-pixel code
// (in place too), and with the twin switched off the exact vector rows
// serve; both on every input.
TEST(LabFixedFast, SinglePrecisionTwinNeedsItsMargin) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    Structures st(kFullByte);
    ASSERT_EQ(st.result, CLR_SUCCESS);
    ASSERT_TRUE(st.toRgb->approxReady);
    const std::vector<uint8_t> all = test::AllRgb();
    const std::vector<uint8_t> want = LabToRgbReference(st.toRgb, all);
    std::vector<uint8_t> got(all.size());
    AtLevel at(2);

    auto* s = static_cast<LabToRgbState*>(std::malloc(sizeof(LabToRgbState)));
    ASSERT_NE(s, nullptr);
    std::memcpy(s, st.toRgb, sizeof(LabToRgbState));
    for (int c = 0; c < 3; ++c) {
        s->approxMargin[c] = 0;
        s->approxLowLimit[c] = static_cast<float>(s->thresholds[0]);
    }
    for (uint32_t& e : s->approxBuckets) e &= 0x7FFFFFFF;
    LabToRgbFixed(s, all.data(), got.data(), 1 << 24, 1, 0, 0, 1);
    EXPECT_NE(FirstDifference(got, want), -1) << "no margin";

    std::memcpy(s, st.toRgb, sizeof(LabToRgbState));
    for (float& m : s->approxMargin) m = 1e30f;
    std::vector<uint8_t> inPlace = all;
    LabToRgbFixed(s, inPlace.data(), inPlace.data(), 1 << 24, 1, 0, 0, 1);
    EXPECT_EQ(FirstDifference(inPlace, want), -1) << "every code doubted, in place";

    s->approxReady = 0;
    LabToRgbFixed(s, all.data(), got.data(), 1 << 24, 1, 0, 0, 1);
    EXPECT_EQ(FirstDifference(got, want), -1) << "exact vector rows";
    std::free(s);
}

// The code buckets against the bisection. Both are step functions: the
// bisection steps at the thresholds, the buckets at their own starts and
// the thresholds inside them, so checking both sides of every such point
// checks every value.
TEST(LabFixedFast, CodeBucketsMatchTheSearch) {
    struct Case {
        int32_t gamma;
        bool ready;  // false: T[0] below 2, or two thresholds in one bucket
    } cases[] = {{45, true}, {100, true}, {200, false}, {30, false}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        LabToRgbState* s = MakeDefaultLabToRgbState(c.gamma);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->codeBucketsReady != 0, c.ready) << "gamma " << c.gamma;
        const int32_t* t = s->thresholds;
        std::vector<int32_t> v = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 2, 3, 1 << 30,
                                  INT32_MAX - 1, INT32_MAX};
        for (int i = 0; i < 255; ++i)
            for (int32_t d = -2; d <= 2; ++d) v.push_back(t[i] + d);
        for (int e = 0; e < 30; ++e)
            for (int64_t m = 128; m < 256; ++m) {
                const int64_t start = ((m << e) + 127) >> 7;
                v.push_back(static_cast<int32_t>(start - 1));
                v.push_back(static_cast<int32_t>(start));
            }
        for (int i = 0; i < 100000; ++i) v.push_back(static_cast<int32_t>(rng()));
        for (int i = 0; i < 100000; ++i) v.push_back(static_cast<int32_t>(rng() >> (rng() % 32)));
        std::vector<uint8_t> codes(v.size());
        for (int32_t level : kLevels) {
            AtLevel at(level);
            LinearToCodes(s, v.data(), codes.data(), static_cast<int32_t>(v.size()));
            for (size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(codes[i], LinearToCode(v[i], t))
                    << "gamma " << c.gamma << " level " << level << " v " << v[i];
        }
        FreeLabToRgbState(s);
    }
}

// A threshold moved onto a bucket start above 2^25, where single precision
// rounds the integers just below the start up to it: the state is no longer
// safe for the rounded bucket index, and the code search and the converter
// take the truncated index and stay exact. With the flag forced the search
// does go wrong there, so the check guards a real case.
TEST(LabFixedFast, ThresholdAtARoundedBucketStart) {
    Structures st(kFullByte);
    ASSERT_EQ(st.result, CLR_SUCCESS);
    LabToRgbState* s = st.toRgb;
    int32_t* t = s->thresholds;
    const int32_t start = t[200] & ~((1 << 20) - 1);  // T[200] has exponent 27
    ASSERT_GE(t[200], 1 << 27);
    ASSERT_LT(t[200], 1 << 28);
    ASSERT_GT(start, t[199]);
    t[200] = start;
    BuildLabToRgbDerived(s);
    ASSERT_TRUE(s->codeBucketsReady);
    ASSERT_FALSE(s->codeRoundingSafe);

    std::vector<int32_t> v;
    for (int32_t d = -40; d <= 40; ++d) v.push_back(start + d);
    for (int i = 0; i < 255; ++i)
        for (int32_t d = -2; d <= 2; ++d) v.push_back(t[i] + d);
    for (int e = 0; e < 30; ++e)
        for (int64_t m = 128; m < 256; ++m) {
            const int64_t first = ((m << e) + 127) >> 7;
            v.push_back(static_cast<int32_t>(first - 1));
            v.push_back(static_cast<int32_t>(first));
        }
    std::vector<uint8_t> codes(v.size());
    for (int32_t level : kLevels) {
        AtLevel at(level);
        LinearToCodes(s, v.data(), codes.data(), static_cast<int32_t>(v.size()));
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(codes[i], LinearToCode(v[i], t)) << "level " << level << " v " << v[i];
    }

    // The converter on every input (a sample in quick runs), against the
    // reference of the moved thresholds.
    const std::vector<uint8_t> all =
        test::QuickRun() ? test::RandomImage(4096, 16, 3, 0, 9) : test::AllRgb();
    const int32_t n = static_cast<int32_t>(all.size() / 3);
    std::vector<uint8_t> want(all.size()), got(all.size());
    LabToRgbFixedScalar(s, all.data(), want.data(), n, 1, 0, 0, 1);
    for (int32_t level : kLevels) {
        AtLevel at(level);
        LabToRgbFixed(s, all.data(), got.data(), n, 1, 0, 0, 1);
        EXPECT_EQ(FirstDifference(got, want), -1) << "level " << level;
    }

    if (!HasAvx2()) return;
    s->codeRoundingSafe = 1;
    AtLevel at(2);
    const std::vector<int32_t> below(8, start - 1);  // a full vector of lanes
    uint8_t rounded[8];
    LinearToCodes(s, below.data(), rounded, 8);
    EXPECT_NE(rounded[0], LinearToCode(start - 1, t)) << "the rounded index needs the check";
}

// Tables and states outside the packed forms: the fast paths fall back and
// still give the references' bytes.
TEST(LabFixedFast, FallbacksGiveTheReferenceBytes) {
    const auto src = test::RandomImage(4096, 16, 3, 0, 5);
    std::vector<uint8_t> want(src.size()), got(src.size());

    LabToRgbState* s = MakeDefaultLabToRgbState(200);  // two thresholds in a bucket
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(s->codeBucketsReady);
    LabToRgbFixedScalar(s, src.data(), want.data(), 4096, 16, 0, 0, 1);
    for (int32_t level : kLevels) {
        AtLevel at(level);
        LabToRgbFixed(s, src.data(), got.data(), 4096, 16, 0, 0, 1);
        EXPECT_TRUE(got == want) << "level " << level;
    }
    FreeLabToRgbState(s);

    // A matrix with a negative and a large entry: partial sums outside
    // 0..2^19 - 1.
    auto* t = static_cast<RgbToLabTables*>(std::calloc(1, sizeof(RgbToLabTables)));
    ASSERT_NE(t, nullptr);
    const double white[3] = {95.0166015625, 100.0, 108.76499938964844};
    const double matrix[9] = {0.5, -0.2, 0.3, 0.2, 0.7, 0.1, 0.02, 0.12, 9.0};
    std::memcpy(t->white, white, sizeof(white));
    std::memcpy(t->matrix, matrix, sizeof(matrix));
    t->values = kDefaultLabValues;
    ASSERT_EQ(BuildRgbToLabTables(t, 45), CLR_SUCCESS);
    ASSERT_FALSE(t->packedReady);
    RgbToLabFixedScalar(t, src.data(), want.data(), 4096, 16, 0, 0, 0);
    for (int32_t level : kLevels) {
        AtLevel at(level);
        RgbToLabFixed(t, src.data(), got.data(), 4096, 16, 0, 0, 0);
        EXPECT_TRUE(got == want) << "level " << level;
    }

    // Partial sums that pack, but X sums past the table of the CIE function
    // at every argument.
    const double wide[9] = {1.2, 1.0, 0.9, 0.2, 0.7, 0.1, 0.02, 0.12, 0.9};
    std::memcpy(t->matrix, wide, sizeof(wide));
    ASSERT_EQ(BuildRgbToLabTables(t, 45), CLR_SUCCESS);
    ASSERT_TRUE(t->packedReady);
    ASSERT_FALSE(t->fullReady);
    RgbToLabFixedScalar(t, src.data(), want.data(), 4096, 16, 0, 0, 1);
    for (int32_t level : kLevels) {
        AtLevel at(level);
        RgbToLabFixed(t, src.data(), got.data(), 4096, 16, 0, 0, 1);
        EXPECT_TRUE(got == want) << "level " << level << ", wide matrix";
    }
    FreeRgbToLabTables(t);
}

// Row widths around the 8-pixel steps and past the vector twins' rings of
// groups, pads, both orders and in place, at both levels, against the
// references on the whole rectangle.
TEST(LabFixedFast, RowsPadsAndInPlaceMatchTheReferences) {
    using Conv = int32_t (*)(const Structures&, const uint8_t*, uint8_t*, int32_t, int32_t,
                             int32_t, int32_t, int32_t);
    struct Pair {
        Conv fast, reference;
    } pairs[] = {
        {[](const Structures& s, const uint8_t* a, uint8_t* b, int32_t w, int32_t h, int32_t sp,
            int32_t dp, int32_t o) { return RgbToLabFixed(s.toLab, a, b, w, h, sp, dp, o); },
         [](const Structures& s, const uint8_t* a, uint8_t* b, int32_t w, int32_t h, int32_t sp,
            int32_t dp, int32_t o) { return RgbToLabFixedScalar(s.toLab, a, b, w, h, sp, dp, o); }},
        {[](const Structures& s, const uint8_t* a, uint8_t* b, int32_t w, int32_t h, int32_t sp,
            int32_t dp, int32_t o) { return LabToRgbFixed(s.toRgb, a, b, w, h, sp, dp, o); },
         [](const Structures& s, const uint8_t* a, uint8_t* b, int32_t w, int32_t h, int32_t sp,
            int32_t dp, int32_t o) { return LabToRgbFixedScalar(s.toRgb, a, b, w, h, sp, dp, o); }},
    };
    std::vector<int> widths;
    for (int w = 0; w <= 33; ++w) widths.push_back(w);
    for (int w : {40, 47, 57, 64, 71, 100, 133}) widths.push_back(w);
    for (const LabValues& v : {kFullByte, kDefaultLabValues}) {
        Structures s(v);
        ASSERT_EQ(s.result, CLR_SUCCESS);
        for (const Pair& pr : pairs)
            for (int32_t level : kLevels) {
                AtLevel at(level);
                for (int32_t order : {0, 1})
                    for (int w : widths) {
                        const int h = 3, sp = w % 5, dp = (w * 3) % 7;
                        const auto src = test::RandomImage(w, h, 3, sp, 300u + w);
                        std::vector<uint8_t> want(size_t(w * 3 + dp) * h, 0xA5), got = want;
                        pr.reference(s, src.data(), want.data(), w, h, sp, dp, order);
                        ASSERT_EQ(pr.fast(s, src.data(), got.data(), w, h, sp, dp, order),
                                  CLR_SUCCESS);
                        ASSERT_EQ(got, want) << "level " << level << " order " << order
                                             << " width " << w;
                        std::vector<uint8_t> inPlace = src, wantInPlace = src;
                        pr.reference(s, wantInPlace.data(), wantInPlace.data(), w, h, sp, sp,
                                     order);
                        pr.fast(s, inPlace.data(), inPlace.data(), w, h, sp, sp, order);
                        ASSERT_EQ(inPlace, wantInPlace)
                            << "in place, level " << level << " order " << order << " width " << w;
                    }
            }
    }
}

// ---- Records ----------------------------------------------------------------

TEST(LabFixedRecords, UnusableRecordsAreRefused) {
    const LabValues refused[] = {
        {0, 0, 128, 255, 128, 255},          // zero range
        {0, 100, 128, -5, 128, 255},
        {0, 100, 128, 255, 128, 0},
        {0, 100, 0, 255, 128, 255},          // a* = 0 not a byte value inside 1..254
        {0, 100, 255, 255, 128, 255},
        {0, 100, 128, 255, 0, 255},
        {0, 100, 128, 255, 255, 255},
        {0, 100, 254, 6, 128, 255},          // a high = 3
        {0, 100, 128, 255, 254, 2},          // b high = 3
        {0, 100, 128, 3, 128, 255},          // a factor beyond 32 bits
        {0, 100, 128, 255, 128, 1},          // b factor beyond 32 bits
        {0, 236640, 128, 255, 128, 255},     // L factor of LabToRgbState beyond 32 bits
        {0, 100, 128, 1020000, 128, 255},
        {0, 100, 128, 255, 128, 408000},
        {32809, 100, 128, 255, 128, 255},    // L offset beyond 32 bits
        {-32473, 100, 128, 255, 128, 255},
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
    };
    for (const LabValues& v : refused) {
        EXPECT_FALSE(LabValuesUsable(v));
        LabToRgbState* a = reinterpret_cast<LabToRgbState*>(1);
        RgbToLabTables* b = reinterpret_cast<RgbToLabTables*>(1);
        const LabParams rec = Record(v);
        EXPECT_EQ(MakeLabStructures(rec, 45, &a, &b), CLR_ERR_INVALID_PARAMETER)
            << v.lOffset << " " << v.lRange << " " << v.aOffset << " " << v.aRange << " "
            << v.bOffset << " " << v.bRange;
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
    }
    // Neighbours of the refused values are accepted.
    const LabValues accepted[] = {
        {0, 100, 1, 255, 254, 255},      {0, 100, 254, 7, 254, 3},
        {0, 100, 128, 4, 128, 2},        {0, 236639, 128, 1019999, 128, 407999},
        {32808, 100, 128, 255, 128, 255}, {-32472, 100, 128, 255, 128, 255},
    };
    for (const LabValues& v : accepted) EXPECT_TRUE(LabValuesUsable(v)) << v.lOffset;
}

TEST(LabFixedRecords, TablesBuilderStopsForOffsetsOutsideTheBytes) {
    auto* t = static_cast<RgbToLabTables*>(std::calloc(1, sizeof(RgbToLabTables)));
    ASSERT_NE(t, nullptr);
    t->white[0] = t->white[1] = t->white[2] = 100.0;
    t->values = {0, 100, 0, 255, 128, 255};
    EXPECT_EQ(BuildRgbToLabTables(t, 45), CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(t->aLow, 0);
    EXPECT_GT(t->aHigh, 0);
    EXPECT_EQ(t->fSamples[4095], 0);  // not filled
    t->values.aOffset = 128;
    EXPECT_EQ(BuildRgbToLabTables(t, 45), CLR_SUCCESS);
    EXPECT_EQ(t->fSamples[4095], 65531);
    FreeRgbToLabTables(t);
}

TEST(LabFixedRecords, UpdateAppliesMaskedValues) {
    LabToRgbState* s = MakeDefaultLabToRgbState(45);
    ASSERT_NE(s, nullptr);
    const Px lab = {128, 150, 60};
    const Px before = ToRgb(s, lab);
    // Without the mask the record is ignored and the rebuild changes nothing.
    LabParams rec = Record({5, 50, 100, 255, 120, 255});
    std::vector<uint8_t> snapshot(reinterpret_cast<uint8_t*>(s),
                                  reinterpret_cast<uint8_t*>(s) + sizeof(LabToRgbState));
    EXPECT_EQ(RebuildLabToRgbState(s, &rec, false, 45), CLR_SUCCESS);
    EXPECT_EQ(std::memcmp(s, snapshot.data(), snapshot.size()), 0);
    // Bits 0x02 and 0x10: lRange and bOffset only.
    rec.mask = 0x12;
    EXPECT_EQ(RebuildLabToRgbState(s, &rec, true, 45), CLR_SUCCESS);
    const LabValues& v = s->values;
    EXPECT_EQ((std::array{v.lOffset, v.lRange, v.aOffset, v.aRange, v.bOffset, v.bRange}),
              (std::array{0, 50, 128, 170, 120, 200}));
    EXPECT_EQ(s->white[0], 96.421);  // white and matrix stay
    EXPECT_NE(ToRgb(s, lab), before);
    // Each bit names its own value.
    const int32_t LabValues::*fields[] = {&LabValues::lOffset, &LabValues::lRange,
                                          &LabValues::aOffset, &LabValues::aRange,
                                          &LabValues::bOffset, &LabValues::bRange};
    const LabValues other = {7, 90, 110, 160, 100, 210};
    for (int bit = 0; bit < 6; ++bit) {
        LabParams one = Record(other);
        one.mask = 1u << bit;
        const LabValues old = s->values;
        ASSERT_EQ(RebuildLabToRgbState(s, &one, true, 45), CLR_SUCCESS);
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(s->values.*fields[f], (f == bit ? other : old).*fields[f])
                << "bit " << bit << " field " << f;
    }
    FreeLabToRgbState(s);
}

TEST(LabFixedRecords, RefusedUpdateLeavesTheStateAlone) {
    LabToRgbState* s = MakeDefaultLabToRgbState(45);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> snapshot(reinterpret_cast<uint8_t*>(s),
                                  reinterpret_cast<uint8_t*>(s) + sizeof(LabToRgbState));
    LabParams rec = Record({0, 0, 0, 0, 0, 0});
    for (uint32_t mask : {0x02u, 0x04u, 0x08u, 0x10u, 0x20u}) {
        rec.mask = mask;
        EXPECT_EQ(RebuildLabToRgbState(s, &rec, true, 45), CLR_ERR_INVALID_PARAMETER) << mask;
        EXPECT_EQ(std::memcmp(s, snapshot.data(), snapshot.size()), 0) << mask;
    }
    EXPECT_EQ(RebuildLabToRgbState(s, nullptr, true, 45), CLR_ERR_INVALID_PARAMETER);
    FreeLabToRgbState(s);
}

// ---- Through a handle -------------------------------------------------------

struct LabHandle {
    ClrHandle* h = nullptr;
    int32_t result;
    LabHandle(int32_t src, int32_t dst, LabParams* rec) {
        ConversionParams p;
        std::memset(&p, 0, sizeof(p));
        p.structSize = sizeof(ConversionParams);
        p.method = p.flags = CLRMETHOD_BUILTIN;
        p.labParams = rec;
        result = Zu_ClrInit(&h, src, dst, &p);
    }
    ~LabHandle() {
        if (h) Zu_ClrFree(h);
    }
};

TEST(LabFixedHandle, ConvertsThroughTheTables) {
    LabParams rec = Record(kFullByte);
    LabHandle rgb(CLRSPACE_RGB, CLRSPACE_LAB, &rec), bgr(CLRSPACE_BGR, CLRSPACE_LAB, &rec),
        back(CLRSPACE_LAB, CLRSPACE_BGR, &rec);
    ASSERT_EQ(rgb.result, CLR_SUCCESS);
    ASSERT_EQ(bgr.result, CLR_SUCCESS);
    ASSERT_EQ(back.result, CLR_SUCCESS);
    ASSERT_NE(rgb.h->rgbToLab, nullptr);
    ASSERT_NE(back.h->labToRgb, nullptr);

    const int w = 13, h = 4, sp = 2, dp = 5;
    const auto src = test::RandomImage(w, h, 3, sp, 7);
    std::vector<uint8_t> swapped = src;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::swap(swapped[size_t(y) * (w * 3 + sp) + x * 3],
                                              swapped[size_t(y) * (w * 3 + sp) + x * 3 + 2]);
    std::vector<uint8_t> viaRgb(size_t(w * 3 + dp) * h, 0), viaBgr = viaRgb, want = viaRgb;
    ASSERT_EQ(Zu_ClrConvert(rgb.h, src.data(), viaRgb.data(), w, h, sp, dp), CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrConvert(bgr.h, swapped.data(), viaBgr.data(), w, h, sp, dp), CLR_SUCCESS);
    RgbToLabFixed(rgb.h->rgbToLab, src.data(), want.data(), w, h, sp, dp, 1);
    EXPECT_EQ(viaRgb, want);
    EXPECT_EQ(viaBgr, want);

    // White through the handles: the record's encoding, not the formula's.
    Px white = {255, 255, 255}, lab{}, out{};
    ASSERT_EQ(Zu_ClrConvert(rgb.h, white.data(), lab.data(), 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(lab, (Px{255, 128, 128}));
    ASSERT_EQ(Zu_ClrConvert(back.h, lab.data(), out.data(), 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(out, white);
    Px grey = {137, 128, 128};
    ASSERT_EQ(Zu_ClrConvert(back.h, grey.data(), out.data(), 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(out, (Px{128, 128, 128}));
}

TEST(LabFixedHandle, WithoutRecordTheFormulasServe) {
    LabHandle plain(CLRSPACE_RGB, CLRSPACE_LAB, nullptr);
    ASSERT_EQ(plain.result, CLR_SUCCESS);
    EXPECT_EQ(plain.h->rgbToLab, nullptr);
    EXPECT_EQ(plain.h->labToRgb, nullptr);
    Px white = {255, 255, 255}, viaHandle{}, direct{};
    ASSERT_EQ(Zu_ClrConvert(plain.h, white.data(), viaHandle.data(), 1, 1, 0, 0), CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_LAB, white.data(), direct.data(), 1, 1,
                                  0, 0),
              CLR_SUCCESS);
    EXPECT_EQ(viaHandle, (Px{255, 0, 0}));
    EXPECT_EQ(direct, viaHandle);
}

TEST(LabFixedHandle, RefusedRecordLeavesNoHandle) {
    LabParams rec = Record({0, 100, 0, 255, 128, 255});
    LabHandle bad(CLRSPACE_LAB, CLRSPACE_RGB, &rec);
    EXPECT_EQ(bad.result, CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(bad.h, nullptr);
}

}  // namespace
}  // namespace zuclr
