// Zu_ClrDlg: argument checks; the dialogs themselves live in a separately
// loaded module.
#include "api/handle.h"

extern "C" int32_t ZUCLR_CALL Zu_ClrDlg(int32_t dialog, ClrWindow /*parent*/,
                                        ClrHandle** /*handle*/, ConversionParams* params) {
    // Kinds other than the two dialogs show nothing and write nothing.
    if (dialog != CLRDLG_CMYK && dialog != CLRDLG_LAB) return CLR_SUCCESS;
    if (params && (!params->whitePoint || (dialog == CLRDLG_CMYK && !params->cmykParams)))
        return CLR_ERR_INVALID_PARAMETER;
    // This build has no dialog module: nothing can be shown, so the call ends
    // as a cancelled dialog does, creating and writing nothing.
    return 0;
}
