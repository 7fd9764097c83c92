// Unloading the library with handles still live leaves no block behind.
// The test itself checks the calls; the leak detectors of the sanitizer and
// valgrind runs check that nothing stays allocated once the library is gone
// (unload_test tracks the blocks with an allocator of its own instead).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "zuclr.h"

namespace {

using InitFn = int32_t (*)(ClrHandle**, int32_t, int32_t, ConversionParams*);

TEST(UnloadLeaks, LiveHandlesOfEveryKindGoWithTheLibrary) {
    void* lib = dlopen(ZUCLR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "Zu_ClrInit"));
    ASSERT_NE(init, nullptr);
    int32_t layout[3] = {0, 1, 2};
    WhitePoint white{65, 0, 0};
    CmykParams cmyk{sizeof(CmykParams), 300, 1};
    YuvParams yuv{sizeof(YuvParams), 0, 1, 1, 1, 1, layout, 1, 0, 0};
    LabParams lab{sizeof(LabParams), 0, 0, 100, 128, 255, 128, 255};
    ConversionParams p{};
    p.structSize = sizeof p;
    p.method = p.flags = CLRMETHOD_BUILTIN;
    p.whitePoint = &white;
    p.cmykParams = &cmyk;
    p.yuvParams = &yuv;
    p.labParams = &lab;
    const int32_t pairs[][2] = {{CLRSPACE_CMYK, CLRSPACE_RGB}, {CLRSPACE_YUV, CLRSPACE_BGR},
                                {CLRSPACE_LAB, CLRSPACE_RGB},  {CLRSPACE_RGB, CLRSPACE_LAB},
                                {CLRSPACE_YCCK, CLRSPACE_RGB}, {CLRSPACE_HSV, CLRSPACE_CMYK},
                                {CLRSPACE_XYZ, CLRSPACE_XYZ}};
    for (const auto& pair : pairs) {
        ClrHandle* h = nullptr;
        EXPECT_EQ(init(&h, pair[0], pair[1], &p), CLR_SUCCESS);
        EXPECT_EQ(init(&h, pair[0], pair[1], nullptr), CLR_SUCCESS);
    }
    EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
