#include "api/lifecycle.h"

#include <cstdlib>

#include "api/registry.h"
#include "convert/converters.h"
#include "convert/lab_tables.h"
#include "convert/ycck.h"
#include "emulation/emulation.h"
#include "icc/icc_bridge.h"

namespace zuclr {

void ReleaseHandle(ClrHandle* h) {
    std::free(h->cmyk);
    std::free(h->yuv);
    FreeLabToRgbState(h->labToRgb);
    FreeRgbToLabTables(h->rgbToLab);
    FreeYccTables(h->ycc);
    std::free(h->white);
    DeleteIccTransform(h->iccTransform);
    DeleteIccTransform(h->customIccTransform);
    // The built-in table is a module resource and is not released.
    FreeEmulationTable(h->customTable);
    FreeEmulationTable(h->builtinDiagonal);
    FreeEmulationTable(h->customDiagonal);
    std::free(h);
}

void ModuleAttach() {
    BuildModuleYccTables();
    BuildNeutralWeightTable();
}

void ModuleDetach() {
    // Oldest first, until the registry is empty.
    while (ClrHandle* h = TakeOldestHandle()) ReleaseHandle(h);
}

#if !defined(_WIN32)
// On Windows DllMain does this (src/platform/dll_main_win32.cpp).
namespace {
__attribute__((constructor)) void OnLoad() { ModuleAttach(); }
__attribute__((destructor)) void OnUnload() { ModuleDetach(); }
}  // namespace
#endif

}  // namespace zuclr

extern "C" int32_t ZUCLR_CALL Zu_ClrIsValid(ClrHandle* handle) {
    return zuclr::IsLiveHandle(handle) ? CLR_SUCCESS : CLR_ERR_INVALID_HANDLE;
}

extern "C" int32_t ZUCLR_CALL Zu_ClrFree(ClrHandle* handle) {
    // Taking the node out first makes the check and the removal one step, so
    // two threads freeing the same handle cannot both release it.
    if (!handle || !zuclr::UnregisterHandle(handle)) return CLR_ERR_INVALID_HANDLE;
    zuclr::ReleaseHandle(handle);
    return CLR_SUCCESS;
}
