// Handle creation.
#include <cstdlib>
#include <cstring>

#include "api/handle.h"
#include "api/lifecycle.h"
#include "api/registry.h"
#include "convert/lab_tables.h"
#include "convert/ycck.h"
#include "emulation/emulation.h"
#include "icc/icc_bridge.h"
#include "platform/cpu.h"

namespace zuclr {
namespace {

// Creates conversion handles along three paths. Equal spaces give a bare copy handle, null params
// give the built-in method, and otherwise the record is registered first and Prepare then loads
// what the requested methods and spaces need. The caller's handle variable is written only on
// success. Cleanup follows progress: a bare record is simply freed, one that may own tables goes
// through ReleaseHandle, and a registered one is unregistered first.
constexpr uint32_t kAllMethods = CLRMETHOD_BUILTIN | CLRMETHOD_ICC | CLRMETHOD_CUSTOM_ICC |
                                 CLRMETHOD_EMULATION | CLRMETHOD_CUSTOM_EMULATION;

// The zeroed memory matters: a copy handle sets nothing but its two spaces, and other paths also
// leave fields untouched.
ClrHandle* NewRecord() { return static_cast<ClrHandle*>(std::calloc(1, sizeof(ClrHandle))); }

// A bytewise, shallow copy: pointers inside the record still refer to the caller's data, which
// must outlive their use. Returns null when memory runs out.
template <typename T>
T* CopyRecord(const T* record) {
    auto* copy = static_cast<T*>(std::malloc(sizeof(T)));
    if (copy) std::memcpy(copy, record, sizeof(T));
    return copy;
}

// Automatic choice of the method for a one-step pair; 0 where the pair gets
// no choice.
int32_t AutoMethod(int32_t src, int32_t dst) {
    if (src == CLRSPACE_CMYK || dst == CLRSPACE_CMYK) return CLRMETHOD_ICC;
    if (src == CLRSPACE_LAB || dst == CLRSPACE_LAB) return CLRMETHOD_BUILTIN;
    // YCCK counts only as a source here. With YCCK as the destination and no CMYK or Lab on the
    // other side, the result is 0.
    if (src == CLRSPACE_YCCK) return CLRMETHOD_ICC;
    return 0;
}

// Steps 9 to 23 on a registered record; any result other than 1 leaves the
// caller to release the record.
int32_t Prepare(ClrHandle* h, int32_t src, int32_t dst, ConversionParams* p) {
    h->white = static_cast<WhitePoint*>(std::calloc(1, sizeof(WhitePoint)));
    if (!h->white) return CLR_ERR_NO_MEMORY;
    if (p->whitePoint) std::memcpy(h->white, p->whitePoint, sizeof(WhitePoint));
    else h->white->id = CLRWHITE_D50;

    const bool oneStep = IsRgbSide(src) || IsRgbSide(dst);
    // The choice is written back into the caller's params, so a record used again for another pair
    // carries this method instead of the automatic setting.
    if (p->flags == CLRMETHOD_AUTO && p->method == CLRMETHOD_AUTO && oneStep) {
        const int32_t v = AutoMethod(src, dst);
        if (v) {
            p->method = v;
            p->flags = static_cast<uint32_t>(v);
        }
    }
    if ((p->flags & kAllMethods) == 0) return CLR_ERR_INVALID_METHOD;
    // flags is the set of methods to prepare and method the one to use, which must belong to that
    // set. Flags of BUILTIN and ICC accept method ICC but reject EMULATION.
    if ((static_cast<uint32_t>(p->method) & p->flags) == 0) return CLR_ERR_INVALID_METHOD;

    h->method = p->method;
    h->prepared = p->flags;
    h->gamma = kGamma;
    h->steps = oneStep ? 1 : 2;

    // The built-in ICC path treats YCCK as CMYK, while the custom path below receives the spaces
    // unchanged. Both are skipped for two-step pairs, which only note their formats; the emulation
    // tables have no such restriction.
    if ((h->prepared & CLRMETHOD_ICC) && h->steps == 1) {
        const int32_t s = src == CLRSPACE_YCCK ? CLRSPACE_CMYK : src;
        const int32_t d = dst == CLRSPACE_YCCK ? CLRSPACE_CMYK : dst;
        const int32_t r = PrepareIccBuiltin(h, s, d, p);
        if (r != CLR_SUCCESS) return r;
    }
    if (h->steps == 2) {
        h->iccInFormat = src;
        h->iccOutFormat = dst;
    }
    if ((h->prepared & CLRMETHOD_CUSTOM_ICC) && h->steps == 1) {
        const int32_t r = PrepareIccFiles(h, src, dst, p);
        if (r != CLR_SUCCESS) return r;
    }
    if (h->prepared & CLRMETHOD_EMULATION) {
        const int32_t r = PrepareEmulationTable(h, src, dst, p, false);
        if (r != CLR_SUCCESS) return r;
    }
    if (h->prepared & CLRMETHOD_CUSTOM_EMULATION) {
        const int32_t r = PrepareEmulationTable(h, src, dst, p, true);
        if (r != CLR_SUCCESS) return r;
    }
    // Each optional record is examined only if its space takes part in the pair; otherwise it is
    // ignored, even with a wrong size. An error here leaves the earlier allocations on the handle
    // for the caller to release.
    if ((src == CLRSPACE_CMYK || dst == CLRSPACE_CMYK) && p->cmykParams) {
        if (p->cmykParams->structSize != sizeof(CmykParams)) return CLR_ERR_BAD_STRUCT_SIZE;
        if (!(h->cmyk = CopyRecord(p->cmykParams))) return CLR_ERR_NO_MEMORY;
    }
    if ((src == CLRSPACE_YUV || dst == CLRSPACE_YUV) && p->yuvParams) {
        if (p->yuvParams->structSize != sizeof(YuvParams)) return CLR_ERR_BAD_STRUCT_SIZE;
        // The copy keeps pointing at the caller's layout array.
        if (!(h->yuv = CopyRecord(p->yuvParams))) return CLR_ERR_NO_MEMORY;
    }
    if ((src == CLRSPACE_LAB || dst == CLRSPACE_LAB) && p->labParams) {
        if (p->labParams->structSize != sizeof(LabParams)) return CLR_ERR_BAD_STRUCT_SIZE;
        // Uses h->gamma, so the gamma has to be set before this point.
        const int32_t r = MakeLabStructures(*p->labParams, h->gamma, &h->labToRgb, &h->rgbToLab);
        if (r != CLR_SUCCESS) return r;
    }
    if (src == CLRSPACE_YCCK && !(h->ycc = MakeHandleYccTables())) return CLR_ERR_NO_MEMORY;
    return CLR_SUCCESS;
}

}  // namespace
}  // namespace zuclr

extern "C" int32_t ZUCLR_CALL Zu_ClrInit(ClrHandle** handle, int32_t srcSpace, int32_t dstSpace,
                                         ConversionParams* params) {
    using namespace zuclr;
    RefreshCurrentCpuLevel();
    // The handle variable receives the result; without one there is nowhere
    // to put it.
    if (!handle) return CLR_ERR_INVALID_PARAMETER;

    // Comes before the other checks, so equal spaces succeed even if the value is no valid space
    // or params has a wrong size.
    if (srcSpace == dstSpace) {  // copy handle; nothing else is checked
        ClrHandle* h = NewRecord();
        if (!h) return CLR_ERR_NO_MEMORY;
        h->srcSpace = srcSpace;
        h->dstSpace = dstSpace;
        if (!RegisterHandle(h)) {
            std::free(h);
            return CLR_ERR_NO_MEMORY;
        }
        *handle = h;
        return CLR_SUCCESS;
    }
    if (IsRgbSide(srcSpace) && IsRgbSide(dstSpace)) return CLR_ERR_UNSUPPORTED_SPACES;
    // The size is tested before any other field of params is read, and before the spaces are
    // validated, so a wrong size is reported first.
    if (params && params->structSize != sizeof(ConversionParams)) return CLR_ERR_BAD_STRUCT_SIZE;
    if (!IsValidSpace(srcSpace) || !IsValidSpace(dstSpace)) return CLR_ERR_UNSUPPORTED_SPACES;

    ClrHandle* h = NewRecord();
    if (!h) return CLR_ERR_NO_MEMORY;
    h->srcSpace = srcSpace;
    h->dstSpace = dstSpace;
    h->gamma = kGamma;

    if (!params) {
        h->method = CLRMETHOD_BUILTIN;
        h->prepared = CLRMETHOD_BUILTIN;
        h->steps = (IsRgbSide(srcSpace) || IsRgbSide(dstSpace)) ? 1 : 2;
        if (srcSpace == CLRSPACE_YCCK && !(h->ycc = MakeHandleYccTables())) {
            std::free(h);
            return CLR_ERR_NO_MEMORY;
        }
        // ReleaseHandle instead of free, because the record may already own YCCK tables.
        if (!RegisterHandle(h)) {
            ReleaseHandle(h);
            return CLR_ERR_NO_MEMORY;
        }
        *handle = h;
        return CLR_SUCCESS;
    }

    // Applies only when emulation is the method in use, not when it is merely among the flags.
    // Nothing hangs on the record yet, so free is enough.
    if (params->method == CLRMETHOD_EMULATION && params->emulationCheck != CLRMETHOD_EMULATION) {
        std::free(h);
        return CLR_ERR_INVALID_PARAMETER;
    }
    if (!RegisterHandle(h)) {
        std::free(h);
        return CLR_ERR_NO_MEMORY;
    }
    const int32_t r = Prepare(h, srcSpace, dstSpace, params);
    if (r != CLR_SUCCESS) {
        // Unregistered before release, so that the registry never refers to a freed record.
        UnregisterHandle(h);
        ReleaseHandle(h);
        return r;
    }
    *handle = h;
    return CLR_SUCCESS;
}
