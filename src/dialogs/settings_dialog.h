// The CMYK and CIELab settings dialogs behind Zu_ClrDlg: working state,
// dialog procedure and the call's steps, over the dialog services.
#pragma once

#include <cstdint>

#include "platform/dialog_services.h"
#include "zuclr.h"

namespace zuclr {

inline constexpr int32_t kCmykDialogResource = 114;
inline constexpr int32_t kLabDialogResource = 128;

// Control ids shared by the two templates.
enum DialogControlId : int32_t {
    kIdOk = 1,
    kIdCancel = 2,
    kIdMethodList = 116,
    kIdSrcProfileEdit = 117,
    kIdSrcProfileBrowse = 118,
    kIdDstProfileEdit = 119,
    kIdDstProfileBrowse = 120,
    kIdCmykTableEdit = 121,    // CMYK dialog
    kIdCmykTableBrowse = 122,  // CMYK dialog
    kIdWhiteList = 123,
    kIdWhiteX = 124,
    kIdWhiteY = 125,
    kIdGcrEdit = 126,    // CMYK dialog
    kIdGcrUpDown = 127,  // CMYK dialog
    kIdLabTableEdit = 130,
    kIdLabTableBrowse = 131,
    kIdRgbTableEdit = 132,
    kIdRgbTableBrowse = 133,
    kIdRgbToLabRadio = 134,
    kIdLabToRgbRadio = 135,
    kIdBgrOrder = 1001,
    kIdRgbSource = 1002,
};

inline constexpr int kNameSize = 260;

// Working state of one Zu_ClrDlg call. Points into itself: not copied.
struct DlgState {
    ConversionParams* block;  // &params
    int32_t rgbTable;         // CIELab dialog: 1 for the CIELab-to-RGB table
    int32_t bgrOrder;
    int32_t rgbSource;  // 1 when RGB is the source of the conversion
    char* scratchName;  // scratch
    WhitePoint white;
    CmykParams cmyk;
    ConversionParams params;
    char scratch[kNameSize];

    int32_t dialog;  // CLRDLG_CMYK or CLRDLG_LAB
    const ZuDlgServices* services;
};

// Starting values of the working state for a dialog kind.
void InitDlgState(DlgState* state, int32_t dialog, const ZuDlgServices* services);

// What choosing method-list index `index` does to the working block (both
// fields take the entry's method).
void ApplyMethodIndex(DlgState* state, int32_t index);

// The dialog procedure of both dialogs; userData is the DlgState.
void SettingsDialogProc(ZuDialog* dialog, int32_t message, int32_t controlId, void* userData);

// Seams of Zu_ClrDlg: where the dialog services come from (called only when
// a dialog is to be shown; null when there are none) and how the handle is
// made.
struct DialogHooks {
    const ZuDlgServices* (*loadServices)();
    int32_t(ZUCLR_CALL* createHandle)(ClrHandle** handle, int32_t src, int32_t dst,
                                      ConversionParams* params);
};

int32_t RunSettingsDialog(const DialogHooks& hooks, int32_t dialog, ClrWindow parent,
                          ClrHandle** handle, ConversionParams* params);

// Text of x and y in their edits: up to 8 significant digits, a decimal
// point always present ("0." for zero).
void FormatChromaticity(double value, char* out, int size);
// Reads an edit's decimal number (digits with at most one point, up to 8
// characters, blanks around allowed). Returns false on anything else.
bool ParseChromaticity(const char* text, double* value);
// Reads the GCR edit: a whole number 0..1000.
bool ParseGcr(const char* text, int32_t* value);

}  // namespace zuclr
