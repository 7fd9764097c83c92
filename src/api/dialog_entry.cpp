// Zu_ClrDlg: the settings dialogs (src/dialogs/) over the windowing module's
// services.
#include "api/handle.h"
#include "dialogs/settings_dialog.h"
#include "platform/dialog_module.h"

extern "C" int32_t ZUCLR_CALL Zu_ClrDlg(int32_t dialog, ClrWindow parent, ClrHandle** handle,
                                        ConversionParams* params) {
    static constexpr zuclr::DialogHooks kHooks{zuclr::LoadDialogServices, Zu_ClrInit};
    return zuclr::RunSettingsDialog(kHooks, dialog, parent, handle, params);
}
