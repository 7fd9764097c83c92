// Helpers of the ICC tests: handles with the ICC methods, reference
// transforms made by Little CMS itself, and sample pixels.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "api/handle.h"
#include "zuclr.h"

namespace icctest {

using Bytes = std::vector<uint8_t>;

// Profiles from Debian packages (scripts/install-deps): version 2 RGB and
// CMYK profiles, so that the engine adds no black-point scaling of its own.
inline const char* kRgbFile = "/usr/share/color/icc/ghostscript/srgb.icc";
inline const char* kCmykFile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct Pair {
    int32_t src, dst;
};

inline int BytesOf(int32_t space) { return space == CLRSPACE_CMYK || space == CLRSPACE_YCCK ? 4 : 3; }

inline cmsUInt32Number FormatOf(int32_t space) {
    switch (space) {
        case CLRSPACE_RGB: return TYPE_RGB_8;
        case CLRSPACE_BGR: return TYPE_BGR_8;
        case CLRSPACE_CMY: return TYPE_CMY_8;
        case CLRSPACE_CMYK: return TYPE_CMYK_8;
        default: return TYPE_Lab_8;
    }
}

inline int BuiltinId(int32_t space) {
    switch (space) {
        case CLRSPACE_CMY: return 110;
        case CLRSPACE_CMYK: return 107;
        case CLRSPACE_LAB: return 106;
        default: return 105;
    }
}

inline cmsHPROFILE OpenBuiltin(int32_t space) {
    zuclr::ResourceData r{};
    if (zuclr::FindModuleResource("ICM", BuiltinId(space), &r) != 1) return nullptr;
    return cmsOpenProfileFromMem(r.data, static_cast<cmsUInt32Number>(r.size));
}

// A CIELab identity profile made by Little CMS, saved once into a file that
// is removed at exit.
inline std::string LabProfileFile() {
    struct File {
        std::string path = "/tmp/zuclr_lab_v2_" + std::to_string(::getpid()) + ".icc";
        File() {
            cmsHPROFILE h = cmsCreateLab2Profile(nullptr);
            cmsSaveProfileToFile(h, path.c_str());
            cmsCloseProfile(h);
        }
        ~File() { std::remove(path.c_str()); }
    };
    static const File file;
    return file.path;
}

// Little CMS's own perceptual transform of two profiles with the grid the
// library uses (16 points for CMYK input, 33 otherwise) and no white fix-up.
inline cmsHTRANSFORM OwnTransform(cmsHPROFILE in, int32_t srcSpace, cmsHPROFILE out,
                                  int32_t dstSpace) {
    const int grid = srcSpace == CLRSPACE_CMYK ? 16 : 33;
    cmsHTRANSFORM t = cmsCreateTransform(in, FormatOf(srcSpace), out, FormatOf(dstSpace),
                                         INTENT_PERCEPTUAL,
                                         cmsFLAGS_GRIDPOINTS(grid) | cmsFLAGS_NOWHITEONWHITEFIXUP);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return t;
}

inline ConversionParams Block(int32_t method, uint32_t flags, WhitePoint* white = nullptr,
                              const std::string& src = "", const std::string& dst = "") {
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = method;
    p.flags = flags;
    p.whitePoint = white;
    std::snprintf(p.srcProfileName, sizeof(p.srcProfileName), "%s", src.c_str());
    std::snprintf(p.dstProfileName, sizeof(p.dstProfileName), "%s", dst.c_str());
    return p;
}

// Pixels covering the cube evenly, plus pseudo-random ones.
inline Bytes Samples(int channels, int count = 3000) {
    Bytes out;
    const int step = channels == 4 ? 51 : 17;
    const int n = 255 / step + 1;
    int total = 1;
    for (int c = 0; c < channels; ++c) total *= n;
    for (int i = 0; i < total; ++i) {
        int rest = i;
        for (int c = 0; c < channels; ++c) {
            out.push_back(static_cast<uint8_t>((rest % n) * step));
            rest /= n;
        }
    }
    std::mt19937 rng(7);
    for (int i = 0; i < count * channels; ++i) out.push_back(static_cast<uint8_t>(rng()));
    return out;
}

inline Bytes Convert(ClrHandle* h, const Bytes& src, int32_t srcSpace, int32_t dstSpace,
                     int32_t* result = nullptr) {
    const int32_t w = static_cast<int32_t>(src.size() / BytesOf(srcSpace));
    Bytes dst(static_cast<size_t>(w) * BytesOf(dstSpace), 0);
    const int32_t r = Zu_ClrConvert(h, src.data(), dst.data(), w, 1, 0, 0);
    if (result) *result = r;
    else EXPECT_EQ(r, CLR_SUCCESS);
    return dst;
}

// Largest per-channel difference of two conversions.
inline int MaxDifference(const Bytes& a, const Bytes& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        worst = d > worst ? d : worst;
    }
    return a.size() == b.size() ? worst : 256;
}

}  // namespace icctest
