// The ICC methods through the interface: agreement with the engine's own
// transforms, known colours, the reference white, result codes and
// changes of a live handle.
#include <unistd.h>

#include <cmath>

#include "icc/icc_bridge.h"
#include "icc_support.h"

namespace {

using namespace icctest;

// The engine's own transform and ours over the same pixels. The built-in
// CIELab profile is the CIELab identity with signed a* and b* bytes; the
// engine's reference for it is its own CIELab identity profile with the top
// bit of a* and b* flipped.
int CompareWithEngine(ClrHandle* h, const Pair& p, cmsHPROFILE in, cmsHPROFILE out,
                      bool signedLab) {
    const Bytes samples = Samples(BytesOf(p.src));
    const Bytes ours = Convert(h, samples, p.src, p.dst);
    Bytes src = samples;
    if (signedLab && p.src == CLRSPACE_LAB)
        for (size_t i = 0; i < src.size(); i += 3) src[i + 1] ^= 0x80, src[i + 2] ^= 0x80;
    cmsHTRANSFORM own = OwnTransform(in, p.src, out, p.dst);
    if (!own) return 256;
    Bytes theirs(ours.size());
    cmsDoTransform(own, src.data(), theirs.data(),
                   static_cast<cmsUInt32Number>(src.size() / BytesOf(p.src)));
    cmsDeleteTransform(own);
    if (signedLab && p.dst == CLRSPACE_LAB)
        for (size_t i = 0; i < theirs.size(); i += 3) theirs[i + 1] ^= 0x80, theirs[i + 2] ^= 0x80;
    return MaxDifference(ours, theirs);
}

cmsHPROFILE BuiltinOrIdentity(int32_t space) {
    return space == CLRSPACE_LAB ? cmsCreateLab2Profile(nullptr) : OpenBuiltin(space);
}

// With the default white the library's PCS stage equals the engine's own
// connection within the precision of the grid.
TEST(IccAgreement, BuiltinProfilesMatchTheEnginesOwnTransform) {
    const Pair pairs[] = {
        {CLRSPACE_RGB, CLRSPACE_CMYK}, {CLRSPACE_CMYK, CLRSPACE_RGB}, {CLRSPACE_BGR, CLRSPACE_CMYK},
        {CLRSPACE_CMYK, CLRSPACE_BGR}, {CLRSPACE_RGB, CLRSPACE_CMY},  {CLRSPACE_CMY, CLRSPACE_BGR},
        {CLRSPACE_RGB, CLRSPACE_LAB},  {CLRSPACE_BGR, CLRSPACE_LAB},  {CLRSPACE_LAB, CLRSPACE_RGB},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::to_string(p.src) + " -> " + std::to_string(p.dst));
        ConversionParams block = Block(CLRMETHOD_ICC, CLRMETHOD_ICC);
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, p.src, p.dst, &block), CLR_SUCCESS);
        EXPECT_LE(CompareWithEngine(h, p, BuiltinOrIdentity(p.src), BuiltinOrIdentity(p.dst), true), 1);
        Zu_ClrFree(h);
    }
}

TEST(IccAgreement, CustomProfilesMatchTheEnginesOwnTransform) {
    const std::string lab = LabProfileFile();
    const struct {
        Pair pair;
        std::string src, dst;
    } cases[] = {
        {{CLRSPACE_RGB, CLRSPACE_CMYK}, kRgbFile, kCmykFile},
        {{CLRSPACE_CMYK, CLRSPACE_BGR}, kCmykFile, kRgbFile},
        {{CLRSPACE_BGR, CLRSPACE_LAB}, kRgbFile, lab},
        {{CLRSPACE_LAB, CLRSPACE_RGB}, lab, kRgbFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src + " -> " + c.dst);
        ConversionParams block = Block(CLRMETHOD_CUSTOM_ICC, CLRMETHOD_CUSTOM_ICC, nullptr, c.src, c.dst);
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, c.pair.src, c.pair.dst, &block), CLR_SUCCESS);
        ASSERT_NE(h->customIccTransform, nullptr);
        EXPECT_LE(CompareWithEngine(h, c.pair, cmsOpenProfileFromFile(c.src.c_str(), "r"),
                                    cmsOpenProfileFromFile(c.dst.c_str(), "r"), false),
                  1);
        Zu_ClrFree(h);
    }
}

ClrHandle* IccHandle(int32_t src, int32_t dst, WhitePoint* white = nullptr) {
    ConversionParams block = Block(CLRMETHOD_ICC, CLRMETHOD_ICC, white);
    ClrHandle* h = nullptr;
    EXPECT_EQ(Zu_ClrInit(&h, src, dst, &block), CLR_SUCCESS);
    return h;
}

int SignedDistanceFromZero(uint8_t v) { return v < 128 ? v : 256 - v; }

TEST(IccKnownColours, BuiltinProfiles) {
    ClrHandle* rgbLab = IccHandle(CLRSPACE_RGB, CLRSPACE_LAB);
    ClrHandle* bgrLab = IccHandle(CLRSPACE_BGR, CLRSPACE_LAB);
    EXPECT_EQ(Convert(rgbLab, {255, 255, 255}, CLRSPACE_RGB, CLRSPACE_LAB), (Bytes{255, 0, 0}));
    // Greys and near-greys keep a* and b* at 0 within one level (signed).
    for (const Bytes& px : {Bytes{128, 128, 128}, Bytes{127, 128, 128}, Bytes{128, 129, 128},
                            Bytes{60, 60, 61}, Bytes{200, 199, 200}}) {
        const Bytes lab = Convert(rgbLab, px, CLRSPACE_RGB, CLRSPACE_LAB);
        EXPECT_LE(SignedDistanceFromZero(lab[1]), 1) << int{px[0]} << " " << int{px[1]} << " " << int{px[2]};
        EXPECT_LE(SignedDistanceFromZero(lab[2]), 1) << int{px[0]} << " " << int{px[1]} << " " << int{px[2]};
    }
    // BGR and RGB sources holding the same colours give the same bytes.
    const Bytes rgb = Samples(3, 500);
    Bytes bgr = rgb;
    for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    EXPECT_EQ(Convert(rgbLab, rgb, CLRSPACE_RGB, CLRSPACE_LAB),
              Convert(bgrLab, bgr, CLRSPACE_BGR, CLRSPACE_LAB));
    // Paper white is near RGB white; full ink is near black.
    ClrHandle* cmykRgb = IccHandle(CLRSPACE_CMYK, CLRSPACE_RGB);
    for (uint8_t v : Convert(cmykRgb, {0, 0, 0, 0}, CLRSPACE_CMYK, CLRSPACE_RGB)) EXPECT_GE(v, 250);
    for (uint8_t v : Convert(cmykRgb, {255, 255, 255, 255}, CLRSPACE_CMYK, CLRSPACE_RGB)) EXPECT_LE(v, 40);
    // RGB white takes (almost) no ink with the default white; CMY is the
    // complement.
    ClrHandle* rgbCmyk = IccHandle(CLRSPACE_RGB, CLRSPACE_CMYK);
    EXPECT_LE(MaxDifference(Convert(rgbCmyk, {255, 255, 255}, CLRSPACE_RGB, CLRSPACE_CMYK),
                            {0, 0, 0, 0}),
              2);
    ClrHandle* rgbCmy = IccHandle(CLRSPACE_RGB, CLRSPACE_CMY);
    const Bytes cmy = Convert(rgbCmy, {255, 255, 255, 128, 128, 128, 200, 100, 50}, CLRSPACE_RGB, CLRSPACE_CMY);
    EXPECT_LE(MaxDifference(cmy, {0, 0, 0, 127, 127, 127, 55, 155, 205}), 3);
    for (ClrHandle* h : {rgbLab, bgrLab, cmykRgb, rgbCmyk, rgbCmy}) Zu_ClrFree(h);
}

TEST(IccWhite, OnlyTheRgbToDeviceDirectionDependsOnTheWhite) {
    WhitePoint d50{CLRWHITE_D50, 0, 0}, d65{CLRWHITE_D65, 0, 0}, d93{CLRWHITE_D93, 0, 0};
    WhitePoint other{60, 0, 0}, xy{CLRWHITE_CUSTOM, 0.3457, 0.3585};
    const Bytes rgb = Samples(3, 500), cmyk = Samples(4, 500);
    auto run = [](int32_t s, int32_t d, WhitePoint* w, const Bytes& in) {
        ClrHandle* h = IccHandle(s, d, w);
        Bytes out = Convert(h, in, s, d);
        Zu_ClrFree(h);
        return out;
    };
    const Bytes base = run(CLRSPACE_RGB, CLRSPACE_CMYK, &d50, rgb);
    EXPECT_NE(run(CLRSPACE_RGB, CLRSPACE_CMYK, &d65, rgb), base);
    EXPECT_EQ(run(CLRSPACE_RGB, CLRSPACE_CMYK, nullptr, rgb), base);
    EXPECT_EQ(run(CLRSPACE_RGB, CLRSPACE_CMYK, &other, rgb), base);
    EXPECT_LE(MaxDifference(run(CLRSPACE_RGB, CLRSPACE_CMYK, &xy, rgb), base), 1);
    // D65 makes RGB white bluish in CIELab: b* below 0.
    const Bytes white = run(CLRSPACE_RGB, CLRSPACE_LAB, &d65, {255, 255, 255});
    EXPECT_GT(white[2], 128);
    const Bytes back = run(CLRSPACE_CMYK, CLRSPACE_RGB, &d50, cmyk);
    for (WhitePoint* w : {&d65, &d93, &xy}) EXPECT_EQ(run(CLRSPACE_CMYK, CLRSPACE_RGB, w, cmyk), back);
}

TEST(IccWhite, UnusableCustomWhitesAreRefused) {
    const double nan = std::nan("");
    const double whites[][2] = {{0.3, 0.0}, {0.3, -0.2}, {0.0, 0.4}, {0.7, 0.5}, {nan, 0.3}, {0.3, INFINITY}};
    for (const auto& xy : whites) {
        WhitePoint w{CLRWHITE_CUSTOM, xy[0], xy[1]};
        ConversionParams block = Block(CLRMETHOD_ICC, CLRMETHOD_ICC, &w);
        ClrHandle* h = reinterpret_cast<ClrHandle*>(0x1);
        EXPECT_EQ(Zu_ClrInit(&h, CLRSPACE_RGB, CLRSPACE_CMYK, &block), CLR_ERR_INVALID_PARAMETER)
            << xy[0] << " " << xy[1];
        EXPECT_EQ(h, reinterpret_cast<ClrHandle*>(0x1));
    }
}

}  // namespace
