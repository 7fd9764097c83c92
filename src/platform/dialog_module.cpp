#include "platform/dialog_module.h"

#if defined(_WIN32)

namespace zuclr {

// No windowing module on Windows yet: dialogs take the headless path.
const ZuDlgServices* LoadDialogServices() { return nullptr; }

}  // namespace zuclr

#else

#include <dlfcn.h>

#include <string>

namespace zuclr {
namespace {

// GTK 3 cannot share a process with another major version of GTK: it
// aborts. An application already running one of them gets no windows.
bool OtherToolkitLoaded() {
    for (const char* name : {"libgtk-x11-2.0.so.0", "libgtk-4.so.1"}) {
        if (void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(h);
            return true;
        }
    }
    return false;
}

const ZuDlgServices* OpenModule() {
    if (OtherToolkitLoaded()) return nullptr;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LoadDialogServices), &info) || !info.dli_fname)
        return nullptr;
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    path += "libzuclr-gtk.so";
    // A toolkit cannot be unloaded safely once it has shown windows.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) return nullptr;
    auto entry = reinterpret_cast<ZuDlgServicesEntryFn>(dlsym(module, ZU_DLG_SERVICES_ENTRY));
    const ZuDlgServices* services = entry ? entry() : nullptr;
    if (!services || services->size < sizeof(ZuDlgServices)) return nullptr;
    return services;
}

}  // namespace

const ZuDlgServices* LoadDialogServices() {
    static const ZuDlgServices* const services = OpenModule();
    return services;
}

}  // namespace zuclr

#endif
