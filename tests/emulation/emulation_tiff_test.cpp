// Custom table files: TIFF images written here with libtiff in several
// layouts and by hand in the minimal little-endian form, read into tables of
// both sizes; short, oversized and unreadable images; files that cannot be
// opened; and a reader that prints nothing and keeps no descriptor open.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "emulation/emulation.h"
#include "support/pixels.h"
#include "support/tiff_files.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using namespace test::tiff;
namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) { return test::RandomImage(int(n), 1, 1, 0, seed); }

// Reads a file into a table of size bytes first filled with 0xAA.
std::vector<uint8_t> Read(const std::string& path, size_t size, int32_t* result) {
    std::vector<uint8_t> table(size, 0xAA);
    *result = ReadEmulationTiff(path.c_str(), table.data(), size);
    return table;
}

// The first n bytes of image followed by zeros up to size.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& image, size_t n, size_t size) {
    std::vector<uint8_t> v(size, 0);
    std::copy(image.begin(), image.begin() + std::min(n, image.size()), v.begin());
    return v;
}

const Layout kLayouts[] = {
    {"little-endian, one strip", false, 0, COMPRESSION_NONE, 0},
    {"big-endian, one strip", true, 0, COMPRESSION_NONE, 0},
    {"little-endian, strips of 7 rows", false, 7, COMPRESSION_NONE, 0},
    {"big-endian, strips of 1 row", true, 1, COMPRESSION_NONE, 0},
    {"LZW with differencing, strips of 16 rows", false, 16, COMPRESSION_LZW, 2},
    {"deflate, big-endian, strips of 50 rows", true, 50, COMPRESSION_ADOBE_DEFLATE, 0},
    {"PackBits, one strip", false, 0, COMPRESSION_PACKBITS, 0},
};

TEST(EmulationTiff, ImagesThatFitFillTheTableExactly) {
    struct Size {
        uint32_t side;
        size_t table;
    };
    for (const Size s : {Size{289, kCmykTableSize}, Size{190, kLabTableSize}})
        for (const Layout& layout : kLayouts) {
            const auto image = Bytes(size_t(s.side) * s.side * 3, s.side);
            const std::string path = TempPath("fit.tif");
            WriteTiff(path, s.side, s.side, 3, image, layout);
            int32_t r = 0;
            EXPECT_EQ(Read(path, s.table, &r), image) << layout.name << ", side " << s.side;
            EXPECT_EQ(r, CLR_SUCCESS) << layout.name;
        }
}

TEST(EmulationTiff, LargerImagesAreCutAndSmallerOnesLeaveZeros) {
    struct Case {
        uint32_t width, height;
        uint16_t samples;
    };
    // 300 x 300 x 3 is more than the table; 100 x 10 x 3, 97 x 31 x 1 and
    // 290 x 290 x 4 (one sample too many per pixel for a table of three)
    // cut or fall short of it.
    const Case cases[] = {{300, 300, 3}, {100, 10, 3}, {97, 31, 1}, {290, 290, 4}};
    for (const Case& c : cases)
        for (const Layout& layout : {kLayouts[0], kLayouts[4], kLayouts[5]}) {
            const size_t n = size_t(c.width) * c.height * c.samples;
            const auto image = Bytes(n, c.width + c.samples);
            const std::string path = TempPath("sized.tif");
            WriteTiff(path, c.width, c.height, c.samples, image, layout);
            int32_t r = 0;
            EXPECT_EQ(Read(path, kCmykTableSize, &r), Expected(image, kCmykTableSize, kCmykTableSize))
                << layout.name << " " << c.width << "x" << c.height << "x" << c.samples;
            EXPECT_EQ(r, CLR_SUCCESS);
        }
}

TEST(EmulationTiff, MinimalLittleEndianFilesAndFilesCutShort) {
    const auto data = Bytes(190 * 190 * 3, 11);
    const auto file = MinimalTiff(190, 190, 3, data);
    const std::string path = TempPath("minimal.tif");
    WriteFile(path, file);
    int32_t r = 0;
    EXPECT_EQ(Read(path, kLabTableSize, &r), data);
    EXPECT_EQ(r, CLR_SUCCESS);

    // Cut in the middle of the data: the bytes that are there, zeros after.
    const size_t header = file.size() - data.size();
    WriteFile(path, std::vector<uint8_t>(file.begin(), file.begin() + header + 5000));
    EXPECT_EQ(Read(path, kLabTableSize, &r), Expected(data, 5000, kLabTableSize));
    EXPECT_EQ(r, CLR_SUCCESS);

    // A compressed image with damaged strips keeps the strips before them,
    // and the damage is not reported.
    const auto image = Bytes(289 * 289 * 3, 12);
    WriteTiff(path, 289, 289, 3, image, kLayouts[4]);
    uint64_t damageFrom = 0, damageTo = 0;
    {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint64_t* offsets = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
        damageFrom = offsets[3];
        damageTo = offsets[TIFFNumberOfStrips(tif) - 1];
        TIFFClose(tif);
    }
    std::vector<uint8_t> damaged(fs::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(std::fread(damaged.data(), 1, damaged.size(), f), damaged.size());
    std::fclose(f);
    std::fill(damaged.begin() + damageFrom, damaged.begin() + damageTo, 0xFF);
    WriteFile(path, damaged);
    const auto got = Read(path, kCmykTableSize, &r);
    EXPECT_EQ(r, CLR_SUCCESS);
    const size_t kept = 3 * 16 * 289 * 3;  // three strips of 16 rows
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + kept),
              std::vector<uint8_t>(image.begin(), image.begin() + kept));
}

TEST(EmulationTiff, UnreadableImagesGiveAZeroTable) {
    // A text file, an empty file, 16-bit samples and a tiled image: the file
    // opens, its image is not one of bytes in strips, and the table is zero.
    const std::string path = TempPath("unreadable.tif");
    const std::vector<uint8_t> zero(kLabTableSize, 0);
    int32_t r = 0;
    WriteFile(path, {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(Read(path, kLabTableSize, &r), zero);
    EXPECT_EQ(r, CLR_SUCCESS);
    WriteFile(path, {});
    EXPECT_EQ(Read(path, kLabTableSize, &r), zero);
    EXPECT_EQ(r, CLR_SUCCESS);
    WriteTiff(path, 64, 64, 3, Bytes(64 * 64 * 6, 1), kLayouts[0], 16);
    EXPECT_EQ(Read(path, kLabTableSize, &r), zero);
    EXPECT_EQ(r, CLR_SUCCESS);
    {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32u);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        auto tile = Bytes(16 * 16 * 3, 2);
        for (uint32_t t = 0; t < 4; ++t) TIFFWriteEncodedTile(tif, t, tile.data(), tile.size());
        TIFFClose(tif);
    }
    EXPECT_EQ(Read(path, kLabTableSize, &r), zero);
    EXPECT_EQ(r, CLR_SUCCESS);
}

TEST(EmulationTiff, FilesThatCannotBeOpenedGiveTheSystemsCode) {
    int32_t r = 0;
    const auto table = Read(TempPath("does-not-exist.tif"), kLabTableSize, &r);
    EXPECT_EQ(r, ENOENT);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(table, std::vector<uint8_t>(kLabTableSize, 0));
    Read("", kLabTableSize, &r);
    EXPECT_EQ(r, ENOENT);
    Read(fs::temp_directory_path().c_str(), kLabTableSize, &r);
    EXPECT_EQ(r, EISDIR);
    if (geteuid() != 0) {  // root reads every file
        const std::string locked = TempPath("locked.tif");
        WriteFile(locked, MinimalTiff(1, 1, 3, {1, 2, 3}));
        fs::permissions(locked, fs::perms::none);
        Read(locked, kLabTableSize, &r);
        EXPECT_EQ(r, EACCES);
    }
}

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

TEST(EmulationTiff, PrintsNothingAndKeepsNoDescriptor) {
    const std::string bad = TempPath("bad.tif"), cut = TempPath("cut.tif"), good = TempPath("good.tif");
    WriteFile(bad, {'I', 'I', 42, 0, 200, 0, 0, 0});  // directory past the end
    const auto image = Bytes(190 * 190 * 3, 3);
    WriteTiff(cut, 190, 190, 3, image, kLayouts[5]);
    fs::resize_file(cut, fs::file_size(cut) / 3);
    WriteTiff(good, 190, 190, 3, image, kLayouts[4]);

    // Standard error goes to a file while the reader runs.
    const std::string errPath = TempPath("stderr.txt");
    std::fflush(stderr);
    const int saved = dup(2);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errFd, 0);
    dup2(errFd, 2);
    close(errFd);
    const int before = OpenDescriptors();
    int32_t results[3] = {};
    for (int i = 0; i < 50; ++i) {
        Read(bad, kLabTableSize, &results[0]);
        Read(cut, kLabTableSize, &results[1]);
        Read(good, kLabTableSize, &results[2]);
    }
    const int after = OpenDescriptors();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(after, before);
    EXPECT_EQ(fs::file_size(errPath), 0u);
    for (int32_t r : results) EXPECT_EQ(r, CLR_SUCCESS);
}

}  // namespace
}  // namespace zuclr
