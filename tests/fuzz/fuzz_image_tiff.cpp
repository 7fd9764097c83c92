// The program's TIFF reader on arbitrary files.
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zuclr::fuzz::ReadImageAs(zuclr_cli::FileFormat::Tiff, data, size);
}
