// The program's image readers in-process: damaged and hostile files fail
// with the program's one-line message, without allocating what their
// headers claim, and good files of every kind still read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "image_io.h"
#include "messages.h"
#include "zuclr.h"

namespace {
std::atomic<size_t> g_largest{0};  // largest single allocation since the last reset
}

void* operator new(size_t n) {
    size_t seen = g_largest.load();
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace zuclr_cli;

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
        g_largest = 0;
        try {
            ReadImage(path, RawShape{});
            ADD_FAILURE() << "read without a failure";
        } catch (const Failure& f) {
            const std::string m = f.what();
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
            EXPECT_NE(m.find(path), std::string::npos) << m;
        }
        EXPECT_LT(g_largest.load(), size_t{16} << 20);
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
