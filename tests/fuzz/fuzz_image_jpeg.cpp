// The program's JPEG reader on arbitrary files.
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zuclr::fuzz::ReadImageAs(zuclr_cli::FileFormat::Jpeg, data, size);
}
