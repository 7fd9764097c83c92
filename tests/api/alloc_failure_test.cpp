// Failed allocations: creation and conversion report CLR_ERR_NO_MEMORY and
// leave nothing behind. This executable's malloc family fails the n-th
// allocation while armed and tracks the blocks made while armed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "api/handle.h"
#include "support/malloc_interposer.h"
#include "zuclr.h"

namespace {

constexpr int kSlots = 1024;
bool g_armed = false;
int g_countdown = 0;  // allocations left before the failing one
void* g_live[kSlots];
int g_liveCount = 0;

int Leaked() {
    int n = 0;
    for (int i = 0; i < g_liveCount; ++i) n += g_live[i] != nullptr;
    return n;
}

}  // namespace

// The policy: fail the n-th allocation while armed, track the blocks made
// while armed.
namespace zuclr::test::alloc {

bool FailAllocation() {
    if (!g_armed) return false;
    return g_countdown-- == 0;
}

void OnAllocated(void* p) {
    if (g_armed && p && g_liveCount < kSlots) g_live[g_liveCount++] = p;
}

void OnReleased(void* p) {
    for (int i = 0; i < g_liveCount; ++i)
        if (g_live[i] == p) g_live[i] = nullptr;
}

}  // namespace zuclr::test::alloc

namespace {

// Fails each allocation of the call in turn until the call succeeds; every
// failure must give -3 and leave no block behind.
template <typename Call, typename Cleanup>
int FailEachAllocation(Call call, Cleanup cleanup) {
    for (int n = 0; n < 64; ++n) {
        g_liveCount = 0;
        g_countdown = n;
        g_armed = true;
        const int32_t r = call();
        g_armed = false;
        if (r == CLR_SUCCESS) {
            cleanup();
            EXPECT_EQ(Leaked(), 0) << "after success";
            return n;
        }
        EXPECT_EQ(r, CLR_ERR_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(Leaked(), 0) << "allocation " << n;
    }
    ADD_FAILURE() << "call never succeeded";
    return -1;
}

TEST(AllocationFailure, CreationReleasesEverythingMadeSoFar) {
    WhitePoint white{CLRWHITE_D65, 0, 0};
    CmykParams cmyk{12, 500, 1};
    int32_t layout[3] = {0, 1, 2};
    YuvParams yuv{sizeof(YuvParams), 0, 1, 1, 1, 1, layout, 1, 0, 0};
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = p.flags = CLRMETHOD_BUILTIN;
    p.whitePoint = &white;
    p.cmykParams = &cmyk;
    p.yuvParams = &yuv;
    struct Pair {
        int32_t src, dst;
        ConversionParams* params;
        int minAllocations;
    } pairs[] = {
        {CLRSPACE_CMYK, CLRSPACE_RGB, &p, 4},   // record, node, white, CMYK copy
        {CLRSPACE_YUV, CLRSPACE_BGR, &p, 4},    // record, node, white, YUV copy
        {CLRSPACE_YCCK, CLRSPACE_RGB, &p, 4},   // record, node, white, tables
        {CLRSPACE_YCCK, CLRSPACE_RGB, nullptr, 3},
        {CLRSPACE_HSV, CLRSPACE_HSV, nullptr, 2},
    };
    for (const Pair& c : pairs) {
        ClrHandle* h = nullptr;
        const int n = FailEachAllocation(
            [&] {
                h = reinterpret_cast<ClrHandle*>(0x1);
                const int32_t r = Zu_ClrInit(&h, c.src, c.dst, c.params);
                if (r != CLR_SUCCESS) {
                    EXPECT_EQ(h, reinterpret_cast<ClrHandle*>(0x1));
                }
                return r;
            },
            [&] { EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS); });
        EXPECT_GE(n, c.minAllocations) << c.src << " " << c.dst;
    }
}

TEST(AllocationFailure, ConversionBuffers) {
    std::vector<uint8_t> src(64 * 4, 7), dst(64 * 4);
    // Two steps through an RGB buffer.
    FailEachAllocation(
        [&] {
            return Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_YCCK, src.data(), dst.data(), 8, 8,
                                       0, 0);
        },
        [] {});
    // The same pair through a handle reports the failed buffer too.
    ClrHandle* h = nullptr;
    ASSERT_EQ(Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_YCCK, nullptr), CLR_SUCCESS);
    FailEachAllocation(
        [&] { return Zu_ClrConvert(h, src.data(), dst.data(), 8, 8, 0, 0); }, [] {});
    Zu_ClrFree(h);
    // The built-in YCCK route needs no buffer: it succeeds while every
    // allocation would fail.
    for (auto pair : {std::pair{CLRSPACE_YCCK, CLRSPACE_RGB}, {CLRSPACE_BGR, CLRSPACE_YCCK}}) {
        const int32_t from = pair.first, to = pair.second;
        const int n = FailEachAllocation(
            [&] { return Zu_ClrConvertDirect(from, to, src.data(), dst.data(), 8, 8, 0, 0); },
            [] {});
        EXPECT_EQ(n, 0) << from << " -> " << to;
    }
}

}  // namespace
