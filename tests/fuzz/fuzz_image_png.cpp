// The program's PNG reader on arbitrary files.
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zuclr::fuzz::ReadImageAs(zuclr_cli::FileFormat::Png, data, size);
}
