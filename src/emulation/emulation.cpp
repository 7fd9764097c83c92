// The emulation-table methods are not built into this version of the library
// yet: the preparation refuses them, so no handle holds a table and a
// conversion by these methods converts nothing.
#include "emulation/emulation.h"

#include <cstdlib>

namespace zuclr {

int32_t PrepareEmulationTable(ClrHandle*, int32_t, int32_t, const ConversionParams*, bool) {
    return CLR_ERR_INVALID_METHOD;
}

size_t EmulationTableSize(int32_t srcSpace, int32_t dstSpace) {
    if (srcSpace == CLRSPACE_CMYK && IsRgbSide(dstSpace)) return 250563;
    if ((IsRgbSide(srcSpace) && dstSpace == CLRSPACE_LAB) ||
        (srcSpace == CLRSPACE_LAB && IsRgbSide(dstSpace)))
        return 108300;
    return 0;
}

int32_t ReadEmulationTiff(const char*, uint8_t*, size_t) { return CLR_ERR_INVALID_METHOD; }

void FreeEmulationTable(uint8_t* table) { std::free(table); }

int32_t EmulationConvert(const ClrHandle*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                         int32_t) {
    return CLR_SUCCESS;
}

}  // namespace zuclr
