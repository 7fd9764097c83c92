// The program's image readers in-process: damaged and hostile files fail
// with the program's one-line message, without allocating what their
// headers claim, and good files of every kind still read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "image_io.h"
#include "messages.h"
#include "zuclr.h"

namespace {

using namespace zuclr_cli;

// The most memory the process has held at once since the last reset, in
// MiB (the kernel's high-water mark of its resident set).
long PeakMiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string kCorpus = ZUCLR_FUZZ_CORPUS;

// Inputs once found by the fuzz targets or made to show a fault: a few
// hundred bytes whose headers claim 23000 x 23000 pixels.
TEST(ImageReaders, HostileFilesFailWithoutAllocatingTheClaimedImage) {
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        // Uncompressed strips far shorter than the image.
        {"image_tiff/regress-huge-claim.tif", "damaged TIFF file (Read error on strip 0"},
        // Compressed data for a hundred bytes of rows.
        {"image_png/regress-huge-claim.png", "not a readable PNG file (Not enough image data)"},
        // Entropy data of a 16 x 16 image: once read as a grey 23000 x 23000 image.
        {"image_jpeg/regress-huge-claim.jpg", "not a readable JPEG file (Corrupt JPEG data"},
        // The same in YCCK, decoded plane by plane.
        {"image_jpeg/regress-ycck-huge-claim.jpg", "not a readable JPEG file (Corrupt JPEG data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kCorpus + "/" + c.file;
        ResetPeak();
        const long before = PeakMiB();
        ASSERT_GE(before, 0);
        try {
            ReadImage(path, RawShape{});
            ADD_FAILURE() << "read without a failure";
        } catch (const Failure& f) {
            const std::string m = f.what();
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
            EXPECT_NE(m.find(path), std::string::npos) << m;
        }
        // Each claimed image takes a gigabyte or more.
        EXPECT_LT(PeakMiB() - before, 256);
    }
}

TEST(ImageReaders, SeedFilesOfEveryKindRead) {
    struct Case {
        const char* file;
        int32_t space, width, height;
    };
    const Case cases[] = {
        {"image_tiff/rgb16-lzw.tif", CLRSPACE_RGB, 13, 9},
        {"image_tiff/rgb-tiled.tif", CLRSPACE_RGB, 13, 9},
        {"image_tiff/rgb-planar-deflate.tif", CLRSPACE_RGB, 13, 9},
        {"image_tiff/cmyk.tif", CLRSPACE_CMYK, 13, 9},
        {"image_tiff/lab16.tif", CLRSPACE_LAB, 13, 9},
        {"image_png/rgb.png", CLRSPACE_RGB, 13, 9},
        {"image_png/rgb-interlaced.png", CLRSPACE_RGB, 13, 9},
        {"image_png/grey1.png", CLRSPACE_RGB, 13, 9},
        {"image_jpeg/yuv420.jpg", CLRSPACE_RGB, 13, 9},
        {"image_jpeg/progressive.jpg", CLRSPACE_RGB, 13, 9},
        {"image_jpeg/cmyk.jpg", CLRSPACE_YCCK, 13, 9},  // Adobe YCCK
        {"image_ppm/comment.ppm", CLRSPACE_RGB, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            const Image img = ReadImage(kCorpus + "/" + c.file, RawShape{});
            EXPECT_EQ(img.space, c.space);
            EXPECT_EQ(img.width, c.width);
            EXPECT_EQ(img.height, c.height);
            EXPECT_EQ(img.pixels.size(), size_t(c.width) * c.height * (c.space == CLRSPACE_CMYK || c.space == CLRSPACE_YCCK ? 4 : 3));
        } catch (const Failure& f) {
            ADD_FAILURE() << f.what();
        }
    }
}

}  // namespace
