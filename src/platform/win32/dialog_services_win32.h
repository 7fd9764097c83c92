// The dialog services made of Win32 dialogs and controls, built into
// zuclr.dll (user32, comctl32 and comdlg32 are system libraries).
#pragma once

#if defined(_WIN32)
#include "platform/dialog_services.h"

namespace zuclr {
const ZuDlgServices* Win32DialogServices();
}  // namespace zuclr
#endif
