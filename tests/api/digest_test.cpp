// The same bytes on every platform: every built-in converter runs over 2^24
// inputs (all three-byte pixels where the source has three bytes), at the
// scalar level and at the vector level, and a digest of the output is
// compared with the one the reference build (Linux x86-64) recorded in
// tests/fixtures/converter_digests.txt, which is embedded in this program.
//
// To record the digests anew, run this program on the reference build with
// ZUCLR_WRITE_DIGESTS=<file>; the fixture lines are written there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "api/layout.h"
#include "platform/cpu.h"
#include "platform/resources.h"
#include "zuclr.h"

// The table is linked into the program, so the test finds its fixture whatever the working
// directory is.
extern "C" const zuclr_resource_entry zuclr_digest_table[];
extern "C" const unsigned zuclr_digest_count;

namespace {

constexpr int32_t kSide = 256;  // each chunk is a 256 x 256 image
// One chunk per value of the first byte: 256 x 256 x 256 = 16,777,216 pixels, while only one chunk
// is held in memory at a time.
constexpr int kChunks = 256;    // 2^24 pixels in all

// Holds both records in one local of Digest, so they outlive the handle that is made from them.
struct Record {
    CmykParams cmyk;
    LabParams lab;
};

// One converter run. The name becomes part of the fixture key and of the test name, so it has to
// be unique and made of letters and digits, and renaming a case orphans its recorded digests.
struct Case {
    const char* name;
    int32_t src, dst;
    // What the handle carries; without a record the handle-less entry runs.
    bool cmykRecord;
    // Reaches the converter only when cmykRecord is set.
    int32_t gcr;
    bool labRecord;
};

// The RGB to BGR pair has to run without a record, since handle creation refuses it.
const Case kCases[] = {
    {"RgbToBgr", CLRSPACE_RGB, CLRSPACE_BGR, false, 0, false},
    {"RgbToCmyk", CLRSPACE_RGB, CLRSPACE_CMYK, false, 0, false},
    {"CmykToRgb", CLRSPACE_CMYK, CLRSPACE_RGB, false, 0, false},
    {"RgbToCmykGcr0", CLRSPACE_RGB, CLRSPACE_CMYK, true, 0, false},
    {"CmykToRgbGcr0", CLRSPACE_CMYK, CLRSPACE_RGB, true, 0, false},
    {"RgbToCmykGcr1000", CLRSPACE_RGB, CLRSPACE_CMYK, true, 1000, false},
    {"CmykToRgbGcr1000", CLRSPACE_CMYK, CLRSPACE_RGB, true, 1000, false},
    {"RgbToCmy", CLRSPACE_RGB, CLRSPACE_CMY, false, 0, false},
    {"CmyToRgb", CLRSPACE_CMY, CLRSPACE_RGB, false, 0, false},
    {"RgbToYuv", CLRSPACE_RGB, CLRSPACE_YUV, false, 0, false},
    {"YuvToRgb", CLRSPACE_YUV, CLRSPACE_RGB, false, 0, false},
    {"RgbToYuy2", CLRSPACE_RGB, CLRSPACE_YUY2, false, 0, false},
    {"Yuy2ToRgb", CLRSPACE_YUY2, CLRSPACE_RGB, false, 0, false},
    {"RgbToUyvy", CLRSPACE_RGB, CLRSPACE_UYVY, false, 0, false},
    {"UyvyToRgb", CLRSPACE_UYVY, CLRSPACE_RGB, false, 0, false},
    {"RgbToY41p", CLRSPACE_RGB, CLRSPACE_Y41P, false, 0, false},
    {"Y41pToRgb", CLRSPACE_Y41P, CLRSPACE_RGB, false, 0, false},
    {"RgbToYvu9", CLRSPACE_RGB, CLRSPACE_YVU9, false, 0, false},
    {"Yvu9ToRgb", CLRSPACE_YVU9, CLRSPACE_RGB, false, 0, false},
    {"RgbToYiq", CLRSPACE_RGB, CLRSPACE_YIQ, false, 0, false},
    {"YiqToRgb", CLRSPACE_YIQ, CLRSPACE_RGB, false, 0, false},
    {"RgbToHsv", CLRSPACE_RGB, CLRSPACE_HSV, false, 0, false},
    {"HsvToRgb", CLRSPACE_HSV, CLRSPACE_RGB, false, 0, false},
    {"RgbToHls", CLRSPACE_RGB, CLRSPACE_HLS, false, 0, false},
    {"HlsToRgb", CLRSPACE_HLS, CLRSPACE_RGB, false, 0, false},
    {"RgbToXyz", CLRSPACE_RGB, CLRSPACE_XYZ, false, 0, false},
    {"XyzToRgb", CLRSPACE_XYZ, CLRSPACE_RGB, false, 0, false},
    {"RgbToLab", CLRSPACE_RGB, CLRSPACE_LAB, false, 0, false},
    {"LabToRgb", CLRSPACE_LAB, CLRSPACE_RGB, false, 0, false},
    {"RgbToLabTables", CLRSPACE_RGB, CLRSPACE_LAB, false, 0, true},
    {"LabToRgbTables", CLRSPACE_LAB, CLRSPACE_RGB, false, 0, true},
    {"RgbToYcck", CLRSPACE_RGB, CLRSPACE_YCCK, false, 0, false},
    {"YcckToRgb", CLRSPACE_YCCK, CLRSPACE_RGB, false, 0, false},
    {"RgbToYcbcrSigned", CLRSPACE_RGB, CLRSPACE_YCBCR_SIGNED, false, 0, false},
    {"YcbcrSignedToRgb", CLRSPACE_YCBCR_SIGNED, CLRSPACE_RGB, false, 0, false},
    {"RgbToHsi", CLRSPACE_RGB, CLRSPACE_HSI, false, 0, false},
    {"HsiToRgb", CLRSPACE_HSI, CLRSPACE_RGB, false, 0, false},
    {"BgrToHsv", CLRSPACE_BGR, CLRSPACE_HSV, false, 0, false},
    {"LabToBgr", CLRSPACE_LAB, CLRSPACE_BGR, false, 0, false},
};

// Test names carry the case name; the value printer says no more.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Bytes of one chunk without pads. RGB gives 768 x 256 = 196,608 and CMYK 1024 x 256 = 262,144;
// for planar YVU9 the shape describes the whole image as a single row.
size_t ImageBytes(int32_t space) {
    const zuclr::CopyShape s = zuclr::SpaceCopyShape(space, kSide, kSide);
    return static_cast<size_t>(s.rowBytes * s.rows);
}

// Takes the running hash and returns the new one, so chunks can be chained without joining their
// buffers. The product wraps modulo 2^64, which unsigned arithmetic defines the same way on every
// platform.
uint64_t Fnv1a(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// The source pixels of one chunk: every three-byte value (chunk, row,
// column) for three-byte spaces; the same with a mixed fourth byte for
// four-byte spaces; CIE XYZ of those RGB values, partly scaled out of
// gamut and negated; deterministic pseudo-random bytes for the packed and
// planar video layouts.
void FillSource(int32_t space, int chunk, std::vector<uint8_t>& out) {
    out.resize(ImageBytes(space));
    // Taken after the resize, which may move the storage.
    uint8_t* p = out.data();
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK:
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x, p += 4) {
                    p[0] = static_cast<uint8_t>(chunk);
                    p[1] = static_cast<uint8_t>(y);
                    p[2] = static_cast<uint8_t>(x);
                    // The cast keeps the low eight bits: for x 10, y 20 and chunk 1 the sum is 70
                    // + 260 + 29 = 359, stored as 103.
                    p[3] = static_cast<uint8_t>(x * 7 + y * 13 + chunk * 29);
                }
            return;
        case CLRSPACE_XYZ: {
            std::vector<uint8_t> rgb;
            // The XYZ source is made by the library's own encoder at the level in force, so a
            // change in RGB to XYZ also shifts the XyzToRgb digests.
            FillSource(CLRSPACE_RGB, chunk, rgb);
            // A fatal assertion leaves only this function, which is possible because it returns
            // void; Digest carries on, with the test already marked as failed.
            ASSERT_EQ(
                Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_XYZ, rgb.data(), p, kSide, kSide, 0, 0),
                CLR_SUCCESS);
            auto* d = reinterpret_cast<double*>(p);
            for (size_t i = 0; i < out.size() / sizeof(double); ++i) {
                // Steps of 7 and 11 share no factor with the three values of a pixel, so X, Y and
                // Z are each altered in turn. Some values get both changes, the first at i = 38.
                if (i % 7 == 3) d[i] *= 1.375;
                if (i % 11 == 5) d[i] = -d[i];
            }
            return;
        }
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY:
        case CLRSPACE_Y41P:
        case CLRSPACE_YVU9: {
            // Seeding from chunk and space makes each run repeatable without stored data. Changing
            // the seed or the shifts below changes the source bytes and so invalidates the
            // recorded digests of these layouts.
            uint32_t s = 0x9E3779B9u ^ static_cast<uint32_t>(chunk * 0x85EBCA6Bu + space);
            for (uint8_t& b : out) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                b = static_cast<uint8_t>(s >> 24);
            }
            return;
        }
        default:
            // The chunk is the first byte, the row the second and the column the third, so over
            // all chunks each three-byte value occurs exactly once.
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x, p += 3) {
                    p[0] = static_cast<uint8_t>(chunk);
                    p[1] = static_cast<uint8_t>(y);
                    p[2] = static_cast<uint8_t>(x);
                }
    }
}

std::string Hex(uint64_t v) {
    // Sixteen hex digits and the terminating zero. Leading zeros are kept, so the text compares
    // equal to the fixture's.
    char buf[17];
    std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Digest of the case's output over all chunks at the given vector level.
std::string Digest(const Case& c, int32_t level) {
    // Set before the handle is made, so creation, the making of the source and the conversion all
    // run at the same level.
    zuclr::testing::ForceCpuLevel(level);
    ClrHandle* h = nullptr;
    Record rec{{12, c.gcr, 1}, {32, 0, 0, 100, 128, 255, 128, 255}};
    if (c.cmykRecord || c.labRecord) {
        ConversionParams p{};
        p.structSize = sizeof(p);
        p.method = p.flags = CLRMETHOD_BUILTIN;
        if (c.cmykRecord) p.cmykParams = &rec.cmyk;
        if (c.labRecord) p.labParams = &rec.lab;
        // A non-fatal check, because fatal ones cannot be used in a function that returns a value.
        // If creation failed, h stays null and the loop runs the handle-less entry, but the test
        // has failed by then.
        EXPECT_EQ(Zu_ClrInit(&h, c.src, c.dst, &p), CLR_SUCCESS);
    }
    // The output buffer is reused and hashed in full, so a byte that a converter leaves unwritten
    // would carry the previous chunk's value into the digest.
    std::vector<uint8_t> src, dst(ImageBytes(c.dst));
    uint64_t digest = 0xcbf29ce484222325ull;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        FillSource(c.src, chunk, src);
        const int32_t r =
            h ? Zu_ClrConvert(h, src.data(), dst.data(), kSide, kSide, 0, 0)
              : Zu_ClrConvertDirect(c.src, c.dst, src.data(), dst.data(), kSide, kSide, 0, 0);
        EXPECT_EQ(r, CLR_SUCCESS) << c.name;
        // Chunks feed one hash in order, so a single differing byte anywhere changes the result,
        // but the digest does not tell which chunk it was in.
        digest = Fnv1a(digest, dst.data(), dst.size());
    }
    if (h) Zu_ClrFree(h);
    // The forced level outlasts this call unless it is lifted, and would then affect whatever test
    // runs next.
    zuclr::testing::ForceCpuLevel(-1);
    return Hex(digest);
}

// Reads the embedded fixture into a map from key to digest. If the resource is not found the map
// is empty, and every comparison then fails with the message that no digest is recorded.
std::map<std::string, std::string> Fixture() {
    zuclr::ResourceData d{};
    std::map<std::string, std::string> m;
    if (zuclr::FindResourceIn(zuclr_digest_table, zuclr_digest_count, "DIGEST", 1, &d) != 1)
        return m;
    const std::string text(reinterpret_cast<const char*>(d.data), d.size);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Lets the last line count even without a newline at its end.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // Splits at the last space because the key contains one itself: name and level stay
        // together on the left and the digest is on the right.
        const size_t sp = line.rfind(' ');
        if (sp != std::string::npos) m[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return m;
}

// Collects the lines from all tests for the writer, which reads them once the tests are over.
// Being local to a function, the list is built at first use, whatever the order of static
// initialization.
std::vector<std::string>& Recorded() {
    static std::vector<std::string> lines;
    return lines;
}

class WriteDigests : public ::testing::Environment {
public:
    void TearDown() override {
        const char* path = std::getenv("ZUCLR_WRITE_DIGESTS");
        if (!path || !*path) return;
        // Replaces the whole file, so a run limited by a test filter leaves only the lines of the
        // cases that ran.
        FILE* f = std::fopen(path, "w");
        ASSERT_NE(f, nullptr) << path;
        std::fputs(
            "# Digests of the built-in converters over 2^24 inputs (digest_test.cpp),\n"
            "# recorded by the Linux x86-64 build: NAME LEVEL FNV-1a-64\n",
            f);
        for (const std::string& l : Recorded()) std::fprintf(f, "%s\n", l.c_str());
        std::fclose(f);
    }
};
// Registered during static initialization, before the tests start. The framework takes ownership
// of the object, so nothing here may delete it.
const auto* const g_writer = ::testing::AddGlobalTestEnvironment(new WriteDigests);

class ConverterDigest : public ::testing::TestWithParam<Case> {};

TEST_P(ConverterDigest, MatchesTheReferenceBuild) {
    const Case& c = GetParam();
    static const std::map<std::string, std::string> fixture = Fixture();
    // Each level has its own fixture line, so a vector path that drifts from its recording is
    // reported apart from the scalar one.
    for (int32_t level : {zuclr::kCpuNone, zuclr::kCpuSse}) {
        const std::string key = std::string(c.name) + " L" + std::to_string(level);
        const std::string got = Digest(c, level);
        Recorded().push_back(key + " " + got);
        // While recording, the old fixture is not consulted, so new or changed cases pass and have
        // their lines collected.
        if (std::getenv("ZUCLR_WRITE_DIGESTS")) continue;
        auto it = fixture.find(key);
        // Fatal, since the next line would otherwise dereference the end iterator; the remaining
        // level of this case is then not run.
        ASSERT_NE(it, fixture.end()) << "no digest recorded for " << key;
        EXPECT_EQ(got, it->second) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(AllConverters, ConverterDigest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
