// Zu_ClrSetConversionParams: the parts named by the flags, in their order.
#include <gtest/gtest.h>

#include <cstring>

#include "api/handle.h"
#include "convert/lab_tables.h"
#include "zuclr.h"

namespace {

ConversionParams Block(uint32_t flags) {
    ConversionParams p;
    std::memset(&p, 0, sizeof(p));
    p.structSize = sizeof(p);
    p.flags = flags;
    return p;
}

ClrHandle* Make(int32_t src, int32_t dst, ConversionParams* p = nullptr) {
    ClrHandle* h = nullptr;
    EXPECT_EQ(Zu_ClrInit(&h, src, dst, p), CLR_SUCCESS);
    return h;
}

TEST(Update, HandleAndBlockChecks) {
    ClrHandle* h = Make(CLRSPACE_CMYK, CLRSPACE_RGB);
    EXPECT_EQ(Zu_ClrSetConversionParams(h, nullptr), CLR_ERR_NOTHING_TO_DO);
    ConversionParams p = Block(0);
    p.structSize = 3;  // not checked
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    Zu_ClrFree(h);
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Zu_ClrSetConversionParams(nullptr, nullptr), CLR_ERR_INVALID_PARAMETER);
}

TEST(Update, Method) {
    ClrHandle* h = Make(CLRSPACE_CMYK, CLRSPACE_RGB);
    ConversionParams p = Block(CLRPARAM_METHOD);
    p.method = CLRMETHOD_ICC;  // not prepared
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_INVALID_METHOD);
    EXPECT_EQ(h->method, CLRMETHOD_BUILTIN);
    p.method = 77;  // not a method: stored, conversions then fail
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    EXPECT_EQ(h->method, 77);
    uint8_t px[4] = {};
    EXPECT_EQ(Zu_ClrConvert(h, px, px, 1, 1, 0, 0), CLR_ERR_INVALID_METHOD);
    p.method = CLRMETHOD_BUILTIN;
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrConvert(h, px, px, 1, 1, 0, 0), CLR_SUCCESS);
    Zu_ClrFree(h);
}

TEST(Update, CmykRecord) {
    ClrHandle* lab = Make(CLRSPACE_RGB, CLRSPACE_LAB);
    CmykParams rec{99, 800, 0};
    ConversionParams p = Block(CLRPARAM_CMYK);
    p.cmykParams = &rec;
    EXPECT_EQ(Zu_ClrSetConversionParams(lab, &p), CLR_ERR_INVALID_METHOD);
    Zu_ClrFree(lab);

    ClrHandle* h = Make(CLRSPACE_RGB, CLRSPACE_CMYK);
    p.cmykParams = nullptr;
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_INVALID_PARAMETER);
    // Without a copy the record is copied whole (its size is not checked).
    p.cmykParams = &rec;
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    ASSERT_NE(h->cmyk, nullptr);
    EXPECT_EQ(h->cmyk->gcr, 800);
    // With a copy only a masked gcr is applied.
    rec.gcr = 100;
    rec.mask = 0;
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    EXPECT_EQ(h->cmyk->gcr, 800);
    rec.mask = 1;
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    EXPECT_EQ(h->cmyk->gcr, 100);
    const uint8_t rgb[3] = {0, 0, 0};
    uint8_t cmyk[4];
    ASSERT_EQ(Zu_ClrConvert(h, rgb, cmyk, 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(cmyk[3], 25);  // trunc(0.1 * 255)
    Zu_ClrFree(h);
}

TEST(Update, YuvRecordAndItsMask) {
    int32_t layout[4] = {0, 1, 2, 9};
    YuvParams created{sizeof(YuvParams), 0, 1, 1, 1, 1, layout, 1, 0, 0};
    ConversionParams c = Block(CLRMETHOD_BUILTIN);
    c.method = CLRMETHOD_BUILTIN;
    c.yuvParams = &created;
    ClrHandle* h = Make(CLRSPACE_YUV, CLRSPACE_RGB, &c);
    int32_t other[4] = {5, 6, 7, 8};
    YuvParams rec{0, 0x01 | 0x40, 2, 3, 4, 5, other, 3, 1, 1};
    ConversionParams p = Block(CLRPARAM_YUV);
    p.yuvParams = &rec;
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    EXPECT_EQ(h->yuv->uHorzFactor, 2);
    EXPECT_EQ(h->yuv->uVertFactor, 1);
    EXPECT_EQ(h->yuv->noOffsets, 1);
    EXPECT_EQ(h->yuv->macroPixels, 1);
    EXPECT_EQ(h->yuv->planar, 0);  // never changed
    EXPECT_EQ(h->yuv->layout, layout);
    // 0x10 copies macroPixels bytes of the record's array over the caller's
    // array named at creation.
    rec.mask = 0x10 | 0x20;
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    EXPECT_EQ(h->yuv->macroPixels, 3);
    int32_t original[4] = {0, 1, 2, 9};
    uint8_t want[16];
    std::memcpy(want, original, 16);
    std::memcpy(want, other, 3);
    EXPECT_EQ(std::memcmp(layout, want, 16), 0);
    Zu_ClrFree(h);

    ClrHandle* cmyk = Make(CLRSPACE_CMYK, CLRSPACE_RGB);
    EXPECT_EQ(Zu_ClrSetConversionParams(cmyk, &p), CLR_ERR_INVALID_METHOD);
    Zu_ClrFree(cmyk);
}

TEST(Update, LabRecordRebuildsOnlyTheDecodingState) {
    const uint8_t white[3] = {255, 255, 255};
    uint8_t lab[3], rgb[3];
    // A handle without structures gets the default state; the record's
    // values are not applied then.
    ClrHandle* h = Make(CLRSPACE_LAB, CLRSPACE_RGB);
    LabParams rec{32, 0, 0, 100, 128, 255, 128, 255};
    ConversionParams p = Block(CLRPARAM_LAB);
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_INVALID_PARAMETER);
    p.labParams = &rec;
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    ASSERT_NE(h->labToRgb, nullptr);
    EXPECT_EQ(h->rgbToLab, nullptr);
    Zu_ClrFree(h);

    // With a state, masked values replace the stored ones.
    LabParams created{32, 0, 0, 100, 128, 255, 128, 255};
    ConversionParams c = Block(CLRMETHOD_BUILTIN);
    c.method = CLRMETHOD_BUILTIN;
    c.labParams = &created;
    ClrHandle* enc = Make(CLRSPACE_RGB, CLRSPACE_LAB, &c);
    ASSERT_EQ(Zu_ClrConvert(enc, white, lab, 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(lab[0], 255);
    EXPECT_EQ(lab[1], 128);
    ClrHandle* dec = Make(CLRSPACE_LAB, CLRSPACE_RGB, &c);
    LabParams moved{32, 0x04, 0, 0, 100, 0, 0, 0};  // aOffset only
    p.labParams = &moved;
    ASSERT_EQ(Zu_ClrSetConversionParams(dec, &p), CLR_SUCCESS);
    const uint8_t neutralShifted[3] = {255, 100, 128};
    ASSERT_EQ(Zu_ClrConvert(dec, neutralShifted, rgb, 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 255);
    // A record that makes the tables meaningless is refused.
    LabParams zero{32, 0x02, 0, 0, 0, 0, 0, 0};
    p.labParams = &zero;
    EXPECT_EQ(Zu_ClrSetConversionParams(dec, &p), CLR_ERR_INVALID_PARAMETER);
    ASSERT_EQ(Zu_ClrConvert(dec, neutralShifted, rgb, 1, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(rgb[1], 255);
    Zu_ClrFree(enc);
    Zu_ClrFree(dec);

    ClrHandle* cmyk = Make(CLRSPACE_CMYK, CLRSPACE_RGB);
    EXPECT_EQ(Zu_ClrSetConversionParams(cmyk, &p), CLR_ERR_INVALID_METHOD);
    Zu_ClrFree(cmyk);
}

TEST(Update, WhitePoint) {
    ClrHandle* h = Make(CLRSPACE_CMYK, CLRSPACE_RGB);
    ConversionParams p = Block(CLRPARAM_WHITEPOINT);
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_INVALID_PARAMETER);
    // A handle made without a block gets its white copy from the record.
    WhitePoint w{CLRWHITE_CUSTOM, 0.31, 0.33};
    p.whitePoint = &w;
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    ASSERT_NE(h->white, nullptr);
    EXPECT_EQ(h->white->id, 0);
    EXPECT_EQ(h->white->y, 0.33);
    w.id = CLRWHITE_D65;
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    EXPECT_EQ(h->white->id, CLRWHITE_D65);
    // Other methods ignore the bit.
    h->method = CLRMETHOD_CUSTOM_EMULATION;
    p.whitePoint = nullptr;
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_SUCCESS);
    Zu_ClrFree(h);
}

TEST(Update, ProfilesAndEmulationFileNames) {
    ClrHandle* h = Make(CLRSPACE_HSV, CLRSPACE_RGB);
    ConversionParams p = Block(CLRPARAM_PROFILES);
    std::strcpy(p.srcProfileName, "in.icc");
    std::strcpy(p.dstProfileName, "out.icc");
    // The names are copied and a transform is made from them; an HSV pair
    // has no pixel formats, so the making fails.
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_UNSUPPORTED_SPACES);
    EXPECT_STREQ(h->srcProfileName, "in.icc");
    EXPECT_STREQ(h->dstProfileName, "out.icc");
    EXPECT_EQ(h->customIccTransform, nullptr);
    // A name that does not end within its field is refused, not copied.
    std::memset(p.srcProfileName, 'x', sizeof(p.srcProfileName));
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_BAD_FILE_NAME);
    EXPECT_STREQ(h->srcProfileName, "in.icc");

    // A pair without emulation tables keeps only the name.
    ConversionParams e = Block(CLRPARAM_EMULATION_FILE);
    std::strcpy(e.emulationFileName, "table.tif");
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &e), CLR_SUCCESS);
    EXPECT_STREQ(h->emulationFileName, "table.tif");
    EXPECT_EQ(h->customTable, nullptr);
    Zu_ClrFree(h);
}

TEST(Update, FailingStepKeepsEarlierChanges) {
    ClrHandle* h = Make(CLRSPACE_RGB, CLRSPACE_CMYK);
    CmykParams rec{12, 600, 1};
    ConversionParams p = Block(CLRPARAM_CMYK | CLRPARAM_YUV);
    p.cmykParams = &rec;
    // The CMYK part is applied, then the YUV part fails.
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_INVALID_METHOD);
    ASSERT_NE(h->cmyk, nullptr);
    EXPECT_EQ(h->cmyk->gcr, 600);
    Zu_ClrFree(h);
}

}  // namespace
