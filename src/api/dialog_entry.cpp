// Zu_ClrDlg: the settings dialogs (src/dialogs/) over the windowing module's
// services.
#include "api/handle.h"
#include "dialogs/settings_dialog.h"
#include "platform/dialog_module.h"

extern "C" int32_t ZUCLR_CALL Zu_ClrDlg(int32_t dialog, ClrWindow parent, ClrHandle** handle,
                                        ConversionParams* params) {
    // Zu_ClrInit has the exported calling convention (__stdcall on 32-bit
    // Windows); the hook is a plain function.
    static constexpr zuclr::DialogHooks kHooks{
        zuclr::LoadDialogServices,
        [](ClrHandle** h, int32_t src, int32_t dst, ConversionParams* p) {
            return Zu_ClrInit(h, src, dst, p);
        }};
    return zuclr::RunSettingsDialog(kHooks, dialog, parent, handle, params);
}
