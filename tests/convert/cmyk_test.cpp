// RGB/BGR swap, RGB to CMYK and CMYK to RGB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "convert/common.h"
#include "convert/converters.h"
#include "platform/cpu.h"
#include "convert/simd.h"
#include "convert/streaming.h"
#include "support/pixels.h"
#include "support/quick.h"
#include "support/twin_checks.h"
#include "zuclr.h"

namespace zuclr {
namespace {

std::vector<uint8_t> ToCmyk(std::vector<uint8_t> rgb, int32_t g, int32_t order = 1) {
    std::vector<uint8_t> out(rgb.size() / 3 * 4);
    RgbToCmyk(rgb.data(), out.data(), static_cast<int32_t>(rgb.size() / 3), 1, 0, 0, g, order);
    return out;
}

std::vector<uint8_t> ToRgb(std::vector<uint8_t> cmyk, int32_t g, int32_t order = 1) {
    std::vector<uint8_t> out(cmyk.size() / 4 * 3);
    CmykToRgb(cmyk.data(), out.data(), static_cast<int32_t>(cmyk.size() / 4), 1, 0, 0, g, order);
    return out;
}

using Bytes = std::vector<uint8_t>;

TEST(NeutralWeight, TableIsTheFixedPointSquare) {
    const uint16_t* t = NeutralWeightTable();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], 256 * i * i / 65025) << i;
    EXPECT_EQ(t[128], 64);
    EXPECT_EQ(t[192], 145);
    EXPECT_EQ(t[255], 256);
}

TEST(CmykBlackScale, Values) {
    const std::pair<int32_t, int16_t> cases[] = {{0, 0},    {249, 0},   {250, 1},  {500, 16},
                                                 {750, 81}, {843, 129}, {1000, 256}};
    for (auto [g, p] : cases) EXPECT_EQ(CmykBlackScale(g), p) << g;
}

TEST(RgbToCmyk, Examples) {
    struct Case {
        Bytes rgb;
        int32_t g;
        Bytes cmyk;
    } cases[] = {
        {{0, 0, 0}, 1000, {0, 0, 0, 255}},
        {{128, 128, 128}, 1000, {0, 0, 0, 127}},
        {{200, 100, 50}, 500, {55, 155, 205, 27}},
        {{255, 255, 255}, 0, {0, 0, 0, 0}},
        {{255, 255, 255}, 1000, {0, 0, 0, 0}},
        {{222, 222, 222}, 1000, {1, 1, 1, 33}},  // U = 32, not 33
        {{55, 55, 55}, 145, {200, 200, 200, 28}},  // K = 28, not 29
        {{200, 100, 50}, 175, {55, 155, 205, 9}},  // default: nothing removed
    };
    for (const Case& c : cases) EXPECT_EQ(ToCmyk(c.rgb, c.g), c.cmyk) << c.g;
    // BGR source holding the same colour.
    EXPECT_EQ(ToCmyk({50, 100, 200}, 500, 0), (Bytes{55, 155, 205, 27}));
}

TEST(CmykToRgb, Examples) {
    for (int level : {0, 2}) {
        testing::ForceCpuLevel(level);
        EXPECT_EQ(ToRgb({0, 0, 0, 255}, 1000), (Bytes{0, 0, 0}));
        EXPECT_EQ(ToRgb({0, 0, 0, 127}, 1000), (Bytes{0, 0, 0}));
        EXPECT_EQ(ToRgb({55, 155, 205, 27}, 500), (Bytes{150, 50, 0}));
        EXPECT_EQ(ToRgb({55, 155, 205, 27}, 500, 0), (Bytes{0, 50, 150}));
        EXPECT_EQ(ToRgb({10, 20, 30, 200}, 175), (Bytes{245, 235, 225}));  // P = 0 ignores K
    }
    testing::ForceCpuLevel(-1);
}

TEST(RgbToCmyk, DefaultGcrIsLosslessBothWays) {
    auto all = test::AllRgb();
    std::vector<uint8_t> cmyk(all.size() / 3 * 4), back(all.size());
    const int32_t n = 1 << 12;
    RgbToCmyk(all.data(), cmyk.data(), n, n, 0, 0, 175, 1);
    CmykToRgb(cmyk.data(), back.data(), n, n, 0, 0, 175, 1);
    EXPECT_EQ(back, all);
}

// The per-pixel formula exactly as written, pow included.
void RgbToCmykReference(const uint8_t* s, uint8_t* d, int32_t g) {
    const double a = g * 0.001, a5 = std::pow(a, 5.0);
    const int32_t c0 = 255 - s[0], m0 = 255 - s[1], y0 = 255 - s[2];
    const int32_t mn = Min3(c0, m0, y0), mx = Max3(c0, m0, y0);
    const double sv = (255 + mn - mx) * kInv255;
    const int32_t u = TruncI32(((std::pow(sv, 2.0) * (mn * kInv255)) * a5) * 255.0);
    // Low 8 bits of the differences: outside 0..1000 u can be any int32.
    const auto low = [u](int32_t v) { return static_cast<uint8_t>(uint32_t(v) - uint32_t(u)); };
    d[0] = low(c0);
    d[1] = low(m0);
    d[2] = low(y0);
    d[3] = static_cast<uint8_t>(TruncI32(a * mn));
}

// Levels outside 0..1000 are not refused: the formula applies with every
// result kept to its low 8 bits, also where the removal leaves the int32
// range (it then is INT32_MIN, the conversion of an out-of-range double).
TEST(RgbToCmyk, LevelsOutsideTheRangeKeepTheLowBits) {
    const std::vector<uint8_t> src = test::RandomImage(64, 4, 3, 0, 31);
    for (int32_t g : {-1000, -1, 1001, 5000, 100000, INT32_MIN, INT32_MAX}) {
        std::vector<uint8_t> got(64 * 4 * 4), want(got.size());
        RgbToCmyk(src.data(), got.data(), 64, 4, 0, 0, g, 1);
        for (size_t i = 0; i < 64 * 4; ++i) RgbToCmykReference(&src[i * 3], &want[i * 4], g);
        EXPECT_EQ(got, want) << g;
    }
}

TEST(RgbToCmyk, EqualsTheFormulaForEveryRgbValue) {
    auto all = test::AllRgb();
    std::vector<uint8_t> got(all.size() / 3 * 4);
    for (int32_t g : {0, 145, 175, 300, 500, 843, 1000, -5, 1500}) {
        RgbToCmyk(all.data(), got.data(), 1 << 24, 1, 0, 0, g, 1);
        size_t bad = 0;
        for (size_t i = 0; i < (size_t{1} << 24); ++i) {
            uint8_t want[4];
            RgbToCmykReference(&all[i * 3], want, g);
            bad += std::memcmp(want, &got[i * 4], 4) != 0;
        }
        EXPECT_EQ(bad, 0u) << "g " << g;
    }
}

// All 2^32 CMYK values through the SSSE3 and (where the processor has it)
// the AVX2 twin against the reference, split over threads: chunk c holds
// C = c >> 8, M = c & 255 and every Y, K.
size_t CountVectorMismatches(int32_t g) {
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<size_t> bad(threads, 0);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::vector<uint8_t> src(65536 * 4), a(65536 * 3), b(65536 * 3);
            for (unsigned chunk = t; chunk < 65536; chunk += threads) {
                for (unsigned i = 0; i < 65536; ++i) {
                    src[i * 4 + 0] = static_cast<uint8_t>(chunk >> 8);
                    src[i * 4 + 1] = static_cast<uint8_t>(chunk);
                    src[i * 4 + 2] = static_cast<uint8_t>(i >> 8);
                    src[i * 4 + 3] = static_cast<uint8_t>(i);
                }
                const int32_t order = chunk & 1;
                CmykToRgbScalar(src.data(), a.data(), 65536, 1, 0, 0, g, order);
                CmykToRgbSse2(src.data(), b.data(), 65536, 1, 0, 0, g, order);
                bad[t] += a != b;
                if (!HasAvx2()) continue;
                CmykToRgbAvx2(src.data(), b.data(), 65536, 1, 0, 0, g, order);
                bad[t] += a != b;
            }
        });
    }
    for (auto& th : pool) th.join();
    size_t total = 0;
    for (size_t v : bad) total += v;
    return total;
}

TEST(CmykToRgb, VectorEqualsScalarForAllCmykValues) {
    // A quick run checks the ends of the GCR range only.
    const std::vector<int32_t> levels = test::QuickRun() ? std::vector<int32_t>{0, 1000}
                                                         : std::vector<int32_t>{0, 250, 500, 750,
                                                                                843, 1000};
    for (int32_t g : levels) EXPECT_EQ(CountVectorMismatches(g), 0u) << g;
}

TEST(CmykToRgb, VectorEqualsScalarForEveryGcrAndRemainderWidth) {
    for (int32_t width = 0; width <= 23; ++width) {
        const int pad = width % 3;
        auto src = test::RandomImage(width, 3, 4, pad, 77 + width);
        for (int32_t g = 0; g <= 1000; ++g) {
            std::vector<uint8_t> a((width * 3 + pad) * 3, 0xEE), b = a;
            CmykToRgbScalar(src.data(), a.data(), width, 3, pad, pad, g, g & 1);
            CmykToRgbSse2(src.data(), b.data(), width, 3, pad, pad, g, g & 1);
            ASSERT_EQ(a, b) << "width " << width << " g " << g;
        }
    }
    // Levels outside 0..1000 take the formula with P in 16 bits.
    auto src = test::RandomImage(16, 1, 4, 0, 5);
    for (int32_t g : {-1000, 1001, 1200, 5000, 2147483647}) {
        std::vector<uint8_t> a(48), b(48);
        CmykToRgbScalar(src.data(), a.data(), 16, 1, 0, 0, g, 1);
        CmykToRgbSse2(src.data(), b.data(), 16, 1, 0, 0, g, 1);
        EXPECT_EQ(a, b) << g;
    }
}

TEST(CmykToRgb, InPlaceWithEqualPads) {
    for (int level : {0, 2}) {
        testing::ForceCpuLevel(level);
        auto buf = test::RandomImage(13, 4, 4, 5, 9);
        auto src = buf;
        std::vector<uint8_t> want((13 * 3 + 5) * 4);
        CmykToRgb(src.data(), want.data(), 13, 4, 5, 5, 900, 1);
        CmykToRgb(buf.data(), buf.data(), 13, 4, 5, 5, 900, 1);
        for (int y = 0; y < 4; ++y)
            for (int i = 0; i < 39; ++i) ASSERT_EQ(buf[y * 44 + i], want[y * 44 + i]) << level;
    }
    testing::ForceCpuLevel(-1);
}

TEST(Converters, PadsAndEmptySizes) {
    // Pads are gaps after each row; the pad bytes are never written.
    auto src = test::RandomImage(3, 2, 3, 2, 1);
    std::vector<uint8_t> dst((3 * 4 + 1) * 2, 0xAB);
    RgbToCmyk(src.data(), dst.data(), 3, 2, 2, 1, 500, 1);
    EXPECT_EQ(dst[12], 0xAB);
    EXPECT_EQ(dst[25], 0xAB);
    std::vector<uint8_t> row2(4);
    RgbToCmyk(src.data() + 11, row2.data(), 1, 1, 0, 0, 500, 1);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 13, dst.begin() + 17), row2);

    std::vector<uint8_t> untouched(64, 0xCD), probe = untouched;
    RgbToCmyk(src.data(), probe.data(), 0, 5, 0, 0, 500, 1);
    CmykToRgb(src.data(), probe.data(), 5, 0, 0, 0, 500, 1);
    SwapRgbBgr(src.data(), probe.data(), 5, -1, 0, 0);
    EXPECT_EQ(probe, untouched);
}

TEST(SwapRgbBgr, SwapsBytesZeroAndTwoInPlaceAndByVector) {
    for (int32_t width = 0; width <= 40; ++width) {
        const int pad = width % 4;
        auto src = test::RandomImage(width, 3, 3, pad, width);
        auto a = src, b = src;
        SwapRgbBgrScalar(a.data(), a.data(), width, 3, pad, pad);
        SwapRgbBgrSsse3(b.data(), b.data(), width, 3, pad, pad);
        ASSERT_EQ(a, b) << width;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t o = static_cast<size_t>(y * (width * 3 + pad) + x * 3);
                ASSERT_EQ(a[o], src[o + 2]);
                ASSERT_EQ(a[o + 1], src[o + 1]);
                ASSERT_EQ(a[o + 2], src[o]);
            }
    }
}

TEST(ConvertDirect, RgbBgrAndCmykRoundTrips) {
    const uint8_t rgb[6] = {200, 100, 50, 1, 2, 3};
    uint8_t bgr[6], back[6], cmyk[8];
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_BGR, rgb, bgr, 2, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(bgr[0], 50);
    EXPECT_EQ(bgr[2], 200);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_BGR, CLRSPACE_RGB, bgr, back, 2, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(std::memcmp(back, rgb, 6), 0);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_BGR, CLRSPACE_CMYK, bgr, cmyk, 2, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(cmyk[0], 55);
    EXPECT_EQ(cmyk[3], 9);  // trunc(0.175 * 55)
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_RGB, cmyk, back, 2, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(std::memcmp(back, rgb, 6), 0);
}

// ---- AVX2 twins of the byte converters and of RgbToCmyk ---------------------

int32_t SwapScalar7(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp, int32_t dp,
                    int32_t) {
    return SwapRgbBgrScalar(s, d, w, h, sp, dp);
}
int32_t SwapAvx27(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp, int32_t dp,
                  int32_t) {
    return SwapRgbBgrAvx2(s, d, w, h, sp, dp);
}
int32_t SwapDispatch7(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp, int32_t dp,
                      int32_t) {
    return SwapRgbBgr(s, d, w, h, sp, dp);
}

using Conv7 = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
const struct {
    const char* name;
    Conv7 scalar, twin, dispatch;
} kByteTwins[] = {
    {"SwapRgbBgr", SwapScalar7, SwapAvx27, SwapDispatch7},
    {"RgbToCmy", RgbToCmyScalar, RgbToCmyAvx2, RgbToCmy},
    {"CmyToRgb", CmyToRgbScalar, CmyToRgbAvx2, CmyToRgb},
};

TEST(ByteTwins, EveryTripleShortRowsPadsInPlaceAndGuardPages) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const Bytes all = test::AllRgb();
    Bytes ref(all.size()), vec(all.size());
    for (const auto& t : kByteTwins) {
        for (int32_t order : {0, 1}) {
            t.scalar(all.data(), ref.data(), 4096, 4096, 0, 0, order);
            t.twin(all.data(), vec.data(), 4096, 4096, 0, 0, order);
            test::ExpectSameBytes(vec, ref, std::string(t.name) + " order " + std::to_string(order));
        }
        test::ExpectLevelsAgree(t.dispatch, 3, 3, true);
        test::ExpectTwinStaysInsideRows(t.twin, t.scalar, 3, 3);
    }
}

// ---- Streaming stores of large calls ---------------------------------------

// Lowers the size from which calls stream while a test runs.
struct ForcedStreamThreshold {
    explicit ForcedStreamThreshold(size_t bytes) { testing::ForceStreamThreshold(bytes); }
    ~ForcedStreamThreshold() { testing::ForceStreamThreshold(0); }
};

// The decision alone: the bytes a call spans (the last row's pads not
// counted) against the threshold, never for rows that overlap each other or
// the other buffer, for negative pads or for spans no buffer can have.
TEST(StreamLargeRows, SpanPadsOverlapAndOverflow) {
    const ForcedStreamThreshold forced(1000);
    // Addresses only: the rule never touches the bytes.
    const auto at = [](uintptr_t p) { return reinterpret_cast<const void*>(p); };
    const void* a = at(0x10000000);
    const void* b = at(0x20000000);
    const struct {
        const void* src;
        const void* dst;
        int64_t srcRow, dstRow, height, srcPad, dstPad;
        bool streams;
    } cases[] = {
        {a, b, 100, 100, 5, 0, 0, true},   // 500 + 500
        {a, b, 100, 99, 5, 0, 0, false},   // 500 + 495
        {a, b, 100, 100, 4, 0, 50, false},  // 400 + 550: the last row's pad not counted
        {a, b, 100, 100, 4, 0, 66, false},  // 400 + 598
        {a, b, 100, 100, 4, 0, 67, true},   // 400 + 601
        {a, b, 100, 100, 4, 67, 0, true},
        {a, a, 500, 500, 1, 0, 0, false},  // in place
        {a, at(0x10000000 + 499), 500, 500, 1, 0, 0, false},
        {a, at(0x10000000 + 500), 500, 500, 1, 0, 0, true},  // touching, not overlapping
        {at(0x10000000 + 500), a, 500, 500, 1, 0, 0, true},
        {a, at(0x10000000 + 1000), 500, 500, 2, 1, 0, false},  // the second source row
        {a, b, 500, 500, 2, -1, 0, false},
        {a, b, 500, 500, 2, 0, -1, false},
        {a, b, 0, 500, 2, 0, 0, false},
        {a, b, int64_t{1} << 40, 1, int64_t{1} << 40, 0, 0, false},  // span overflows
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamLargeRows(c.src, c.dst, c.srcRow, c.dstRow, c.height, c.srcPad, c.dstPad),
                  c.streams)
            << c.srcRow << "/" << c.dstRow << " x " << c.height << " pads " << c.srcPad << "/"
            << c.dstPad;
    testing::ForceStreamThreshold(0);
    // The library's own threshold.
    const int64_t half = int64_t{kStreamThresholdBytes / 2};
    EXPECT_TRUE(StreamLargeRows(a, b, half, half, 1, 0, 0));
    EXPECT_FALSE(StreamLargeRows(a, b, half, half - 1, 1, 0, 0));
}

// The three-byte twins with every call streamed: widths 0..70 (the rows'
// first pixels up to the 16-byte boundary, whole steps and the rest), pads
// on either side, every destination alignment of the 16-byte grid, both
// orders: the bytes and pads of the reference, nothing written outside the
// rows; in-place calls (which keep the ordinary stores) and rows beside
// guard pages too.
TEST(ByteTwins, StreamedCallsGiveTheReferenceBytes) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const ForcedStreamThreshold forced(1);
    const std::pair<int32_t, int32_t> pads[] = {{0, 0}, {0, 5}, {4, 0}, {1, 7}};
    for (const auto& t : kByteTwins) {
        for (int32_t w = 0; w <= 70; ++w)
            for (int32_t h : {1, 3})
                for (const auto& [srcPad, dstPad] : pads)
                    for (int32_t order : {0, 1}) {
                        const Bytes src = test::RandomImage(w * 3 + srcPad, h, 1, 0,
                                                            uint32_t(w * 31 + h + srcPad + order));
                        const size_t dstSize = size_t(w * 3 + dstPad) * h;
                        Bytes ref(dstSize + 64, 0xA5);
                        t.scalar(src.data(), ref.data() + 16, w, h, srcPad, dstPad, order);
                        for (int offset = 0; offset < 16; ++offset) {
                            Bytes vec(dstSize + 64, 0xA5);
                            ASSERT_EQ(t.twin(src.data(), vec.data() + offset, w, h, srcPad,
                                             dstPad, order),
                                      CLR_SUCCESS);
                            ASSERT_EQ(0, std::memcmp(vec.data() + offset, ref.data() + 16,
                                                     dstSize + 16))
                                << t.name << " " << w << "x" << h << " pads " << srcPad << "/"
                                << dstPad << " order " << order << " offset " << offset;
                            for (int k = 0; k < offset; ++k) ASSERT_EQ(vec[k], 0xA5);
                        }
                    }
        test::ExpectLevelsAgree(t.dispatch, 3, 3, true);
        test::ExpectTwinStaysInsideRows(t.twin, t.scalar, 3, 3);
    }
}

// Calls one byte below and at the threshold, through the public entry: the
// first keeps the ordinary stores, the second streams, and both give the
// reference's bytes.
TEST(ByteTwins, CallsBelowAndAtTheThresholdGiveTheReferenceBytes) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const int32_t w = 37, h = 9, pad = 3;
    const size_t span = size_t(w * 3 + pad) * (h - 1) + w * 3;
    const Bytes src = test::RandomImage(w * 3 + pad, h, 1, 0, 5);
    for (size_t threshold : {2 * span + 1, 2 * span}) {
        const ForcedStreamThreshold forced(threshold);
        Bytes ref(span + 32, 0xA5), got(span + 32, 0xA5);
        ASSERT_EQ(StreamLargeRows(src.data(), got.data() + 1, w * 3, w * 3, h, pad, pad),
                  threshold == 2 * span);
        SwapRgbBgrScalar(src.data(), ref.data() + 1, w, h, pad, pad);
        ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_BGR, src.data(), got.data() + 1, w,
                                      h, pad, pad),
                  CLR_SUCCESS);
        EXPECT_EQ(got, ref) << "threshold " << threshold;
        RgbToCmyScalar(src.data(), ref.data() + 1, w, h, pad, pad, 1);
        ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_CMY, src.data(), got.data() + 1, w,
                                      h, pad, pad),
                  CLR_SUCCESS);
        EXPECT_EQ(got, ref) << "threshold " << threshold;
    }
}

// Every RGB value at levels without removal (the default among them), with
// removal, at the ends of the range and outside it (the reference serves).
TEST(RgbToCmykTwin, EveryRgbValueAtManyLevels) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const Bytes all = test::AllRgb();
    const size_t n = all.size() / 3;
    Bytes ref(n * 4), vec(n * 4);
    for (int32_t g : {175, 500, 0, 145, 250, 330, 843, 1000, -7, 1200, 580, 756})
        for (int32_t order : {1, 0}) {
            if (order == 0 && g != 175 && g != 500 && g != 843) continue;
            // A quick run leaves out the passes added for the removal kernels.
            if (test::QuickRun() && (g == 580 || g == 756 || (order == 0 && g == 843))) continue;
            RgbToCmykScalar(all.data(), ref.data(), 4096, 4096, 0, 0, g, order);
            RgbToCmykAvx2(all.data(), vec.data(), 4096, 4096, 0, 0, g, order);
            test::ExpectSameBytes(vec, ref, "g " + std::to_string(g) + " order " + std::to_string(order));
        }
}

// The removal depends only on the smallest and largest complement, the
// black channel only on the smallest: one pixel for each pair mn <= mx
// (C = Y = mn, M = mx) covers every case of the twin at each level, here
// every level 0..1000: in one row (all pairs in the main steps) and in rows
// of 8, 17 and 21 pixels, whose first and last steps load their pixels
// without reaching outside the row and overlap the step before them.
TEST(RgbToCmykTwin, EveryLevelOnEveryMinMaxPair) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    Bytes src;
    for (int mn = 0; mn < 256; ++mn)
        for (int mx = mn; mx < 256; ++mx)
            src.insert(src.end(), {uint8_t(255 - mn), uint8_t(255 - mx), uint8_t(255 - mn)});
    const int32_t pairs = int32_t(src.size() / 3);  // 32896
    src.resize(src.size() + 8 * 3, 77);
    Bytes ref(src.size() / 3 * 4), vec(ref.size());
    const int32_t step = test::QuickRun() ? 37 : 1;
    for (const auto& [width, height] : {std::pair{pairs + 8, 1}, std::pair{8, pairs / 8},
                                        std::pair{17, pairs / 17}, std::pair{21, pairs / 21}})
        for (int32_t g = 0; g <= 1000; g += step) {
            RgbToCmykScalar(src.data(), ref.data(), width, height, 0, 0, g, 1);
            RgbToCmykAvx2(src.data(), vec.data(), width, height, 0, 0, g, 1);
            test::ExpectSameBytes(vec, ref, "g " + std::to_string(g) + " width " + std::to_string(width));
            if (HasFailure()) return;
        }
}

TEST(RgbToCmykTwin, ShortRowsPadsAndGuardPages) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    // Without removal, each side of the switch between the two removal
    // kernels, the level whose black table needs corrections, the ends.
    for (int32_t g : {175, 0, 1, 174, 176, 500, 580, 756, 757, 999, 1000}) {
        static int32_t level;
        level = g;
        const Conv7 dispatch = [](const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                                  int32_t dp, int32_t o) { return RgbToCmyk(s, d, w, h, sp, dp, level, o); };
        const Conv7 scalar = [](const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                                int32_t dp, int32_t o) {
            return RgbToCmykScalar(s, d, w, h, sp, dp, level, o);
        };
        const Conv7 twin = [](const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                              int32_t dp, int32_t o) { return RgbToCmykAvx2(s, d, w, h, sp, dp, level, o); };
        test::ExpectLevelsAgree(dispatch, 3, 4, false);
        test::ExpectTwinStaysInsideRows(twin, scalar, 3, 4);
    }
}

// Every C, M, Y with K running through all values, at levels with and
// without black (the default among the first), both byte orders; then short
// rows, pads, in place and guard pages at the default.
TEST(CmykToRgbTwin, EveryColourAtManyLevels) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const size_t n = size_t(1) << 24;
    Bytes src(n * 4), ref(n * 3), vec(n * 3);
    for (size_t i = 0; i < n; ++i) {
        src[4 * i] = uint8_t(i >> 16), src[4 * i + 1] = uint8_t(i >> 8), src[4 * i + 2] = uint8_t(i);
        src[4 * i + 3] = uint8_t((i * 2654435761u) >> 24);
    }
    for (int32_t g : {175, 0, 249, 250, 1000})
        for (int32_t order : {0, 1}) {
            CmykToRgbScalar(src.data(), ref.data(), 4096, 4096, 0, 0, g, order);
            CmykToRgbAvx2(src.data(), vec.data(), 4096, 4096, 0, 0, g, order);
            test::ExpectSameBytes(vec, ref, "g " + std::to_string(g) + " order " + std::to_string(order));
        }
    const Conv7 dispatch = [](const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                              int32_t dp, int32_t o) { return CmykToRgb(s, d, w, h, sp, dp, 175, o); };
    const Conv7 scalar = [](const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                            int32_t dp, int32_t o) { return CmykToRgbScalar(s, d, w, h, sp, dp, 175, o); };
    const Conv7 twin = [](const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                          int32_t dp, int32_t o) { return CmykToRgbAvx2(s, d, w, h, sp, dp, 175, o); };
    test::ExpectLevelsAgree(dispatch, 4, 3, true);
    test::ExpectTwinStaysInsideRows(twin, scalar, 4, 3);
}

}  // namespace
}  // namespace zuclr
