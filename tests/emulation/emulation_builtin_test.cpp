// The built-in tables: the embedded bytes are what the generator makes from
// the built-in profiles, their known colours, their use in place through a
// handle, and one handle switching among the formulas, the built-in table
// and a custom table.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/handle.h"
#include "emulation/emulation.h"
#include "platform/resources.h"
#include "support/pixels.h"
#include "support/tiff_files.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the resource out, so the result outlives the lookup. A failed lookup gives an empty
// vector, which a size or content check then reports.
Bytes Embedded(int32_t id) {
    ResourceData r{};
    if (FindModuleResource("ET", id, &r) != CLR_SUCCESS) return {};
    return Bytes(r.data, r.data + r.size);
}

// A file that cannot be opened reads as empty, so a missing table shows up as a size mismatch.
Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

TEST(EmulationBuiltin, EmbeddedTablesAreWhatTheGeneratorMakes) {
    const std::string dir = test::tiff::TempPath("generated");
    std::filesystem::create_directories(dir);
    const std::string profiles = ZUCLR_SOURCE_DIR "/resources/profiles/";
    const std::string command = std::string(ZUCLR_TABLEGEN) + " " + profiles + "srgb.icc " +
                                profiles + "cmyk.icc " + dir;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so a normal exit is checked before the
    // code is taken from it.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    const struct {
        int32_t id;
        const char* file;
        size_t size;
    } tables[] = {{kCmykToRgbTableId, "cmyk_to_rgb.et", kCmykTableSize},
                  {kLabToRgbTableId, "lab_to_rgb.et", kLabTableSize},
                  {kRgbToLabTableId, "rgb_to_lab.et", kLabTableSize}};
    for (const auto& t : tables) {
        const Bytes made = ReadFile(dir + "/" + t.file);
        EXPECT_EQ(made.size(), t.size) << t.file;
        // Comparing inside EXPECT_TRUE keeps the table bytes out of the failure message.
        EXPECT_TRUE(Embedded(t.id) == made) << "resource " << t.id << " differs from " << t.file;
    }
}

// Three bytes per node, 33 nodes per axis, k running fastest; each index must lie in 0..32. Node
// (0, 16, 16) is number 16 * 33 + 16 = 544 and starts at byte 1632. The pointer is into t and
// lasts only as long as t.
const uint8_t* Node(const Bytes& t, int i, int j, int k) { return &t[3 * ((i * 33 + j) * 33 + k)]; }

TEST(EmulationBuiltin, KnownColours) {
    const Bytes toLab = Embedded(kRgbToLabTableId);
    ASSERT_EQ(toLab.size(), kLabTableSize);
    // L is read as an unsigned byte, a and b as signed ones: a stored 0xFF is 255 as L but -1 as a
    // or b.
    auto lab = [&](int i, int j, int k) {
        const uint8_t* n = Node(toLab, i, j, k);
        return std::vector<int>{n[0], int8_t(n[1]), int8_t(n[2])};
    };
    EXPECT_EQ(lab(32, 32, 32), (std::vector<int>{255, 0, 0}));
    // L is scaled so that white is 255, so 138 stands for about 54 on the usual scale of 100.
    const auto red = lab(32, 0, 0);
    EXPECT_NEAR(red[0], 138, 1);
    EXPECT_NEAR(red[1], 81, 1);
    EXPECT_NEAR(red[2], 70, 1);
    EXPECT_EQ(lab(0, 0, 0), (std::vector<int>{0, 0, 0}));

    // The inverse table takes the neutral axis to greys and black to black.
    const Bytes toRgb = Embedded(kLabToRgbTableId);
    ASSERT_EQ(toRgb.size(), kLabTableSize);
    // Index 16 on the a and b axes is byte 128, which is zero once the offset of 128 is removed,
    // so i walks the greys from black to white. The middle byte must rise strictly from node to
    // node.
    for (int i = 0; i <= 32; ++i) {
        const uint8_t* n = Node(toRgb, i, 16, 16);
        EXPECT_LE(std::abs(n[0] - n[2]), 1) << "L node " << i;
        if (i > 0) {
            EXPECT_GT(n[1], Node(toRgb, i - 1, 16, 16)[1]) << "L node " << i;
        }
    }
    EXPECT_EQ(Node(toRgb, 32, 16, 16)[1], 255);
    EXPECT_EQ(Node(toRgb, 0, 16, 16)[1], 0);

    // No ink is white; every node with full black is black.
    const Bytes cmyk = Embedded(kCmykToRgbTableId);
    ASSERT_EQ(cmyk.size(), kCmykTableSize);
    EXPECT_EQ(Bytes(cmyk.begin(), cmyk.begin() + 3), (Bytes{255, 255, 255}));
    // K runs fastest in this table, so n counts the C, M, Y combinations and n * 17 + 16 is the
    // full-black node of each. The last one, n = 4912, starts at byte 250560 and is the final
    // triple of the table.
    for (int n = 0; n < 17 * 17 * 17; ++n) {
        const size_t at = 3 * (size_t(n) * 17 + 16);
        ASSERT_EQ(Bytes(cmyk.begin() + at, cmyk.begin() + at + 3), (Bytes{0, 0, 0})) << "node " << n;
    }
}

// Everything not set here stays zero, the file name included. The flags are CLRMETHOD_ bits in
// blocks for Zu_ClrInit and CLRPARAM_METHOD in those for Zu_ClrSetConversionParams.
ConversionParams Block(int32_t method, uint32_t flags) {
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = method;
    p.flags = flags;
    p.emulationCheck = CLRMETHOD_EMULATION;
    return p;
}

TEST(EmulationBuiltin, HandlesUseTheTablesInPlace) {
    struct Case {
        int32_t src, dst, id;
        Bytes pixel, want;
    };
    const Case cases[] = {
        // White between the last two nodes: L (249 + 255) >> 1.
        {CLRSPACE_RGB, CLRSPACE_LAB, kRgbToLabTableId, {255, 255, 255}, {252, 0, 0}},
        {CLRSPACE_BGR, CLRSPACE_LAB, kRgbToLabTableId, {255, 255, 255}, {252, 0, 0}},
        // CIELab (0, 0, 0) is node (0, 16, 16).
        {CLRSPACE_LAB, CLRSPACE_RGB, kLabToRgbTableId, {0, 0, 0}, {0, 0, 0}},
        {CLRSPACE_CMYK, CLRSPACE_BGR, kCmykToRgbTableId, {0, 0, 0, 0}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        ConversionParams p = Block(CLRMETHOD_EMULATION, CLRMETHOD_EMULATION);
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, c.src, c.dst, &p), CLR_SUCCESS) << c.src << " -> " << c.dst;
        ResourceData r{};
        ASSERT_EQ(FindModuleResource("ET", c.id, &r), CLR_SUCCESS);
        // The addresses are compared, not the bytes: a handle holding an equal copy of the table
        // would fail.
        EXPECT_EQ(h->builtinTable, r.data);
        // No expected pixel contains 0xA5, so a byte left unwritten is noticed.
        Bytes out(3, 0xA5);
        EXPECT_EQ(Zu_ClrConvert(h, c.pixel.data(), out.data(), 1, 1, 0, 0), CLR_SUCCESS);
        EXPECT_EQ(out, c.want) << c.src << " -> " << c.dst;
        Zu_ClrFree(h);
    }
    // A red CMYK pixel against the mean of its two nodes, in both orders.
    ConversionParams p = Block(CLRMETHOD_EMULATION, CLRMETHOD_EMULATION);
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_BGR, &p), CLR_SUCCESS);
    const Bytes t = Embedded(kCmykToRgbTableId);
    // Nodes are 16 apart, so 255 falls between node 15 (240) and node 16 (256) for M and Y, while
    // C and K sit exactly on node 0.
    const uint8_t* lo = &t[3 * (((0 * 17 + 15) * 17 + 15) * 17 + 0)];
    const uint8_t* hi = &t[3 * (((0 * 17 + 16) * 17 + 16) * 17 + 0)];
    const Bytes magentaYellow = {0, 255, 255, 0};
    Bytes out(3);
    Zu_ClrConvert(h, magentaYellow.data(), out.data(), 1, 1, 0, 0);
    // The table stores red first and the destination is BGR, hence the reversed indices. The shift
    // rounds the mean down.
    EXPECT_EQ(out, (Bytes{uint8_t((lo[2] + hi[2]) >> 1), uint8_t((lo[1] + hi[1]) >> 1),
                          uint8_t((lo[0] + hi[0]) >> 1)}));
    Zu_ClrFree(h);
}

TEST(EmulationBuiltin, OneHandleSwitchesAmongFormulasBuiltinAndCustomTables) {
    const std::string path = test::tiff::TempPath("switch.tif");
    // 289 * 289 is 17 to the fourth power, so three samples per pixel fill the CMYK table exactly.
    // LZW is lossless, so these same bytes serve below as the expected table.
    const auto custom = test::RandomImage(289 * 289 * 3, 1, 1, 0, 8);
    test::tiff::WriteTiff(path, 289, 289, 3, custom, {"", true, 17, COMPRESSION_LZW, 2});
    // All three methods are named at creation, together with the file; the later blocks change
    // only the method and carry no file name.
    ConversionParams p = Block(CLRMETHOD_EMULATION,
                               CLRMETHOD_BUILTIN | CLRMETHOD_EMULATION | CLRMETHOD_CUSTOM_EMULATION);
    std::strcpy(p.emulationFileName, path.c_str());
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, &p), CLR_SUCCESS);
    const int w = 19, height = 3, srcPad = 2, dstPad = 1;
    const auto src = test::RandomImage(w, height, 4, srcPad, 9);
    const size_t dstSize = size_t(w * 3 + dstPad) * height;
    // The scalar converter serves as the reference. Its buffer starts with the same 0xA5 fill as
    // the handle's output, so the comparison also covers the pad byte after each row.
    auto expected = [&](const uint8_t* table) {
        Bytes out(dstSize, 0xA5);
        CmykToRgbEmulationScalar(src.data(), table, w, height, srcPad, dstPad, out.data(), 1);
        return out;
    };
    Bytes formulas(dstSize, 0xA5);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_RGB, src.data(), formulas.data(), w, height,
                                  srcPad, dstPad),
              CLR_SUCCESS);
    // Both tables come back after the formulas have run, so a handle that lost a table while
    // switching would fail in the last two steps.
    const struct {
        int32_t method;
        Bytes want;
    } steps[] = {{CLRMETHOD_EMULATION, expected(Embedded(kCmykToRgbTableId).data())},
                 {CLRMETHOD_CUSTOM_EMULATION, expected(custom.data())},
                 {CLRMETHOD_BUILTIN, formulas},
                 {CLRMETHOD_EMULATION, expected(Embedded(kCmykToRgbTableId).data())},
                 {CLRMETHOD_CUSTOM_EMULATION, expected(custom.data())}};
    for (const auto& s : steps) {
        ConversionParams u = Block(s.method, CLRPARAM_METHOD);
        ASSERT_EQ(Zu_ClrSetConversionParams(h, &u), CLR_SUCCESS);
        Bytes out(dstSize, 0xA5);
        EXPECT_EQ(Zu_ClrConvert(h, src.data(), out.data(), w, height, srcPad, dstPad), CLR_SUCCESS);
        EXPECT_EQ(out, s.want) << "method " << s.method;
    }
    // If these results were equal, a switch that had no effect could pass unnoticed.
    EXPECT_NE(steps[0].want, steps[1].want);
    EXPECT_NE(steps[0].want, steps[2].want);
    Zu_ClrFree(h);
}

}  // namespace
}  // namespace zuclr
