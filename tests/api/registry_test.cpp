// Handle registry: liveness by pointer identity, freeing, order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "api/handle.h"
#include "zuclr.h"

namespace {

// Exercises the life of handles through the public calls: creation, validity checks, freeing, and
// the codes given once a handle is gone. The tests get their handles from a helper that records a
// failure if creation does not succeed, except the threaded one, which calls the library directly
// and counts failures. Each test frees what it makes.
ClrHandle* Make(int32_t src, int32_t dst) {
    ClrHandle* h = nullptr;
    EXPECT_EQ(Zu_ClrInit(&h, src, dst, nullptr), CLR_SUCCESS);
    return h;
}

TEST(Registry, PointersThatAreNotLiveHandlesAreRefused) {
    int notAHandle = 0;
    EXPECT_EQ(Zu_ClrIsValid(nullptr), CLR_ERR_INVALID_HANDLE);
    EXPECT_EQ(Zu_ClrIsValid(reinterpret_cast<ClrHandle*>(&notAHandle)), CLR_ERR_INVALID_HANDLE);
    EXPECT_EQ(Zu_ClrFree(reinterpret_cast<ClrHandle*>(&notAHandle)), CLR_ERR_INVALID_HANDLE);
    EXPECT_EQ(Zu_ClrFree(nullptr), CLR_ERR_INVALID_HANDLE);
    // The refused free must not have written to the object behind the pointer.
    EXPECT_EQ(notAHandle, 0);
}

TEST(Registry, FreeTwiceGivesSuccessThenInvalidHandle) {
    ClrHandle* h = Make(CLRSPACE_CMYK, CLRSPACE_RGB);
    EXPECT_EQ(Zu_ClrIsValid(h), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrIsValid(h), CLR_ERR_INVALID_HANDLE);
    EXPECT_EQ(Zu_ClrFree(h), CLR_ERR_INVALID_HANDLE);
    uint8_t px[4] = {};
    EXPECT_EQ(Zu_ClrConvert(h, px, px, 1, 1, 0, 0), CLR_ERR_INVALID_HANDLE);
    // The bitmap is null as well, yet the dead handle is what must be reported.
    EXPECT_EQ(Zu_ClrConvertToBitmap(h, px, nullptr, 1, 1, 0, 0), CLR_ERR_INVALID_HANDLE);
    ConversionParams p{};
    // This entry answers with the invalid-parameter code, unlike the conversions above.
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &p), CLR_ERR_INVALID_PARAMETER);
}

TEST(Registry, FreeingTheMiddleHandleKeepsTheOthers) {
    ClrHandle* a = Make(CLRSPACE_RGB, CLRSPACE_CMYK);
    ClrHandle* b = Make(CLRSPACE_CMYK, CLRSPACE_BGR);
    ClrHandle* c = Make(CLRSPACE_YCCK, CLRSPACE_RGB);
    // b was created between the other two, so its removal must leave both an earlier and a later
    // handle live.
    EXPECT_EQ(Zu_ClrFree(b), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrIsValid(a), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrIsValid(b), CLR_ERR_INVALID_HANDLE);
    EXPECT_EQ(Zu_ClrIsValid(c), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrFree(a), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrFree(c), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrIsValid(a), CLR_ERR_INVALID_HANDLE);
    EXPECT_EQ(Zu_ClrIsValid(c), CLR_ERR_INVALID_HANDLE);
}

TEST(Registry, CopyHandleHoldsNothingAndFreesCleanly) {
    ClrHandle* h = Make(CLRSPACE_YIQ, CLRSPACE_YIQ);
    // Fields are read directly, so these checks must come before the free.
    EXPECT_EQ(h->srcSpace, CLRSPACE_YIQ);
    EXPECT_EQ(h->cmyk, nullptr);
    EXPECT_EQ(h->yuv, nullptr);
    EXPECT_EQ(h->white, nullptr);
    EXPECT_EQ(h->labToRgb, nullptr);
    EXPECT_EQ(h->rgbToLab, nullptr);
    EXPECT_EQ(h->ycc, nullptr);
    EXPECT_EQ(h->iccTransform, nullptr);
    EXPECT_EQ(Zu_ClrFree(h), CLR_SUCCESS);
}

TEST(Registry, CreationAndFreeingFromManyThreadsKeepTheRegistryConsistent) {
    // Every handle stays live until all threads have made theirs, so no two
    // live handles can share an address; a second free is tried only after
    // every thread has freed its own, when no address can belong to a live
    // handle of another thread.
    constexpr int kThreads = 8, kRounds = 2000;
    std::vector<std::vector<ClrHandle*>> made(kThreads, std::vector<ClrHandle*>(kRounds));
    std::atomic<int> failures{0};
    // Joins its threads before returning, so one phase ends before the next starts. Each thread
    // gets its own inner vector, so the slots need no lock; t is captured by value because the
    // loop changes it.
    auto onEachThread = [&](auto body) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { body(made[t]); });
        for (auto& th : threads) th.join();
    };
    onEachThread([&](std::vector<ClrHandle*>& mine) {
        // Taken by reference so that the new handle lands in the slot the later phases read.
        for (ClrHandle*& h : mine) {
            if (Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, nullptr) != CLR_SUCCESS) ++failures;
            if (Zu_ClrIsValid(h) != CLR_SUCCESS) ++failures;
        }
    });
    onEachThread([&](std::vector<ClrHandle*>& mine) {
        for (ClrHandle* h : mine)
            if (Zu_ClrIsValid(h) != CLR_SUCCESS || Zu_ClrFree(h) != CLR_SUCCESS) ++failures;
    });
    // Runs on the main thread alone, over all 8 x 2000 = 16000 dead pointers.
    for (const auto& mine : made)
        for (ClrHandle* h : mine)
            if (Zu_ClrIsValid(h) != CLR_ERR_INVALID_HANDLE ||
                Zu_ClrFree(h) != CLR_ERR_INVALID_HANDLE)
                ++failures;
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
