// Load/unload of the module and release of a handle's contents.
#pragma once

#include "api/handle.h"

namespace zuclr {

// Releases everything the handle owns and the record itself. The handle
// must already be out of the registry.
void ReleaseHandle(ClrHandle* handle);

// What process attach and detach do; run by the module constructor and
// destructor.
void ModuleAttach();
void ModuleDetach();

}  // namespace zuclr
