// The ICC methods on Little CMS 2.
//
// A transform is made in three steps. The input side (input profile to its
// PCS) and the output side (PCS to output profile) are evaluated by the
// engine, unoptimised and in floating point; between them the library's own
// PCS stage applies the reference white (icc/pcs_stage.h). The chain is
// sampled once into a grid of 16-bit values (33 points per channel for a
// 3-channel input, 16 for CMYK), which the library's own row kernel
// interpolates (icc/grid_kernel.h). Each making has an engine context of its
// own whose error handler prints nothing, and everything a making needs (the
// white among it) lives in that making, so makings on different threads do
// not interfere. The profiles and the context are released as soon as the
// grid is sampled; a later making opens and reads the profiles again.
//
// A transform is the grid and the kernel's parameters; a run only reads it,
// so runs of one transform may overlap.
#include "icc/icc_bridge.h"

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "icc/grid_kernel.h"
#include "icc/pcs_stage.h"
#include "platform/resources.h"

namespace zuclr {

// Only read by a run.
struct IccTransform {
    GridKernel kernel;
    uint16_t* nodes;  // owned; kernel.nodes
};

namespace {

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

// The profile colour space a format needs, or 0 for a code outside the table.
cmsColorSpaceSignature RequiredSpace(int32_t format) {
    switch (format) {
        case kTypeRgb8:
        case kTypeBgr8: return cmsSigRgbData;
        case kTypeCmy8: return cmsSigCmyData;
        case kTypeCmyk8: return cmsSigCmykData;
        case kTypeLab8: return cmsSigLabData;
        default: return static_cast<cmsColorSpaceSignature>(0);
    }
}

int Channels(int32_t format) { return format == kTypeCmyk8 ? 4 : 3; }

// Floating-point format of a device side, and the scale from the engine's
// 0..1 encoding to it (CIELab handled apart).
cmsUInt32Number DoubleFormat(int32_t format) {
    switch (format) {
        case kTypeCmy8: return FLOAT_SH(1) | COLORSPACE_SH(PT_CMY) | CHANNELS_SH(3) | BYTES_SH(0);
        case kTypeCmyk8: return TYPE_CMYK_DBL;
        case kTypeLab8: return TYPE_Lab_DBL;
        default: return TYPE_RGB_DBL;
    }
}
double InkScale(int32_t format) {
    return format == kTypeCmy8 || format == kTypeCmyk8 ? 100.0 : 1.0;
}

bool IsDeviceSide(int32_t s) {
    return s == CLRSPACE_CMYK || s == CLRSPACE_CMY || s == CLRSPACE_LAB;
}

// Formats of a pair whose non-RGB side is CMYK, CMY or CIELab. False for any
// other pair.
bool PairFormats(int32_t src, int32_t dst, int32_t* in, int32_t* out) {
    if ((IsDeviceSide(src) && IsRgbSide(dst)) || (IsRgbSide(src) && IsDeviceSide(dst))) {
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

void Silent(cmsContext, cmsUInt32Number, const char*) {}

// A malloc'd block released on scope exit.
template <typename T>
struct Block {
    T* p = nullptr;
    explicit Block(size_t n) : p(static_cast<T*>(std::malloc(n * sizeof(T)))) {}
    ~Block() { std::free(p); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

// An opened profile with the header fields the PCS stage needs.
struct Opened {
    cmsHPROFILE h = nullptr;
    Xyz illuminant{};
    uint32_t intent = 0;
    ~Opened() {
        if (h) cmsCloseProfile(h);
    }
};

double S15Fixed16(const uint8_t* p) {
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 |
                                           static_cast<uint32_t>(p[1]) << 16 |
                                           static_cast<uint32_t>(p[2]) << 8 | p[3]);
    return v / 65536.0;
}

int32_t OpenFromBytes(cmsContext ctx, const uint8_t* data, size_t size, Opened* out) {
    if (size < 128 || size > UINT32_MAX) return CLR_ERR_BAD_PROFILE;
    out->h = cmsOpenProfileFromMemTHR(ctx, data, static_cast<cmsUInt32Number>(size));
    if (!out->h) return CLR_ERR_BAD_PROFILE;
    out->intent = static_cast<uint32_t>(data[64]) << 24 | static_cast<uint32_t>(data[65]) << 16 |
                  static_cast<uint32_t>(data[66]) << 8 | data[67];
    out->illuminant = {S15Fixed16(data + 68), S15Fixed16(data + 72), S15Fixed16(data + 76)};
    return CLR_SUCCESS;
}

// Opens the profile of one side: the built-in profile of the format, or the
// named file (read whole; the engine keeps its own copy).
int32_t OpenSide(cmsContext ctx, bool fromFiles, int32_t format, const char* file, Opened* out) {
    if (!fromFiles) {
        const int32_t id = BuiltinProfileId(format);
        // A format without a built-in profile (the ids a two-step handle
        // keeps in its format fields) can never make a transform.
        if (!id) return CLR_ERR_UNSUPPORTED_SPACES;
        ResourceData data{};
        const int32_t r = FindModuleResource("ICM", id, &data);
        if (r != 1) return r;
        return OpenFromBytes(ctx, data.data, data.size, out);
    }
    if (!file) return CLR_ERR_BAD_PROFILE;
    std::FILE* f = std::fopen(file, "rb");
    if (!f) return CLR_ERR_BAD_PROFILE;
    // The header gives the profile's size; a file shorter than that, or one
    // that cannot be read at all (a folder), is no profile.
    uint8_t header[128];
    int32_t r = CLR_ERR_BAD_PROFILE;
    if (std::fread(header, 1, sizeof(header), f) == sizeof(header)) {
        const size_t size = static_cast<size_t>(header[0]) << 24 | static_cast<size_t>(header[1]) << 16 |
                            static_cast<size_t>(header[2]) << 8 | header[3];
        long fileSize = -1;
        if (std::fseek(f, 0, SEEK_END) == 0) fileSize = std::ftell(f);
        if (size >= sizeof(header) && fileSize >= 0 && size <= static_cast<unsigned long>(fileSize) &&
            std::fseek(f, 0, SEEK_SET) == 0) {
            Block<uint8_t> bytes(size);
            if (!bytes.p) r = CLR_ERR_NO_MEMORY;
            else if (std::fread(bytes.p, 1, size, f) == size)
                r = OpenFromBytes(ctx, bytes.p, size, out);
        }
    }
    std::fclose(f);
    return r;
}

Xyz TagXyz(cmsHPROFILE h, cmsTagSignature sig, const Xyz& absent) {
    const auto* v = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, sig));
    return v ? Xyz{v->X, v->Y, v->Z} : absent;
}

// The PCS phase of one side. A side served by matrix and tone curves (no
// LUT tag for the perceptual intent) is XYZ relative whatever its header
// says.
PcsSide SideOf(const Opened& p, bool input) {
    const bool shaper = !cmsIsTag(p.h, input ? cmsSigAToB0Tag : cmsSigBToA0Tag);
    PcsSide s{};
    s.lab = !shaper && cmsGetPCS(p.h) == cmsSigLabData;
    s.absolute = !shaper && p.intent == INTENT_ABSOLUTE_COLORIMETRIC;
    s.illuminant = p.illuminant;
    s.white = TagXyz(p.h, cmsSigMediaWhitePointTag, kD50);
    s.black = TagXyz(p.h, cmsSigMediaBlackPointTag, Xyz{0, 0, 0});
    return s;
}

// The PCS end of a side as an identity profile of version 2 (no black-point
// scaling is added for it under the perceptual intent).
cmsHPROFILE PcsProfile(cmsContext ctx, bool lab) {
    cmsHPROFILE h = lab ? cmsCreateLab2ProfileTHR(ctx, nullptr) : cmsCreateXYZProfileTHR(ctx);
    if (h) cmsSetProfileVersion(h, 2.1);
    return h;
}

struct Side {
    cmsHPROFILE pcs = nullptr;
    cmsHTRANSFORM xform = nullptr;
    ~Side() {
        if (xform) cmsDeleteTransform(xform);
        if (pcs) cmsCloseProfile(pcs);
    }
};

constexpr cmsUInt32Number kExact = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;

uint16_t Word(double v) {
    const double x = std::floor(v * 65535.0 + 0.5);
    if (!(x > 0.0)) return 0;  // also NaN
    return x >= 65535.0 ? 65535 : static_cast<uint16_t>(x);
}

// Samples input side, stage and output side into the grid and lays it out
// for the row kernel in result. Returns 1, -3 or -787.
int32_t BuildTransform(cmsContext ctx, const Opened& in, const Opened& out, const PcsSide& inSide,
                       const PcsSide& outSide, int32_t inFormat, int32_t outFormat,
                       const Xyz& white, IccTransform* result) {
    const int nIn = Channels(inFormat), nOut = Channels(outFormat);
    const int grid = nIn == 4 ? 16 : 33;
    size_t nodes = 1;
    for (int c = 0; c < nIn; ++c) nodes *= grid;

    const PcsStage stage = MakePcsStage(inSide, outSide, white);
    Side a, b;
    a.pcs = PcsProfile(ctx, inSide.lab);
    b.pcs = PcsProfile(ctx, outSide.lab);
    if (!a.pcs || !b.pcs) return CLR_ERR_NO_MEMORY;
    a.xform = cmsCreateTransformTHR(ctx, in.h, DoubleFormat(inFormat), a.pcs,
                                    inSide.lab ? TYPE_Lab_DBL : TYPE_XYZ_DBL, INTENT_PERCEPTUAL,
                                    kExact);
    b.xform = cmsCreateTransformTHR(ctx, b.pcs, outSide.lab ? TYPE_Lab_DBL : TYPE_XYZ_DBL, out.h,
                                    DoubleFormat(outFormat), INTENT_PERCEPTUAL, kExact);
    if (!a.xform || !b.xform) return CLR_ERR_BAD_PROFILE;

    // The kernel's layout: four 16-bit values per node, the output
    // channels in the caller's byte order.
    uint16_t* runNodes = static_cast<uint16_t*>(std::calloc(nodes * 4, sizeof(uint16_t)));
    if (!runNodes) return CLR_ERR_NO_MEMORY;
    result->nodes = runNodes;
    const bool bgrOut = outFormat == kTypeBgr8;

    // Grid nodes in the engine's order (last channel fastest) at the
    // engine's node positions, sampled in chunks that stay in the cache
    // (each node is evaluated on its own, so the chunking changes nothing).
    constexpr size_t kChunk = 1024;
    const size_t cube = static_cast<size_t>(grid) * grid * grid;
    Block<double> device(kChunk * 4), pcs(kChunk * 3);
    if (!device.p || !pcs.p) return CLR_ERR_NO_MEMORY;
    double position[64];
    for (int j = 0; j < grid; ++j) position[j] = std::floor(j * 65535.0 / (grid - 1) + 0.5) / 65535.0;
    const double inScale = InkScale(inFormat), outScale = InkScale(outFormat);
    for (size_t first = 0; first < nodes; first += kChunk) {
        const size_t count = nodes - first < kChunk ? nodes - first : kChunk;
        for (size_t i = 0; i < count; ++i) {
            size_t rest = first + i;
            for (int c = nIn - 1; c >= 0; --c) {
                const double v = position[rest % grid];
                rest /= grid;
                double d = v * inScale;
                if (inFormat == kTypeLab8) d = c == 0 ? v * 100.0 : v * 255.0 - 128.0;
                device.p[i * nIn + c] = d;
            }
        }
        cmsDoTransform(a.xform, device.p, pcs.p, static_cast<cmsUInt32Number>(count));
        for (size_t i = 0; i < count; ++i) {
            double v[3];
            ApplyPcsStage(stage, pcs.p + i * 3, v);
            std::memcpy(pcs.p + i * 3, v, sizeof(v));
        }
        cmsDoTransform(b.xform, pcs.p, device.p, static_cast<cmsUInt32Number>(count));
        for (size_t i = 0; i < count; ++i) {
            // Four inputs: the first axis (C) is the kernel's linear axis
            // and is laid out fastest, (M, Y, K, C), so that the two C
            // planes of a corner are neighbours.
            const size_t at = nIn == 4 ? ((first + i) % cube) * grid + (first + i) / cube : first + i;
            uint16_t* node = runNodes + at * 4;
            for (int c = 0; c < nOut; ++c) {
                const double d = device.p[i * nOut + c];
                double v = d / outScale;
                if (outFormat == kTypeLab8) v = c == 0 ? d / 100.0 : (d + 128.0) / 255.0;
                node[bgrOut ? 2 - c : c] = Word(v);
            }
        }
    }

    GridKernel& k = result->kernel;
    k.inputs = nIn;
    k.outputs = nOut;
    k.points = grid;
    // Axis c of a 3-input grid (last fastest) has stride grid^(2 - c); a BGR
    // input addresses the axes in reverse. A 4-input grid is laid out as
    // (M, Y, K, C) above.
    if (nIn == 4) {
        k.stride[0] = 1;
        k.stride[1] = grid * grid * grid;
        k.stride[2] = grid * grid;
        k.stride[3] = grid;
    } else {
        k.stride[0] = grid * grid;
        k.stride[1] = grid;
        k.stride[2] = 1;
        if (inFormat == kTypeBgr8) std::swap(k.stride[0], k.stride[2]);
    }
    k.nodes = runNodes;
    return CLR_SUCCESS;
}

}  // namespace

IccWhite IccWhiteOf(const WhitePoint* record) {
    if (!record) return {CLRWHITE_D50, 0.0, 0.0};
    return {record->id, record->x, record->y};
}

int32_t CreateIccTransform(int32_t inFormat, int32_t outFormat, const IccWhite& white,
                           bool fromFiles, const char* srcFile, const char* dstFile,
                           IccTransform** out) {
    *out = nullptr;
    if (inFormat == outFormat) return CLR_ERR_UNSUPPORTED_SPACES;
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    if (!ctx) return CLR_ERR_NO_MEMORY;
    cmsSetLogErrorHandlerTHR(ctx, Silent);
    int32_t r;
    {
        Opened in, outProfile;
        r = OpenSide(ctx, fromFiles, inFormat, srcFile, &in);
        if (r == CLR_SUCCESS) r = OpenSide(ctx, fromFiles, outFormat, dstFile, &outProfile);
        Xyz w = ReferenceWhiteById(white.id);
        if (r == CLR_SUCCESS && white.id == CLRWHITE_CUSTOM &&
            !ReferenceWhiteFromXy(white.x, white.y, &w))
            r = CLR_ERR_INVALID_PARAMETER;
        IccTransform* record = nullptr;
        if (r == CLR_SUCCESS) {
            record = static_cast<IccTransform*>(std::calloc(1, sizeof(IccTransform)));
            if (!record) r = CLR_ERR_NO_MEMORY;
        }
        if (r == CLR_SUCCESS) {
            const cmsColorSpaceSignature needIn = RequiredSpace(inFormat);
            const cmsColorSpaceSignature needOut = RequiredSpace(outFormat);
            if (needIn && cmsGetColorSpace(in.h) != needIn) r = CLR_ERR_PROFILE_SPACE_MISMATCH;
            else if (needOut && cmsGetColorSpace(outProfile.h) != needOut)
                r = CLR_ERR_PROFILE_SPACE_MISMATCH;
            // A format code outside the table has no pixel layout to run.
            else if (!needIn || !needOut) r = CLR_ERR_BAD_PROFILE;
        }
        // The built-in CIELab profile maps signed a* and b* device bytes to
        // the PCS encoding and back, a jump from +127 to -128 (and from -1
        // to 0) that no interpolation can follow: a grid sampled across it
        // would give near-neutral colours a* and b* of tens of units. Its
        // side is therefore sampled as what it describes, the CIELab
        // identity, in the offset encoding, and the signed bytes are made by
        // flipping the top bit of a* and b* around the run.
        const bool signedIn = !fromFiles && inFormat == kTypeLab8;
        const bool signedOut = !fromFiles && outFormat == kTypeLab8;
        PcsSide inSide{}, outSide{};
        if (r == CLR_SUCCESS) {
            inSide = SideOf(in, true);
            outSide = SideOf(outProfile, false);
        }
        if (r == CLR_SUCCESS && (signedIn || signedOut)) {
            Opened& side = signedIn ? in : outProfile;
            cmsCloseProfile(side.h);
            side.h = cmsCreateLab2ProfileTHR(ctx, nullptr);
            if (!side.h) r = CLR_ERR_NO_MEMORY;
        }
        if (r == CLR_SUCCESS)
            r = BuildTransform(ctx, in, outProfile, inSide, outSide, inFormat, outFormat, w, record);
        if (r == CLR_SUCCESS) {
            for (int c : {1, 2}) {
                record->kernel.inXor[c] = signedIn ? 0x80 : 0;
                record->kernel.outXor[c] = signedOut ? 0x80 : 0;
            }
            *out = record;
        } else if (record) {
            std::free(record->nodes);
            std::free(record);
        }
    }  // the profiles close here, before their context goes
    cmsDeleteContext(ctx);
    return r;
}

int32_t PrepareIccBuiltin(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                          const ConversionParams* params) {
    auto served = [](int32_t s) {
        return s == CLRSPACE_RGB || s == CLRSPACE_CMYK || s == CLRSPACE_CMY ||
               s == CLRSPACE_LAB || s == CLRSPACE_BGR;
    };
    if (srcSpace > 12 || !served(srcSpace) || !served(dstSpace)) return CLR_ERR_UNSUPPORTED_SPACES;
    int32_t in = 0, out = 0;
    if (!PairFormats(srcSpace, dstSpace, &in, &out)) return CLR_SUCCESS;
    handle->iccInFormat = in;
    handle->iccOutFormat = out;
    return CreateIccTransform(in, out, IccWhiteOf(params ? params->whitePoint : nullptr), false,
                              nullptr, nullptr, &handle->iccTransform);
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
    return CreateIccTransform(handle->iccInFormat, handle->iccOutFormat,
                              IccWhiteOf(params->whitePoint), true, handle->srcProfileName,
                              handle->dstProfileName, &handle->customIccTransform);
}

int32_t RunIccTransform(IccTransform* transform, const uint8_t* in, uint8_t* out,
                        uint32_t pixelCount) {
    GridRow(transform->kernel, in, out, pixelCount);
    return CLR_SUCCESS;
}

int32_t RunIccRows(IccTransform* transform, const uint8_t* src, uint8_t* dst, uint32_t width,
                   uint32_t height, uint32_t srcStride, uint32_t dstStride) {
    for (uint32_t y = 0; y < height; ++y)
        GridRow(transform->kernel, src + static_cast<size_t>(y) * srcStride,
                dst + static_cast<size_t>(y) * dstStride, width);
    return CLR_SUCCESS;
}

const GridKernel& IccTransformKernel(const IccTransform* transform) { return transform->kernel; }

void DeleteIccTransform(IccTransform* transform) {
    if (!transform) return;
    std::free(transform->nodes);
    std::free(transform);
}

int32_t IccEngineVersion() { return cmsGetEncodedCMMversion(); }

}  // namespace zuclr
