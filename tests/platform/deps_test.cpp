// The dependencies as the Windows build links them (static Little CMS and
// libtiff built from Debian's sources): an ICC transform between built-in
// engine profiles, and an uncompressed single-strip TIFF written and read
// back.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

TEST(Dependencies, LittleCmsTransformsSrgbToLab) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // A null white point selects D50, the white of the connection space, so sRGB white should come
    // out neutral.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_NE(srgb, nullptr);
    ASSERT_NE(lab, nullptr);
    // TYPE_Lab_8 maps L* 0..100 to 0..255 and stores a* and b* with 128 added, so a neutral colour
    // reads 128.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    const uint8_t in[6] = {255, 255, 255, 0, 0, 0};
    uint8_t out[6] = {};
    // The count is in pixels, not bytes: two pixels of three bytes each.
    cmsDoTransform(t, in, out, 2);
    EXPECT_EQ(out[0], 255);  // white: L* 100
    EXPECT_NEAR(out[1], 128, 1);
    EXPECT_NEAR(out[2], 128, 1);
    EXPECT_EQ(out[3], 0);  // black: L* 0
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
}

TEST(Dependencies, LibtiffWritesAndReadsAnUncompressedStrip) {
    const auto path = std::filesystem::temp_directory_path() / "zuclr_deps_test.tif";
    constexpr uint32_t kW = 17, kH = 5;
    std::vector<uint8_t> pixels(kW * kH * 3);
    // The image has 17 * 5 * 3 = 255 bytes. As 37 is odd, i * 37 modulo 256 doesn't repeat within
    // them, so a moved or swapped byte shows up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
    TIFF* w = TIFFOpen(path.string().c_str(), "w");
    ASSERT_NE(w, nullptr);
    TIFFSetField(w, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(w, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(w, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(w, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(w, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(w, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(w, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With all rows in one strip, strip 0 is the whole image and a single call writes it.
    TIFFSetField(w, TIFFTAG_ROWSPERSTRIP, kH);
    // libtiff returns the number of bytes written, or -1 on failure.
    ASSERT_EQ(TIFFWriteEncodedStrip(w, 0, pixels.data(), static_cast<tmsize_t>(pixels.size())),
              static_cast<tmsize_t>(pixels.size()));
    // Closing writes out the directory with the tags, so it must come before the file is opened
    // for reading.
    TIFFClose(w);

    TIFF* r = TIFFOpen(path.string().c_str(), "r");
    ASSERT_NE(r, nullptr);
    uint32_t width = 0, height = 0;
    // TIFFGetField takes untyped variable arguments, so the variable must be exactly the 32-bit
    // type that this tag stores.
    TIFFGetField(r, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(r, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, kW);
    EXPECT_EQ(height, kH);
    EXPECT_EQ(TIFFNumberOfStrips(r), 1u);
    std::vector<uint8_t> back(pixels.size());
    EXPECT_EQ(TIFFReadEncodedStrip(r, 0, back.data(), static_cast<tmsize_t>(back.size())),
              static_cast<tmsize_t>(back.size()));
    TIFFClose(r);
    EXPECT_EQ(back, pixels);
    // The file is removed only after TIFFClose, since Windows refuses to delete a file that is
    // still open.
    std::filesystem::remove(path);
}

}  // namespace
