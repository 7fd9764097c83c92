// Unloading the library frees every live handle, oldest first. The test
// loads the shared library (dlopen, or LoadLibrary on Windows) and watches
// the allocator: this executable's malloc and free hooks see the library's
// calls.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstddef>
#include <cstdint>

#include "support/malloc_interposer.h"
#include "zuclr.h"

namespace {

constexpr int kSlots = 4096;
void* g_tracked[kSlots];     // blocks allocated while tracking is on
void* g_freedOrder[kSlots];  // tracked blocks in the order they were freed
int g_trackedCount = 0, g_freedCount = 0;
bool g_tracking = false;

}  // namespace

// The policy: no allocation fails; the blocks made while tracking is on
// are recorded, and so is the order in which they are freed.
namespace zuclr::test::alloc {

bool FailAllocation() { return false; }

void OnAllocated(void* p) {
    if (g_tracking && p && g_trackedCount < kSlots) g_tracked[g_trackedCount++] = p;
}

void OnReleased(void* p) {
    for (int i = 0; i < g_trackedCount; ++i)
        if (g_tracked[i] == p) {
            g_tracked[i] = nullptr;
            if (g_freedCount < kSlots) g_freedOrder[g_freedCount++] = p;
            return;
        }
}

}  // namespace zuclr::test::alloc

namespace {

using InitFn = int32_t(ZUCLR_CALL*)(ClrHandle**, int32_t, int32_t, ConversionParams*);
using ValidFn = int32_t(ZUCLR_CALL*)(ClrHandle*);

#if defined(_WIN32)
// LoadLibrary, with the DLL's allocator imports pointed at the hooks.
void* OpenLibrary(const char* path) {
    HMODULE m = LoadLibraryA(path);
    if (m) {
        EXPECT_GE(zuclr::test::alloc::HookModule(m), 2);  // at least malloc and free
    }
    return m;
}
void* Symbol(void* lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
bool CloseLibrary(void* lib) {
    if (!FreeLibrary(static_cast<HMODULE>(lib))) return false;
    // The last reference is gone: the module is out of the process.
    return GetModuleHandleA(ZUCLR_LIBRARY_PATH) == nullptr;
}
const char* LoadError() { return "LoadLibrary failed"; }
#else
void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(void* lib, const char* name) { return dlsym(lib, name); }
bool CloseLibrary(void* lib) { return dlclose(lib) == 0; }
const char* LoadError() { return dlerror(); }
#endif

TEST(Unload, FreesEveryLiveHandleOldestFirst) {
    void* lib = OpenLibrary(ZUCLR_LIBRARY_PATH);
    ASSERT_NE(lib, nullptr) << LoadError();
    auto init = reinterpret_cast<InitFn>(Symbol(lib, "Zu_ClrInit"));
    auto valid = reinterpret_cast<ValidFn>(Symbol(lib, "Zu_ClrIsValid"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(valid, nullptr);

    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = p.flags = CLRMETHOD_BUILTIN;
    CmykParams cmyk{12, 300, 1};
    p.cmykParams = &cmyk;
    ClrHandle* handles[3] = {};
    g_tracking = true;
    ASSERT_EQ(init(&handles[0], CLRSPACE_CMYK, CLRSPACE_RGB, &p), CLR_SUCCESS);
    ASSERT_EQ(init(&handles[1], CLRSPACE_YCCK, CLRSPACE_RGB, nullptr), CLR_SUCCESS);
    ASSERT_EQ(init(&handles[2], CLRSPACE_HSV, CLRSPACE_HSV, nullptr), CLR_SUCCESS);
    g_tracking = false;
    const int made = g_trackedCount;
    ASSERT_GE(made, 6);  // three records, three nodes, the copies and tables
    for (ClrHandle* h : handles) ASSERT_EQ(valid(h), CLR_SUCCESS);

    ASSERT_TRUE(CloseLibrary(lib));
    for (int i = 0; i < made; ++i) EXPECT_EQ(g_tracked[i], nullptr) << "block " << i << " leaked";
    // The handle records were released in creation order.
    int seen = 0;
    for (int i = 0; i < g_freedCount; ++i)
        if (seen < 3 && g_freedOrder[i] == handles[seen]) ++seen;
    EXPECT_EQ(seen, 3);
}

}  // namespace
