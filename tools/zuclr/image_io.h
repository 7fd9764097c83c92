// Reading and writing image files: TIFF, PNG, JPEG, binary PPM and raw
// pixel files (standard input and output as "-").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "spaces.h"

namespace zuclr_cli {

enum class FileFormat { Tiff, Png, Jpeg, Ppm, Raw };

const char* FormatName(FileFormat f);

// A packed image in one of the library's spaces.
struct Image {
    int32_t space = -1;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> icc;  // embedded ICC profile, or empty
    FileFormat format = FileFormat::Raw;
    // lab only: a and b offset by 128 (L 0..100 over 0..255), the encoding of
    // the LabParams record 0,100,128,255,128,255; otherwise a and b signed.
    bool labOffset = false;
    // What the file holds, for `zuclr info`: (label, value) lines.
    std::vector<std::pair<std::string, std::string>> details;
};

// How to read a raw file: it declares nothing itself.
struct RawShape {
    int32_t width = 0, height = 0;  // 0: no --size given
    int32_t space = -1;             // -1: no --from given
    const YuvLayout* yuv = nullptr;
};

// The format of an input, from its leading bytes ("-" and ".raw" are raw).
// Throws Failure when the file cannot be opened or its format is unknown.
FileFormat DetectInputFormat(const std::string& path, bool haveSize);
// The format to write, from the output name's extension.
bool OutputFormatFor(const std::string& path, FileFormat* out);

// Reads an image. Throws Failure with a one-line message naming the file.
Image ReadImage(const std::string& path, const RawShape& raw);

// Whether the format can hold pixels of the space; *why filled when not.
bool FormatHolds(FileFormat f, int32_t space, std::string* why);

// Writes an image through a temporary file in the target folder and a
// rename ("-" writes raw bytes to standard output). Throws Failure.
void WriteImage(const std::string& path, FileFormat f, const Image& image);

// Removes a temporary output left by an interrupted write (signal-safe).
void RemovePendingOutput();

}  // namespace zuclr_cli
