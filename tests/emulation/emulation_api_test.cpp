// The table methods through the interface: handles with custom tables for
// each pair and byte order, pairs without a table, creation failures that
// leave nothing behind, the table file's name rules, replacing the table of
// a live handle, and switching methods on one handle. This executable's
// malloc family tracks blocks and can fail the n-th allocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/handle.h"
#include "emulation/emulation.h"
#include "support/malloc_interposer.h"
#include "support/pixels.h"
#include "support/tiff_files.h"
#include "zuclr.h"

namespace {

constexpr int kSlots = 4096;
bool g_armed = false;
int g_countdown = -1;  // allocations left before the failing one; -1 never
void* g_live[kSlots];
int g_liveCount = 0;

int Leaked() {
    int n = 0;
    for (int i = 0; i < g_liveCount; ++i) n += g_live[i] != nullptr;
    return n;
}

// Tracks the blocks made between Start and Leaked.
void StartTracking(int failAt = -1) {
    g_liveCount = 0;
    g_countdown = failAt;
    g_armed = true;
}

}  // namespace

namespace zuclr::test::alloc {
bool FailAllocation() { return g_armed && g_countdown >= 0 && g_countdown-- == 0; }
void OnAllocated(void* p) {
    if (g_armed && p && g_liveCount < kSlots) g_live[g_liveCount++] = p;
}
void OnReleased(void* p) {
    for (int i = 0; i < g_liveCount; ++i)
        if (g_live[i] == p) g_live[i] = nullptr;
}
}  // namespace zuclr::test::alloc

namespace zuclr {
namespace {

using namespace test::tiff;

ConversionParams Block(int32_t method, uint32_t flags, const std::string& file = "") {
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = method;
    p.flags = flags;
    p.emulationCheck = CLRMETHOD_EMULATION;
    std::strncpy(p.emulationFileName, file.c_str(), sizeof(p.emulationFileName) - 1);
    return p;
}

// Writes a table file of random nodes for a table of size bytes and
// returns the table it stands for.
std::vector<uint8_t> TableFile(const std::string& path, size_t size, uint32_t seed) {
    const uint32_t side = size == kCmykTableSize ? 289 : 190;
    const auto bytes = test::RandomImage(int(side * side * 3), 1, 1, 0, seed);
    WriteTiff(path, side, side, 3, bytes, {"", false, 0, COMPRESSION_NONE, 0});
    return bytes;
}

int BytesPerPixel(int32_t space) { return space == CLRSPACE_CMYK ? 4 : 3; }

// The table converter of a pair applied directly.
std::vector<uint8_t> Expected(int32_t s, int32_t d, const std::vector<uint8_t>& table,
                              const std::vector<uint8_t>& src, int w, int h, int srcPad,
                              int dstPad, size_t dstSize) {
    std::vector<uint8_t> out(dstSize, 0xA5);
    if (s == CLRSPACE_CMYK)
        CmykToRgbEmulationScalar(src.data(), table.data(), w, h, srcPad, dstPad, out.data(),
                                 d == CLRSPACE_RGB);
    else if (d == CLRSPACE_LAB)
        RgbToLabEmulationScalar(src.data(), table.data(), w, h, srcPad, dstPad, out.data(),
                                s == CLRSPACE_RGB);
    else
        LabToRgbEmulationScalar(src.data(), table.data(), w, h, srcPad, dstPad, out.data(),
                                d == CLRSPACE_RGB);
    return out;
}

struct Pair {
    int32_t src, dst;
};
const Pair kTablePairs[] = {{CLRSPACE_CMYK, CLRSPACE_RGB}, {CLRSPACE_CMYK, CLRSPACE_BGR},
                            {CLRSPACE_RGB, CLRSPACE_LAB},  {CLRSPACE_BGR, CLRSPACE_LAB},
                            {CLRSPACE_LAB, CLRSPACE_RGB},  {CLRSPACE_LAB, CLRSPACE_BGR}};

TEST(EmulationApi, CustomTablesConvertEachPair) {
    for (const Pair& pair : kTablePairs) {
        const size_t size = EmulationTableSize(pair.src, pair.dst);
        const std::string path = TempPath("table.tif");
        const auto table = TableFile(path, size, uint32_t(pair.src * 16 + pair.dst));
        ConversionParams p = Block(CLRMETHOD_CUSTOM_EMULATION, CLRMETHOD_CUSTOM_EMULATION, path);
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, pair.src, pair.dst, &p), CLR_SUCCESS);
        EXPECT_STREQ(h->emulationFileName, path.c_str());
        ASSERT_NE(h->customTable, nullptr);
        const int w = 21, height = 4, srcPad = 3, dstPad = 5;
        const auto src = test::RandomImage(w, height, BytesPerPixel(pair.src), srcPad, 9);
        const size_t dstSize = size_t(w * 3 + dstPad) * height;
        std::vector<uint8_t> dst(dstSize, 0xA5);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), dst.data(), w, height, srcPad, dstPad), CLR_SUCCESS);
        EXPECT_EQ(dst, Expected(pair.src, pair.dst, table, src, w, height, srcPad, dstPad, dstSize))
            << pair.src << " -> " << pair.dst;
        // Width 0 converts nothing and succeeds.
        std::vector<uint8_t> untouched(dstSize, 0xA5);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), untouched.data(), 0, height, 0, 0), CLR_SUCCESS);
        EXPECT_EQ(untouched, std::vector<uint8_t>(dstSize, 0xA5));
        EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS);
    }
}

TEST(EmulationApi, PairsWithoutATableAndTwoStepPairs) {
    // No table is read for these pairs, so a file that does not exist does
    // not matter; the name rules still hold.
    const std::string missing = TempPath("missing.tif");
    const std::vector<uint8_t> src(4 * 8, 77);
    for (int32_t method : {CLRMETHOD_EMULATION, CLRMETHOD_CUSTOM_EMULATION}) {
        ConversionParams p = Block(method, uint32_t(method), missing);
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_RGB, CLRSPACE_HSV, &p), CLR_SUCCESS) << method;
        EXPECT_EQ(h->customTable, nullptr);
        EXPECT_EQ(h->builtinTable, nullptr);
        std::vector<uint8_t> dst(3 * 8, 0xA5);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), dst.data(), 8, 1, 0, 0), CLR_SUCCESS);
        EXPECT_EQ(dst, std::vector<uint8_t>(3 * 8, 0xA5)) << "a pair without a table writes nothing";
        Zu_ClrFree(h);

        // A two-step pair has no table and converts with the formulas.
        ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_LAB, &p), CLR_SUCCESS) << method;
        EXPECT_EQ(h->customTable, nullptr);
        std::vector<uint8_t> want(3 * 8), got(3 * 8);
        ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_LAB, src.data(), want.data(), 8, 1, 0, 0),
                  CLR_SUCCESS);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), got.data(), 8, 1, 0, 0), CLR_SUCCESS);
        EXPECT_EQ(got, want);
        Zu_ClrFree(h);
    }
}

TEST(EmulationApi, FileNameRules) {
    ClrHandle* h = nullptr;
    // Empty, or not ending within the field: refused for every pair.
    for (const Pair pair : {Pair{CLRSPACE_CMYK, CLRSPACE_RGB}, Pair{CLRSPACE_RGB, CLRSPACE_HSV},
                            Pair{CLRSPACE_CMYK, CLRSPACE_LAB}}) {
        ConversionParams p = Block(CLRMETHOD_BUILTIN, CLRMETHOD_BUILTIN | CLRMETHOD_CUSTOM_EMULATION);
        EXPECT_EQ(Zu_ClrInit(&h, pair.src, pair.dst, &p), CLR_ERR_BAD_FILE_NAME);
        std::memset(p.emulationFileName, 'a', sizeof(p.emulationFileName));
        EXPECT_EQ(Zu_ClrInit(&h, pair.src, pair.dst, &p), CLR_ERR_BAD_FILE_NAME);
    }
    // 259 characters, the longest name the field holds, are accepted.
    std::string path = TempPath("");
    while (path.size() < 259 - 20) path += std::string(std::min<size_t>(100, 239 - path.size()), 'd') + "/";
    std::filesystem::create_directories(path);
    path += std::string(259 - path.size(), 'n');
    ASSERT_EQ(path.size(), 259u);
    const auto table = TableFile(path, kLabTableSize, 3);
    ConversionParams p = Block(CLRMETHOD_CUSTOM_EMULATION, CLRMETHOD_CUSTOM_EMULATION);
    std::memcpy(p.emulationFileName, path.c_str(), 260);
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_LAB, CLRSPACE_RGB, &p), CLR_SUCCESS);
    EXPECT_EQ(std::string(h->emulationFileName), path);
    EXPECT_EQ(std::memcmp(h->customTable, table.data(), table.size()), 0);
    Zu_ClrFree(h);
}

TEST(EmulationApi, CreationFailuresLeaveNothingBehind) {
    const std::string missing = TempPath("no-such-table.tif");
    const std::string good = TempPath("good.tif");
    const auto table = TableFile(good, kCmykTableSize, 4);
    struct Case {
        const char* name;
        std::string file;
        int32_t result;
    };
    const Case cases[] = {
        {"empty name", "", CLR_ERR_BAD_FILE_NAME},
        {"missing file", missing, 2},
#if !defined(_WIN32)
        {"folder", std::filesystem::temp_directory_path().string(), 21},
#endif
    };
    for (const Case& c : cases) {
        ConversionParams p = Block(CLRMETHOD_CUSTOM_EMULATION, CLRMETHOD_BUILTIN | CLRMETHOD_CUSTOM_EMULATION, c.file);
        ClrHandle* h = reinterpret_cast<ClrHandle*>(0x1);
        StartTracking();
        EXPECT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, &p), c.result) << c.name;
        g_armed = false;
        EXPECT_EQ(h, reinterpret_cast<ClrHandle*>(0x1)) << c.name;
        EXPECT_EQ(Leaked(), 0) << c.name;
    }
    // Each allocation of a creation that reads a table, failed in turn: -3
    // and nothing left, until the creation succeeds.
    ConversionParams p = Block(CLRMETHOD_CUSTOM_EMULATION, CLRMETHOD_CUSTOM_EMULATION, good);
    int n = 0;
    for (;; ++n) {
        ASSERT_LT(n, 200) << "creation never succeeded";
        ClrHandle* h = reinterpret_cast<ClrHandle*>(0x1);
        StartTracking(n);
        const int32_t r = Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_BGR, &p);
        g_armed = false;
        if (r == CLR_SUCCESS) {
            // Not a table left empty by a failure inside the reader.
            EXPECT_EQ(std::memcmp(h->customTable, table.data(), table.size()), 0) << n;
            EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS);
            EXPECT_EQ(Leaked(), 0) << "after success";
            break;
        }
        EXPECT_EQ(r, CLR_ERR_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(h, reinterpret_cast<ClrHandle*>(0x1));
        EXPECT_EQ(Leaked(), 0) << "allocation " << n;
    }
    EXPECT_GE(n, 5) << "record, node, white, table, and libtiff's own";
}

TEST(EmulationApi, ReplacingTheTableOfALiveHandle) {
    const std::string a = TempPath("a.tif"), b = TempPath("b.tif"), missing = TempPath("none.tif");
    const auto tableA = TableFile(a, kLabTableSize, 5);
    const auto tableB = TableFile(b, kLabTableSize, 6);
    ConversionParams p = Block(CLRMETHOD_CUSTOM_EMULATION, CLRMETHOD_BUILTIN | CLRMETHOD_CUSTOM_EMULATION, a);
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_BGR, CLRSPACE_LAB, &p), CLR_SUCCESS);
    const int w = 16, height = 2;
    const auto src = test::RandomImage(w, height, 3, 0, 7);
    auto convert = [&] {
        std::vector<uint8_t> out(w * 3 * height, 0xA5);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), out.data(), w, height, 0, 0), CLR_SUCCESS);
        return out;
    };
    auto update = [&](uint32_t flags, const std::string& file, int32_t method = 0) {
        ConversionParams u = Block(method, flags, file);
        return Zu_ClrSetConversionParams(h, &u);
    };
    const auto withA = Expected(CLRSPACE_BGR, CLRSPACE_LAB, tableA, src, w, height, 0, 0, w * 3 * height);
    const auto withB = Expected(CLRSPACE_BGR, CLRSPACE_LAB, tableB, src, w, height, 0, 0, w * 3 * height);
    ASSERT_NE(withA, withB);
    EXPECT_EQ(convert(), withA);
    ASSERT_EQ(update(CLRPARAM_EMULATION_FILE, b), CLR_SUCCESS);
    EXPECT_STREQ(h->emulationFileName, b.c_str());
    EXPECT_EQ(convert(), withB);

    // A missing file: the system's code, no table, and the handle still
    // converts by its other method.
    EXPECT_EQ(update(CLRPARAM_EMULATION_FILE, missing), 2);
    EXPECT_EQ(h->customTable, nullptr);
    EXPECT_EQ(convert(), std::vector<uint8_t>(w * 3 * height, 0xA5)) << "no table, nothing written";
    ASSERT_EQ(update(CLRPARAM_METHOD, "", CLRMETHOD_BUILTIN), CLR_SUCCESS);
    std::vector<uint8_t> formulas(w * 3 * height);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_BGR, CLRSPACE_LAB, src.data(), formulas.data(), w, height, 0, 0),
              CLR_SUCCESS);
    EXPECT_EQ(convert(), formulas);
    // A method the handle was not made for is refused.
    EXPECT_EQ(update(CLRPARAM_METHOD, "", CLRMETHOD_EMULATION), CLR_ERR_INVALID_METHOD);
    ASSERT_EQ(update(CLRPARAM_METHOD | CLRPARAM_EMULATION_FILE, a, CLRMETHOD_CUSTOM_EMULATION),
              CLR_SUCCESS);
    EXPECT_EQ(convert(), withA);

    // Many replacements, some failing, leave no block behind.
    StartTracking();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(update(CLRPARAM_EMULATION_FILE, i % 2 ? a : b), CLR_SUCCESS);
        if (i % 10 == 0) {
            EXPECT_EQ(update(CLRPARAM_EMULATION_FILE, missing), 2);
        }
    }
    ASSERT_EQ(update(CLRPARAM_EMULATION_FILE, a), CLR_SUCCESS);
    g_armed = false;
    EXPECT_EQ(Leaked(), 1);  // the table now in use
    EXPECT_EQ(convert(), withA);
    EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS);
    EXPECT_EQ(Leaked(), 0);
}

// Where the processor has AVX2 a CMYK handle also holds its table in the
// order the vector converter reads; a replaced table must replace that copy
// too, on a row with groups of 8 pixels and a tail.
TEST(EmulationApi, ReplacingACmykTableReplacesEveryCopyOfIt) {
    const std::string a = TempPath("cmyk-a.tif"), b = TempPath("cmyk-b.tif");
    const auto tableA = TableFile(a, kCmykTableSize, 11);
    const auto tableB = TableFile(b, kCmykTableSize, 12);
    ConversionParams p = Block(CLRMETHOD_CUSTOM_EMULATION, CLRMETHOD_CUSTOM_EMULATION, a);
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_BGR, &p), CLR_SUCCESS);
    const int w = 37, height = 3, srcPad = 2, dstPad = 1;
    const auto src = test::RandomImage(w, height, 4, srcPad, 13);
    const size_t dstSize = size_t(w * 3 + dstPad) * height;
    auto convert = [&] {
        std::vector<uint8_t> out(dstSize, 0xA5);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), out.data(), w, height, srcPad, dstPad), CLR_SUCCESS);
        return out;
    };
    EXPECT_EQ(convert(), Expected(CLRSPACE_CMYK, CLRSPACE_BGR, tableA, src, w, height, srcPad, dstPad, dstSize));
    ConversionParams u = Block(0, CLRPARAM_EMULATION_FILE, b);
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &u), CLR_SUCCESS);
    EXPECT_EQ(convert(), Expected(CLRSPACE_CMYK, CLRSPACE_BGR, tableB, src, w, height, srcPad, dstPad, dstSize));
    EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS);
}

}  // namespace
}  // namespace zuclr
