// Preparation of the ICC methods. This version of the library carries no
// ICC engine binding yet: the preparations make their checks and set the
// pixel formats, and making a transform stops where the profiles would be
// opened, with the result that step gives (a built-in profile that is not in
// the module's resources, or a profile file that cannot be read). No handle
// ever holds a transform, so running and deleting never see one.
#include "icc/icc_bridge.h"

#include <cstring>

#include "platform/resources.h"

namespace zuclr {
namespace {

constexpr int32_t kTypeRgb8 = 0x40019;
constexpr int32_t kTypeBgr8 = 0x40419;
constexpr int32_t kTypeCmy8 = 0x50019;
constexpr int32_t kTypeCmyk8 = 0x60021;
constexpr int32_t kTypeLab8 = 0xA0019;

int32_t FormatOf(int32_t space) {
    switch (space) {
        case CLRSPACE_RGB: return kTypeRgb8;
        case CLRSPACE_BGR: return kTypeBgr8;
        case CLRSPACE_CMY: return kTypeCmy8;
        case CLRSPACE_CMYK: return kTypeCmyk8;
        case CLRSPACE_LAB: return kTypeLab8;
        default: return 0;
    }
}

// Resource id of the built-in profile serving a format, or 0.
int32_t BuiltinProfileId(int32_t format) {
    switch (format) {
        case kTypeRgb8:
        case kTypeBgr8: return 105;
        case kTypeLab8: return 106;
        case kTypeCmyk8: return 107;
        case kTypeCmy8: return 110;
        default: return 0;
    }
}

bool IsDeviceSide(int32_t s) {
    return s == CLRSPACE_CMYK || s == CLRSPACE_CMY || s == CLRSPACE_LAB;
}

// Formats of a pair whose non-RGB side is CMYK, CMY or CIELab. False for any
// other pair.
bool PairFormats(int32_t src, int32_t dst, int32_t* in, int32_t* out) {
    if (IsDeviceSide(src) && IsRgbSide(dst)) {
        *in = FormatOf(src);
        *out = FormatOf(dst);
        return true;
    }
    if (IsRgbSide(src) && IsDeviceSide(dst)) {
        *in = FormatOf(src);
        *out = FormatOf(dst);
        return true;
    }
    return false;
}

size_t FieldLength(const char* name) {
    const void* nul = std::memchr(name, 0, 260);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - name) : 260;
}

int32_t OpenProfile(bool fromFiles, int32_t format, const char* file) {
    if (!fromFiles) {
        const int32_t id = BuiltinProfileId(format);
        // A format without a built-in profile (the ids a two-step handle
        // keeps in its format fields) can never make a transform.
        if (!id) return CLR_ERR_UNSUPPORTED_SPACES;
        ResourceData data{};
        const int32_t r = FindModuleResource("ICM", id, &data);
        if (r != 1) return r;
        return CLR_ERR_BAD_PROFILE;
    }
    (void)file;
    return CLR_ERR_BAD_PROFILE;
}

}  // namespace

int32_t CreateIccTransform(int32_t inFormat, int32_t outFormat, bool fromFiles,
                           const char* srcFile, const char* dstFile, IccTransform** out) {
    *out = nullptr;
    if (inFormat == outFormat) return CLR_ERR_UNSUPPORTED_SPACES;
    const int32_t r = OpenProfile(fromFiles, inFormat, srcFile);
    if (r != 1) return r;
    return OpenProfile(fromFiles, outFormat, dstFile);
}

int32_t PrepareIccBuiltin(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                          const ConversionParams*) {
    auto served = [](int32_t s) {
        return s == CLRSPACE_RGB || s == CLRSPACE_CMYK || s == CLRSPACE_CMY ||
               s == CLRSPACE_LAB || s == CLRSPACE_BGR;
    };
    if (srcSpace > 12 || !served(srcSpace) || !served(dstSpace)) return CLR_ERR_UNSUPPORTED_SPACES;
    int32_t in = 0, out = 0;
    if (!PairFormats(srcSpace, dstSpace, &in, &out)) return CLR_SUCCESS;
    handle->iccInFormat = in;
    handle->iccOutFormat = out;
    return CreateIccTransform(in, out, false, nullptr, nullptr, &handle->iccTransform);
}

int32_t PrepareIccFiles(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                        const ConversionParams* params) {
    if (!params->srcProfileName[0] || !params->dstProfileName[0]) return CLR_SUCCESS;
    const size_t srcLen = FieldLength(params->srcProfileName);
    const size_t dstLen = FieldLength(params->dstProfileName);
    if (srcLen >= 260 || dstLen >= 260) return CLR_ERR_BAD_FILE_NAME;
    std::memcpy(handle->srcProfileName, params->srcProfileName, srcLen + 1);
    std::memcpy(handle->dstProfileName, params->dstProfileName, dstLen + 1);
    int32_t in = 0, out = 0;
    if (PairFormats(srcSpace, dstSpace, &in, &out)) {
        handle->iccInFormat = in;
        handle->iccOutFormat = out;
    }
    return CreateIccTransform(handle->iccInFormat, handle->iccOutFormat, true,
                              handle->srcProfileName, handle->dstProfileName,
                              &handle->customIccTransform);
}

int32_t RunIccTransform(IccTransform*, const uint8_t*, uint8_t*, uint32_t) {
    // Unreachable: no transform is ever made by this version.
    return CLR_ERR_INVALID_METHOD;
}

void DeleteIccTransform(IccTransform*) {}

}  // namespace zuclr
