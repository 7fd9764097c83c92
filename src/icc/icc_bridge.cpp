// The ICC methods are not built into this version of the library yet: the
// preparations refuse the method, so no handle ever holds a transform, and
// running or deleting one is never reached with a live transform.
#include "icc/icc_bridge.h"

namespace zuclr {

int32_t PrepareIccBuiltin(ClrHandle*, int32_t, int32_t, const ConversionParams*) {
    return CLR_ERR_INVALID_METHOD;
}

int32_t PrepareIccFiles(ClrHandle*, int32_t, int32_t, const ConversionParams*) {
    return CLR_ERR_INVALID_METHOD;
}

int32_t RunIccTransform(IccTransform*, const uint8_t*, uint8_t*, uint32_t) {
    return CLR_ERR_INVALID_METHOD;
}

void DeleteIccTransform(IccTransform*) {}

}  // namespace zuclr
