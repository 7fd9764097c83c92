// Many threads at once creating, converting through, updating and freeing
// handles: the registry is locked, so creation and freeing may run beside
// everything else; conversions by the built-in method only read their
// handle, so every thread converts through the same shared handles while
// others come and go. Every conversion must give the bytes of a run on one
// thread, and no call may fail. Built to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/pixels.h"
#include "support/quick.h"
#include "zuclr.h"

namespace {

namespace test = zuclr::test;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kW = 16, kH = 8;

int32_t YuyLayout[4] = {0, 2, 1, 3};  // Y0 U Y1 V, shared by the handles that use it

// A handle every thread converts through, with its source and the bytes a
// single-threaded conversion gives.
struct Shared {
    Shared(int32_t s, int32_t d, size_t in, size_t out)
        : src(s), dst(d), srcBytes(in), dstBytes(out) {}
    int32_t src, dst;
    size_t srcBytes, dstBytes;
    ClrHandle* handle = nullptr;
    Bytes in, want;
};

struct Records {
    ConversionParams p{};
    WhitePoint white{65, 0, 0};
    CmykParams cmyk{sizeof(CmykParams), 500, 1};
    YuvParams yuv{sizeof(YuvParams), 0, 2, 1, 2, 1, YuyLayout, 2, 0, 0};
    LabParams lab{sizeof(LabParams), 0, 0, 255, 128, 255, 128, 255};
    Records() {
        p.structSize = sizeof(p);
        p.method = p.flags = CLRMETHOD_BUILTIN;
        p.whitePoint = &white;
        p.cmykParams = &cmyk;
        p.yuvParams = &yuv;
        p.labParams = &lab;
    }
};

TEST(Threads, ManyThreadsCreateConvertUpdateAndFreeHandlesAtOnce) {
    const int kThreads = 16;
    const int kRounds = test::QuickRun() ? 150 : 1500;
    Records rec;

    // YUV in the YUY2 layout: 2 pixels per 4 bytes.
    std::vector<Shared> shared = {
        {CLRSPACE_CMYK, CLRSPACE_RGB, kW * kH * 4, kW * kH * 3},
        {CLRSPACE_RGB, CLRSPACE_LAB, kW * kH * 3, kW * kH * 3},
        {CLRSPACE_LAB, CLRSPACE_BGR, kW * kH * 3, kW * kH * 3},
        {CLRSPACE_YUV, CLRSPACE_RGB, kW * kH * 2, kW * kH * 3},
        {CLRSPACE_YCCK, CLRSPACE_RGB, kW * kH * 4, kW * kH * 3},
        {CLRSPACE_RGB, CLRSPACE_YVU9, kW * kH * 3, kW * kH + 2 * (kW / 4) * (kH / 4)},
        {CLRSPACE_HSV, CLRSPACE_CMYK, kW * kH * 3, kW * kH * 4},  // two steps
        {CLRSPACE_XYZ, CLRSPACE_XYZ, kW * kH * 24, kW * kH * 24},  // copy
    };
    for (size_t i = 0; i < shared.size(); ++i) {
        Shared& s = shared[i];
        ASSERT_EQ(Zu_ClrInit(&s.handle, s.src, s.dst, &rec.p), CLR_SUCCESS) << i;
        s.in = test::RandomImage(static_cast<int>(s.srcBytes), 1, 1, 0, 100 + i);
        if (s.src == CLRSPACE_XYZ)  // plausible doubles
            for (size_t k = 7; k < s.in.size(); k += 8) s.in[k] = 0x3F;
        s.want.assign(s.dstBytes, 0);
        ASSERT_EQ(Zu_ClrConvert(s.handle, s.in.data(), s.want.data(), kW, kH, 0, 0), CLR_SUCCESS);
    }
    const Bytes rgb = test::RandomImage(kW, kH, 3, 0, 7);
    const Bytes privateIn = test::RandomImage(kW, kH, 4, 0, 8);  // enough for every private pair
    Bytes directWant(kW * kH * 4);
    ASSERT_EQ(Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_CMYK, rgb.data(), directWant.data(), kW,
                                  kH, 0, 0),
              CLR_SUCCESS);

    // Private handles are passed on through these slots and freed by
    // whichever thread takes them next.
    std::vector<std::atomic<ClrHandle*>> slots(kThreads);
    for (auto& s : slots) s.store(nullptr);
    std::atomic<long> operations{0}, failures{0};
    std::atomic<bool> go{false};

    auto worker = [&](int t) {
        while (!go.load()) std::this_thread::yield();
        long ops = 0, bad = 0;
        Records mine;
        Bytes out(kW * kH * 24);
        const int32_t privatePairs[][2] = {{CLRSPACE_CMYK, CLRSPACE_BGR},
                                           {CLRSPACE_LAB, CLRSPACE_RGB},
                                           {CLRSPACE_YUV, CLRSPACE_BGR},
                                           {CLRSPACE_YCCK, CLRSPACE_BGR},
                                           {CLRSPACE_RGB, CLRSPACE_HLS},
                                           {CLRSPACE_CMY, CLRSPACE_YIQ}};
        for (int round = 0; round < kRounds; ++round) {
            // Through a shared handle, as every other thread does.
            const Shared& s = shared[(t + round) % shared.size()];
            Bytes got(s.dstBytes, 0);
            bad += Zu_ClrConvert(s.handle, s.in.data(), got.data(), kW, kH, 0, 0) != CLR_SUCCESS;
            bad += got != s.want;
            // Without a handle.
            bad += Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_CMYK, rgb.data(), out.data(), kW,
                                       kH, 0, 0) != CLR_SUCCESS;
            bad += !std::equal(directWant.begin(), directWant.end(), out.begin());
            ops += 4;

            // A private handle: made, converted, updated, converted again.
            const auto& pair = privatePairs[(t * 7 + round) % std::size(privatePairs)];
            ClrHandle* h = nullptr;
            const bool withBlock = round % 3 != 0;
            if (Zu_ClrInit(&h, pair[0], pair[1], withBlock ? &mine.p : nullptr) != CLR_SUCCESS) {
                ++bad;
                continue;
            }
            const Bytes& in = privateIn;
            bad += Zu_ClrConvert(h, in.data(), out.data(), kW, kH, 0, 0) != CLR_SUCCESS;
            ConversionParams u = mine.p;
            CmykParams cmyk{sizeof(CmykParams), (round * 37) % 1001, 1};
            u.cmykParams = &cmyk;
            u.flags = CLRPARAM_METHOD | CLRPARAM_WHITEPOINT;
            if (pair[0] == CLRSPACE_CMYK || pair[1] == CLRSPACE_CMYK) u.flags |= CLRPARAM_CMYK;
            if (pair[0] == CLRSPACE_LAB || pair[1] == CLRSPACE_LAB) u.flags |= CLRPARAM_LAB;
            if (pair[0] == CLRSPACE_YUV || pair[1] == CLRSPACE_YUV) u.flags |= CLRPARAM_YUV;
            bad += Zu_ClrSetConversionParams(h, &u) != CLR_SUCCESS;
            bad += Zu_ClrConvert(h, in.data(), out.data(), kW, kH, 0, 0) != CLR_SUCCESS;
            bad += Zu_ClrIsValid(h) != CLR_SUCCESS;
            ops += 5;

            // Hand it on; free the one left by another thread.
            ClrHandle* previous = slots[(t + round) % kThreads].exchange(h);
            if (previous) {
                // (A freed pointer is not asked about again: another thread
                // may already have been given a handle at the same address.)
                bad += Zu_ClrFree(previous) != CLR_SUCCESS;
                ++ops;
            }
        }
        operations += ops;
        failures += bad;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    go.store(true);
    for (auto& th : threads) th.join();

    for (auto& slot : slots) {
        if (ClrHandle* h = slot.load()) {
            EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS);
        }
    }
    for (Shared& s : shared) EXPECT_EQ(Zu_ClrFree(s.handle), CLR_SUCCESS);
    EXPECT_EQ(failures.load(), 0);
    std::printf("%d threads, %ld operations\n", kThreads, operations.load());
}

}  // namespace
