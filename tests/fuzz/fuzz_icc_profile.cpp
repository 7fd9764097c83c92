// Custom ICC profile files: the input's bytes are written to a file and used
// with CLRMETHOD_CUSTOM_ICC as one side of a pair (the other side a
// well-formed profile made by the ICC engine) or as both sides. A handle
// made from them converts, takes a new white and the profiles again, and
// frees.
//
// Input: one mode byte, then the profile. Mode bits 0-2 pick the pair and
// the side the input profile serves, bit 3 splits the rest into two
// profiles (offset in the next two bytes), bit 4 asks for the updates,
// bit 5 prepares the built-in method as well.
#include <lcms2.h>

#include "fuzz_support.h"

using namespace zuclr::fuzz;

namespace {

struct Pair {
    int32_t src, dst;
    bool fuzzedIsSource;
};
constexpr Pair kPairs[] = {
    {CLRSPACE_CMYK, CLRSPACE_RGB, true}, {CLRSPACE_RGB, CLRSPACE_CMYK, false},
    {CLRSPACE_CMY, CLRSPACE_BGR, true},  {CLRSPACE_BGR, CLRSPACE_CMY, false},
    {CLRSPACE_LAB, CLRSPACE_RGB, true},  {CLRSPACE_RGB, CLRSPACE_LAB, false},
    {CLRSPACE_RGB, CLRSPACE_LAB, true},  {CLRSPACE_LAB, CLRSPACE_BGR, false},
};

// Well-formed partner profiles, written once.
struct Partners {
    TempFile srgb{"srgb"}, lab{"lab"};
    Partners() {
        cmsSetLogErrorHandler(nullptr);
        cmsHPROFILE s = cmsCreate_sRGBProfile();
        cmsHPROFILE l = cmsCreateLab4Profile(nullptr);
        if (!s || !l || !cmsSaveProfileToFile(s, srgb.Path().c_str()) ||
            !cmsSaveProfileToFile(l, lab.Path().c_str()))
            std::abort();
        cmsCloseProfile(s);
        cmsCloseProfile(l);
    }
    const std::string& For(int32_t space) const {
        return space == CLRSPACE_LAB ? lab.Path() : srgb.Path();
    }
};

void SetName(char (&field)[260], const std::string& path) {
    std::memset(field, 0, sizeof field);
    std::snprintf(field, sizeof field, "%s", path.c_str());
}

void Run(Reader& r) {
    static const Partners partners;
    static const TempFile first("icc-a"), second("icc-b");
    const uint8_t mode = r.U8();
    const Pair& pair = kPairs[mode & 7];
    Block b;
    ConversionParams& p = b.p;
    p.structSize = sizeof p;
    p.method = CLRMETHOD_CUSTOM_ICC;
    p.flags = CLRMETHOD_CUSTOM_ICC | (mode & 0x20 ? CLRMETHOD_BUILTIN : 0);
    if (mode & 0x08) {
        const size_t split = std::min<size_t>(r.U16(), r.Left());
        const std::vector<uint8_t> a = r.Bytes(split), rest = r.Bytes(r.Left());
        first.Write(a.data(), a.size());
        second.Write(rest.data(), rest.size());
        SetName(p.srcProfileName, first.Path());
        SetName(p.dstProfileName, second.Path());
    } else {
        first.Write(r.Rest(), r.Left());
        const std::string& partner = partners.For(pair.fuzzedIsSource ? pair.dst : pair.src);
        SetName(pair.fuzzedIsSource ? p.srcProfileName : p.dstProfileName, first.Path());
        SetName(pair.fuzzedIsSource ? p.dstProfileName : p.srcProfileName, partner);
    }
    ClrHandle* h = nullptr;
    const int32_t rc = Zu_ClrInit(&h, pair.src, pair.dst, &p);
    if (!KnownResult(rc)) Fail("Zu_ClrInit result", rc);
    if (rc != CLR_SUCCESS) return;
    // 9 x 4 pixels with pads 3 and 1.
    static const uint8_t kSize[] = {9, 4, 3, 1};
    Reader pixels(kSize, sizeof kSize);
    ConvertThrough(h, pair.src, pair.dst, nullptr, pixels);
    if (mode & 0x10) {
        // A custom white, then the same profiles again.
        b.white = {0, 0, 0};
        b.white.x = 0.3127 + (mode >> 6) * 0.01;
        b.white.y = 0.3290;
        p.whitePoint = &b.white;
        p.flags = CLRPARAM_WHITEPOINT;
        int32_t u = Zu_ClrSetConversionParams(h, &p);
        if (!KnownResult(u)) Fail("white update result", u);
        p.flags = CLRPARAM_PROFILES;
        u = Zu_ClrSetConversionParams(h, &p);
        if (!KnownResult(u)) Fail("profile update result", u);
        Reader again(kSize, sizeof kSize);
        ConvertThrough(h, pair.src, pair.dst, nullptr, again);
    }
    if (Zu_ClrFree(h) != CLR_SUCCESS) Fail("Zu_ClrFree of a live handle");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Run(r);
    return 0;
}
