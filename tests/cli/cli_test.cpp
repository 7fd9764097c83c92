// Integration tests of the zuclr program: its output bytes against the
// library's own results for the same block, files written by real tools
// read back, files it writes read by real tools, and its error messages.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

#include <functional>
#include <set>

#include "cli_support.h"

using namespace cli_test;
namespace fs = std::filesystem;

namespace {

// Each test runs in a scratch folder of its own. The programs start with that folder as their
// working directory, so their arguments can use bare names, while the test code itself has to go
// through Path to reach the same files. Run changes the working directory of the whole test
// process around the spawn, so two tests must not run at once in threads of one process.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zuclr-cli-XXXXXX";
        // A fatal failure here makes GoogleTest skip the test body but still call TearDown. dir_
        // is then empty, and remove_all of an empty path removes nothing.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The result is absolute because dir_ is, so it also works where the working directory is not
    // the scratch folder, as in BatchProgressOnATerminal. The name may contain a subfolder, which
    // the test has to create first.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // The arguments come by value because the program's path is inserted in front of them.
    // ZUCLR_BIN has to be an absolute path: Run enters dir_ before it spawns, and
    // BatchProgressOnATerminal uses posix_spawn, which does not search PATH.
    RunResult Zuclr(std::vector<std::string> args, const std::string& in = "/dev/null") {
        args.insert(args.begin(), ZUCLR_BIN);
        return cli_test::Run(args, dir_, in);
    }
    RunResult Tool(const std::vector<std::string>& args) {
        // ASSERT macros need a void function, so the missing tool is recorded as a non-fatal
        // failure. The run then goes ahead, cannot start the program and returns status -1, and
        // the caller's own checks fail after this hint.
        if (!OnPath(args[0])) ADD_FAILURE() << args[0] << " is missing: scripts/install-deps installs it";
        return cli_test::Run(args, dir_);
    }
    // Files in the scratch folder other than the given ones.
    std::set<std::string> Leftovers(const std::set<std::string>& expected) const {
        std::set<std::string> extra;
        // The listing does not descend into subfolders, so files inside an expected folder go
        // unnoticed here. Run deletes its .stdout and .stderr files before it returns, so they do
        // not show up as leftovers.
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (!expected.count(n)) extra.insert(n);
        }
        return extra;
    }
    // Writes the binary form with a maximum value of 255, which means one byte per sample and no
    // padding between rows. The caller must pass w * h * 3 bytes, since the length is not compared
    // with the header.
    void WritePpm(const std::string& name, const Bytes& rgb, int w, int h) {
        std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        Bytes b(head.begin(), head.end());
        b.insert(b.end(), rgb.begin(), rgb.end());
        WriteBytes(Path(name), b);
    }

    std::string dir_;
};

// A smooth RGB test image: hue across, brightness down.
Bytes Gradient(int w, int h) {
    // Both sides must be at least 2, because the divisors are w - 1 and h - 1. Red runs from 0 to
    // 255 across, green from 0 to 255 down, and blue falls from 255 at the top left to 255 - 128 =
    // 127 at the bottom right. With w = 16 red rises by 255 / 15 = 17 per pixel.
    Bytes b(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &b[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(255 * x / (w - 1));
            p[1] = static_cast<uint8_t>(255 * y / (h - 1));
            p[2] = static_cast<uint8_t>(255 - 128 * (x + y) / (w + h - 2));
        }
    return b;
}

// Size of a packed image with three bytes per pixel. Called with a row number in place of the
// height, it gives the offset of that row, which ImageMagickCmykAndLabTiffs uses.
size_t Bpp3(int w, int h) { return static_cast<size_t>(w) * h * 3; }

// ---- conversions against the library -----------------------------------------

struct RawCase {
    const char* name;
    int32_t from, to;
    int w, h;
    // Worked out by hand for the space in question. LibraryConvert allocates exactly outBytes for
    // the library to write into, so a value that is too small would let the conversion run past
    // the buffer.
    size_t inBytes, outBytes;
    std::vector<std::string> args;  // zuclr options beyond --from/--to/--size
    // Applies to the library's block what args asks of the program. The two must describe the same
    // settings, or the comparison pits two different conversions against each other.
    std::function<void(Params&)> block;
};

// Maps an id to the spelling used on the command line. An id without a case gives "?", so a new
// table entry with such an id needs its case added here first.
std::string SpaceArg(int32_t id) {
    switch (id) {
        case CLRSPACE_RGB: return "rgb";
        case CLRSPACE_BGR: return "bgr";
        case CLRSPACE_CMYK: return "cmyk";
        case CLRSPACE_LAB: return "lab";
        case CLRSPACE_XYZ: return "xyz";
        case CLRSPACE_YUV: return "yuv";
        case CLRSPACE_YUY2: return "yuy2";
        case CLRSPACE_YVU9: return "yvu9";
        case CLRSPACE_YCCK: return "ycck";
        case CLRSPACE_Y41P: return "y41p";
        case CLRSPACE_UYVY: return "uyvy";
        case CLRSPACE_YCBCR_SIGNED: return "ycbcr-signed";
        case CLRSPACE_HSI: return "hsi";
        case CLRSPACE_HSV: return "hsv";
        case CLRSPACE_CMY: return "cmy";
        default: return "?";
    }
}

// The library is the reference: random bytes go once through the program and once through
// LibraryConvert with an equal block, and the outputs must match byte for byte. The test therefore
// says nothing about whether the colours are right, just that the program passes options, sizes
// and data through unchanged.
TEST_F(Cli, RawConversionsGiveTheLibrarysBytes) {
    auto none = [](Params&) {};
    // The subsampled sizes follow from the planes. 4:2:0 at 8x4 has 32 luma bytes and two chroma
    // planes of 4x2, so 32 + 8 + 8 = 48, which is 8 * 4 * 3 / 2. YVU9 at 8x8 has 64 luma bytes and
    // two planes of 2x2, so 72. Y41P takes 12 bits per pixel, so 16x2 gives 48 bytes.
    const std::vector<RawCase> cases = {
        {"rgb to cmyk, gcr 50%", CLRSPACE_RGB, CLRSPACE_CMYK, 64, 4, Bpp3(64, 4), 64 * 4 * 4,
         {"--gcr", "500"}, [](Params& p) { p.Gcr(500); }},
        {"cmyk to bgr, gcr 100%", CLRSPACE_CMYK, CLRSPACE_BGR, 64, 4, 64 * 4 * 4, Bpp3(64, 4),
         {"--gcr", "1000"}, [](Params& p) { p.Gcr(1000); }},
        {"rgb to lab, record encoding", CLRSPACE_RGB, CLRSPACE_LAB, 64, 4, Bpp3(64, 4), Bpp3(64, 4),
         {"--lab-params", "0,100,128,255,128,255"}, [](Params& p) { p.Lab({0, 100, 128, 255, 128, 255}); }},
        {"lab to rgb, record encoding", CLRSPACE_LAB, CLRSPACE_RGB, 64, 4, Bpp3(64, 4), Bpp3(64, 4),
         {"--lab-params", "0,100,128,170,96,200"}, [](Params& p) { p.Lab({0, 100, 128, 170, 96, 200}); }},
        {"lab to rgb, formulas", CLRSPACE_LAB, CLRSPACE_RGB, 64, 4, Bpp3(64, 4), Bpp3(64, 4), {}, none},
        {"planar 4:2:0 yuv to rgb", CLRSPACE_YUV, CLRSPACE_RGB, 8, 4, 8 * 4 * 3 / 2, Bpp3(8, 4),
         {"--yuv-layout", "yuv420p"}, [](Params& p) { p.Yuv(true, 2, 2, 2, 2, 1, {0}); }},
        {"packed U Y V Y yuv to bgr without offsets", CLRSPACE_YUV, CLRSPACE_BGR, 8, 4, 8 * 4 * 2,
         Bpp3(8, 4), {"--yuv-layout", "packed:2:2,2:1,3,0,2", "--yuv-no-offsets"},
         [](Params& p) {
             // The array gives byte positions within a four-byte group: the two Y samples at 1 and
             // 3, U at 0 and V at 2, which is the order U Y V Y. One group covers two pixels, so
             // 8x4 pixels take 64 bytes.
             p.Yuv(false, 2, 1, 2, 1, 2, {1, 3, 0, 2});
             // Has to follow the Yuv call, which clears the whole record before filling it and
             // would reset this field.
             p.yuv.noOffsets = 1;
         }},
        {"rgb to yuy2", CLRSPACE_RGB, CLRSPACE_YUY2, 16, 3, Bpp3(16, 3), 16 * 3 * 2, {}, none},
        {"yvu9 to rgb", CLRSPACE_YVU9, CLRSPACE_RGB, 8, 8, 64 + 8, Bpp3(8, 8), {}, none},
        {"y41p to rgb", CLRSPACE_Y41P, CLRSPACE_RGB, 16, 2, 16 * 2 * 12 / 8, Bpp3(16, 2), {}, none},
        {"ycck to rgb", CLRSPACE_YCCK, CLRSPACE_RGB, 16, 4, 16 * 4 * 4, Bpp3(16, 4), {}, none},
        {"rgb to xyz", CLRSPACE_RGB, CLRSPACE_XYZ, 16, 2, Bpp3(16, 2), 16 * 2 * 24, {}, none},
        {"hsi to bgr", CLRSPACE_HSI, CLRSPACE_BGR, 16, 4, Bpp3(16, 4), Bpp3(16, 4), {}, none},
        {"rgb to signed ycbcr", CLRSPACE_RGB, CLRSPACE_YCBCR_SIGNED, 16, 4, Bpp3(16, 4), Bpp3(16, 4), {}, none},
    };
    uint32_t seed = 1;
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed is fixed and moves on by one per case, so the cases get different data while a
        // rerun repeats the same bytes.
        const Bytes in = RandomBytes(c.inBytes, seed++);
        WriteBytes(Path("in.raw"), in);
        std::vector<std::string> args = {"convert", "in.raw", "out.raw", "--from", SpaceArg(c.from),
                                         "--to", SpaceArg(c.to), "--size",
                                         std::to_string(c.w) + "x" + std::to_string(c.h)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Zuclr(args);
        // The cases share the names in.raw and out.raw. Stopping here keeps the output of the
        // previous case from being compared with this one.
        ASSERT_EQ(r.status, 0) << r.err;
        // The block holds pointers to records inside the same object, so p is filled in place and
        // passed by reference. A copy would still point at the records of the original.
        Params p;
        c.block(p);
        int32_t result = 0;
        const Bytes want = LibraryConvert(c.from, c.to, in, c.w, c.h, c.outBytes, p, &result);
        // When no handle can be made, LibraryConvert returns an empty vector, so the result is
        // checked before the bytes are compared.
        ASSERT_EQ(result, CLR_SUCCESS);
        EXPECT_EQ(ReadBytes(Path("out.raw")), want);
    }
}

TEST_F(Cli, XyzInputAndTheRgbBgrSwap) {
    const int w = 16, h = 3;
    const Bytes rgb = RandomBytes(Bpp3(w, h), 7);
    // The XYZ input is produced by the library from random RGB instead of being random bytes
    // itself, so it holds values that a real conversion yields. A pixel takes 24 bytes.
    Bytes xyz(static_cast<size_t>(w) * h * 24);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_XYZ, rgb.data(), xyz.data(), w, h, 0, 0), 1);
    WriteBytes(Path("xyz.raw"), xyz);
    ASSERT_EQ(Zuclr({"convert", "xyz.raw", "back.raw", "--from", "xyz", "--to", "rgb", "--size", "16x3"}).status, 0);
    Params p;
    int32_t result = 0;
    EXPECT_EQ(ReadBytes(Path("back.raw")), LibraryConvert(CLRSPACE_XYZ, CLRSPACE_RGB, xyz, w, h, Bpp3(w, h), p, &result));

    WriteBytes(Path("rgb.raw"), rgb);
    ASSERT_EQ(Zuclr({"convert", "rgb.raw", "bgr.raw", "--from", "rgb", "--to", "bgr", "--size", "16x3"}).status, 0);
    // The swap is compared with the direct call, which takes neither a handle nor a parameter
    // block.
    Bytes bgr(rgb.size());
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_BGR, rgb.data(), bgr.data(), w, h, 0, 0), 1);
    EXPECT_EQ(ReadBytes(Path("bgr.raw")), bgr);
}

// A pair without rgb converts in two handle steps through rgb: without
// records that is the library's own two-step result; with them the records
// take effect in their step.
TEST_F(Cli, TwoStepPairs) {
    const int w = 32, h = 4;
    const Bytes cmyk = RandomBytes(static_cast<size_t>(w) * h * 4, 11);
    WriteBytes(Path("in.raw"), cmyk);
    ASSERT_EQ(Zuclr({"convert", "in.raw", "plain.raw", "--from", "cmyk", "--to", "lab", "--size", "32x4"}).status, 0);
    Params plain;
    int32_t result = 0;
    // A single handle made for CMYK to Lab, so the library goes through its intermediate stage by
    // itself. The program's output without records has to equal this.
    EXPECT_EQ(ReadBytes(Path("plain.raw")),
              LibraryConvert(CLRSPACE_CMYK, CLRSPACE_LAB, cmyk, w, h, Bpp3(w, h), plain, &result));

    ASSERT_EQ(Zuclr({"convert", "in.raw", "gcr.raw", "--from", "cmyk", "--to", "lab", "--size", "32x4",
                     "--gcr", "1000", "--lab-params", "0,100,128,255,128,255"})
                  .status,
              0);
    Params p;
    // One block carries both records, as the command line above does. It is handed to both steps
    // below: the first starts from CMYK, where the gcr belongs, and the second ends in Lab, where
    // the encoding belongs.
    p.Gcr(1000).Lab({0, 100, 128, 255, 128, 255});
    const Bytes rgb = LibraryConvert(CLRSPACE_CMYK, CLRSPACE_RGB, cmyk, w, h, Bpp3(w, h), p, &result);
    const Bytes lab = LibraryConvert(CLRSPACE_RGB, CLRSPACE_LAB, rgb, w, h, Bpp3(w, h), p, &result);
    EXPECT_EQ(ReadBytes(Path("gcr.raw")), lab);
    // Guards the comparison above: if the records changed nothing, it would also hold for a
    // program that ignores both options.
    EXPECT_NE(lab, ReadBytes(Path("plain.raw")));
}

TEST_F(Cli, StandardInputToStandardOutput) {
    const Bytes yuy2 = RandomBytes(8 * 2 * 2, 5);
    WriteBytes(Path("frame"), yuy2);
    // The dash stands for standard input as IN and for standard output as OUT. The input path is
    // the one Run opens as the child's descriptor 0.
    const RunResult r = Zuclr({"convert", "-", "-", "--from", "yuy2", "--to", "rgb", "--size", "8x2"}, Path("frame"));
    ASSERT_EQ(r.status, 0) << r.err;
    Params p;
    int32_t result = 0;
    const Bytes want = LibraryConvert(CLRSPACE_YUY2, CLRSPACE_RGB, yuy2, 8, 2, Bpp3(8, 2), p, &result);
    // Run reads the captured output in binary mode into a std::string, which keeps zero bytes.
    // Since the whole of it is compared, a message printed to standard output would fail the test
    // as well.
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), want);
}

// ---- files -------------------------------------------------------------------

TEST_F(Cli, OwnFilesReadByRealTools) {
    const int w = 16, h = 8;
    // The files are checked from two sides: outside tools confirm the tags or pixels, and zuclr
    // reads its own files back so that the bytes can be compared with the library's result for the
    // same RGB input.
    const Bytes rgb = Gradient(w, h);
    WritePpm("in.ppm", rgb, w, h);

    ASSERT_EQ(Zuclr({"convert", "in.ppm", "cmyk.tif", "--to", "cmyk", "--gcr", "500"}).status, 0);
    const RunResult info = Tool({"tiffinfo", "cmyk.tif"});
    EXPECT_NE(info.out.find("Image Width: 16 Image Length: 8"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("separated"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Samples/Pixel: 4"), std::string::npos) << info.out;
    // Source and target space are the same here, so the raw file is expected to hold the samples
    // just as the TIFF stores them.
    ASSERT_EQ(Zuclr({"convert", "cmyk.tif", "cmyk.raw", "--to", "cmyk"}).status, 0);
    Params p;
    p.Gcr(500);
    int32_t result = 0;
    EXPECT_EQ(ReadBytes(Path("cmyk.raw")),
              LibraryConvert(CLRSPACE_RGB, CLRSPACE_CMYK, rgb, w, h, static_cast<size_t>(w) * h * 4, p, &result));

    ASSERT_EQ(Zuclr({"convert", "in.ppm", "lab.tif", "--to", "lab"}).status, 0);
    // The encoding decides how the TIFF is labelled: without a record the tool has to report CIE
    // Lab, and with the record below ICC Lab.
    EXPECT_NE(Tool({"tiffinfo", "lab.tif"}).out.find("CIE L*a*b*"), std::string::npos);
    // The record with a and b offset by 128 is the ICC Lab encoding of TIFF.
    const std::string icclab = "0,100,128,255,128,255";
    ASSERT_EQ(Zuclr({"convert", "in.ppm", "icclab.tif", "--to", "lab", "--lab-params", icclab}).status, 0);
    EXPECT_NE(Tool({"tiffinfo", "icclab.tif"}).out.find("ICC L*a*b*"), std::string::npos);
    // The record is named again on reading, so that the raw bytes are expected in the encoding in
    // which they were written.
    ASSERT_EQ(Zuclr({"convert", "icclab.tif", "icclab.raw", "--to", "lab", "--lab-params", icclab}).status, 0);
    Params rec;
    rec.Lab({0, 100, 128, 255, 128, 255});
    EXPECT_EQ(ReadBytes(Path("icclab.raw")),
              LibraryConvert(CLRSPACE_RGB, CLRSPACE_LAB, rgb, w, h, Bpp3(w, h), rec, &result));

    // PNG and PPM keep the bytes; ImageMagick reads the same pixels.
    ASSERT_EQ(Zuclr({"convert", "in.ppm", "out.png"}).status, 0);
    ASSERT_EQ(Zuclr({"convert", "out.png", "out.ppm"}).status, 0);
    // This is ImageMagick's program called convert, not the zuclr command of that name. The rgb:-
    // target makes it print bare samples, which arrive in out.
    const RunResult im = Tool({"convert", "out.png", "-depth", "8", "rgb:-"});
    EXPECT_EQ(Bytes(im.out.begin(), im.out.end()), rgb);
    // Compares whole files, so the header zuclr writes must have the same form as the one from
    // WritePpm: P6, then 16 8, then 255, each followed by a newline.
    EXPECT_EQ(ReadBytes(Path("out.ppm")), ReadBytes(Path("in.ppm")));

    ASSERT_EQ(Zuclr({"convert", "in.ppm", "out.jpg"}).status, 0);
    EXPECT_EQ(Tool({"identify", "-format", "%w %h %[colorspace]", "out.jpg"}).out, "16 8 sRGB");
    ASSERT_EQ(Zuclr({"convert", "out.jpg", "jpg.raw", "--to", "rgb"}).status, 0);
    const RunResult imJpeg = Tool({"convert", "out.jpg", "-depth", "8", "rgb:-"});
    // Two separate JPEG decodings may round differently, hence the allowance of 1. MaxDifference
    // returns 1 << 20 for unequal lengths, so an output of the wrong size fails too.
    EXPECT_LE(MaxDifference(ReadBytes(Path("jpg.raw")), Bytes(imJpeg.out.begin(), imJpeg.out.end())), 1);
}

TEST_F(Cli, ImageMagickCmykAndLabTiffs) {
    const int w = 24, h = 8;
    WritePpm("in.ppm", Gradient(w, h), w, h);
    ASSERT_EQ(Tool({"convert", "in.ppm", "-colorspace", "CMYK", "-depth", "8", "cmyk.tif"}).status, 0);
    ASSERT_EQ(Tool({"convert", "in.ppm", "-colorspace", "Lab", "-depth", "8", "-compress", "none", "lab.tif"}).status, 0);

    // CMYK: the samples ImageMagick stored, then the library's conversion of them.
    ASSERT_EQ(Zuclr({"convert", "cmyk.tif", "cmyk.raw", "--to", "cmyk"}).status, 0);
    const RunResult dump = Tool({"convert", "cmyk.tif", "-depth", "8", "cmyk:-"});
    const Bytes cmyk = ReadBytes(Path("cmyk.raw"));
    EXPECT_EQ(cmyk, Bytes(dump.out.begin(), dump.out.end()));
    // Tiles hold the same samples; 16-bit samples round to within 1 of them.
    struct Variant {
        // Needs at least two entries, because the failure message below prints the second one.
        std::vector<std::string> define;
        int tolerance;
    };
    // The image is 24x8 and the tiles are 16x16, so the second tile column holds 8 real columns
    // and both tiles hold 8 real rows. A reader that failed to drop the padding would be caught at
    // tolerance 0.
    for (const Variant& v : {Variant{{"-depth", "8", "-define", "tiff:tile-geometry=16x16"}, 0},
                             Variant{{"-depth", "16"}, 1}}) {
        std::vector<std::string> args = {"convert", "in.ppm", "-colorspace", "CMYK"};
        args.insert(args.end(), v.define.begin(), v.define.end());
        args.push_back("variant.tif");
        ASSERT_EQ(Tool(args).status, 0);
        ASSERT_EQ(Zuclr({"convert", "variant.tif", "variant.raw", "--to", "cmyk"}).status, 0);
        EXPECT_LE(MaxDifference(ReadBytes(Path("variant.raw")), cmyk), v.tolerance) << v.define[1];
    }

    // The same samples stored plane by plane, LZW-compressed.
    TIFF* planar = TIFFOpen(Path("planar.tif").c_str(), "w");
    ASSERT_NE(planar, nullptr);
    TIFFSetField(planar, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(planar, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(planar, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(planar, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(planar, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(planar, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(planar, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // With 8 rows this cuts each plane into strips of 3, 3 and 2 rows, so the reader also meets a
    // short last strip.
    TIFFSetField(planar, TIFFTAG_ROWSPERSTRIP, 3);
    Bytes plane(w);
    // A plane is finished before the next one starts. Separate planes lie in strips of their own,
    // and libtiff cannot go back to write rows into the middle of a compressed strip.
    for (uint16_t c = 0; c < 4; ++c)
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) plane[x] = cmyk[(static_cast<size_t>(y) * w + x) * 4 + c];
            ASSERT_GE(TIFFWriteScanline(planar, plane.data(), y, c), 0);
        }
    // Closing writes out the remaining strip data and the directory, so it has to come before
    // zuclr opens the file.
    TIFFClose(planar);
    ASSERT_EQ(Zuclr({"convert", "planar.tif", "planar.raw", "--to", "cmyk"}).status, 0);
    EXPECT_EQ(ReadBytes(Path("planar.raw")), cmyk);
    ASSERT_EQ(Zuclr({"convert", "cmyk.tif", "rgb.raw", "--to", "rgb"}).status, 0);
    Params p;
    int32_t result = 0;
    EXPECT_EQ(ReadBytes(Path("rgb.raw")), LibraryConvert(CLRSPACE_CMYK, CLRSPACE_RGB, cmyk, w, h, Bpp3(w, h), p, &result));

    // CIELab: L, signed a and b as the file holds them.
    ASSERT_EQ(Zuclr({"convert", "lab.tif", "lab.raw", "--to", "lab"}).status, 0);
    TIFF* t = TIFFOpen(Path("lab.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    Bytes stored(Bpp3(w, h));
    // Bpp3(w, y) is used as a row offset: with w = 24, row 2 starts at 24 * 2 * 3 = 144. This
    // relies on the three samples of a pixel being stored together with 8 bits each.
    for (int y = 0; y < h; ++y) ASSERT_GE(TIFFReadScanline(t, &stored[Bpp3(w, y)], y, 0), 0);
    TIFFClose(t);
    EXPECT_EQ(ReadBytes(Path("lab.raw")), stored);
    const RunResult info = Zuclr({"info", "lab.tif", "cmyk.tif"});
    EXPECT_NE(info.out.find("space: lab"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("space: cmyk"), std::string::npos) << info.out;
}

// ImageMagick writes CMYK JPEGs as Adobe YCCK with inverted inks. zuclr reads
// the planes raw, interpolates subsampled chroma as libjpeg does and converts
// them with the library's YCCK converter; the library composes K
// multiplicatively as ImageMagick does, so the RGB agrees with ImageMagick's
// own within the rounding of the two stages. Odd sizes put partial chroma
// samples at the right and bottom edges.
TEST_F(Cli, ImageMagickCmykJpegs) {
    // With 2x2 sampling, 47x31 pixels need 24x16 chroma samples, and the last column and row of
    // them cover just one pixel column or row of the image.
    const int w = 47, h = 31;
    WritePpm("in.ppm", Gradient(w, h), w, h);
    for (const char* sampling : {"1x1", "2x2", "2x1", "1x2", "4x1"}) {
        SCOPED_TRACE(sampling);
        const int tolerance = 2;
        ASSERT_EQ(Tool({"convert", "in.ppm", "-colorspace", "CMYK", "-sampling-factor", sampling,
                        "-quality", "95", "cmyk.jpg"}).status, 0);
        const RunResult info = Zuclr({"info", "cmyk.jpg"});
        // The file must be reported as YCCK and not as CMYK, which shows that the planes have not
        // been put through a colour conversion on reading.
        EXPECT_NE(info.out.find("space: ycck"), std::string::npos) << info.out;
        ASSERT_EQ(Zuclr({"convert", "cmyk.jpg", "z.raw", "--to", "rgb"}).status, 0);
        const RunResult im = Tool({"convert", "cmyk.jpg", "-colorspace", "sRGB", "-depth", "8", "rgb:-"});
        EXPECT_LE(MaxDifference(ReadBytes(Path("z.raw")), Bytes(im.out.begin(), im.out.end())), tolerance);

        // The YCCK planes as zuclr hands them to the library.
        ASSERT_EQ(Zuclr({"convert", "cmyk.jpg", "ycck.raw", "--to", "ycck"}).status, 0);
        Params p;
        int32_t result = 0;
        // This check is exact, unlike the one against ImageMagick. Together they narrow down a
        // failure: if this one holds and the other does not, the program used the library's
        // converter as expected, and the difference lies in the decoded planes or in the converter
        // itself.
        EXPECT_EQ(ReadBytes(Path("z.raw")),
                  LibraryConvert(CLRSPACE_YCCK, CLRSPACE_RGB, ReadBytes(Path("ycck.raw")), w, h, Bpp3(w, h), p, &result));
    }
}

// A CMYK JPEG without the YCCK transform, written as Adobe applications do
// (inverted inks, Adobe marker): zuclr reads the inks back.
TEST_F(Cli, AdobeCmykJpeg) {
    // The inks are ramps set 60 apart, so the first pixel is 0, 60, 120, 180 and swapped channels
    // would stand out. Sums above 255 wrap: the last pixel's fourth ink is 248 + 60 + 180 = 488,
    // stored as 232.
    const int w = 32, h = 16;
    Bytes inks(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                inks[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>((x * 8 + y * 4 + c * 60) % 256);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    FILE* f = std::fopen(Path("cmyk.jpg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // The order of these calls matters. jpeg_set_defaults reads in_color_space and resets the
    // other settings, and jpeg_set_colorspace sets the marker flags anew, so the Adobe flag is set
    // after both.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_Adobe_marker = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        // Stores the inverted ink, so 60 becomes 195. The row buffer holds w * 4 bytes, which
        // makes y * row.size() the start of row y in inks.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(255 - inks[y * row.size() + i]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // libjpeg does not close the stream it writes to. The file has to be closed here so that
    // buffered data reaches the disk before zuclr reads it.
    std::fclose(f);

    const RunResult info = Zuclr({"info", "cmyk.jpg"});
    EXPECT_NE(info.out.find("space: cmyk"), std::string::npos) << info.out;
    ASSERT_EQ(Zuclr({"convert", "cmyk.jpg", "inks.raw", "--to", "cmyk"}).status, 0);
    // JPEG remains lossy even at quality 100, so the inks come back close to the originals but not
    // exactly.
    EXPECT_LE(MaxDifference(ReadBytes(Path("inks.raw")), inks), 3);
}

// Raw frames made by ffmpeg from its test pattern, decoded by zuclr and by
// ffmpeg (BT.601, limited range, chroma repeated rather than interpolated).
TEST_F(Cli, FfmpegFramesAgreeWithFfmpegRgb) {
    const std::string size = "64x48";
    struct FrameCase {
        const char* pixFmt;
        std::vector<std::string> zuclr;  // how zuclr reads the frame
        bool yvu9;                       // planes reordered Y, U, V -> Y, V, U
    };
    // yuyv422 appears twice on purpose: once read as the fixed yuy2 space and once as the general
    // yuv space with a named layout. Both have to agree with the same ffmpeg decoding.
    const std::vector<FrameCase> cases = {
        {"yuyv422", {"--from", "yuy2"}, false},
        {"uyvy422", {"--from", "uyvy"}, false},
        {"yuv410p", {"--from", "yvu9"}, true},
        {"yuv420p", {"--from", "yuv", "--yuv-layout", "yuv420p"}, false},
        {"yuv422p", {"--from", "yuv", "--yuv-layout", "yuv422p"}, false},
        {"yuv444p", {"--from", "yuv", "--yuv-layout", "yuv444p"}, false},
        {"yuv411p", {"--from", "yuv", "--yuv-layout", "yuv411p"}, false},
        {"yuyv422", {"--from", "yuv", "--yuv-layout", "yuyv"}, false},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.pixFmt);
        // The first ffmpeg run makes the frame and the second decodes it. Raw video has no header,
        // so the second has to be told the pixel format and size before its input, and both name
        // the BT.601 matrix and limited range explicitly. The names are reused from case to case,
        // hence -y to overwrite.
        ASSERT_EQ(Tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=1",
                        "-frames:v", "1", "-vf", "scale=out_color_matrix=bt601:out_range=tv",
                        "-pix_fmt", c.pixFmt, "-f", "rawvideo", "-y", "frame.yuv"}).status, 0);
        ASSERT_EQ(Tool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", c.pixFmt, "-s", size,
                        "-i", "frame.yuv", "-vf",
                        "scale=in_color_matrix=bt601:in_range=tv:flags=neighbor+accurate_rnd",
                        "-pix_fmt", "rgb24", "-f", "rawvideo", "-y", "ffmpeg.rgb"}).status, 0);
        Bytes frame = ReadBytes(Path("frame.yuv"));
        if (c.yvu9) {
            // For 64x48, n is 3072 and each chroma plane has q = 192 bytes. The swap exchanges
            // bytes 3072 to 3263 with 3264 to 3455. The result goes to frame.raw, so frame.yuv
            // keeps ffmpeg's own order.
            const size_t n = 64 * 48, q = n / 16;
            std::swap_ranges(frame.begin() + n, frame.begin() + n + q, frame.begin() + n + q);
        }
        WriteBytes(Path("frame.raw"), frame);
        std::vector<std::string> args = {"convert", "frame.raw", "zuclr.raw", "--to", "rgb", "--size", size};
        args.insert(args.end(), c.zuclr.begin(), c.zuclr.end());
        const RunResult r = Zuclr(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LE(MaxDifference(ReadBytes(Path("zuclr.raw")), ReadBytes(Path("ffmpeg.rgb"))), 3);
    }
}

// ---- failures ----------------------------------------------------------------

TEST_F(Cli, FailuresAreOneLineNamingTheFile) {
    WriteBytes(Path("small.raw"), Bytes(10));
    // Twelve bytes are just what 3x2 pixels take at two bytes each, so the length is right and the
    // odd width is what has to be reported.
    WriteBytes(Path("odd.raw"), Bytes(3 * 2 * 2));
    WriteBytes(Path("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    WritePpm("in.ppm", Gradient(4, 4), 4, 4);
    Bytes png = ReadBytes(Path("in.ppm"));
    fs::create_directory(Path("folder"));
    // A folder with the name of an image file gets past the check of the file type and reaches the
    // check for folders. The plain folder above has no known extension and fails earlier, with a
    // different message.
    fs::create_directory(Path("d.tif"));
    ASSERT_EQ(Zuclr({"convert", "in.ppm", "ok.png"}).status, 0);
    png = ReadBytes(Path("ok.png"));
    // Half the file still begins with the PNG signature, so it is recognised as PNG and the
    // failure comes from the missing data. notes.txt covers the unrecognised case.
    png.resize(png.size() / 2);
    WriteBytes(Path("cut.png"), png);
    struct ErrorCase {
        std::vector<std::string> args;
        // In the table, 2 goes with a command line that is wrong in itself and 1 with trouble over
        // the input, output, profile or table files it names.
        int status;
        // Looked up as a part of the error line, so an entry may leave out the prefix and any
        // ending, as "cannot write output (" does.
        const char* message;
    };
    const std::vector<ErrorCase> cases = {
        {{"convert", "in.ppm", "o.png", "--frm", "rgb"}, 2, "unknown option --frm"},
        {{"convert", "in.ppm", "o.png", "--to", "rgbx"}, 2, "unknown colour space for --to: rgbx"},
        {{"convert", "in.ppm", "o.png", "--method", "magic"}, 2, "unknown method magic"},
        {{"convert", "in.ppm", "o.tif", "--to", "cmyk", "--gcr", "2000"}, 2, "bad --gcr 2000"},
        {{"convert", "small.raw", "o.raw", "--from", "rgb", "--to", "cmyk", "--size", "4"}, 2, "bad --size 4"},
        {{"convert", "in.ppm", "o.png", "--white", "0.5,0.6"}, 2, "bad --white 0.5,0.6"},
        {{"convert", "in.ppm", "o.png", "--threads", "0"}, 2, "bad --threads 0 (expected a number of threads, 1..1024)"},
        {{"convert", "in.ppm", "o.png", "--threads", "2", "--threads=3"}, 2, "option --threads given twice"},
        {{"convert", "in.ppm", "o.tif", "--to", "lab", "--lab-params", "0,100,0,170,96,200"}, 2,
         "the a and b offsets must lie in 1..254"},
        {{"convert", "in.ppm", "o.tif", "--to", "cmyk", "--method", "emulation"}, 2,
         "the emulation tables serve cmyk to rgb or bgr, rgb or bgr to lab and lab to rgb or bgr, not rgb to cmyk"},
        {{"convert", "in.ppm", "o.tif", "--to", "lab", "--gcr", "500"}, 2,
         "--gcr applies to conversions from or to cmyk, not rgb to lab"},
        {{"convert", "missing.tif", "o.png"}, 1, "input file does not exist: missing.tif"},
        {{"convert", "notes.txt", "o.png"}, 1, "unknown file format"},
        {{"convert", "cut.png", "o.ppm"}, 1, "not a readable PNG file"},
        {{"convert", "in.ppm", "nodir/o.png"}, 1, "output folder does not exist: nodir/o.png"},
        {{"convert", "in.ppm", "folder"}, 1, "unknown output file type"},
        {{"convert", "in.ppm", "d.tif"}, 1, "output is a folder, not a file: d.tif"},
        {{"convert", "in.ppm", "/proc/o.png"}, 1, "cannot write output ("},  // a folder nobody can write to
        {{"convert", "in.ppm", "o.png", "--to", "cmyk"}, 1, "a PNG file holds rgb, not cmyk"},
        {{"convert", "in.ppm", "o.tif", "--to", "lab", "--lab-params", "0,100,128,170,96,200"}, 1,
         "other --lab-params encodings need a .raw file: o.tif"},
        {{"convert", "in.ppm", "o.raw"}, 2, "raw output needs --to SPACE"},
        {{"convert", "small.raw", "o.raw", "--from", "rgb", "--to", "cmyk", "--size", "4x4"}, 1,
         "raw data is 10 bytes, but a 4x4 rgb image is 48 bytes: small.raw"},
        {{"convert", "odd.raw", "o.raw", "--from", "yuy2", "--to", "rgb", "--size", "3x2"}, 1,
         "yuy2 needs an even width, not 3x2: odd.raw"},
        {{"convert", "in.ppm", "o.tif", "--to", "cmyk", "--method", "custom-icc", "--src-profile", "a.icm",
          "--dst-profile", "b.icm"}, 1, "profile file does not exist: a.icm"},
        {{"convert", "in.ppm", "o.tif", "--to", "lab", "--table", "t.tif"}, 1,
         "emulation table file does not exist: t.tif"},
        {{"convert", "in.ppm", "o.tif", "--to", "lab", "--method", "custom-icc", "--dst-profile", "in.ppm"}, 1,
         "needs --src-profile: the input has no embedded ICC profile: in.ppm"},
        {{"convert", "in.ppm", "o.tif", "--to", "lab", "--method", "custom-icc", "--src-profile", "in.ppm",
          "--dst-profile", "in.ppm"}, 1, "in.ppm"},
        {{"convert", "in.ppm"}, 2, "convert takes IN OUT"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
    };
    for (const ErrorCase& c : cases) {
        // The one-word command at the end of the table has no second argument, hence the size test
        // before args[1].
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + " -> " + c.message);
        const RunResult r = Zuclr(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // rfind with position 0 can match just at the start of the string, so a result of 0 means
        // that the line begins with the program's name.
        EXPECT_EQ(r.err.rfind("zuclr: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Nothing written, and no temporary file left behind.
    EXPECT_EQ(Leftovers({"small.raw", "odd.raw", "notes.txt", "in.ppm", "folder", "d.tif", "ok.png", "cut.png"}),
              std::set<std::string>{});
}

TEST_F(Cli, FailedConversionKeepsTheExistingOutput) {
    WritePpm("in.ppm", Gradient(4, 4), 4, 4);
    WriteBytes(Path("out.raw"), Bytes{1, 2, 3});
    WriteBytes(Path("bad.raw"), Bytes(5));
    // Five bytes cannot be a 4x4 RGB image, which needs 48, so the run fails while out.raw already
    // exists. The three marker bytes must survive it.
    EXPECT_EQ(Zuclr({"convert", "bad.raw", "out.raw", "--from", "rgb", "--to", "cmyk", "--size", "4x4"}).status, 1);
    EXPECT_EQ(ReadBytes(Path("out.raw")), (Bytes{1, 2, 3}));
    ASSERT_EQ(Zuclr({"convert", "in.ppm", "out.raw", "--to", "cmyk"}).status, 0);
    // A run that succeeds does replace the old file: 4 bytes for each of the 4x4 pixels, 64 in
    // all.
    EXPECT_EQ(ReadBytes(Path("out.raw")).size(), 4u * 4 * 4);
    struct stat st {};
    ASSERT_EQ(stat(Path("out.raw").c_str(), &st), 0);
    // 0044 are the read bits for group and others, and one of them is enough. The test counts on a
    // umask that leaves at least one of the two.
    EXPECT_NE(st.st_mode & 0044, 0u) << "the output keeps the usual permissions, not the temporary file's";
    EXPECT_EQ(Leftovers({"in.ppm", "out.raw", "bad.raw"}), std::set<std::string>{});
}

TEST_F(Cli, BatchConvertsEveryGoodInput) {
    fs::create_directory(Path("in"));
    fs::create_directory(Path("out"));
    WritePpm("in/a.ppm", Gradient(8, 4), 8, 4);
    WritePpm("in/b.ppm", Gradient(6, 6), 6, 6);
    // The header breaks off after the first number. The command below puts this file between the
    // two good ones, so b.ppm shows that the batch goes on after a failure.
    WriteBytes(Path("in/c.ppm"), Bytes{'P', '6', '\n', '9'});
    const RunResult r = Zuclr({"convert", "in/a.ppm", "in/c.ppm", "in/b.ppm", "-o", "out", "--format", "tif",
                               "--to", "cmyk"});
    // One bad input is enough for status 1, even though the other two are converted.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zuclr: not a binary PPM file (P6): in/c.ppm\n");  // no progress line off a terminal
    EXPECT_TRUE(fs::exists(Path("out/a.tif")));
    EXPECT_TRUE(fs::exists(Path("out/b.tif")));
    // Exactly two entries: the failed input leaves neither an output nor a temporary file in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 2);
    // Without --format the output keeps the name a.ppm, so the repeated input would write the same
    // file twice. That is refused as a usage error, with status 2.
    const RunResult again = Zuclr({"convert", "in/a.ppm", "in/a.ppm", "-o", "out"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("two inputs would both be written to out/a.ppm"), std::string::npos);
}

// With standard error on a terminal, a batch shows which file it is at.
TEST_F(Cli, BatchProgressOnATerminal) {
    fs::create_directory(Path("out"));
    WritePpm("a.ppm", Gradient(8, 4), 8, 4);
    WritePpm("b.ppm", Gradient(8, 4), 8, 4);
    // Zuclr cannot be used here, because Run sends standard error to a file. A pseudo-terminal
    // takes its place: the child gets the slave side as descriptor 2 and the test reads the master
    // side. O_NOCTTY keeps it from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // grantpt and unlockpt have to succeed before the slave side can be opened, which happens in
    // the child through the file action below.
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    // Absolute paths, since this spawn does not enter the scratch folder first. The strings are
    // named variables so that the pointers in argv stay valid until the child has started.
    const std::string a = Path("a.ppm"), b = Path("b.ppm"), out = Path("out");
    const char* argv[] = {ZUCLR_BIN, "convert", a.c_str(), b.c_str(), "-o", out.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZUCLR_BIN, &fa, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // The child is waited for before anything is read, so its output has to fit into the
    // terminal's buffer. If it did not, the child would block on writing and the wait would not
    // end.
    waitpid(pid, &status, 0);
    std::string screen;
    char buf[4096];
    // Without O_NONBLOCK the read loop could wait for more output once the terminal is drained.
    // This way read returns an error or 0 at the end, and either stops the loop.
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, static_cast<size_t>(n));
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(screen.find("[1/2] " + a), std::string::npos) << screen;
    EXPECT_NE(screen.find("[2/2] " + b), std::string::npos) << screen;
    EXPECT_NE(screen.find("2 of 2 converted"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(Path("out/a.ppm")) && fs::exists(Path("out/b.ppm")));
}

// ---- ICC and emulation methods -----------------------------------------------

// Profiles made by Little CMS: sRGB and CIELab (v2).
void SaveProfiles(const std::string& srgb, const std::string& lab) {
    cmsHPROFILE s = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(s, srgb.c_str());
    cmsCloseProfile(s);
    // A null white point makes Little CMS use D50. Each profile handle belongs to this function
    // and is closed once it has been saved.
    cmsHPROFILE l = cmsCreateLab2Profile(nullptr);
    cmsSaveProfileToFile(l, lab.c_str());
    cmsCloseProfile(l);
}

TEST_F(Cli, CustomIccGivesTheLibrarysBytes) {
    SaveProfiles(Path("srgb.icc"), Path("lab.icc"));
    const int w = 16, h = 8;
    const Bytes rgb = Gradient(w, h);
    WriteBytes(Path("in.raw"), rgb);
    Params p(CLRMETHOD_CUSTOM_ICC);
    p.Profiles(Path("srgb.icc"), Path("lab.icc"));
    int32_t result = 0;
    const Bytes want = LibraryConvert(CLRSPACE_RGB, CLRSPACE_LAB, rgb, w, h, Bpp3(w, h), p, &result);
    // No --method is given, so the two profile options have to select the custom ICC method by
    // themselves for the bytes to match p's. The program gets names relative to the scratch
    // folder, the library call in this process absolute ones.
    const RunResult r = Zuclr({"convert", "in.raw", "out.raw", "--from", "rgb", "--to", "lab", "--size", "16x8",
                               "--src-profile", "srgb.icc", "--dst-profile", "lab.icc"});
    // What the library answered decides the branch. If it refuses the profiles, the program has to
    // fail too and name the profile, and the test is then marked as skipped. A failed expectation
    // in here still counts as a failure.
    if (MethodUnavailable(result) || result == CLR_ERR_BAD_PROFILE) {
        // The library cannot make ICC transforms yet: zuclr says why.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("srgb.icc"), std::string::npos) << r.err;
        GTEST_SKIP() << "the library refuses custom ICC profiles with " << result;
    }
    ASSERT_EQ(result, CLR_SUCCESS);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("out.raw")), want);

    // The profile embedded in a TIFF serves as the source profile.
    ASSERT_EQ(Tool({"convert", "-size", "16x8", "-depth", "8", "rgb:in.raw", "-profile", "srgb.icc", "tagged.tif"}).status, 0);
    EXPECT_NE(Zuclr({"info", "tagged.tif"}).out.find("embedded profile: "), std::string::npos);
    ASSERT_EQ(Zuclr({"convert", "tagged.tif", "lab.tif", "--to", "lab", "--method", "custom-icc",
                     "--dst-profile", "lab.icc"}).status, 0);
    ASSERT_EQ(Zuclr({"convert", "lab.tif", "lab.raw", "--to", "lab"}).status, 0);
    EXPECT_EQ(ReadBytes(Path("lab.raw")), want);
}

struct MethodCase {
    const char* name;
    int32_t method;
    int32_t from, to;
    // More than two entries is taken by the test to mean that a D65 white point is asked for, so a
    // case with other extra options would need that condition changed.
    std::vector<std::string> args;
};

TEST_F(Cli, BuiltinProfilesAndTablesGiveTheLibrarysBytes) {
    const int w = 16, h = 4;
    const Bytes cmyk = RandomBytes(static_cast<size_t>(w) * h * 4, 3);
    const Bytes rgb = RandomBytes(Bpp3(w, h), 4);
    const std::vector<MethodCase> cases = {
        {"icc cmyk to rgb", CLRMETHOD_ICC, CLRSPACE_CMYK, CLRSPACE_RGB, {"--method", "icc"}},
        {"icc rgb to cmyk, D65", CLRMETHOD_ICC, CLRSPACE_RGB, CLRSPACE_CMYK, {"--method", "icc", "--white", "D65"}},
        {"icc ycck to bgr", CLRMETHOD_ICC, CLRSPACE_YCCK, CLRSPACE_BGR, {"--method", "icc"}},
        {"auto cmyk to rgb", CLRMETHOD_AUTO, CLRSPACE_CMYK, CLRSPACE_RGB, {"--method", "auto"}},
        {"emulation cmyk to rgb", CLRMETHOD_EMULATION, CLRSPACE_CMYK, CLRSPACE_RGB, {"--method", "emulation"}},
        {"emulation rgb to lab", CLRMETHOD_EMULATION, CLRSPACE_RGB, CLRSPACE_LAB, {"--method", "emulation"}},
    };
    int ran = 0;
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.name);
        // CMYK and YCCK input takes four bytes per pixel, the remaining inputs in the table three.
        // The output has four just for CMYK.
        const bool fourIn = c.from == CLRSPACE_CMYK || c.from == CLRSPACE_YCCK;
        const Bytes& in = fourIn ? cmyk : rgb;
        const size_t outBytes = static_cast<size_t>(w) * h * (c.to == CLRSPACE_CMYK ? 4 : 3);
        Params p(c.method);
        if (c.args.size() > 2) p.White(CLRWHITE_D65);
        int32_t result = 0;
        const Bytes want = LibraryConvert(c.from, c.to, in, w, h, outBytes, p, &result);
        WriteBytes(Path("in.raw"), in);
        std::vector<std::string> args = {"convert", "in.raw", "out.raw", "--from", SpaceArg(c.from), "--to",
                                         SpaceArg(c.to), "--size", "16x4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Zuclr(args);
        // A library without the needed profile or table is accepted, but the program must then
        // fail and print the library's code. The loop carries on, since another method may still
        // be available.
        if (MethodUnavailable(result)) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("(code " + std::to_string(result) + ")"), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(result, CLR_SUCCESS);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBytes(Path("out.raw")), want);
        ++ran;
    }
    // The test is skipped when no case could be compared. A single case that ran is enough for it
    // to count as passed, so a pass does not show that all the methods were there.
    if (!ran) GTEST_SKIP() << "the library carries neither built-in profiles nor tables yet";
}

TEST_F(Cli, CustomEmulationTableGivesTheLibrarysBytes) {
    // The nodes are random, so matching bytes show that the program used this very file and not
    // some other table. As with the profiles, --table has to select the method without --method.
    ASSERT_TRUE(WriteTableTiff(Path("table.tif"), 9));

    const Bytes cmyk = RandomBytes(16 * 4 * 4, 10);
    WriteBytes(Path("in.raw"), cmyk);
    Params p(CLRMETHOD_CUSTOM_EMULATION);
    p.Table(Path("table.tif"));
    int32_t result = 0;
    const Bytes want = LibraryConvert(CLRSPACE_CMYK, CLRSPACE_RGB, cmyk, 16, 4, Bpp3(16, 4), p, &result);
    const RunResult r = Zuclr({"convert", "in.raw", "out.raw", "--from", "cmyk", "--to", "rgb", "--size", "16x4",
                               "--table", "table.tif"});
    if (MethodUnavailable(result)) {
        EXPECT_EQ(r.status, 1);
        GTEST_SKIP() << "the library refuses custom emulation tables with " << result;
    }
    ASSERT_EQ(result, CLR_SUCCESS);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("out.raw")), want);
}

// ---- spaces and info ---------------------------------------------------------

TEST_F(Cli, SpacesListsEverySpaceAndMethod) {
    const RunResult r = Zuclr({"spaces"});
    ASSERT_EQ(r.status, 0);
    // The search string starts with a newline and two spaces and ends with a space, so it matches
    // a whole name at the start of a row. Otherwise cmy would be found in cmyk, and yuv in
    // yuv420p.
    for (const char* name : {"rgb", "bgr", "cmyk", "cmy", "lab", "xyz", "yuv", "yuy2", "yvu9", "ycck", "y41p",
                             "uyvy", "ycbcr-signed", "hsv", "hls", "hsi", "yiq", "yuv420p"})
        EXPECT_NE(r.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    // The cmyk row: built-in, ICC and emulation to rgb; two steps to cmy.
    EXPECT_NE(r.out.find("\ncmyk           BIE  BIE    =    b"), std::string::npos) << r.out;
}

TEST_F(Cli, InfoDescribesTheFile) {
    SaveProfiles(Path("srgb.icc"), Path("lab.icc"));
    WritePpm("in.ppm", Gradient(8, 4), 8, 4);
    ASSERT_EQ(Tool({"convert", "in.ppm", "-profile", "srgb.icc", "tagged.png"}).status, 0);
    const RunResult r = Zuclr({"info", "tagged.png", "in.ppm"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Matched as one block, which fixes the wording, the indentation and the order of the lines.
    EXPECT_NE(r.out.find("tagged.png\n  format: PNG\n  size: 8x4\n  space: rgb\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("embedded profile: "), std::string::npos);
    EXPECT_NE(r.out.find("RGB to XYZ, class mntr"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("in.ppm\n  format: PPM\n  size: 8x4\n"), std::string::npos) << r.out;
    // Raw data describes nothing about itself, so the size and space come from the options. UYVY
    // takes two bytes per pixel, which makes 64 bytes for 8x4.
    WriteBytes(Path("f.raw"), Bytes(8 * 4 * 2));
    const RunResult raw = Zuclr({"info", "f.raw", "--size", "8x4", "--from", "uyvy"});
    EXPECT_NE(raw.out.find("space: uyvy"), std::string::npos) << raw.out;
}

}  // namespace
