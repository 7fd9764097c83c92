// The settings dialogs as Win32 windows, under Wine on a virtual X server.
// Each test opens a dialog through Zu_ClrDlg of zuclr.dll and checks the
// handle and the block that come back; the user is played from outside the
// program by tests/dialogs/wine_dialogs.sh (screenshots and keys through
// xdotool), which runs one test at a time and sets ZUCLR_WINE_DIALOGS.
// Without it the tests skip, since nobody would close the dialogs.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "api/handle.h"
#include "zuclr.h"

namespace {

class WineDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("ZUCLR_WINE_DIALOGS"))
            GTEST_SKIP() << "run by tests/dialogs/wine_dialogs.sh, which plays the user";
        std::memset(&block_, 0x33, sizeof(block_));
        block_.whitePoint = &white_;
        block_.cmykParams = &cmyk_;
        block_.yuvParams = nullptr;
        block_.labParams = nullptr;
    }
    void TearDown() override {
        if (handle_ && Zu_ClrIsValid(handle_) == CLR_SUCCESS) Zu_ClrFree(handle_);
    }

    WhitePoint white_{7, 7.0, 7.0};
    CmykParams cmyk_{1, 2, 3};
    ConversionParams block_;
    ClrHandle* handle_ = nullptr;
};

// Tab from the method list reaches the GCR edit (every control between is
// disabled) with its text selected; the up-down answers the arrow keys;
// the mnemonics tick both boxes; Enter presses the default button.
TEST_F(WineDialogs, CmykByKeyboard) {
    ASSERT_EQ(Zu_ClrDlg(CLRDLG_CMYK, nullptr, &handle_, &block_), CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrIsValid(handle_), CLR_SUCCESS);
    EXPECT_EQ(handle_->srcSpace, CLRSPACE_BGR);
    EXPECT_EQ(handle_->dstSpace, CLRSPACE_CMYK);
    EXPECT_EQ(handle_->method, CLRMETHOD_BUILTIN);
    ASSERT_NE(handle_->cmyk, nullptr);
    EXPECT_EQ(handle_->cmyk->gcr, 501);
    EXPECT_EQ(block_.method, CLRMETHOD_BUILTIN);
    EXPECT_EQ(block_.flags, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
    EXPECT_EQ(block_.structSize, sizeof(ConversionParams));
    EXPECT_EQ(block_.emulationCheck, 8);
    EXPECT_EQ(white_.id, CLRWHITE_D50);
    EXPECT_EQ(cmyk_.gcr, 501);
    EXPECT_EQ(cmyk_.mask, 1u);
    EXPECT_STREQ(block_.srcProfileName, "");
}

// The list keys choose "ICC profiling" and the custom white; x and y are
// typed into their edits.
TEST_F(WineDialogs, LabCustomWhite) {
    const int32_t r = Zu_ClrDlg(CLRDLG_LAB, nullptr, &handle_, &block_);
    EXPECT_EQ(block_.method, CLRMETHOD_ICC);
    EXPECT_EQ(block_.flags, static_cast<uint32_t>(CLRMETHOD_ICC));
    EXPECT_EQ(white_.id, CLRWHITE_CUSTOM);
    EXPECT_EQ(white_.x, 0.3127);
    EXPECT_EQ(white_.y, 0.329);
    EXPECT_EQ(cmyk_.gcr, 2) << "the CIELab dialog leaves the CMYK record alone";
    if (r == CLR_SUCCESS) {
        ASSERT_EQ(Zu_ClrIsValid(handle_), CLR_SUCCESS);
        EXPECT_EQ(handle_->srcSpace, CLRSPACE_LAB);
        EXPECT_EQ(handle_->dstSpace, CLRSPACE_RGB);
        EXPECT_EQ(handle_->white->id, CLRWHITE_CUSTOM);
    } else {
        EXPECT_EQ(handle_, nullptr);
    }
}

// The radio button picks the CIELab-to-RGB table and its "..." opens the
// common file dialog, in which the script types the name of an existing
// file (ZUCLR_DIALOG_TABLE, a Windows path).
TEST_F(WineDialogs, LabRgbTableFromTheFileDialog) {
    const char* table = std::getenv("ZUCLR_DIALOG_TABLE");
    ASSERT_NE(table, nullptr);
    const int32_t r = Zu_ClrDlg(CLRDLG_LAB, nullptr, &handle_, &block_);
    EXPECT_STREQ(block_.emulationFileName, table);
    EXPECT_EQ(block_.method, CLRMETHOD_CUSTOM_EMULATION);
    EXPECT_EQ(block_.flags, static_cast<uint32_t>(CLRMETHOD_CUSTOM_EMULATION));
    EXPECT_STREQ(block_.srcProfileName, "");
    EXPECT_EQ(r, CLR_SUCCESS);
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(handle_->method, CLRMETHOD_CUSTOM_EMULATION);
    EXPECT_STREQ(handle_->emulationFileName, table);
}

// An owner that is no window: the dialog is shown all the same, and Escape
// cancels it with nothing written.
TEST_F(WineDialogs, EscapeCancelsOverAMissingOwner) {
    const ConversionParams before = block_;
    const int32_t r = Zu_ClrDlg(CLRDLG_CMYK, reinterpret_cast<ClrWindow>(uintptr_t{0x3ffffff}),
                                &handle_, &block_);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(std::memcmp(&before, &block_, sizeof(before)), 0);
    EXPECT_EQ(white_.id, 7);
    EXPECT_EQ(cmyk_.gcr, 2);
}

// Over an application window the dialog is owned by it; the CIELab
// dialog's first tab stop is OK, so Space presses it at once.
TEST_F(WineDialogs, LabOverAnOwnerWindow) {
    HWND owner = CreateWindowExW(0, L"STATIC", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                 600, 500, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    std::atomic<HWND> seenOwner{nullptr};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (HWND dlg = FindWindowW(nullptr, L"CIELab color settings")) {
                seenOwner = GetWindow(dlg, GW_OWNER);
                return;
            }
            Sleep(50);
        }
    });
    const int32_t r = Zu_ClrDlg(CLRDLG_LAB, static_cast<ClrWindow>(owner), &handle_, &block_);
    done = true;
    watcher.join();
    EXPECT_EQ(seenOwner.load(), owner);
    EXPECT_EQ(r, CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrIsValid(handle_), CLR_SUCCESS);
    EXPECT_EQ(handle_->srcSpace, CLRSPACE_LAB);
    EXPECT_EQ(handle_->dstSpace, CLRSPACE_RGB);
    EXPECT_EQ(handle_->method, CLRMETHOD_BUILTIN);
    EXPECT_EQ(block_.flags, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
    DestroyWindow(owner);
}

}  // namespace
