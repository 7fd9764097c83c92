// The three table converters: node lookups and means on tables whose
// nodes are all different, signed means, RGB/BGR symmetry, and the AVX2
// twins against the scalar references on every input (a sampled sweep with
// every K for CMYK), on every short width with pads, in place, and on rows
// and tables that end at an inaccessible page; the CMYK converter also from
// the diagonal copy of its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/simd.h"
#include "emulation/emulation.h"
#include "platform/cpu.h"
#include "support/guarded_rows.h"
#include "support/pixels.h"
#include "support/quick.h"
#include "support/twin_checks.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using test::GuardPage;
using Px3 = std::array<uint8_t, 3>;

// A table of size bytes of pseudo-random content, ending right before an
// inaccessible page, so that a read past the table faults.
GuardPage RandomTable(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return GuardPage(bytes);
}

const uint8_t* CmykNodeAt(const uint8_t* t, int c, int m, int y, int k) {
    return t + 3 * (((c * 17 + m) * 17 + y) * 17 + k);
}
const uint8_t* CubeNodeAt(const uint8_t* t, int i, int j, int k) {
    return t + 3 * ((i * 33 + j) * 33 + k);
}

struct Flavour {
    const char* name;
    EmulationConverter f;
    bool vector;
};
const Flavour kFlavours[3][2] = {
    {{"scalar", CmykToRgbEmulationScalar, false}, {"avx2", CmykToRgbEmulationAvx2, true}},
    {{"scalar", RgbToLabEmulationScalar, false}, {"avx2", RgbToLabEmulationAvx2, true}},
    {{"scalar", LabToRgbEmulationScalar, false}, {"avx2", LabToRgbEmulationAvx2, true}},
};

bool Runnable(const Flavour& f) { return !f.vector || HasAvx2(); }

// One source pixel repeated over 11 pixels (a group of 8 and a tail of 3)
// through a converter: every destination pixel must be the same; returns
// the first.
template <size_t N>
Px3 Convert(const Flavour& f, const std::array<uint8_t, N>& pixel, const uint8_t* table,
            int32_t order) {
    constexpr int kWidth = 11;
    std::vector<uint8_t> src, dst(kWidth * 3, 0xA5);
    for (int i = 0; i < kWidth; ++i) src.insert(src.end(), pixel.begin(), pixel.end());
    f.f(src.data(), table, kWidth, 1, 0, 0, dst.data(), order);
    for (int i = 1; i < kWidth; ++i)
        EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + 3, dst.begin() + 3 * i))
            << f.name << " pixel " << i;
    return {dst[0], dst[1], dst[2]};
}

Px3 MeanOf(const uint8_t* a, const uint8_t* b) {
    return {uint8_t((a[0] + b[0]) >> 1), uint8_t((a[1] + b[1]) >> 1), uint8_t((a[2] + b[2]) >> 1)};
}

TEST(EmulationConvert, CmykTakesTheMeanOfTheNodesBelowAndAbove) {
    const GuardPage table = RandomTable(kCmykTableSize, 1);
    const uint8_t* t = table.Data();
    struct Case {
        std::array<uint8_t, 4> cmyk;
        std::array<int, 4> lo, hi;
    };
    const Case cases[] = {
        {{20, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}},
        {{32, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{255, 255, 255, 255}, {15, 15, 15, 15}, {16, 16, 16, 16}},
        {{17, 240, 241, 8}, {1, 15, 15, 0}, {2, 15, 16, 1}},
        {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const auto& flavour : kFlavours[0]) {
        if (!Runnable(flavour)) continue;
        for (const Case& c : cases) {
            const Px3 want = MeanOf(CmykNodeAt(t, c.lo[0], c.lo[1], c.lo[2], c.lo[3]),
                                    CmykNodeAt(t, c.hi[0], c.hi[1], c.hi[2], c.hi[3]));
            EXPECT_EQ(Convert(flavour, c.cmyk, t, 1), want)
                << flavour.name << " CMYK " << int(c.cmyk[0]) << "," << int(c.cmyk[1]) << ","
                << int(c.cmyk[2]) << "," << int(c.cmyk[3]);
            EXPECT_EQ(Convert(flavour, c.cmyk, t, 0), (Px3{want[2], want[1], want[0]}))
                << flavour.name << " BGR";
        }
    }
}

TEST(EmulationConvert, CubeTablesLookUpTheirNodes) {
    const GuardPage table = RandomTable(kLabTableSize, 2);
    const uint8_t* t = table.Data();
    for (int k = 0; k < 2; ++k) {
        const Flavour& toLab = kFlavours[1][k];
        const Flavour& toRgb = kFlavours[2][k];
        if (!Runnable(toLab)) continue;
        // A value on a node gives that node unchanged.
        const uint8_t* n = CubeNodeAt(t, 1, 2, 31);
        const Px3 node = {n[0], n[1], n[2]};
        EXPECT_EQ(Convert(toLab, Px3{8, 16, 248}, t, 1), node) << toLab.name;
        EXPECT_EQ(Convert(toLab, Px3{248, 16, 8}, t, 0), node) << toLab.name << " BGR";
        // CIELab (0, -128, -128) and (0, 0, 0): nodes (0, 0, 0) and (0, 16, 16).
        const uint8_t* n0 = CubeNodeAt(t, 0, 0, 0);
        const uint8_t* n16 = CubeNodeAt(t, 0, 16, 16);
        EXPECT_EQ(Convert(toRgb, Px3{0, 0x80, 0x80}, t, 1), (Px3{n0[0], n0[1], n0[2]}))
            << toRgb.name;
        EXPECT_EQ(Convert(toRgb, Px3{0, 0, 0}, t, 1), (Px3{n16[0], n16[1], n16[2]})) << toRgb.name;
        EXPECT_EQ(Convert(toRgb, Px3{0, 0, 0}, t, 0), (Px3{n16[2], n16[1], n16[0]}))
            << toRgb.name << " BGR";
        // 255 lies between the last two nodes; a* 127 is a + 128 = 255.
        EXPECT_EQ(Convert(toRgb, Px3{255, 127, 127}, t, 1),
                  MeanOf(CubeNodeAt(t, 31, 31, 31), CubeNodeAt(t, 32, 32, 32)))
            << toRgb.name;
        // L, a + 128, b + 128 = 9, 120, 136: nodes (1, 15, 17) and (2, 15, 17).
        EXPECT_EQ(Convert(toRgb, Px3{9, uint8_t(-8), 8}, t, 1),
                  MeanOf(CubeNodeAt(t, 1, 15, 17), CubeNodeAt(t, 2, 15, 17)))
            << toRgb.name;
    }
}

TEST(EmulationConvert, CielabMeansOfSignedBytesRoundTowardZero) {
    // Each case sets the lower node (0, 0, 0) and the upper node (1, 1, 1) of
    // RGB (4, 4, 4); L is unsigned, a and b are signed.
    struct Case {
        uint8_t lo[3], hi[3], want[3];
    };
    const Case cases[] = {
        {{10, uint8_t(-3), 3}, {11, uint8_t(-4), 4}, {10, uint8_t(-3), 3}},
        {{250, uint8_t(-128), 127}, {255, uint8_t(-128), 127}, {252, uint8_t(-128), 127}},
        {{0, uint8_t(-128), 127}, {1, 127, uint8_t(-128)}, {0, 0, 0}},
        {{200, uint8_t(-1), 1}, {100, 0, 0}, {150, 0, 0}},
        {{1, uint8_t(-127), 126}, {1, uint8_t(-128), 127}, {1, uint8_t(-127), 126}},
    };
    std::vector<uint8_t> bytes(kLabTableSize, 0);
    for (const auto& flavour : kFlavours[1]) {
        if (!Runnable(flavour)) continue;
        for (const Case& c : cases) {
            std::copy(c.lo, c.lo + 3, bytes.begin());
            std::copy(c.hi, c.hi + 3, bytes.begin() + 3 * ((1 * 33 + 1) * 33 + 1));
            const GuardPage table(bytes);
            EXPECT_EQ(Convert(flavour, Px3{4, 4, 4}, table.Data(), 1),
                      (Px3{c.want[0], c.want[1], c.want[2]}))
                << flavour.name << " a " << int(int8_t(c.lo[1])) << " + " << int(int8_t(c.hi[1]));
        }
    }
}

TEST(EmulationConvert, RgbAndBgrSidesGiveTheSameColours) {
    const GuardPage table = RandomTable(kLabTableSize, 3);
    const int w = 37, h = 5;
    const auto rgb = test::RandomImage(w, h, 3, 0, 4);
    auto bgr = rgb;
    for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    std::vector<uint8_t> a(rgb.size()), b(rgb.size());
    RgbToLabEmulation(rgb.data(), table.Data(), w, h, 0, 0, a.data(), 1);
    RgbToLabEmulation(bgr.data(), table.Data(), w, h, 0, 0, b.data(), 0);
    EXPECT_EQ(a, b);
    LabToRgbEmulation(rgb.data(), table.Data(), w, h, 0, 0, a.data(), 1);
    LabToRgbEmulation(rgb.data(), table.Data(), w, h, 0, 0, b.data(), 0);
    for (size_t i = 0; i < b.size(); i += 3) std::swap(b[i], b[i + 2]);
    EXPECT_EQ(a, b);
}

// ---- The twins ----------------------------------------------------------------

// The converters bound to one table, in the shape the shared twin checks take.
// For a CMYK table g_diagonal holds its diagonal copy, ending right before an
// inaccessible page.
const uint8_t* g_table = nullptr;
std::unique_ptr<GuardPage> g_diagonal;

void UseTable(const uint8_t* table, size_t size) {
    g_table = table;
    g_diagonal.reset();
    if (size != kCmykTableSize) return;
    std::vector<uint8_t> copy(kCmykDiagonalSize);
    MakeCmykDiagonal(table, copy.data());
    g_diagonal = std::make_unique<GuardPage>(copy);
}

template <EmulationConverter f>
int32_t Bound(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp, int32_t dp,
              int32_t order) {
    f(s, g_table, w, h, sp, dp, d, order);
    return CLR_SUCCESS;
}

int32_t Diagonal(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp, int32_t dp,
                 int32_t order) {
    CmykToRgbEmulationDiagonalAvx2(s, g_diagonal->Data(), w, h, sp, dp, d, order);
    return CLR_SUCCESS;
}

// What a handle with the diagonal copy runs at each vector level.
int32_t DiagonalByLevel(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                        int32_t dp, int32_t order) {
    if (UseAvx2Twin()) return Diagonal(s, d, w, h, sp, dp, order);
    return Bound<CmykToRgbEmulationScalar>(s, d, w, h, sp, dp, order);
}

struct TwinCase {
    const char* name;
    size_t tableSize;
    int srcBpp;
    test::Converter dispatcher, twin, reference;
};
const TwinCase kTwins[] = {
    {"CmykToRgbEmulation", kCmykTableSize, 4, Bound<CmykToRgbEmulation>,
     Bound<CmykToRgbEmulationAvx2>, Bound<CmykToRgbEmulationScalar>},
    {"RgbToLabEmulation", kLabTableSize, 3, Bound<RgbToLabEmulation>,
     Bound<RgbToLabEmulationAvx2>, Bound<RgbToLabEmulationScalar>},
    {"LabToRgbEmulation", kLabTableSize, 3, Bound<LabToRgbEmulation>,
     Bound<LabToRgbEmulationAvx2>, Bound<LabToRgbEmulationScalar>},
    {"CmykToRgbEmulation, diagonal copy", kCmykTableSize, 4, DiagonalByLevel, Diagonal,
     Bound<CmykToRgbEmulationScalar>},
};

TEST(EmulationTwins, RowsPadsAndInPlaceAgreeWithTheReference) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (const TwinCase& c : kTwins) {
        SCOPED_TRACE(c.name);
        const GuardPage table = RandomTable(c.tableSize, 5);
        UseTable(table.Data(), c.tableSize);
        test::ExpectLevelsAgree(c.dispatcher, c.srcBpp, 3, true);
        test::ExpectTwinStaysInsideRows(c.twin, c.reference, c.srcBpp, 3);
        test::CheckNothingWritten(c.twin);
    }
}

// The twin (and a second one with the same reference) and the reference on
// the same packed source of n pixels, both byte orders.
void ExpectSame(const TwinCase& c, const uint8_t* table, const std::vector<uint8_t>& src,
                const std::string& what, const TwinCase* also = nullptr) {
    const int32_t n = static_cast<int32_t>(src.size() / c.srcBpp);
    std::vector<uint8_t> ref(size_t(n) * 3), vec(size_t(n) * 3);
    g_table = table;  // the diagonal copy of a CMYK table: UseTable
    for (int32_t order : {0, 1}) {
        c.reference(src.data(), ref.data(), n, 1, 0, 0, order);
        for (const TwinCase* t : {&c, also}) {
            if (!t) continue;
            t->twin(src.data(), vec.data(), n, 1, 0, 0, order);
            test::ExpectSameBytes(vec, ref, std::string(t->name) + " " + what + " order " +
                                                std::to_string(order));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(EmulationTwins, EveryThreeChannelInputAgrees) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const auto all = test::AllRgb();
    for (const TwinCase& c : {kTwins[1], kTwins[2]}) {
        const GuardPage table = RandomTable(c.tableSize, 6);
        UseTable(table.Data(), c.tableSize);
        ExpectSame(c, table.Data(), all, "all 2^24 inputs");
    }
}

TEST(EmulationTwins, CmykSweepAndEveryBlackAgree) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const GuardPage table = RandomTable(kCmykTableSize, 7);
    UseTable(table.Data(), kCmykTableSize);
    const TwinCase& plain = kTwins[0];
    const TwinCase& diagonal = kTwins[3];
    // 2^28 distinct values spread over all 2^32 by an odd multiplier, in
    // blocks of 2^24, the extremes of every channel included.
    std::vector<uint8_t> sweep(size_t(4) << 24);
    for (uint32_t block = 0; block < 16; ++block) {
        for (uint32_t i = 0; i < (1u << 24); ++i) {
            const uint32_t v = ((block << 24) | i) * 0x9E3779B1u;
            std::memcpy(&sweep[size_t(i) * 4], &v, 4);
        }
        // Quick runs (valgrind, sanitizers) leave the diagonal copy to the
        // extremes and the short rows of RowsPadsAndInPlace.
        ExpectSame(plain, table.Data(), sweep, "sampled sweep block " + std::to_string(block),
                   test::QuickRun() ? nullptr : &diagonal);
        if (HasFatalFailure()) return;
    }
    std::vector<uint8_t> extremes;
    for (uint32_t v : {0u, 0xFFFFFFFFu, 0xFF000000u, 0x00FFFFFFu, 0x10101010u, 0xF1F1F1F1u})
        for (int copies = 0; copies < 9; ++copies)
            extremes.insert(extremes.end(),
                            {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    ExpectSame(plain, table.Data(), extremes, "extremes", &diagonal);
    // Every K with every C and M and a Y that varies with them.
    std::vector<uint8_t> perK(size_t(4) << 24);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        const uint8_t k = uint8_t(i >> 16), c = uint8_t(i >> 8), m = uint8_t(i);
        const uint8_t px[4] = {c, m, uint8_t(c * 7 + m * 13 + k), k};
        std::memcpy(&perK[size_t(i) * 4], px, 4);
    }
    ExpectSame(plain, table.Data(), perK, "every K", test::QuickRun() ? nullptr : &diagonal);
}

}  // namespace
}  // namespace zuclr
