// The module instance of zuclr.dll, for finding the module's own resources.
#pragma once

#if defined(_WIN32)
#include <windows.h>

namespace zuclr {
// Set by DllMain; null in programs that link the library's objects
// statically.
HINSTANCE ModuleInstance();
}  // namespace zuclr
#endif
