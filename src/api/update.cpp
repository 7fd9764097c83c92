// Zu_ClrSetConversionParams: changes selected parts of a live handle.
#include <cstdlib>
#include <cstring>

#include "api/handle.h"
#include "api/registry.h"
#include "convert/lab_tables.h"
#include "emulation/emulation.h"
#include "icc/icc_bridge.h"

namespace zuclr {
namespace {

bool IsMethodFlag(int32_t v) {
    return v == CLRMETHOD_BUILTIN || v == CLRMETHOD_ICC || v == CLRMETHOD_CUSTOM_ICC ||
           v == CLRMETHOD_EMULATION || v == CLRMETHOD_CUSTOM_EMULATION;
}

bool HasSpace(const ClrHandle* h, int32_t space) {
    return h->srcSpace == space || h->dstSpace == space;
}

// A name must end within its 260-byte field; one that does not is refused
// rather than copied past the handle's field.
bool NameFits(const char* name) { return std::memchr(name, 0, 260) != nullptr; }

void CopyName(char* to, const char* from) { std::memcpy(to, from, std::strlen(from) + 1); }

// Copies both profile names into the handle; refused when either does not
// end within its field.
int32_t CopyProfileNames(ClrHandle* h, const ConversionParams* p) {
    if (!NameFits(p->srcProfileName) || !NameFits(p->dstProfileName)) return CLR_ERR_BAD_FILE_NAME;
    CopyName(h->srcProfileName, p->srcProfileName);
    CopyName(h->dstProfileName, p->dstProfileName);
    return CLR_SUCCESS;
}

// The transform from the handle's two file names, made again with its white
// (D50 when it holds no white copy).
int32_t RemakeCustomTransform(ClrHandle* h) {
    DeleteIccTransform(h->customIccTransform);
    h->customIccTransform = nullptr;
    return CreateIccTransform(h->iccInFormat, h->iccOutFormat, IccWhiteOf(h->white), true,
                              h->srcProfileName, h->dstProfileName, &h->customIccTransform);
}

// What this call has made, released again when an allocation fails later.
struct MadeHere {
    bool cmyk = false, yuv = false, labToRgb = false;
};

int32_t NoMemory(ClrHandle* h, const MadeHere& made) {
    if (made.cmyk) {
        std::free(h->cmyk);
        h->cmyk = nullptr;
    }
    if (made.yuv) {
        std::free(h->yuv);
        h->yuv = nullptr;
    }
    if (made.labToRgb) {
        FreeLabToRgbState(h->labToRgb);
        h->labToRgb = nullptr;
    }
    return CLR_ERR_NO_MEMORY;
}

// Makes the state with the defaults when the handle has none (the record's
// values are not applied then), otherwise applies the record's masked
// values; either way the state is built afresh.
int32_t UpdateLabToRgbState(LabToRgbState** state, const LabParams* record, int32_t gamma) {
    if (!*state) {
        *state = MakeDefaultLabToRgbState(gamma);
        return *state ? CLR_SUCCESS : CLR_ERR_NO_MEMORY;
    }
    return RebuildLabToRgbState(*state, record, true, gamma);
}

void ApplyYuv(YuvParams* copy, const YuvParams* rec) {
    const uint32_t m = rec->mask;
    if (m & 0x01) copy->uHorzFactor = rec->uHorzFactor;
    if (m & 0x02) copy->uVertFactor = rec->uVertFactor;
    if (m & 0x04) copy->vHorzFactor = rec->vHorzFactor;
    if (m & 0x08) copy->vVertFactor = rec->vVertFactor;
    // The layout array named at creation belongs to the caller; its first
    // macroPixels bytes are overwritten from the record's array.
    if ((m & 0x10) && rec->layout && copy->layout && rec->macroPixels > 0)
        std::memmove(copy->layout, rec->layout, static_cast<size_t>(rec->macroPixels));
    if (m & 0x20) copy->macroPixels = rec->macroPixels;
    if (m & 0x40) copy->noOffsets = rec->noOffsets;
}

}  // namespace
}  // namespace zuclr

extern "C" int32_t ZUCLR_CALL Zu_ClrSetConversionParams(ClrHandle* handle,
                                                        ConversionParams* params) {
    using namespace zuclr;
    if (!IsLiveHandle(handle)) return CLR_ERR_INVALID_PARAMETER;
    if (!params) return CLR_ERR_NOTHING_TO_DO;
    ClrHandle* h = handle;
    const uint32_t f = params->flags;
    MadeHere made;

    if (f & CLRPARAM_METHOD) {
        const int32_t v = params->method;
        if (IsMethodFlag(v) && !(h->prepared & static_cast<uint32_t>(v)))
            return CLR_ERR_INVALID_METHOD;
        h->method = v;
    }
    if (f & CLRPARAM_CMYK) {
        if (!HasSpace(h, CLRSPACE_CMYK)) return CLR_ERR_INVALID_METHOD;
        if (!params->cmykParams) return CLR_ERR_INVALID_PARAMETER;
        if (!h->cmyk) {
            h->cmyk = static_cast<CmykParams*>(std::malloc(sizeof(CmykParams)));
            if (!h->cmyk) return CLR_ERR_NO_MEMORY;
            std::memcpy(h->cmyk, params->cmykParams, sizeof(CmykParams));
            made.cmyk = true;
        } else if (params->cmykParams->mask & 0x01) {
            h->cmyk->gcr = params->cmykParams->gcr;
        }
    }
    if (f & CLRPARAM_YUV) {
        if (!HasSpace(h, CLRSPACE_YUV)) return CLR_ERR_INVALID_METHOD;
        if (!params->yuvParams) return CLR_ERR_INVALID_PARAMETER;
        if (!h->yuv) {
            h->yuv = static_cast<YuvParams*>(std::malloc(sizeof(YuvParams)));
            if (!h->yuv) return NoMemory(h, made);
            std::memcpy(h->yuv, params->yuvParams, sizeof(YuvParams));
            made.yuv = true;
        } else {
            ApplyYuv(h->yuv, params->yuvParams);
        }
    }
    if (f & CLRPARAM_LAB) {
        if (!HasSpace(h, CLRSPACE_LAB)) return CLR_ERR_INVALID_METHOD;
        if (!params->labParams) return CLR_ERR_INVALID_PARAMETER;
        const bool fresh = h->labToRgb == nullptr;
        const int32_t r = UpdateLabToRgbState(&h->labToRgb, params->labParams, h->gamma);
        if (r == CLR_ERR_NO_MEMORY) return NoMemory(h, made);
        if (r != CLR_SUCCESS) return r;
        made.labToRgb = fresh;
    }
    if (f & CLRPARAM_WHITEPOINT) {
        const int32_t m = h->method;
        if (m == CLRMETHOD_BUILTIN || m == CLRMETHOD_EMULATION || m == CLRMETHOD_CUSTOM_ICC ||
            m == CLRMETHOD_ICC) {
            if (!params->whitePoint) return CLR_ERR_INVALID_PARAMETER;
            // A handle made without a block has no white copy yet: it gets one
            // from the record.
            if (!h->white) {
                h->white = static_cast<WhitePoint*>(std::calloc(1, sizeof(WhitePoint)));
                if (!h->white) return CLR_ERR_NO_MEMORY;
            }
            h->white->id = params->whitePoint->id;
            h->white->x = params->whitePoint->x;
            h->white->y = params->whitePoint->y;
            if (m == CLRMETHOD_CUSTOM_ICC) {
                if (f & CLRPARAM_PROFILES) {
                    const int32_t r = CopyProfileNames(h, params);
                    if (r != CLR_SUCCESS) return r;
                }
                const int32_t r = RemakeCustomTransform(h);
                if (r != CLR_SUCCESS) return r;
            } else if (m == CLRMETHOD_ICC) {
                DeleteIccTransform(h->iccTransform);
                h->iccTransform = nullptr;
                const int32_t r =
                    CreateIccTransform(h->iccInFormat, h->iccOutFormat, IccWhiteOf(h->white),
                                       false, nullptr, nullptr, &h->iccTransform);
                if (r != CLR_SUCCESS) return r;
            }
        }
    }
    if (f & CLRPARAM_PROFILES) {
        int32_t r = CopyProfileNames(h, params);
        if (r != CLR_SUCCESS) return r;
        r = RemakeCustomTransform(h);
        if (r != CLR_SUCCESS) return r;
    }
    if (f & CLRPARAM_EMULATION_FILE) {
        if (!NameFits(params->emulationFileName)) return CLR_ERR_BAD_FILE_NAME;
        CopyName(h->emulationFileName, params->emulationFileName);
        FreeEmulationTable(h->customTable);
        h->customTable = nullptr;
        FreeEmulationTable(h->customDiagonal);
        h->customDiagonal = nullptr;
        const size_t size = EmulationTableSize(h->srcSpace, h->dstSpace);
        if (size) {
            auto* table = static_cast<uint8_t*>(std::malloc(size));
            if (!table) return NoMemory(h, made);
            const int32_t r = ReadEmulationTiff(h->emulationFileName, table, size);
            if (r != CLR_SUCCESS) {
                std::free(table);
                return r;
            }
            if (AttachCmykDiagonal(table, h->srcSpace, h->dstSpace, &h->customDiagonal) !=
                CLR_SUCCESS) {
                std::free(table);
                return NoMemory(h, made);
            }
            h->customTable = table;
        }
    }
    return CLR_SUCCESS;
}
