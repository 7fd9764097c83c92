// Converting an image through the library: the parameter block built from
// the command line, the handles, and the two-step route through RGB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image_io.h"
#include "spaces.h"
#include "zuclr.h"

namespace zuclr_cli {

enum class Method { Unset, Builtin, Icc, CustomIcc, Emulation, CustomEmulation, Auto };

std::optional<Method> MethodByName(const std::string& name);
const char* MethodName(Method m);
int32_t MethodFlag(Method m);

struct ConvertOptions {
    std::optional<int32_t> from;
    std::optional<int32_t> to;
    Method method = Method::Unset;
    std::optional<WhitePoint> white;
    std::optional<int32_t> gcr;
    std::string srcProfile, dstProfile, table;
    std::optional<LabParams> lab;
    std::optional<YuvLayout> yuv;  // noOffsets carried in the layout
    int32_t threads = 0;           // threads for one image; 0: the online CPUs
};

struct ConvertReport {
    std::string method;  // the method that converted, in words
    double milliseconds = 0;
    int threads = 1;     // threads that converted bands of the image
};

// The number of online CPUs (at least 1, at most kMaxThreads).
int32_t OnlineCpus();
constexpr int32_t kMaxThreads = 1024;

// The method the options ask for once defaults are applied (profiles imply
// custom-icc, a table custom-emulation, otherwise builtin).
Method EffectiveMethod(const ConvertOptions& o);

// Checks the options against the pair before any file is written. Throws
// UsageError for options that do not fit the pair.
void CheckOptions(const ConvertOptions& o, int32_t from, int32_t to);

// Converts `in` (whose space is the source) into a new image of space `to`.
// `path` names the input in messages. Throws Failure.
Image ConvertImage(const Image& in, int32_t to, const ConvertOptions& o, const std::string& path,
                   ConvertReport* report);

// Reads the colour-space signature of an ICC profile file or buffer ("" when
// it is not a profile).
std::string ProfileSpace(const uint8_t* data, size_t size);

}  // namespace zuclr_cli
