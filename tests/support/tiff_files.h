// Table files for tests: TIFF images written with libtiff in a chosen
// layout, the minimal little-endian form written byte by byte, and a
// per-process temporary folder for them.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zuclr::test::tiff {

struct Layout {
    const char* name;
    bool bigEndian;
    uint32_t rowsPerStrip;  // 0: the whole image in one strip
    uint16_t compression;
    uint16_t predictor;
};

inline std::filesystem::path TempFolder() {
    return std::filesystem::temp_directory_path() / ("zuclr_tiff_" + std::to_string(getpid()));
}

inline std::string TempPath(const std::string& name) {
    std::filesystem::create_directories(TempFolder());
    return (TempFolder() / name).string();
}

// Removes the folder when the test program ends.
struct TempFolderCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(TempFolder(), ignored);
    }
};
inline ::testing::Environment* const kTempFolderCleanup =
    ::testing::AddGlobalTestEnvironment(new TempFolderCleanup);

// Writes width x height pixels of samples 8-bit samples (bytes in file
// order) with libtiff.
inline void WriteTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples,
               const std::vector<uint8_t>& bytes, const Layout& layout, uint16_t bits = 8) {
    TIFF* tif = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, layout.predictor);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip ? layout.rowsPerStrip : height);
    const size_t row = size_t(width) * samples * bits / 8;
    // libtiff may difference the row in place, so it gets a copy.
    std::vector<uint8_t> copy(row);
    for (uint32_t y = 0; y < height; ++y) {
        std::copy(bytes.begin() + row * y, bytes.begin() + row * (y + 1), copy.begin());
        ASSERT_EQ(TIFFWriteScanline(tif, copy.data(), y, 0), 1);
    }
    TIFFClose(tif);
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void Put16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

// The smallest form of a table file: a little-endian header, a directory of
// only width, height, samples and the data offset, and the data.
inline std::vector<uint8_t> MinimalTiff(uint32_t width, uint32_t height, uint16_t samples,
                                 const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f = {'I', 'I', 42, 0};
    Put32(f, 8);
    const uint16_t tags[4] = {256, 257, 277, 273};
    const uint32_t values[4] = {width, height, samples, 8 + 2 + 4 * 12 + 4};
    Put16(f, 4);
    for (int i = 0; i < 4; ++i) {
        Put16(f, tags[i]);
        Put16(f, 4);  // LONG
        Put32(f, 1);
        Put32(f, values[i]);
    }
    Put32(f, 0);  // no further directory
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

}  // namespace zuclr::test::tiff
