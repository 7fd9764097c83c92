// The Windows load and unload entry of zuclr.dll: keeps the module instance,
// builds the read-only tables at process attach and frees every live handle
// at process detach.
#if defined(_WIN32)

#include <windows.h>

#include "api/lifecycle.h"
#include "platform/module_win32.h"

namespace zuclr {
namespace {
HINSTANCE g_module = nullptr;
}  // namespace

HINSTANCE ModuleInstance() { return g_module; }

}  // namespace zuclr

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    zuclr::g_module = instance;
    if (reason == DLL_PROCESS_ATTACH) {
        zuclr::ModuleAttach();
    } else if (reason == DLL_PROCESS_DETACH) {
        zuclr::ModuleDetach();
    }
    return TRUE;
}

#endif
