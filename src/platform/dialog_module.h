// The windowing module that supplies the dialog services.
#pragma once

#include "platform/dialog_services.h"

namespace zuclr {

// Loads libzuclr-gtk.so from the folder of this library the first time it is
// asked for and returns its services, or null when the module is missing or
// unusable. The module stays loaded for the life of the process.
const ZuDlgServices* LoadDialogServices();

}  // namespace zuclr
