// The settings dialogs without a display: a scripted user drives the dialog
// procedure through the dialog services, and Zu_ClrDlg's steps are checked
// on the handle and on the block written back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>

#include "api/handle.h"
#include "dialogs/dialog_template.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/scripted_services.h"
#include "zuclr.h"

namespace zuclr {
namespace {

using testing::ScriptedDialog;

// ---- the seams of Zu_ClrDlg ----
ScriptedDialog* g_dialog = nullptr;  // null: no windowing module
// Counts calls of LoadScripted since SetUp. A test can tell from it whether the windowing module
// was asked for at all, which is separate from dlg.runs, the count of dialogs shown.
int g_loads = 0;

// The last creation call as RecordingInit saw it, plus a running count. The white and CMYK records
// are copied by value so a test can read them after the run without following the pointers inside
// block, whose targets may be gone by then. The count adds up over runs, so a test that loops and
// expects exactly one call has to assign a fresh InitCall first; doing so also clears
// forcedResult.
struct InitCall {
    int count = 0;
    int32_t src = -1, dst = -1;
    ConversionParams block{};
    WhitePoint white{};
    CmykParams cmyk{};
    bool hasCmyk = false;
    int32_t forcedResult = 0;  // 0: call the real Zu_ClrInit
} g_init;

// Counts the request even when it answers null, so a run without a windowing module still shows up
// in g_loads.
const ZuDlgServices* LoadScripted() {
    ++g_loads;
    return g_dialog ? g_dialog->services() : nullptr;
}

// Stands in for Zu_ClrInit and takes its snapshot before anything can fail. The white point is
// read without a null check, so the dialog has to pass one in every creation; the CMYK record may
// be absent. A forced result returns before the handle is touched, which lets tests confirm that a
// failed creation leaves the caller's handle null.
int32_t ZUCLR_CALL RecordingInit(ClrHandle** handle, int32_t src, int32_t dst, ConversionParams* p) {
    ++g_init.count;
    g_init.src = src;
    g_init.dst = dst;
    g_init.block = *p;
    g_init.white = *p->whitePoint;
    g_init.hasCmyk = p->cmykParams != nullptr;
    if (p->cmykParams) g_init.cmyk = *p->cmykParams;
    if (g_init.forcedResult) return g_init.forcedResult;
    return Zu_ClrInit(handle, src, dst, p);
}

// The two seams handed to RunSettingsDialog: where the dialog services come from, and what creates
// the handle.
constexpr DialogHooks kHooks{LoadScripted, RecordingInit};

// The caller's records, filled with values the dialog must overwrite or
// leave alone.
struct Caller {
    // Neither 77 nor 9.0 is a value the dialog can produce in these tests, so reading them back
    // proves the record was left alone, and reading anything else proves it was written.
    WhitePoint white{77, 9.0, 9.0};
    CmykParams cmyk{99, 999, 0x80};
    YuvParams yuv{};
    ConversionParams block;
    ClrHandle* handle = nullptr;
    Caller() {
        // The fill has to come first, since it covers the whole block including the pointers set
        // below. It gives the bytes behind the short names a known value, so the whole-block
        // memcmp in the tests also notices a stray write there.
        std::memset(&block, 0x5A, sizeof(block));
        block.structSize = 1;
        block.method = 77;
        block.flags = 77;
        block.emulationCheck = 0;
        std::strcpy(block.srcProfileName, "caller-src");
        std::strcpy(block.dstProfileName, "caller-dst");
        std::strcpy(block.emulationFileName, "caller-table");
        block.whitePoint = &white;
        block.cmykParams = &cmyk;
        block.yuvParams = &yuv;
        // Only an address to compare. No LabParams object exists behind it, so no test may read
        // through this pointer.
        block.labParams = reinterpret_cast<LabParams*>(&yuv);
    }
    // Frees whatever handle a run left behind, so tests need not do it on each path. The pointer
    // is passed to Zu_ClrIsValid when it is not null, so a test that plants a made-up address must
    // reset it to null before the Caller goes out of scope.
    ~Caller() {
        if (handle && Zu_ClrIsValid(handle) == CLR_SUCCESS) Zu_ClrFree(handle);
    }
    // The dialog may fill the records behind these pointers but must not replace the pointers
    // themselves, which would cut the caller off from its own records.
    void ExpectPointersKept() const {
        EXPECT_EQ(block.whitePoint, &white);
        EXPECT_EQ(block.cmykParams, &cmyk);
        EXPECT_EQ(block.yuvParams, &yuv);
        EXPECT_EQ(block.labParams, reinterpret_cast<const LabParams*>(&yuv));
    }
};

// Ties the file's globals to one test. GoogleTest builds a new fixture object for each test, so
// dlg starts fresh there, but runs in a loop inside one test share dlg and g_init, and leftovers
// such as chooser requests or a forced result carry over unless the test clears them.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        g_dialog = &dlg;
        g_loads = 0;
        g_init = InitCall{};
    }
    // dlg dies with the fixture, so the global must not keep pointing at it.
    void TearDown() override { g_dialog = nullptr; }
    // With withHandle false the dialog receives a null handle pointer, meaning that only the block
    // is wanted. That differs from c.handle being null, which is the normal state before a
    // successful run.
    int32_t Run(int32_t kind, Caller& c, bool withHandle = true) {
        return RunSettingsDialog(kHooks, kind, nullptr, withHandle ? &c.handle : nullptr, &c.block);
    }
    ScriptedDialog dlg;
};

// Checks the block written back when OK is pressed with nothing changed. Each expected value
// differs from what Caller planted: structSize goes from 1 to the real size, method and flags from
// 77 to the built-in method, the names to empty strings, and white x and y from 9.0 to 0.0. For
// the CIELab dialog the CMYK record must still hold 999.
void ExpectOpeningChoice(const Caller& c, int32_t kind) {
    EXPECT_EQ(c.block.structSize, sizeof(ConversionParams));
    EXPECT_EQ(c.block.method, CLRMETHOD_BUILTIN);
    EXPECT_EQ(c.block.flags, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
    EXPECT_EQ(c.block.emulationCheck, 8);
    EXPECT_STREQ(c.block.srcProfileName, "");
    EXPECT_STREQ(c.block.dstProfileName, "");
    EXPECT_STREQ(c.block.emulationFileName, "");
    EXPECT_EQ(c.white.id, CLRWHITE_D50);
    EXPECT_EQ(c.white.x, 0.0);
    EXPECT_EQ(c.white.y, 0.0);
    if (kind == CLRDLG_CMYK) {
        EXPECT_EQ(c.cmyk.structSize, sizeof(CmykParams));
        EXPECT_EQ(c.cmyk.gcr, 250);
        EXPECT_EQ(c.cmyk.mask, 1u);
    } else {
        EXPECT_EQ(c.cmyk.gcr, 999) << "the CIELab dialog has no CMYK record";
    }
    c.ExpectPointersKept();
}

// ---- arguments ----

TEST_F(Dialogs, OtherKindsShowAndWriteNothing) {
    // 114 is the template number of the CMYK dialog, not a kind, so it must be ignored like the
    // others. Unknown kinds succeed and do not even load the windowing module, hence g_loads stays
    // 0.
    for (int32_t kind : {0, 3, -1, 114}) {
        Caller c;
        // A recognisable address that is compared but not followed. It would reveal a dialog that
        // clears or replaces the handle on the way out.
        ClrHandle* sentinel = reinterpret_cast<ClrHandle*>(0x1234);
        c.handle = sentinel;
        const ConversionParams before = c.block;
        EXPECT_EQ(RunSettingsDialog(kHooks, kind, nullptr, &c.handle, &c.block), CLR_SUCCESS);
        EXPECT_EQ(c.handle, sentinel);
        EXPECT_EQ(std::memcmp(&before, &c.block, sizeof(before)), 0);
        // The Caller's destructor must not see the made-up address.
        c.handle = nullptr;
    }
    EXPECT_EQ(g_loads, 0);
    EXPECT_EQ(dlg.runs, 0);
}

TEST_F(Dialogs, MissingRecordsRefusedBeforeAnythingIsShown) {
    // Each case leaves out something the kind needs. The CMYK dialog needs the white and CMYK
    // records, the CIELab dialog the white record and a handle pointer. A CMYK run without a
    // handle pointer is missing from the list because it is allowed;
    // ChosenMethodReachesHandleAndBlock covers it.
    struct Case {
        int32_t kind;
        bool nullWhite, nullCmyk, nullHandle;
    } cases[] = {
        {CLRDLG_CMYK, true, false, false}, {CLRDLG_CMYK, false, true, false},
        {CLRDLG_LAB, true, false, false},  {CLRDLG_LAB, false, false, true},
        {CLRDLG_LAB, true, true, true},
    };
    for (const Case& k : cases) {
        Caller c;
        if (k.nullWhite) c.block.whitePoint = nullptr;
        if (k.nullCmyk) c.block.cmykParams = nullptr;
        // Copied after the pointers are nulled, so the comparison below checks the block exactly
        // as the dialog received it.
        const ConversionParams before = c.block;
        EXPECT_EQ(Run(k.kind, c, !k.nullHandle), CLR_ERR_INVALID_PARAMETER) << k.kind;
        EXPECT_EQ(std::memcmp(&before, &c.block, sizeof(before)), 0);
        EXPECT_EQ(c.handle, nullptr);
    }
    EXPECT_EQ(dlg.runs, 0);
    EXPECT_EQ(g_init.count, 0);
    // Records the dialog does not need are not asked for: the CIELab dialog
    // takes a block without a CMYK record, and no block at all is fine.
    Caller c;
    c.block.cmykParams = nullptr;
    dlg.script = [](ScriptedDialog& d) { d.Ok(); };
    EXPECT_EQ(Run(CLRDLG_LAB, c), CLR_SUCCESS);
    ClrHandle* h = nullptr;
    // Without a block there is nowhere to write the choice back, but the handle is still created.
    EXPECT_EQ(RunSettingsDialog(kHooks, CLRDLG_CMYK, nullptr, &h, nullptr), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrIsValid(h), CLR_SUCCESS);
    // This handle belongs to no Caller, so the test frees it itself.
    Zu_ClrFree(h);
}

// ---- opening and OK at once ----

TEST_F(Dialogs, OpeningStateOfTheControls) {
    for (int32_t kind : {CLRDLG_CMYK, CLRDLG_LAB}) {
        Caller c;
        // The expectations run inside the script, while the dialog is open, because that is when
        // the control states are the ones a user would meet. The script ends with OK so the run
        // can finish.
        dlg.script = [kind](ScriptedDialog& d) {
            auto& methods = d.At(kIdMethodList);
            EXPECT_EQ(methods.items,
                      (std::vector<std::string>{"Built-in conversion", "ICC profiling",
                                                "Custom ICC Profiling", "Built-in emulation tables",
                                                "Custom emulation tables"}));
            EXPECT_EQ(methods.selection, 0);
            auto& whites = d.At(kIdWhiteList);
            EXPECT_EQ(whites.items, (std::vector<std::string>{"Custom (xyY) point", "D50", "D55",
                                                               "D65", "D75", "D93"}));
            // Index 1 is D50, matching the white id that an immediate OK writes back.
            EXPECT_EQ(whites.selection, 1);
            EXPECT_EQ(d.At(kIdWhiteX).text, "0.");
            EXPECT_EQ(d.At(kIdWhiteY).text, "0.");
            EXPECT_EQ(d.At(kIdWhiteX).limit, 8);
            EXPECT_EQ(d.At(kIdWhiteY).limit, 8);
            // Collects the disabled controls over the whole dialog and compares the complete set,
            // so a control that is wrongly disabled fails the test as much as one wrongly enabled.
            std::set<int> off;
            for (auto& [id, ctl] : d.controls)
                if (!ctl.enabled) off.insert(id);
            if (kind == CLRDLG_CMYK) {
                EXPECT_EQ(off, (std::set<int>{117, 118, 119, 120, 121, 122, 123, 124, 125}));
                EXPECT_EQ(d.At(kIdGcrUpDown).low, 0);
                EXPECT_EQ(d.At(kIdGcrUpDown).high, 1000);
                EXPECT_EQ(d.At(kIdGcrEdit).text, "250");
            } else {
                EXPECT_EQ(off, (std::set<int>{117, 118, 119, 120, 123, 124, 125, 130, 131, 132,
                                              133, 134, 135}));
                EXPECT_TRUE(d.At(kIdRgbToLabRadio).checked);
                EXPECT_FALSE(d.At(kIdLabToRgbRadio).checked);
            }
            d.Ok();
        };
        EXPECT_EQ(Run(kind, c), CLR_SUCCESS);
        // The kind and the template number are different numbers: the kind selects template 114 or
        // 128.
        EXPECT_EQ(dlg.shownTemplate.resourceId, kind == CLRDLG_CMYK ? 114 : 128);
    }
}

TEST_F(Dialogs, OkAtOnceCreatesABuiltInHandle) {
    for (int32_t kind : {CLRDLG_CMYK, CLRDLG_LAB}) {
        Caller c;
        dlg.script = [](ScriptedDialog& d) { d.Ok(); };
        ASSERT_EQ(Run(kind, c), CLR_SUCCESS);
        ASSERT_EQ(Zu_ClrIsValid(c.handle), CLR_SUCCESS);
        const int32_t space = kind == CLRDLG_CMYK ? CLRSPACE_CMYK : CLRSPACE_LAB;
        EXPECT_EQ(c.handle->srcSpace, space);
        EXPECT_EQ(c.handle->dstSpace, CLRSPACE_RGB);
        EXPECT_EQ(c.handle->method, CLRMETHOD_BUILTIN);
        // prepared holds the flags of the methods made ready, here just the built-in one, matching
        // the single flag the dialog passes on.
        EXPECT_EQ(c.handle->prepared, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
        ASSERT_NE(c.handle->white, nullptr);
        EXPECT_EQ(c.handle->white->id, CLRWHITE_D50);
        if (kind == CLRDLG_CMYK) {
            ASSERT_NE(c.handle->cmyk, nullptr);
            EXPECT_EQ(c.handle->cmyk->gcr, 250);
            // The handle converts as one made with GCR 250.
            CmykParams gcr{sizeof(CmykParams), 250, 1};
            ConversionParams p{};
            p.structSize = sizeof(p);
            p.method = p.flags = CLRMETHOD_BUILTIN;
            p.cmykParams = &gcr;
            ClrHandle* reference = nullptr;
            ASSERT_EQ(Zu_ClrInit(&reference, CLRSPACE_CMYK, CLRSPACE_RGB, &p), CLR_SUCCESS);
            uint8_t viaDialog[3], expected[3];
            const uint8_t cmykPixel[4] = {10, 60, 90, 40};
            ASSERT_EQ(Zu_ClrConvert(c.handle, cmykPixel, viaDialog, 1, 1, 0, 0), CLR_SUCCESS);
            ASSERT_EQ(Zu_ClrConvert(reference, cmykPixel, expected, 1, 1, 0, 0), CLR_SUCCESS);
            Zu_ClrFree(reference);
            EXPECT_EQ(std::memcmp(viaDialog, expected, 3), 0);
        }
        ExpectOpeningChoice(c, kind);
    }
}

TEST_F(Dialogs, WithoutADisplayTheOpeningChoiceIsTaken) {
    // No windowing module, a module that cannot show the dialog: both end as
    // OK pressed at once.
    for (bool module : {false, true}) {
        for (int32_t kind : {CLRDLG_CMYK, CLRDLG_LAB}) {
            // Two ways of having no display: with g_dialog null the loader returns no services,
            // and with the module present the services exist but fail to show the dialog. No
            // script is set, since neither way lets a user act.
            g_dialog = module ? &dlg : nullptr;
            dlg.cannotShow = true;
            Caller c;
            ASSERT_EQ(Run(kind, c), CLR_SUCCESS);
            ASSERT_EQ(Zu_ClrIsValid(c.handle), CLR_SUCCESS);
            EXPECT_EQ(c.handle->method, CLRMETHOD_BUILTIN);
            EXPECT_EQ(c.handle->prepared, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
            // The fallback must still go through the creation hook with the same block as a real
            // OK, not through a shortcut of its own.
            EXPECT_EQ(g_init.block.flags, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
            ExpectOpeningChoice(c, kind);
        }
    }
}

// ---- direction and byte order ----

TEST_F(Dialogs, CheckBoxesChooseThePair) {
    // The two boxes are independent: bgr changes the byte order on the RGB side and rgbSource
    // swaps the two sides. With both ticked in the CMYK dialog the handle converts BGR to CMYK;
    // with neither it converts CMYK to RGB.
    struct Case {
        bool bgr, rgbSource;
        int32_t rgb;
    } cases[] = {{false, false, CLRSPACE_RGB}, {true, false, CLRSPACE_BGR},
                 {false, true, CLRSPACE_RGB},  {true, true, CLRSPACE_BGR}};
    for (int32_t kind : {CLRDLG_CMYK, CLRDLG_LAB}) {
        const int32_t space = kind == CLRDLG_CMYK ? CLRSPACE_CMYK : CLRSPACE_LAB;
        for (const Case& k : cases) {
            Caller c;
            dlg.script = [k](ScriptedDialog& d) {
                if (k.bgr) d.Click(kIdBgrOrder);
                // Ticking twice leaves the box as it was.
                d.Click(kIdRgbSource);
                d.Click(kIdRgbSource);
                // Two clicks have already cancelled out, so this third one leaves the box ticked.
                // A dialog that merely noted that the box had been clicked would fail the cases
                // without it.
                if (k.rgbSource) d.Click(kIdRgbSource);
                d.Ok();
            };
            ASSERT_EQ(Run(kind, c), CLR_SUCCESS);
            ASSERT_EQ(Zu_ClrIsValid(c.handle), CLR_SUCCESS);
            EXPECT_EQ(c.handle->srcSpace, k.rgbSource ? k.rgb : space);
            EXPECT_EQ(c.handle->dstSpace, k.rgbSource ? space : k.rgb);
        }
    }
}

// ---- method list and enabling ----

TEST_F(Dialogs, MethodListEnablesTheControlsOfEachMethod) {
    // Enabled controls among those the method list governs, per index.
    const std::set<int> cmykIds{117, 118, 119, 120, 121, 122, 123, 124, 125, 126};
    // One set per list index. Index 2, custom ICC, turns on 117 to 120 for the profile names as
    // well as the white list 123. The white stays at D50 throughout, so the x and y edits are off
    // at every index.
    const std::set<int> cmyk[5] = {
        {126}, {123}, {117, 118, 119, 120, 123}, {}, {121, 122}};
    const std::set<int> labIds{117, 118, 119, 120, 123, 124, 125, 130, 131, 132, 133, 134, 135};
    // At index 4 only part of 130 to 135 is on, because one table at a time is usable, as chosen
    // by the radio buttons. LabTableRadioButtonsChooseTheUsableTable checks the switch between
    // them.
    const std::set<int> lab[5] = {
        {}, {123}, {117, 118, 119, 120, 123}, {}, {130, 131, 134, 135}};
    for (int32_t kind : {CLRDLG_CMYK, CLRDLG_LAB}) {
        const std::set<int>& ids = kind == CLRDLG_CMYK ? cmykIds : labIds;
        const std::set<int>* expected = kind == CLRDLG_CMYK ? cmyk : lab;
        Caller c;
        // The sequence visits each index twice, coming from a different entry each time: index 2,
        // for example, is reached from 1 and then from 4. A control that an earlier method left on
        // or off would show up on one of the two visits.
        dlg.script = [&](ScriptedDialog& d) {
            // Every order of moving between entries gives the same state.
            for (int index : {4, 0, 3, 1, 2, 4, 2, 0, 1, 3}) {
                d.Select(kIdMethodList, index);
                std::set<int> on;
                for (int id : ids)
                    if (d.Enabled(id)) on.insert(id);
                EXPECT_EQ(on, expected[index]) << "dialog " << kind << " index " << index;
            }
            d.Cancel();
        };
        EXPECT_EQ(Run(kind, c), 0);
    }
}

TEST_F(Dialogs, ChosenMethodReachesHandleAndBlock) {
    struct Case {
        int32_t kind;
        int index;
        bool rgbSource;
        int32_t expected;
    } cases[] = {
        {CLRDLG_CMYK, 1, false, CLRMETHOD_ICC},
        {CLRDLG_CMYK, 3, false, CLRMETHOD_EMULATION},
        {CLRDLG_CMYK, 4, false, CLRMETHOD_CUSTOM_EMULATION},
        // No RGB-to-CMYK table: the emulation methods become the formulas.
        {CLRDLG_CMYK, 3, true, CLRMETHOD_BUILTIN},
        {CLRDLG_CMYK, 4, true, CLRMETHOD_BUILTIN},
        {CLRDLG_CMYK, 2, true, CLRMETHOD_CUSTOM_ICC},
        // The CIELab dialog has tables both ways.
        {CLRDLG_LAB, 3, true, CLRMETHOD_EMULATION},
        {CLRDLG_LAB, 4, false, CLRMETHOD_CUSTOM_EMULATION},
    };
    for (const Case& k : cases) {
        for (bool withHandle : {true, false}) {
            // The CIELab dialog refuses a null handle pointer, so there is no such run to check.
            if (k.kind == CLRDLG_LAB && !withHandle) continue;
            // The cases share g_init, and the count is expected to be exactly 1 or 0 for each run.
            g_init = InitCall{};
            Caller c;
            dlg.script = [k](ScriptedDialog& d) {
                d.Select(kIdMethodList, k.index);
                // The direction is changed after the method was chosen. Index 3 in the CMYK dialog
                // would give the emulation method, yet with RGB as source both the block and the
                // creation call must show the built-in one.
                if (k.rgbSource) d.Click(kIdRgbSource);
                d.Ok();
            };
            const int32_t r = Run(k.kind, c, withHandle);
            SCOPED_TRACE(::testing::Message() << "dialog " << k.kind << " index " << k.index
                                              << " handle " << withHandle);
            EXPECT_EQ(c.block.method, k.expected);
            EXPECT_EQ(c.block.flags, static_cast<uint32_t>(k.expected));
            EXPECT_EQ(c.block.emulationCheck, 8);
            c.ExpectPointersKept();
            if (!withHandle) {
                EXPECT_EQ(r, CLR_SUCCESS);
                // No handle pointer means no creation call, but the choice is still written to the
                // block.
                EXPECT_EQ(g_init.count, 0);
                continue;
            }
            ASSERT_EQ(g_init.count, 1);
            EXPECT_EQ(g_init.block.method, k.expected);
            EXPECT_EQ(g_init.block.flags, static_cast<uint32_t>(k.expected));
            EXPECT_EQ(g_init.block.emulationCheck, 8);
            // Whatever creation gave is the result; a failed creation stores no
            // handle.
            if (r == CLR_SUCCESS) {
                // The ICC and custom table cases have no file names chosen, so creation may fail.
                // The test accepts either outcome and checks only that the handle agrees with the
                // result.
                EXPECT_EQ(Zu_ClrIsValid(c.handle), CLR_SUCCESS);
                EXPECT_EQ(c.handle->method, k.expected);
            } else {
                EXPECT_EQ(c.handle, nullptr);
            }
        }
    }
}

TEST_F(Dialogs, FailedCreationIsReturnedAndTheBlockWrittenAllTheSame) {
    g_init.forcedResult = CLR_ERR_BAD_PROFILE;
    Caller c;
    // The scripted file chooser hands these out in order, one for each Browse click, so the order
    // of the clicks below decides which edit gets which name.
    dlg.chooserAnswers = {"/data/printer.icm", "/data/screen.icm"};
    dlg.script = [](ScriptedDialog& d) {
        // Typed before the method changes, because the GCR edit is enabled only under the built-in
        // entry. The value must survive the switch and still be read at OK.
        d.Type(kIdGcrEdit, "400");
        d.Select(kIdMethodList, 2);
        d.Click(kIdSrcProfileBrowse);
        d.Click(kIdDstProfileBrowse);
        d.SelectText(kIdWhiteList, "D65");
        d.Ok();
    };
    EXPECT_EQ(Run(CLRDLG_CMYK, c), CLR_ERR_BAD_PROFILE);
    EXPECT_EQ(c.handle, nullptr);
    EXPECT_EQ(c.block.method, CLRMETHOD_CUSTOM_ICC);
    EXPECT_EQ(c.block.flags, static_cast<uint32_t>(CLRMETHOD_CUSTOM_ICC));
    EXPECT_STREQ(c.block.srcProfileName, "/data/printer.icm");
    EXPECT_STREQ(c.block.dstProfileName, "/data/screen.icm");
    // The caller's "caller-table" is replaced even though this method uses no table, so the block
    // does not mix old names with the new choice.
    EXPECT_STREQ(c.block.emulationFileName, "");
    EXPECT_EQ(c.white.id, CLRWHITE_D65);
    EXPECT_EQ(c.cmyk.gcr, 400);
    EXPECT_EQ(c.cmyk.mask, 1u);

    // And with the real creation: an unreadable custom table name.
    g_init = InitCall{};
    // Resetting g_init just above cleared the forced result, so this run reaches the real
    // Zu_ClrInit and fails because the file does not exist.
    Caller e;
    dlg.chooserAnswers = {"/nonexistent/table.tif"};
    dlg.script = [](ScriptedDialog& d) {
        d.Select(kIdMethodList, 4);
        d.Click(kIdCmykTableBrowse);
        d.Ok();
    };
    const int32_t r = Run(CLRDLG_CMYK, e);
    EXPECT_NE(r, CLR_SUCCESS);
    EXPECT_EQ(e.handle, nullptr);
    EXPECT_STREQ(e.block.emulationFileName, "/nonexistent/table.tif");
    EXPECT_EQ(e.block.method, CLRMETHOD_CUSTOM_EMULATION);
}

// ---- profile names ----

TEST_F(Dialogs, CustomProfileNamesFollowTheDirection) {
    // In the CMYK dialog the first edit holds the CMYK profile and the second the RGB one,
    // whatever the direction. With a.icm and b.icm chosen and RGB as source, creation must get
    // b.icm as source and a.icm as destination. The caller still receives a.icm, b.icm as shown in
    // the edits, unless no handle was asked for, when it receives b.icm, a.icm.
    struct Case {
        int32_t kind;
        bool rgbSource, withHandle;
        const char *initSrc, *initDst;      // as Zu_ClrInit sees them
        const char *writtenSrc, *writtenDst;  // as the caller receives them
    } cases[] = {
        {CLRDLG_CMYK, false, true, "a.icm", "b.icm", "a.icm", "b.icm"},
        {CLRDLG_CMYK, true, true, "b.icm", "a.icm", "a.icm", "b.icm"},
        // Without a handle the caller gets the conversion's order.
        {CLRDLG_CMYK, true, false, nullptr, nullptr, "b.icm", "a.icm"},
        {CLRDLG_LAB, true, true, "b.icm", "a.icm", "a.icm", "b.icm"},
    };
    for (const Case& k : cases) {
        g_init = InitCall{};
        // The names are not real files, and only their order matters here, so creation is cut
        // short after it has been recorded.
        g_init.forcedResult = CLR_ERR_BAD_PROFILE;
        Caller c;
        // dlg is shared by all cases, and the count of requests below must cover this run alone.
        dlg.chooserRequests.clear();
        dlg.chooserAnswers = {"a.icm", "b.icm"};
        dlg.script = [k](ScriptedDialog& d) {
            d.Select(kIdMethodList, 2);
            d.Click(kIdSrcProfileBrowse);
            d.Click(kIdDstProfileBrowse);
            EXPECT_EQ(d.At(kIdSrcProfileEdit).text, "a.icm");
            EXPECT_EQ(d.At(kIdDstProfileEdit).text, "b.icm");
            // Clicked after both names are in place, so the swap has to happen when the names are
            // used and not when they are picked.
            if (k.rgbSource) d.Click(kIdRgbSource);
            d.Ok();
        };
        Run(k.kind, c, k.withHandle);
        SCOPED_TRACE(::testing::Message() << "dialog " << k.kind << " rgbSource " << k.rgbSource
                                          << " handle " << k.withHandle);
        if (k.initSrc) {
            ASSERT_EQ(g_init.count, 1);
            EXPECT_STREQ(g_init.block.srcProfileName, k.initSrc);
            EXPECT_STREQ(g_init.block.dstProfileName, k.initDst);
        } else {
            EXPECT_EQ(g_init.count, 0);
        }
        EXPECT_STREQ(c.block.srcProfileName, k.writtenSrc);
        EXPECT_STREQ(c.block.dstProfileName, k.writtenDst);
        ASSERT_EQ(dlg.chooserRequests.size(), 2u);
        // The titles follow the dialog kind and not the direction, as the edits do.
        EXPECT_EQ(dlg.chooserRequests[0].title,
                  k.kind == CLRDLG_CMYK ? "Open CMYK Profile" : "Open LAB Profile");
        EXPECT_EQ(dlg.chooserRequests[1].title, "Open RGB Profile");
        for (const auto& q : dlg.chooserRequests) {
            EXPECT_EQ(q.filterName, "ICC Files (*.ICM)");
            EXPECT_EQ(q.filterPattern, "*.ICM");
            // The size of the name buffer, terminator included: a name of 259 characters fits and
            // one of 260 does not, which CancelledChooserChangesNothing relies on.
            EXPECT_EQ(q.size, 260);
        }
    }
}

TEST_F(Dialogs, CancelledChooserChangesNothing) {
    Caller c;
    // A name, a cancelled chooser, and a name of 260 characters that would need 261 bytes with its
    // terminator and so cannot fit.
    dlg.chooserAnswers = {"first.icm", std::nullopt, std::string(260, 'n')};
    dlg.script = [](ScriptedDialog& d) {
        d.Select(kIdMethodList, 2);
        d.Click(kIdSrcProfileBrowse);
        d.Click(kIdSrcProfileBrowse);  // cancelled
        d.Click(kIdSrcProfileBrowse);  // a name that does not fit
        EXPECT_EQ(d.At(kIdSrcProfileEdit).text, "first.icm");
        d.Cancel();
    };
    EXPECT_EQ(Run(CLRDLG_CMYK, c), 0);
    // The first run only showed that the edit text survives. This one presses OK to show that the
    // stored name does too, with creation forced to fail because first.icm is no real file.
    g_init.forcedResult = CLR_ERR_BAD_PROFILE;
    dlg.chooserAnswers = {"first.icm", std::nullopt};
    dlg.script = [](ScriptedDialog& d) {
        d.Select(kIdMethodList, 2);
        d.Click(kIdSrcProfileBrowse);
        d.Click(kIdSrcProfileBrowse);
        d.Ok();
    };
    Run(CLRDLG_CMYK, c);
    EXPECT_STREQ(c.block.srcProfileName, "first.icm");
}

// ---- the CIELab dialog's tables ----

TEST_F(Dialogs, LabTableRadioButtonsChooseTheUsableTable) {
    Caller c;
    dlg.chooserAnswers = {"/t/lab.tif", "/t/rgb.tif"};
    dlg.script = [](ScriptedDialog& d) {
        d.Select(kIdMethodList, 4);
        // The radio button for RGB to Lab is the one checked at opening, so the Lab table starts
        // out as the usable one.
        EXPECT_TRUE(d.Enabled(kIdLabTableBrowse));
        EXPECT_FALSE(d.Enabled(kIdRgbTableBrowse));
        d.Click(kIdLabTableBrowse);
        d.Click(kIdLabToRgbRadio);
        EXPECT_FALSE(d.Enabled(kIdLabTableEdit));
        EXPECT_FALSE(d.Enabled(kIdLabTableBrowse));
        EXPECT_TRUE(d.Enabled(kIdRgbTableEdit));
        EXPECT_TRUE(d.Enabled(kIdRgbTableBrowse));
        // Leaving the method and coming back keeps the radio choice.
        d.Select(kIdMethodList, 0);
        d.Select(kIdMethodList, 4);
        EXPECT_TRUE(d.Enabled(kIdRgbTableBrowse));
        EXPECT_FALSE(d.Enabled(kIdLabTableBrowse));
        d.Click(kIdRgbTableBrowse);
        EXPECT_EQ(d.At(kIdRgbTableEdit).text, "/t/rgb.tif");
        EXPECT_EQ(d.At(kIdLabTableEdit).text, "/t/lab.tif");
        d.Ok();
    };
    const int32_t r = Run(CLRDLG_LAB, c);
    ASSERT_EQ(g_init.count, 1);
    // The radio buttons pick the table, not the direction of the conversion. With the Lab to RGB
    // button chosen and no box ticked, the pair is still Lab to RGB, as at opening.
    EXPECT_EQ(g_init.src, CLRSPACE_LAB);
    EXPECT_EQ(g_init.dst, CLRSPACE_RGB);
    // Both names were chosen and both stay visible in their edits, but the block has room for one
    // table name and takes the one the radio button selects.
    EXPECT_STREQ(g_init.block.emulationFileName, "/t/rgb.tif");
    EXPECT_EQ(g_init.block.method, CLRMETHOD_CUSTOM_EMULATION);
    EXPECT_STREQ(c.block.emulationFileName, "/t/rgb.tif");
    EXPECT_EQ(c.block.method, CLRMETHOD_CUSTOM_EMULATION);
    // Creation runs for real on a table name that need not exist, so its result is left open; what
    // must hold is that a failure stores no handle.
    if (r != CLR_SUCCESS) {
        EXPECT_EQ(c.handle, nullptr);
    }
    ASSERT_EQ(dlg.chooserRequests.size(), 2u);
    EXPECT_EQ(dlg.chooserRequests[0].title, "Open destination Lab image");
    EXPECT_EQ(dlg.chooserRequests[1].title, "Open destination RGB image");
    EXPECT_EQ(dlg.chooserRequests[1].filterName, "TIFF Files (*.TIF)");
    EXPECT_EQ(dlg.chooserRequests[1].filterPattern, "*.TIF");
    EXPECT_EQ(dlg.chooserRequests[1].defaultExtension, "*.TIF");
}

// ---- white point and the edits read at OK ----

TEST_F(Dialogs, WhiteListSetsTheIdAndTheCustomEdits) {
    for (int32_t kind : {CLRDLG_CMYK, CLRDLG_LAB}) {
        Caller c;
        dlg.script = [](ScriptedDialog& d) {
            d.Select(kIdMethodList, 1);
            EXPECT_TRUE(d.Enabled(kIdWhiteList));
            EXPECT_FALSE(d.Enabled(kIdWhiteX));
            d.SelectText(kIdWhiteList, "Custom (xyY) point");
            EXPECT_TRUE(d.Enabled(kIdWhiteX));
            EXPECT_TRUE(d.Enabled(kIdWhiteY));
            d.SelectText(kIdWhiteList, "D65");
            EXPECT_FALSE(d.Enabled(kIdWhiteX));
            EXPECT_FALSE(d.Enabled(kIdWhiteY));
            d.SelectText(kIdWhiteList, "Custom (xyY) point");
            // The method list follows the white: x and y stay usable under
            // the ICC methods, and the custom white survives leaving them.
            d.Select(kIdMethodList, 2);
            EXPECT_TRUE(d.Enabled(kIdWhiteX));
            d.Select(kIdMethodList, 0);
            EXPECT_FALSE(d.Enabled(kIdWhiteList));
            EXPECT_FALSE(d.Enabled(kIdWhiteX));
            d.Select(kIdMethodList, 1);
            EXPECT_TRUE(d.Enabled(kIdWhiteX));
            d.Type(kIdWhiteX, "0.3127");
            // Blanks around a number are accepted, so " 0.329 " reads as 0.329.
            d.Type(kIdWhiteY, " 0.329 ");
            // By the time OK is pressed the x and y edits are disabled again. Their text is read
            // all the same, and the custom white reaches both the block and the creation call.
            d.Select(kIdMethodList, 0);
            d.Ok();
        };
        g_init.forcedResult = CLR_ERR_BAD_PROFILE;
        Run(kind, c);
        EXPECT_EQ(c.white.id, CLRWHITE_CUSTOM);
        // An exact comparison: the text must be converted to the same double as the literal,
        // without a detour through lower precision.
        EXPECT_EQ(c.white.x, 0.3127);
        EXPECT_EQ(c.white.y, 0.329);
        EXPECT_EQ(g_init.white.id, CLRWHITE_CUSTOM);
        EXPECT_EQ(g_init.white.y, 0.329);
        EXPECT_EQ(c.block.method, CLRMETHOD_BUILTIN);
    }
    // Each white of the list.
    g_init = InitCall{};
    // The white id is the number in the list text, with 0 for the custom point. The names, not the
    // list positions, are used to select, so the order of the entries does not matter here.
    const std::pair<const char*, int32_t> whites[] = {
        {"D50", 50}, {"D55", 55}, {"D65", 65}, {"D75", 75}, {"D93", 93}, {"Custom (xyY) point", 0}};
    for (const auto& [listText, id] : whites) {
        Caller c;
        const char* text = listText;  // (clang 14 captures no structured binding)
        dlg.script = [text](ScriptedDialog& d) {
            d.Select(kIdMethodList, 1);
            d.SelectText(kIdWhiteList, text);
            // Back to the built-in method, so the real creation succeeds without any profile and
            // the white can be checked on the handle itself.
            d.Select(kIdMethodList, 0);
            d.Ok();
        };
        EXPECT_EQ(Run(CLRDLG_LAB, c), CLR_SUCCESS);
        EXPECT_EQ(c.white.id, id) << text;
        ASSERT_NE(c.handle, nullptr);
        EXPECT_EQ(c.handle->white->id, id);
    }
}

TEST_F(Dialogs, InvalidEditTextKeepsTheWorkingValue) {
    // x and gcr are judged separately and merely share a row. Plain decimals pass, so ".5" gives
    // 0.5, while signs, exponents, commas, a second point and empty text are refused. GCR takes
    // whole numbers from 0 to 1000: 1000 is kept, 1001 is not. Refused text leaves the opening
    // values 0.0 and 250, and OK still succeeds.
    struct Case {
        const char *x, *gcr;
        double expectedX;
        int32_t expectedGcr;
    } cases[] = {
        {"0.25", "0", 0.25, 0},      {"1", "1000", 1.0, 1000},   {".5", " 12 ", 0.5, 12},
        {"abc", "1001", 0.0, 250},   {"1.2.3", "-5", 0.0, 250},  {"", "", 0.0, 250},
        {"-0.3", "12a", 0.0, 250},   {"1e-3", "2,5", 0.0, 250},  {"0,3", "99999", 0.0, 250},
    };
    for (const Case& k : cases) {
        Caller c;
        dlg.script = [k](ScriptedDialog& d) {
            // The edits are filled under the methods that enable them: GCR under the built-in
            // entry, x once the custom white is chosen.
            d.Type(kIdGcrEdit, k.gcr);
            d.Select(kIdMethodList, 1);
            d.SelectText(kIdWhiteList, "Custom (xyY) point");
            d.Type(kIdWhiteX, k.x);
            d.Select(kIdMethodList, 0);
            d.Ok();
        };
        ASSERT_EQ(Run(CLRDLG_CMYK, c), CLR_SUCCESS);
        EXPECT_EQ(c.white.x, k.expectedX) << "'" << k.x << "'";
        EXPECT_EQ(c.cmyk.gcr, k.expectedGcr) << "'" << k.gcr << "'";
        EXPECT_EQ(c.handle->cmyk->gcr, k.expectedGcr);
    }
    // The edits take at most 8 characters.
    Caller c;
    dlg.script = [](ScriptedDialog& d) {
        d.Select(kIdMethodList, 1);
        d.SelectText(kIdWhiteList, "Custom (xyY) point");
        d.Type(kIdWhiteX, "0.123456789");
        d.Ok();
    };
    g_init.forcedResult = CLR_ERR_BAD_PROFILE;
    Run(CLRDLG_CMYK, c);
    // "0.123456789" is cut to its first 8 characters, "0.123456", as it is typed, so the value
    // read at OK is the shortened one and not a rounded one.
    EXPECT_EQ(c.white.x, 0.123456);
}

TEST(DialogText, ChromaticityShownWithEightSignificantDigits) {
    // Trailing zeros are dropped but the decimal point stays, so 1.0 becomes "1." and 12.5 stays
    // "12.5". One third shows the limit of eight digits.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0."}, {1.0, "1."}, {0.3127, "0.3127"}, {1.0 / 3.0, "0.33333333"}, {12.5, "12.5"}};
    for (auto [v, text] : cases) {
        char out[32];
        FormatChromaticity(v, out, sizeof(out));
        EXPECT_STREQ(out, text);
    }
}

// ---- Cancel ----

TEST_F(Dialogs, CancelCreatesAndWritesNothing) {
    for (int32_t kind : {CLRDLG_CMYK, CLRDLG_LAB}) {
        // Closing the window by its box must count as Cancel, not as OK.
        for (bool closeBox : {false, true}) {
            Caller c;
            const ConversionParams before = c.block;
            dlg.chooserAnswers = {"x.icm"};
            dlg.script = [closeBox](ScriptedDialog& d) {
                // The script changes the method, a profile name and the direction first, so the
                // test shows that choices already made are dropped and not just that an untouched
                // dialog writes nothing.
                d.Select(kIdMethodList, 2);
                d.Click(kIdSrcProfileBrowse);
                d.Click(kIdRgbSource);
                if (closeBox) d.Close();
                else d.Cancel();
            };
            EXPECT_EQ(Run(kind, c), 0);
            EXPECT_EQ(c.handle, nullptr);
            EXPECT_EQ(std::memcmp(&before, &c.block, sizeof(before)), 0);
            // The records behind the pointers lie outside the block, so the memcmp above does not
            // cover them and they are checked by their planted values.
            EXPECT_EQ(c.white.id, 77);
            EXPECT_EQ(c.cmyk.gcr, 999);
        }
    }
    EXPECT_EQ(g_init.count, 0);
}

// ---- templates ----

TEST(DialogTemplates, BothTemplatesAreEmbeddedAndWellFormed) {
    // ids lists the controls that code can address; those with id -1 are left out. firstTabStop is
    // the first control in template order that has the tab stop style: 116 in the CMYK dialog, the
    // OK button 1 in the CIELab one.
    struct Expect {
        int32_t id;
        const char* caption;
        int32_t cx, cy, firstTabStop;
        std::set<int> ids;
    } dialogs[] = {
        {114, "CMYK color settings", 238, 231, 116,
         {1, 2, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 1001, 1002}},
        {128, "CIELab color settings", 242, 311, 1,
         {1, 2, 116, 117, 118, 119, 120, 123, 124, 125, 129, 130, 131, 132, 133, 134, 135, 1001,
          1002}},
    };
    for (const Expect& e : dialogs) {
        DialogTemplate t;
        ASSERT_TRUE(LoadDialogTemplate(e.id, &t)) << e.id;
        EXPECT_STREQ(t.tmpl.caption, e.caption);
        EXPECT_EQ(t.tmpl.cx, e.cx);
        EXPECT_EQ(t.tmpl.cy, e.cy);
        EXPECT_EQ(t.tmpl.fontPoints, 8);
        EXPECT_STREQ(t.tmpl.fontName, "MS Sans Serif");
        EXPECT_EQ(t.tmpl.style, ZU_DS_MODALFRAME | ZU_DS_CAPTION | ZU_DS_SYSMENU);
        std::set<int> ids;
        int firstTab = 0;
        for (const ZuDlgControl& c : std::span(t.controls, t.count)) {
            if (c.id != -1) ids.insert(c.id);
            // 0 means none found yet, so later tab stops do not replace the first. The order of
            // the lines in a template therefore matters.
            if (!firstTab && (c.style & ZU_CS_TABSTOP)) firstTab = c.id;
            // Tab stops: lists, edits, push buttons and check boxes only.
            const bool tabKind = c.kind == ZU_CTL_DROPLIST || c.kind == ZU_CTL_EDIT ||
                                 c.kind == ZU_CTL_BUTTON || c.kind == ZU_CTL_DEFBUTTON ||
                                 c.kind == ZU_CTL_CHECKBOX;
            EXPECT_EQ((c.style & ZU_CS_TABSTOP) != 0, tabKind) << c.id << " " << c.text;
            if (c.kind == ZU_CTL_EDIT) {
                EXPECT_EQ(c.style, ZU_CS_TABSTOP | ZU_CS_BORDER | ZU_CS_AUTOHSCROLL);
            }
            if (c.kind == ZU_CTL_DEFBUTTON) {
                EXPECT_EQ(c.id, 1);
            }
            if (c.kind == ZU_CTL_CHECKBOX || c.kind == ZU_CTL_RADIO) {
                EXPECT_TRUE(c.style & ZU_CS_AUTO);
            }
            if (c.kind == ZU_CTL_UPDOWN) {
                // The up-down control must come directly after control 126, the one it belongs to.
                // c is a reference into t.controls, so stepping back one element is valid except
                // for the first, which the test on the index rules out.
                EXPECT_EQ(&c - t.controls > 0 ? (&c)[-1].id : 0, 126) << "buddy";
            }
            // Inside the dialog.
            EXPECT_GE(c.x, 0);
            EXPECT_LE(c.x + c.cx, e.cx) << c.id << " " << c.text;
            // The height given for a drop-down list includes its opened part, which may hang below
            // the dialog. Only the closed line of 12 units has to fit.
            EXPECT_LE(c.y + (c.kind == ZU_CTL_DROPLIST ? 12 : c.cy), e.cy) << c.id;
        }
        EXPECT_EQ(ids, e.ids);
        EXPECT_EQ(firstTab, e.firstTabStop);
        // No two controls overlap, apart from group frames around their
        // contents (a drop-down list takes one line until it is opened).
        for (int i = 0; i < t.count; ++i) {
            for (int j = i + 1; j < t.count; ++j) {
                const ZuDlgControl& a = t.controls[i];
                const ZuDlgControl& b = t.controls[j];
                if (a.kind == ZU_CTL_GROUP || b.kind == ZU_CTL_GROUP) continue;
                if (a.kind == ZU_CTL_UPDOWN || b.kind == ZU_CTL_UPDOWN) continue;  // joins its buddy
                auto h = [](const ZuDlgControl& c) { return c.kind == ZU_CTL_DROPLIST ? 12 : c.cy; };
                // Two controls are apart if one ends at or before the start of the other, across
                // or down. Touching edges are fine: one at x 10 with width 20 ends at 30 and may
                // have a neighbour that starts at 30.
                const bool apart = a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + h(a) <= b.y ||
                                   b.y + h(b) <= a.y;
                EXPECT_TRUE(apart) << "'" << a.text << "' " << a.id << " and '" << b.text << "' "
                                   << b.id;
            }
        }
    }
    DialogTemplate lab;
    ASSERT_TRUE(LoadDialogTemplate(128, &lab));
    bool misspelt = false;
    for (const ZuDlgControl& c : std::span(lab.controls, lab.count))
        misspelt |= std::strcmp(c.text, "Destinantion R&GB table") == 0;
    EXPECT_TRUE(misspelt) << "the label text is kept as designed";
}

TEST(DialogTemplates, ParserRefusesMalformedText) {
    // The smallest useful template: a size, a caption and one control. It must parse, since
    // otherwise the refusals below could all come from some common mistake in the test text.
    const char* good = "DIALOG 10 10\nCAPTION \"c\"\nlabel -1 1 1 5 5 \"a b\"\n";
    DialogTemplate t;
    ASSERT_TRUE(ParseDialogTemplate(good, std::strlen(good), 1, &t));
    ASSERT_EQ(t.count, 1);
    EXPECT_STREQ(t.controls[0].text, "a b");
    const char* bad[] = {
        "CAPTION \"c\"\n",                                   // no size
        "DIALOG 10 10\n",                                    // no caption
        "DIALOG 10 10\nCAPTION \"c\nx",                      // open quote
        "DIALOG 10 x\nCAPTION \"c\"\n",                      // not a number
        "DIALOG 10 10\nCAPTION \"c\"\nslider 1 1 1 1 1\n",   // unknown kind
        "DIALOG 10 10\nCAPTION \"c\"\nedit 5 1 1 1\n",       // short line
        "DIALOG 10 10\nCAPTION \"c\"\nedit 5 1 1 1 1 wavy\n",  // unknown flag
        "DIALOG 10 10\nCAPTION \"c\"\nedit 5 1 1 1 1\nedit 5 2 2 2 2\n",  // same id twice
        "DIALOG 10 10\nCAPTION \"c\"\nlabel -1 1 1 1 1 \"a\" tabstop\n",  // text not last
    };
    // The length is passed along with each text, and only the refusal is checked; what t holds
    // after a failed parse is not relied on.
    for (const char* b : bad) EXPECT_FALSE(ParseDialogTemplate(b, std::strlen(b), 1, &t)) << b;
}

}  // namespace
}  // namespace zuclr
