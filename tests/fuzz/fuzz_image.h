// The command-line program's image readers: the input's bytes are written
// to a file and read as the program reads an input. Each target keeps to
// one format (inputs whose leading bytes name another are skipped). A read
// either throws the program's one-line failure or gives an image whose
// pixels are exactly the bytes its space and size call for.
#pragma once

#include "fuzz_support.h"
#include "image_io.h"
#include "messages.h"
#include "spaces.h"

namespace zuclr::fuzz {

inline int ReadImageAs(zuclr_cli::FileFormat format, const uint8_t* data, size_t size) {
    using namespace zuclr_cli;
    static const TempFile file("image");
    file.Write(data, size);
    try {
        if (DetectInputFormat(file.Path(), false) != format) return -1;
    } catch (const Failure&) {
        return -1;
    }
    Image img;
    try {
        img = ReadImage(file.Path(), RawShape{});
    } catch (const Failure& f) {
        if (!*f.what()) Fail("failure without a message");
        return 0;
    }
    std::string why;
    const int64_t bytes = ImageBytes(img.space, img.width, img.height, nullptr, &why);
    if (bytes < 0) Fail("image of a size the program refuses", img.width, img.height);
    if (static_cast<int64_t>(img.pixels.size()) != bytes)
        Fail("pixels and size disagree", static_cast<long>(img.pixels.size()), static_cast<long>(bytes));
    if (img.format != format) Fail("image of another format", static_cast<long>(img.format));
    // Every byte is read, so that uninitialised or stale pixels show.
    uint8_t sum = 0;
    for (uint8_t v : img.pixels) sum = static_cast<uint8_t>(sum + v);
    for (uint8_t v : img.icc) sum = static_cast<uint8_t>(sum + v);
    volatile uint8_t sink = sum;
    (void)sink;
    return 0;
}

}  // namespace zuclr::fuzz
