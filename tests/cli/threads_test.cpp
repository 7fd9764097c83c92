// zuclr convert on several threads: every conversion gives the bytes of the
// one-thread conversion, on images whose row count is odd and no multiple of
// the thread count, and fails the same way when it fails.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <regex>

#include "cli_support.h"

using namespace cli_test;
namespace fs = std::filesystem;

namespace {

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zuclr-threads-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    RunResult Zuclr(std::vector<std::string> args) {
        args.insert(args.begin(), ZUCLR_BIN);
        return cli_test::Run(args, dir_);
    }

    // Converts with --threads 1 and each of `counts` and expects the same
    // outcome from all: the same output bytes, or the same failure with no
    // output written. For a success, each count above 1 must really have
    // split the image (-v names the threads that ran).
    void ExpectSameOnEveryCount(std::vector<std::string> args, const std::vector<int>& counts) {
        args.insert(args.begin(), {"convert", "in.raw", "out.raw"});
        args.push_back("-v");
        fs::remove(Path("out.raw"));
        auto once = args;
        once.insert(once.end(), {"--threads", "1"});
        const RunResult one = Zuclr(once);
        const Bytes want = ReadBytes(Path("out.raw"));
        if (one.status == 0) {
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(one.out.find(" threads,"), std::string::npos) << one.out;
        }
        for (int n : counts) {
            SCOPED_TRACE(std::to_string(n) + " threads");
            fs::remove(Path("out.raw"));
            auto many = args;
            many.insert(many.end(), {"--threads", std::to_string(n)});
            const RunResult r = Zuclr(many);
            ASSERT_EQ(r.status, one.status) << r.err;
            EXPECT_EQ(r.err, one.err);
            if (r.status != 0) {
                EXPECT_FALSE(fs::exists(Path("out.raw")));
                continue;
            }
            std::smatch m;
            ASSERT_TRUE(std::regex_search(r.out, m, std::regex(", ([0-9]+) threads, "))) << r.out;
            EXPECT_GE(std::stoi(m[1]), 2);
            EXPECT_LE(std::stoi(m[1]), n);
            // Compared without printing megabytes of bytes.
            const Bytes got = ReadBytes(Path("out.raw"));
            EXPECT_TRUE(got == want) << "output differs from the one-thread output";
        }
    }

    std::string dir_;
};

struct Space {
    const char* name;
    int32_t id;
};

const std::vector<Space> kSpaces = {
    {"rgb", CLRSPACE_RGB},   {"bgr", CLRSPACE_BGR},   {"cmyk", CLRSPACE_CMYK},
    {"cmy", CLRSPACE_CMY},   {"lab", CLRSPACE_LAB},   {"xyz", CLRSPACE_XYZ},
    {"yuv", CLRSPACE_YUV},   {"yuy2", CLRSPACE_YUY2}, {"yvu9", CLRSPACE_YVU9},
    {"ycck", CLRSPACE_YCCK}, {"y41p", CLRSPACE_Y41P}, {"uyvy", CLRSPACE_UYVY},
    {"ycbcr-signed", CLRSPACE_YCBCR_SIGNED},          {"hsv", CLRSPACE_HSV},
    {"hls", CLRSPACE_HLS},   {"hsi", CLRSPACE_HSI},   {"yiq", CLRSPACE_YIQ},
};

// Bytes of a packed w x h image of the space.
size_t ImageBytes(int32_t space, int w, int h) {
    const size_t n = static_cast<size_t>(w) * h;
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK: return n * 4;
        case CLRSPACE_XYZ: return n * 24;
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY: return n * 2;
        case CLRSPACE_Y41P: return n / 8 * 12;
        case CLRSPACE_YVU9: return n + n / 8;
        default: return n * 3;
    }
}

// An input image of the space: random bytes, or for XYZ the doubles the
// library makes of random RGB.
Bytes Input(int32_t space, int w, int h, uint32_t seed) {
    if (space != CLRSPACE_XYZ) return RandomBytes(ImageBytes(space, w, h), seed);
    const Bytes rgb = RandomBytes(ImageBytes(CLRSPACE_RGB, w, h), seed);
    Bytes xyz(ImageBytes(CLRSPACE_XYZ, w, h));
    Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_XYZ, rgb.data(), xyz.data(), w, h, 0, 0);
    return xyz;
}

// Every pair of spaces, one step or two through RGB, on 200 x 211 (YVU9:
// 200 x 212, its chroma rows cover 4 image rows): more bands than threads
// with 2, fewer bands than threads with 7, and a short last band.
TEST_F(Threads, EveryPairGivesTheOneThreadBytes) {
    const int w = 200;
    uint32_t seed = 1;
    for (const Space& from : kSpaces)
        for (const Space& to : kSpaces) {
            if (from.id == to.id) continue;
            SCOPED_TRACE(std::string(from.name) + " to " + to.name);
            const int h = from.id == CLRSPACE_YVU9 || to.id == CLRSPACE_YVU9 ? 212 : 211;
            WriteBytes(Path("in.raw"), Input(from.id, w, h, seed++));
            ExpectSameOnEveryCount({"--from", from.name, "--to", to.name, "--size",
                                    std::to_string(w) + "x" + std::to_string(h)},
                                   {2, 7});
        }
}

// YUV input layouts: packed macro-pixels that run on across row ends (a
// band must start where a macro-pixel starts) and planar layouts whose
// chroma rows cover several image rows, to RGB and in two steps to CMYK.
TEST_F(Threads, YuvLayoutsGiveTheOneThreadBytes) {
    struct LayoutCase {
        const char* layout;
        int w, h;
        size_t bytes;
    };
    const std::vector<LayoutCase> cases = {
        {"yuyv", 201, 211, (201 * 211 + 1) / 2 * 4},         // a macro-pixel across every row end
        {"y41p", 202, 211, (202 * 211 + 7) / 8 * 12},        // bands on multiples of 4 rows
        {"packed:3:3,3:0,1,2,3,4", 200, 211, (200 * 211 + 2) / 3 * 5},
        {"yuv420p", 200, 210, 200 * 210 * 3 / 2},
        {"yuv410p", 200, 212, 200 * 212 + 2 * (200 * 212 / 16)},
        {"planar:2,1,4,4:3", 200, 212, 200 * 212 + 200 * 212 / 2 + 200 * 212 / 16},  // U, V, Y
    };
    uint32_t seed = 100;
    for (const LayoutCase& c : cases) {
        WriteBytes(Path("in.raw"), RandomBytes(c.bytes, seed++));
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        for (const char* to : {"rgb", "cmyk"}) {
            SCOPED_TRACE(std::string(c.layout) + " to " + to);
            ExpectSameOnEveryCount({"--from", "yuv", "--yuv-layout", c.layout, "--to", to, "--size", size}, {3});
        }
        SCOPED_TRACE(std::string(c.layout) + " without offsets");
        ExpectSameOnEveryCount({"--from", "yuv", "--yuv-layout", c.layout, "--yuv-no-offsets", "--to", "bgr",
                                "--size", size},
                               {3});
    }
}

// Conversions through handles that carry records, tables or ICC
// transforms, each handle shared by the threads. A method this library
// cannot serve fails the same way on any number of threads, writing
// nothing.
TEST_F(Threads, RecordsAndMethodsGiveTheOneThreadResult) {
    ASSERT_TRUE(WriteTableTiff(Path("table.tif"), 9));
    cmsHPROFILE s = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(s, Path("srgb.icc").c_str());
    cmsCloseProfile(s);
    cmsHPROFILE l = cmsCreateLab2Profile(nullptr);
    cmsSaveProfileToFile(l, Path("lab.icc").c_str());
    cmsCloseProfile(l);
    struct MethodCase {
        const char* name;
        int32_t from;
        std::vector<std::string> args;
    };
    const std::vector<MethodCase> cases = {
        {"rgb to cmyk, gcr 60%", CLRSPACE_RGB, {"--from", "rgb", "--to", "cmyk", "--gcr", "600"}},
        {"cmyk to bgr, gcr 100%", CLRSPACE_CMYK, {"--from", "cmyk", "--to", "bgr", "--gcr", "1000"}},
        {"rgb to lab, tables", CLRSPACE_RGB, {"--from", "rgb", "--to", "lab", "--lab-params", "0,100,128,255,128,255"}},
        {"lab to bgr, tables", CLRSPACE_LAB, {"--from", "lab", "--to", "bgr", "--lab-params", "0,100,128,170,96,200"}},
        {"cmyk to lab, two steps with records", CLRSPACE_CMYK,
         {"--from", "cmyk", "--to", "lab", "--gcr", "1000", "--lab-params", "0,100,128,255,128,255"}},
        {"ycck to rgb", CLRSPACE_YCCK, {"--from", "ycck", "--to", "rgb"}},
        {"emulation cmyk to rgb", CLRSPACE_CMYK, {"--from", "cmyk", "--to", "rgb", "--method", "emulation"}},
        {"custom emulation cmyk to rgb", CLRSPACE_CMYK, {"--from", "cmyk", "--to", "rgb", "--table", "table.tif"}},
        {"auto cmyk to rgb", CLRSPACE_CMYK, {"--from", "cmyk", "--to", "rgb", "--method", "auto"}},
        {"icc cmyk to rgb", CLRSPACE_CMYK, {"--from", "cmyk", "--to", "rgb", "--method", "icc"}},
        {"icc rgb to cmyk, D65", CLRSPACE_RGB, {"--from", "rgb", "--to", "cmyk", "--method", "icc", "--white", "D65"}},
        {"icc lab to rgb", CLRSPACE_LAB, {"--from", "lab", "--to", "rgb", "--method", "icc"}},
        {"icc ycck to bgr", CLRSPACE_YCCK, {"--from", "ycck", "--to", "bgr", "--method", "icc"}},
        {"custom icc rgb to lab", CLRSPACE_RGB,
         {"--from", "rgb", "--to", "lab", "--src-profile", "srgb.icc", "--dst-profile", "lab.icc"}},
    };
    uint32_t seed = 200;
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("in.raw"), RandomBytes(ImageBytes(c.from, 200, 211), seed++));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "200x211"});
        ExpectSameOnEveryCount(args, {4});
    }
}

}  // namespace
