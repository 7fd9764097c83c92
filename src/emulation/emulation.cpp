// The emulation-table methods are not built into this version of the library
// yet: the preparation refuses them, so no handle holds a table and a
// conversion by these methods converts nothing.
#include "emulation/emulation.h"

#include <cstdlib>

namespace zuclr {

int32_t PrepareEmulationTable(ClrHandle*, int32_t, int32_t, const ConversionParams*, bool) {
    return CLR_ERR_INVALID_METHOD;
}

void FreeEmulationTable(uint8_t* table) { std::free(table); }

int32_t EmulationConvert(const ClrHandle*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                         int32_t) {
    return CLR_SUCCESS;
}

}  // namespace zuclr
