// Handle creation: result codes in their order, the handle's fields, the
// automatic method choice and clean failure.
#include <gtest/gtest.h>

#include <cstring>

#include "api/handle.h"
#include "zuclr.h"

namespace {

// Zeroing the block first leaves every record pointer null, emulationCheck 0 and the file names
// empty, so a test sets just the fields it is about. The two arguments stay separate because
// creation compares them bit by bit: method 2 with flags 1 is refused, while method 3 with flags 1
// passes since they share bit 1.
ConversionParams Block(int32_t method, uint32_t flags) {
    ConversionParams p;
    std::memset(&p, 0, sizeof(p));
    p.structSize = sizeof(ConversionParams);
    p.method = method;
    p.flags = flags;
    return p;
}

TEST(Create, RecordSizesOfThisBuild) {
    // 64-bit layout: the pointer fields widen; the size fields compare with
    // these sizes.
    if (sizeof(void*) == 8) {
        // A caller's structSize has to match these numbers, so a field added to or moved in a
        // record shows up here before it breaks callers built with the old layout.
        EXPECT_EQ(sizeof(ConversionParams), 832u);
        EXPECT_EQ(sizeof(YuvParams), 48u);
    } else {
        EXPECT_EQ(sizeof(ConversionParams), 812u);
        EXPECT_EQ(sizeof(YuvParams), 40u);
    }
    EXPECT_EQ(sizeof(WhitePoint), 24u);
    // With x at offset 8 and two doubles of 8 bytes behind it, the record ends at 8 + 8 + 8 = 24
    // in both builds.
    EXPECT_EQ(offsetof(WhitePoint, x), 8u);
    EXPECT_EQ(sizeof(CmykParams), 12u);
    // Eight values of four bytes, the first being the record's own size, which is why valid Lab
    // records elsewhere start with 32.
    EXPECT_EQ(sizeof(LabParams), 32u);
}

// Equal source and destination ids take a path that skips the id, size and method checks: ids 200
// and -7 and a block whose structSize is 5 all give a handle. The ids are stored as they came.
TEST(Create, CopyHandlesCheckNothing) {
    ConversionParams bad = Block(1, 1);
    bad.structSize = 5;
    struct Case {
        int32_t space;
        ConversionParams* params;
    } cases[] = {{5, nullptr}, {200, nullptr}, {-7, nullptr}, {CLRSPACE_CMYK, &bad}};
    for (const Case& c : cases) {
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, c.space, c.space, c.params), CLR_SUCCESS) << c.space;
        EXPECT_EQ(h->srcSpace, c.space);
        EXPECT_EQ(h->dstSpace, c.space);
        EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS);
    }
}

// Several cases break two rules at once, so the expected code tells which check runs first. Moving
// a check in the creation code changes the code a caller sees and fails here.
TEST(Create, ResultCodesInTheirOrder) {
    ConversionParams ok = Block(1, 1);
    ConversionParams badSize = ok;
    // 813 matches neither the 32-bit size of 812 nor the 64-bit size of 832, so the case holds in
    // both builds.
    badSize.structSize = 812 + 1;
    ConversionParams emu = Block(8, 8);  // emulationCheck 0
    // The method must share a bit with flags: 1 & 64 is 0, and so is 2 & 1 in the next block,
    // hence CLR_ERR_INVALID_METHOD for both.
    ConversionParams noFlags = Block(1, 64);
    ConversionParams disjoint = Block(2, 1);
    // The leading 16 stands where the record's size of 12 belongs; the other two values are
    // acceptable.
    CmykParams cmyk16{16, 500, 1};
    ConversionParams badCmyk = ok;
    badCmyk.cmykParams = &cmyk16;
    YuvParams yuvBad{};
    yuvBad.structSize = 44;  // wrong for 32-bit (40) and 64-bit (48) builds alike
    ConversionParams badYuv = ok;
    badYuv.yuvParams = &yuvBad;
    LabParams labBad{31, 0, 0, 100, 128, 255, 128, 255};
    ConversionParams badLab = ok;
    badLab.labParams = &labBad;
    // Method 1 alone would do for RGB to HSV, as a later test shows with flags 1. It is the extra
    // bit 2 in flags that makes this pair unsupported.
    ConversionParams iccHsv = Block(1, 1 | 2);
    struct Case {
        int32_t src, dst;
        ConversionParams* params;
        int32_t expected;
    } cases[] = {
        {CLRSPACE_RGB, CLRSPACE_BGR, nullptr, CLR_ERR_UNSUPPORTED_SPACES},
        {CLRSPACE_BGR, CLRSPACE_RGB, &ok, CLR_ERR_UNSUPPORTED_SPACES},
        // RGB-BGR is refused before the block is looked at.
        {CLRSPACE_BGR, CLRSPACE_RGB, &badSize, CLR_ERR_UNSUPPORTED_SPACES},
        // The size is checked before the ids.
        {99, CLRSPACE_RGB, &badSize, CLR_ERR_BAD_STRUCT_SIZE},
        {16, CLRSPACE_RGB, nullptr, CLR_ERR_UNSUPPORTED_SPACES},
        {CLRSPACE_RGB, 127, nullptr, CLR_ERR_UNSUPPORTED_SPACES},
        {CLRSPACE_RGB, 129, nullptr, CLR_ERR_UNSUPPORTED_SPACES},
        {-1, CLRSPACE_RGB, &ok, CLR_ERR_UNSUPPORTED_SPACES},
        {CLRSPACE_CMYK, CLRSPACE_RGB, &emu, CLR_ERR_INVALID_PARAMETER},
        {CLRSPACE_CMYK, CLRSPACE_RGB, &noFlags, CLR_ERR_INVALID_METHOD},
        {CLRSPACE_CMYK, CLRSPACE_RGB, &disjoint, CLR_ERR_INVALID_METHOD},
        {CLRSPACE_CMYK, CLRSPACE_RGB, &badCmyk, CLR_ERR_BAD_STRUCT_SIZE},
        {CLRSPACE_YUV, CLRSPACE_RGB, &badYuv, CLR_ERR_BAD_STRUCT_SIZE},
        {CLRSPACE_LAB, CLRSPACE_RGB, &badLab, CLR_ERR_BAD_STRUCT_SIZE},
        {CLRSPACE_RGB, CLRSPACE_HSV, &iccHsv, CLR_ERR_UNSUPPORTED_SPACES},
    };
    for (const Case& c : cases) {
        // The marker address is never dereferenced. It lets the second expectation tell a variable
        // left alone from one that was set to null on failure.
        ClrHandle* h = reinterpret_cast<ClrHandle*>(0x1);
        EXPECT_EQ(Zu_ClrInit(&h, c.src, c.dst, c.params), c.expected) << c.src << " " << c.dst;
        EXPECT_EQ(h, reinterpret_cast<ClrHandle*>(0x1)) << "handle variable written on failure";
    }
}

TEST(Create, NullHandleVariableIsRefused) {
    EXPECT_EQ(Zu_ClrInit(nullptr, CLRSPACE_CMYK, CLRSPACE_RGB, nullptr), CLR_ERR_INVALID_PARAMETER);
    // Even a copy, which otherwise checks nothing, needs a place to store the handle, so this
    // check comes before the copy shortcut.
    EXPECT_EQ(Zu_ClrInit(nullptr, 3, 3, nullptr), CLR_ERR_INVALID_PARAMETER);
}

TEST(Create, WithoutBlockTheHandleUsesTheBuiltinMethod) {
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, nullptr), CLR_SUCCESS);
    EXPECT_EQ(h->method, 1);
    EXPECT_EQ(h->prepared, 1u);
    EXPECT_EQ(h->steps, 1);
    EXPECT_EQ(h->gamma, 45);
    EXPECT_EQ(h->cmyk, nullptr);
    // Null only because no block was given; with a block that has no white record the handle gets
    // D50 instead.
    EXPECT_EQ(h->white, nullptr);
    Zu_ClrFree(h);

    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_HSV, nullptr), CLR_SUCCESS);
    // Neither end is RGB, so the conversion goes through packed RGB and counts as two steps.
    EXPECT_EQ(h->steps, 2);
    Zu_ClrFree(h);

    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_YCCK, CLRSPACE_RGB, nullptr), CLR_SUCCESS);
    ASSERT_NE(h->ycc, nullptr);
    Zu_ClrFree(h);
}

TEST(Create, BlockFieldsAreCopied) {
    WhitePoint white{CLRWHITE_CUSTOM, 0.3127, 0.329};
    CmykParams cmyk{12, 500, 1};
    ConversionParams p = Block(3, 1);  // method 3 shares bit 1 with flags
    p.whitePoint = &white;
    p.cmykParams = &cmyk;
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_RGB, CLRSPACE_CMYK, &p), CLR_SUCCESS);
    EXPECT_EQ(h->method, 3);
    EXPECT_EQ(h->prepared, 1u);
    ASSERT_NE(h->white, nullptr);
    // The handle points at its own copy, so the caller may change or drop the record once creation
    // returns.
    EXPECT_NE(h->white, &white);
    EXPECT_EQ(h->white->id, 0);
    EXPECT_EQ(h->white->x, 0.3127);
    ASSERT_NE(h->cmyk, nullptr);
    EXPECT_NE(h->cmyk, &cmyk);
    EXPECT_EQ(h->cmyk->gcr, 500);
    // A method with several bits converts nothing.
    uint8_t src[3] = {1, 2, 3}, dst[4] = {9, 9, 9, 9};
    EXPECT_EQ(Zu_ClrConvert(h, src, dst, 1, 1, 0, 0), CLR_ERR_INVALID_METHOD);
    Zu_ClrFree(h);

    // No white record: D50.
    ConversionParams q = Block(1, 1);
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, &q), CLR_SUCCESS);
    ASSERT_NE(h->white, nullptr);
    EXPECT_EQ(h->white->id, CLRWHITE_D50);
    Zu_ClrFree(h);
}

TEST(Create, RecordsOfSpacesTheHandleDoesNotConvertAreIgnored) {
    CmykParams cmyk{99, 500, 1};  // wrong size, but not read for RGB to HSV
    ConversionParams p = Block(1, 1);
    p.cmykParams = &cmyk;
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_RGB, CLRSPACE_HSV, &p), CLR_SUCCESS);
    // The field stays null because neither end of the pair is CMYK, so the record is neither
    // checked nor copied.
    EXPECT_EQ(h->cmyk, nullptr);
    Zu_ClrFree(h);
}

TEST(Create, YuvRecordIsCopiedButItsLayoutArrayIsShared) {
    int32_t layout[3] = {0, 1, 2};
    YuvParams yuv{sizeof(YuvParams), 0, 1, 1, 1, 1, layout, 1, 0, 0};
    ConversionParams p = Block(1, 1);
    p.yuvParams = &yuv;
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_YUV, CLRSPACE_RGB, &p), CLR_SUCCESS);
    ASSERT_NE(h->yuv, nullptr);
    EXPECT_NE(h->yuv, &yuv);
    // The same address means that the caller has to keep the array alive and unchanged for as long
    // as the handle converts.
    EXPECT_EQ(h->yuv->layout, layout);
    Zu_ClrFree(h);
}

// The value 32 in method and flags asks creation to choose. The choice is written back into the
// caller's block, even over the flags; where there is none, both keep 32 and creation fails.
TEST(Create, AutomaticChoice) {
    struct Case {
        int32_t src, dst;
        int32_t written;  // value found in method and flags afterwards
        bool created;
    } cases[] = {
        {CLRSPACE_LAB, CLRSPACE_BGR, 1, true},
        {CLRSPACE_RGB, CLRSPACE_YCCK, 32, false},
        {CLRSPACE_YUV, CLRSPACE_RGB, 32, false},
        {CLRSPACE_CMYK, CLRSPACE_LAB, 32, false},  // two-step: no choice
        // CMYK and a YCCK source choose the ICC method and get a transform
        // from the built-in profiles.
        {CLRSPACE_RGB, CLRSPACE_CMYK, 2, true},
        {CLRSPACE_YCCK, CLRSPACE_RGB, 2, true},
    };
    for (const Case& c : cases) {
        // A fresh block for each case is needed, because the previous call may have replaced 32
        // with its choice and the next would then no longer ask for one.
        ConversionParams p = Block(32, 32);
        ClrHandle* h = nullptr;
        const int32_t r = Zu_ClrInit(&h, c.src, c.dst, &p);
        EXPECT_EQ(p.method, c.written) << c.src << " " << c.dst;
        EXPECT_EQ(p.flags, static_cast<uint32_t>(c.written)) << c.src << " " << c.dst;
        if (c.written == 32) {
            EXPECT_EQ(r, CLR_ERR_INVALID_METHOD);
        }
        if (c.created) {
            ASSERT_EQ(r, CLR_SUCCESS);
            EXPECT_EQ(h->method, c.written);
            EXPECT_EQ(h->iccTransform != nullptr, c.written == CLRMETHOD_ICC);
            Zu_ClrFree(h);
        }
    }
}

// Method 8 with emulationCheck 0 must fail before the white record is read; reading through the
// made-up address would crash the test instead of returning a code.
TEST(Create, EmulationCheckIsTestedBeforeTheWhitePoint) {
    ConversionParams p = Block(8, 8);
    p.whitePoint = reinterpret_cast<WhitePoint*>(0x10);  // never followed
    ClrHandle* h = nullptr;
    EXPECT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, &p), CLR_ERR_INVALID_PARAMETER);
}

TEST(Create, TwoStepHandleWithIccMethodNeedsNoTransform) {
    ConversionParams p = Block(2, 2);
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_YCCK, &p), CLR_SUCCESS);
    EXPECT_EQ(h->steps, 2);
    // The formats are recorded from the handle's two ends although no transform is built for a
    // two-step pair.
    EXPECT_EQ(h->iccInFormat, CLRSPACE_CMYK);
    EXPECT_EQ(h->iccOutFormat, CLRSPACE_YCCK);
    EXPECT_EQ(h->iccTransform, nullptr);
    Zu_ClrFree(h);
}

TEST(Create, CustomEmulationFileNamesAreChecked) {
    ClrHandle* h = nullptr;
    // The method stays 1; bit 16 in flags is enough to have the name checked. The first call sees
    // the empty name left by the zeroed block.
    ConversionParams p = Block(1, 1 | 16);
    EXPECT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, &p), CLR_ERR_BAD_FILE_NAME);
    // Filling the whole array leaves no terminating zero, so the name has no end within its field
    // and is refused like the empty one.
    std::memset(p.emulationFileName, 'a', sizeof(p.emulationFileName));
    EXPECT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, &p), CLR_ERR_BAD_FILE_NAME);
}

}  // namespace
