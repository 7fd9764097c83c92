// The ICC methods on Little CMS 2.
//
// A transform is made in three steps. The input side (input profile to its
// PCS) and the output side (PCS to output profile) are evaluated by the
// engine, unoptimised and in floating point; between them the library's own
// PCS stage applies the reference white (icc/pcs_stage.h). The chain is
// sampled once into a grid of 16-bit values (33 points per channel for a
// 3-channel input, 16 for CMYK), which becomes a device link held in memory,
// and the engine's 8-bit transform of that link is what runs. Each transform
// has an engine context of its own whose error handler prints nothing, and
// everything a making needs (the white among it) lives in that making, so
// makings on different threads do not interfere. The profiles are closed as
// soon as the grid is sampled; a later making opens and reads them again.
//
// Running a transform only reads it: the engine keeps no per-run state in
// it, so runs of one transform may overlap.
#include "icc/icc_bridge.h"

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "icc/pcs_stage.h"
#include "platform/resources.h"

namespace zuclr {

struct IccTransform {
    cmsContext context;
    cmsHTRANSFORM transform;
    // CIELab bytes of the built-in profile: a* and b* are signed on the
    // caller's side and offset by 128 inside the grid (below).
    bool signedLabIn, signedLabOut;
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

// Samples input side, stage and output side into the grid and makes the
// engine's 8-bit transform of it. Returns 1, -3 or -787.
int32_t BuildTransform(cmsContext ctx, const Opened& in, const Opened& out, const PcsSide& inSide,
                       const PcsSide& outSide, int32_t inFormat, int32_t outFormat,
                       const Xyz& white, cmsHTRANSFORM* result) {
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

    Block<double> device(nodes * 4), pcs(nodes * 3);
    Block<cmsUInt16Number> table(nodes * static_cast<size_t>(nOut));
    if (!device.p || !pcs.p || !table.p) return CLR_ERR_NO_MEMORY;

    // Grid nodes in the engine's order (last channel fastest) at the
    // engine's node positions.
    const double inScale = InkScale(inFormat);
    for (size_t i = 0; i < nodes; ++i) {
        size_t rest = i;
        for (int c = nIn - 1; c >= 0; --c) {
            const double v = std::floor((rest % grid) * 65535.0 / (grid - 1) + 0.5) / 65535.0;
            rest /= grid;
            double d = v * inScale;
            if (inFormat == kTypeLab8) d = c == 0 ? v * 100.0 : v * 255.0 - 128.0;
            device.p[i * nIn + c] = d;
        }
    }
    cmsDoTransform(a.xform, device.p, pcs.p, static_cast<cmsUInt32Number>(nodes));
    for (size_t i = 0; i < nodes; ++i) {
        double v[3];
        ApplyPcsStage(stage, pcs.p + i * 3, v);
        std::memcpy(pcs.p + i * 3, v, sizeof(v));
    }
    cmsDoTransform(b.xform, pcs.p, device.p, static_cast<cmsUInt32Number>(nodes));
    const double outScale = InkScale(outFormat);
    for (size_t i = 0; i < nodes; ++i) {
        for (int c = 0; c < nOut; ++c) {
            const double d = device.p[i * nOut + c];
            double v = d / outScale;
            if (outFormat == kTypeLab8) v = c == 0 ? d / 100.0 : (d + 128.0) / 255.0;
            table.p[i * nOut + c] = Word(v);
        }
    }

    cmsPipeline* lut = cmsPipelineAlloc(ctx, nIn, nOut);
    cmsStage* clut = lut ? cmsStageAllocCLut16bit(ctx, grid, nIn, nOut, table.p) : nullptr;
    if (!clut || !cmsPipelineInsertStage(lut, cmsAT_END, clut)) {
        if (clut) cmsStageFree(clut);
        if (lut) cmsPipelineFree(lut);
        return CLR_ERR_NO_MEMORY;
    }
    cmsHPROFILE link = cmsCreateProfilePlaceholder(ctx);
    bool ok = link != nullptr;
    if (ok) {
        cmsSetProfileVersion(link, 4.3);
        cmsSetDeviceClass(link, cmsSigLinkClass);
        cmsSetColorSpace(link, RequiredSpace(inFormat));
        cmsSetPCS(link, RequiredSpace(outFormat));
        ok = cmsWriteTag(link, cmsSigAToB0Tag, lut);
    }
    cmsPipelineFree(lut);
    if (!ok) {
        if (link) cmsCloseProfile(link);
        return CLR_ERR_NO_MEMORY;
    }
    // The engine resamples the link at the same nodes, so the grid it runs
    // is the one sampled here; no white fix-up, the white lands where the
    // stage puts it.
    *result = cmsCreateTransformTHR(ctx, link, static_cast<cmsUInt32Number>(inFormat), nullptr,
                                    static_cast<cmsUInt32Number>(outFormat), INTENT_PERCEPTUAL,
                                    cmsFLAGS_GRIDPOINTS(grid) | cmsFLAGS_NOWHITEONWHITEFIXUP);
    cmsCloseProfile(link);
    return *result ? CLR_SUCCESS : CLR_ERR_BAD_PROFILE;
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
    cmsHTRANSFORM xform = nullptr;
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
            r = BuildTransform(ctx, in, outProfile, inSide, outSide, inFormat, outFormat, w, &xform);
        if (r == CLR_SUCCESS) {
            record->context = ctx;
            record->transform = xform;
            record->signedLabIn = signedIn;
            record->signedLabOut = signedOut;
            *out = record;
        } else {
            std::free(record);
        }
    }  // the profiles close here, before their context goes
    if (r != CLR_SUCCESS) cmsDeleteContext(ctx);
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

namespace {

// Flips the top bit of a* and b* of count CIELab pixels.
void FlipLabSign(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 3) {
        p[1] ^= 0x80;
        p[2] ^= 0x80;
    }
}

// One run of count pixels; a signed CIELab input goes through a block on
// the stack (the caller's pixels are never written).
void RunPixels(const IccTransform* t, const uint8_t* in, uint8_t* out, size_t count,
               size_t outBytes) {
    if (!t->signedLabIn) {
        cmsDoTransform(t->transform, in, out, static_cast<cmsUInt32Number>(count));
    } else {
        constexpr size_t kBlock = 1024;
        uint8_t block[kBlock * 3];
        for (size_t done = 0; done < count;) {
            const size_t n = count - done < kBlock ? count - done : kBlock;
            std::memcpy(block, in + done * 3, n * 3);
            FlipLabSign(block, n);
            cmsDoTransform(t->transform, block, out + done * outBytes, static_cast<cmsUInt32Number>(n));
            done += n;
        }
    }
    if (t->signedLabOut) FlipLabSign(out, count);
}

size_t OutBytes(const IccTransform* t) {
    return T_CHANNELS(cmsGetTransformOutputFormat(t->transform)) == 4 ? 4 : 3;
}

}  // namespace

int32_t RunIccTransform(IccTransform* transform, const uint8_t* in, uint8_t* out,
                        uint32_t pixelCount) {
    if (pixelCount) RunPixels(transform, in, out, pixelCount, OutBytes(transform));
    return CLR_SUCCESS;
}

int32_t RunIccRows(IccTransform* transform, const uint8_t* src, uint8_t* dst, uint32_t width,
                   uint32_t height, uint32_t srcStride, uint32_t dstStride) {
    if (!width || !height) return CLR_SUCCESS;
    if (!transform->signedLabIn && !transform->signedLabOut) {
        cmsDoTransformLineStride(transform->transform, src, dst, width, height, srcStride,
                                 dstStride, 0, 0);
        return CLR_SUCCESS;
    }
    const size_t outBytes = OutBytes(transform);
    for (uint32_t y = 0; y < height; ++y)
        RunPixels(transform, src + static_cast<size_t>(y) * srcStride,
                  dst + static_cast<size_t>(y) * dstStride, width, outBytes);
    return CLR_SUCCESS;
}

void DeleteIccTransform(IccTransform* transform) {
    if (!transform) return;
    cmsDeleteTransform(transform->transform);
    cmsDeleteContext(transform->context);
    std::free(transform);
}

int32_t IccEngineVersion() { return cmsGetEncodedCMMversion(); }

}  // namespace zuclr
