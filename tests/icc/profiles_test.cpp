// The built-in profiles: the embedded bytes are what the generator makes,
// and each profile has the class, spaces, tags and grids the bridge relies
// on.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A failed lookup gives an empty vector, so callers check the size before they read the header.
Bytes Embedded(int id) {
    zuclr::ResourceData r{};
    if (zuclr::FindModuleResource("ICM", id, &r) != 1) return {};
    return Bytes(r.data, r.data + r.size);
}

// A file that can't be opened also reads as empty, without an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// ICC numbers are big-endian. Nothing is bounds-checked here: the caller must make sure that at +
// 3 lies inside b.
uint32_t Be32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// An empty type means that the profile lacks the tag. Fields that don't apply to the tag's type
// stay 0, such as the grid of a curve.
struct TagInfo {
    std::string type;
    uint32_t offset = 0;
    int inputs = 0, outputs = 0, grid = 0, inEntries = 0, outEntries = 0;
};

// The tag of a profile by signature, from its tag table.
TagInfo Tag(const Bytes& b, const char* sig) {
    // The tag count follows the 128-byte header, and the 12-byte entries (signature, offset, size)
    // start at 132. The third entry, i = 2, is therefore at 156.
    const uint32_t n = Be32(b, 128);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = 132 + 12 * i;
        if (std::string(b.begin() + e, b.begin() + e + 4) != sig) continue;
        TagInfo t;
        // The offset counts from the start of the profile, and the type signature is the first
        // four bytes found there.
        t.offset = Be32(b, e + 4);
        t.type.assign(b.begin() + t.offset, b.begin() + t.offset + 4);
        if (t.type == "mft1" || t.type == "mft2") {
            t.inputs = b[t.offset + 8];
            t.outputs = b[t.offset + 9];
            t.grid = b[t.offset + 10];
            if (t.type == "mft2") {
                // Only mft2 stores its table lengths, as two 16-bit numbers after the matrix:
                // bytes 16 and 0 make 4096 entries.
                t.inEntries = b[t.offset + 48] << 8 | b[t.offset + 49];
                t.outEntries = b[t.offset + 50] << 8 | b[t.offset + 51];
            } else {
                // The 8-bit form has no length fields, as its tables are fixed at 256 entries.
                t.inEntries = t.outEntries = 256;
            }
        } else if (t.type == "curv") {
            t.inEntries = static_cast<int>(Be32(b, t.offset + 8));
        }
        return t;
    }
    return {};
}

// Runs the generator into a fresh temporary directory and compares each file byte for byte with
// its resource, so a change to the generator or its data needs the resources renewed too.
TEST(BuiltinProfiles, EmbeddedBytesAreTheGeneratorsOutput) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/zuclr_profilesXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string cmd = std::string(ZUCLR_PROFILEGEN) + " " + ZUCLR_PRESS_DATA + " " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const struct {
        int id;
        const char* file;
    } files[] = {{105, "srgb.icc"}, {106, "lab.icc"}, {107, "cmyk.icc"}, {110, "cmy.icc"}};
    for (const auto& f : files) {
        const Bytes made = ReadFile(std::string(dir) + "/" + f.file);
        // Without this check a missing file and a missing resource would both be empty and compare
        // equal.
        ASSERT_FALSE(made.empty()) << f.file;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both profiles in full.
        EXPECT_TRUE(made == Embedded(f.id)) << f.file << " differs from resource " << f.id;
        std::remove((std::string(dir) + "/" + f.file).c_str());
    }
    // rmdir removes only an empty directory, so the generator's report has to go first.
    std::remove((std::string(dir) + "/cmyk-quality.txt").c_str());
    rmdir(dir);
}

struct Expect {
    int id;
    cmsProfileClassSignature cls;
    cmsColorSpaceSignature space, pcs;
};

// Header fields are checked through Little CMS, except the illuminant, which is read from the raw
// bytes to pin its exact encoding.
TEST(BuiltinProfiles, ClassesSpacesAndHeaders) {
    const Expect cases[] = {
        {105, cmsSigDisplayClass, cmsSigRgbData, cmsSigXYZData},
        {106, cmsSigColorSpaceClass, cmsSigLabData, cmsSigLabData},
        {107, cmsSigOutputClass, cmsSigCmykData, cmsSigLabData},
        {110, cmsSigColorSpaceClass, cmsSigCmyData, cmsSigLabData},
    };
    for (const Expect& e : cases) {
        const Bytes b = Embedded(e.id);
        // The raw reads at 68 to 79 below need a whole header, so a missing resource has to stop
        // the test here.
        ASSERT_GT(b.size(), 128u) << e.id;
        cmsHPROFILE h = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
        ASSERT_NE(h, nullptr) << e.id;
        EXPECT_EQ(cmsGetDeviceClass(h), e.cls) << e.id;
        EXPECT_EQ(cmsGetColorSpace(h), e.space) << e.id;
        EXPECT_EQ(cmsGetPCS(h), e.pcs) << e.id;
        // The major version is the top byte: version 2.x is encoded as 0x02xxxxxx.
        EXPECT_EQ(cmsGetEncodedICCversion(h) >> 24, 2u) << e.id;
        EXPECT_EQ(cmsGetHeaderRenderingIntent(h), 0u) << e.id;
        // D50 illuminant in the header's fixed-point form.
        EXPECT_EQ(Be32(b, 68), 0x0000F6D6u);
        // These are 16.16 fixed-point values: 0xF6D6 / 65536 = 0.9642, 0x10000 / 65536 = 1 and
        // 0xD32D / 65536 = 0.8249.
        EXPECT_EQ(Be32(b, 72), 0x00010000u);
        EXPECT_EQ(Be32(b, 76), 0x0000D32Du);
        EXPECT_TRUE(cmsIsTag(h, cmsSigProfileDescriptionTag) && cmsIsTag(h, cmsSigCopyrightTag));
        // The profile handle owns the returned value, so it is used before cmsCloseProfile and not
        // freed here.
        const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
        ASSERT_NE(white, nullptr) << e.id;
        // Profiles 105 and 106 carry a D65 media white although their header illuminant is D50;
        // the two ink profiles carry D50 in both places.
        const bool d65 = e.id == 105 || e.id == 106;
        EXPECT_NEAR(white->X, d65 ? 0.9505 : 0.9642, 1e-4) << e.id;
        EXPECT_NEAR(white->Z, d65 ? 1.0891 : 0.8249, 1e-4) << e.id;
        cmsCloseProfile(h);
    }
}

TEST(BuiltinProfiles, TagsAndGrids) {
    {
        const Bytes b = Embedded(105);
        const TagInfo r = Tag(b, "rTRC");
        EXPECT_EQ(r.type, "curv");
        // Tag reads this from the curve's own count field, so it is the number of stored points.
        EXPECT_EQ(r.inEntries, 1024);
        // One curve shared by the three tags.
        EXPECT_EQ(Tag(b, "gTRC").offset, r.offset);
        // Equal offsets prove that the tag table points at the same bytes, not merely at equal
        // copies.
        EXPECT_EQ(Tag(b, "bTRC").offset, r.offset);
        for (const char* t : {"rXYZ", "gXYZ", "bXYZ", "wtpt", "bkpt"}) {
            EXPECT_EQ(Tag(b, t).type, "XYZ ") << t;
        }
        // The display profile must work by matrix and curves alone; a lookup table tag would give
        // a colour engine a second path to choose.
        EXPECT_TRUE(Tag(b, "A2B0").type.empty());
        EXPECT_TRUE(Tag(b, "B2A0").type.empty());
    }
    // A null sharedWith means that no sharing is checked for that tag. Inputs and outputs swap
    // with direction: CMYK has 4 channels and Lab 3, while the gamut tag has a single output.
    const struct {
        int id;
        const char* tag;
        const char* type;
        int inputs, outputs, grid, inEntries, outEntries;
        const char* sharedWith;
    } luts[] = {
        {106, "A2B0", "mft1", 3, 3, 32, 256, 256, nullptr},
        {106, "B2A0", "mft1", 3, 3, 32, 256, 256, nullptr},
        {107, "A2B0", "mft2", 4, 3, 16, 256, 256, nullptr},
        {107, "A2B1", "mft2", 4, 3, 16, 256, 256, "A2B0"},
        {107, "A2B2", "mft2", 4, 3, 16, 256, 256, "A2B0"},
        {107, "B2A0", "mft2", 3, 4, 33, 256, 256, nullptr},
        {107, "B2A1", "mft2", 3, 4, 33, 256, 256, "B2A0"},
        {107, "B2A2", "mft2", 3, 4, 33, 256, 256, "B2A0"},
        {107, "gamt", "mft1", 3, 1, 33, 256, 256, nullptr},
        {110, "A2B0", "mft2", 3, 3, 16, 256, 4096, nullptr},
        {110, "B2A0", "mft2", 3, 3, 16, 256, 4096, nullptr},
    };
    for (const auto& l : luts) {
        const Bytes b = Embedded(l.id);
        const TagInfo t = Tag(b, l.tag);
        SCOPED_TRACE(std::to_string(l.id) + " " + l.tag);
        EXPECT_EQ(t.type, l.type);
        EXPECT_EQ(t.inputs, l.inputs);
        EXPECT_EQ(t.outputs, l.outputs);
        EXPECT_EQ(t.grid, l.grid);
        EXPECT_EQ(t.inEntries, l.inEntries);
        EXPECT_EQ(t.outEntries, l.outEntries);
        if (l.sharedWith) {
            EXPECT_EQ(t.offset, Tag(b, l.sharedWith).offset);
        }
        // The nine matrix numbers start at byte 12 of the tag. Indexes 0, 4 and 8 are the
        // diagonal, where 0x10000 is 1.0 in fixed point.
        if (l.type == std::string("mft1") || l.type == std::string("mft2")) {
            // Identity matrix.
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(Be32(b, t.offset + 12 + 4 * i), i % 4 == 0 ? 0x10000u : 0u);
        }
    }
    const Bytes lab = Embedded(106);
    const TagInfo a2b = Tag(lab, "A2B0"), b2a = Tag(lab, "B2A0");
    // Input curves of a2b (L*, a*, b*) and output curves of b2a: L* unchanged,
    // a* and b* moved by 128.
    const size_t gridBytes = 32 * 32 * 32 * 3;
    // An mft1 tag holds a 48-byte head, three input tables of 256 bytes, the grid, then the output
    // tables. With 32 * 32 * 32 * 3 = 98304 grid bytes, the output tables start 99120 bytes into
    // the tag.
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(lab[a2b.offset + 48 + v], v);
        // The step wraps, so 0 becomes 128, 127 becomes 255 and 128 becomes 0. Applied twice it
        // gives v back, which is why both directions can use the same table.
        EXPECT_EQ(lab[a2b.offset + 48 + 256 + v], (v + 128) & 255);
        EXPECT_EQ(lab[a2b.offset + 48 + 512 + v], (v + 128) & 255);
        const size_t out = b2a.offset + 48 + 768 + gridBytes;
        EXPECT_EQ(lab[out + v], v);
        EXPECT_EQ(lab[out + 256 + v], (v + 128) & 255);
        EXPECT_EQ(lab[out + 512 + v], (v + 128) & 255);
    }
}

}  // namespace
