// Checks shared by the tests of the studio-range YUV converters' vector
// twins: buffers that end at an inaccessible page, and comparisons of a twin
// with its scalar reference over every row width, pad and byte order, in
// place and next to guard pages.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/pixels.h"

namespace zuclr::test {

// n writable bytes, filled with fill, whose last byte is directly followed
// by an inaccessible page: any access past the end faults.
class GuardPage {
public:
    GuardPage(size_t n, uint8_t fill) : size_(n) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (n + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        data_ = base_ + span_ - page - n;
        std::memset(data_, fill, n);
        mprotect(base_ + span_ - page, page, PROT_NONE);
    }
    ~GuardPage() { munmap(base_, span_); }
    GuardPage(const GuardPage&) = delete;
    GuardPage& operator=(const GuardPage&) = delete;
    uint8_t* data() { return data_; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t span_ = 0, size_ = 0;
};

// Restores the detected vector level when a test ends.
struct LevelRestore {
    ~LevelRestore() { zuclr::testing::ForceCpuLevel(-1); }
};

using RowConverter = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                                 int32_t);

// A converter with its scalar reference and vector twin. A row holds
// width / groupPixels groups of srcGroup source and dstGroup destination
// bytes; pixels after the last whole group are neither read nor written.
struct Twin {
    const char* name;
    RowConverter dispatch, scalar, vector;
    int groupPixels, srcGroup, dstGroup;
    bool inPlace;  // the destination group is no larger than the source group

    size_t SrcRow(int w) const { return size_t(w > 0 ? w / groupPixels : 0) * srcGroup; }
    size_t DstRow(int w) const { return size_t(w > 0 ? w / groupPixels : 0) * dstGroup; }
    // Bytes from the first to the last one the converter touches.
    static size_t Span(size_t row, int h, int pad) {
        return h > 0 ? (row + pad) * size_t(h - 1) + row : 0;
    }
};

// Every width from 0 to 33 at heights 0, 1 and 3, with and without pads, in
// both byte orders: the dispatcher at level 2 (the twin) gives the result
// code and every byte of a filled, oversized destination exactly as at
// level 0 (the reference).
inline void CheckEveryWidth(const Twin& t) {
    LevelRestore restore;
    for (int w = 0; w <= 33; ++w)
        for (int h : {0, 1, 3})
            for (int srcPad : {0, 5})
                for (int dstPad : {0, 3})
                    for (int32_t order : {0, 1}) {
                        const auto src = RandomImage(int(t.SrcRow(w)) + srcPad, h + 1, 1, 0,
                                                     uint32_t(w * 977 + h * 31 + srcPad + order));
                        const size_t dstSize = (t.DstRow(w) + dstPad) * size_t(h) + 64;
                        std::vector<uint8_t> ref(dstSize, 0xA5), vec(dstSize, 0xA5);
                        zuclr::testing::ForceCpuLevel(0);
                        const int32_t rcRef =
                            t.dispatch(src.data(), ref.data(), w, h, srcPad, dstPad, order);
                        zuclr::testing::ForceCpuLevel(2);
                        const int32_t rcVec =
                            t.dispatch(src.data(), vec.data(), w, h, srcPad, dstPad, order);
                        ASSERT_EQ(rcVec, rcRef) << t.name << " " << w << "x" << h;
                        ASSERT_EQ(vec, ref) << t.name << " " << w << "x" << h << " pads " << srcPad
                                            << "/" << dstPad << " order " << order;
                    }
}

// The twin on a source and a destination that end exactly at a guard page
// (the last byte of the last row's groups): it reads and writes nothing past
// them, and the bytes it writes, pads included, are the reference's.
inline void CheckGuarded(const Twin& t) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (int w : {16, 17, 23, 24, 31, 32, 33, 40, 47, 48})
        for (int32_t order : {0, 1}) {
            const int h = 3, srcPad = 2, dstPad = 1;
            const size_t srcSize = Twin::Span(t.SrcRow(w), h, srcPad);
            const size_t dstSize = Twin::Span(t.DstRow(w), h, dstPad);
            if (srcSize == 0 || dstSize == 0) continue;  // no whole group
            GuardPage src(srcSize, 0), dst(dstSize, 0xA5);
            const auto pattern = RandomImage(int(srcSize), 1, 1, 0, uint32_t(w + 100 * order));
            std::memcpy(src.data(), pattern.data(), srcSize);
            std::vector<uint8_t> ref(dstSize, 0xA5);
            const int32_t rcRef = t.scalar(pattern.data(), ref.data(), w, h, srcPad, dstPad, order);
            EXPECT_EQ(t.vector(src.data(), dst.data(), w, h, srcPad, dstPad, order), rcRef)
                << t.name << " width " << w;
            EXPECT_EQ(dst.bytes(), ref) << t.name << " width " << w << " order " << order;
        }
}

// In place with equal pads, where the reference allows it: the twin leaves
// exactly the bytes that the reference leaves in place.
inline void CheckInPlace(const Twin& t) {
    if (!t.inPlace) return;
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    for (int w : {16, 17, 32, 33, 40, 64, 71})
        for (int32_t order : {0, 1}) {
            const int h = 3, pad = 4;
            const auto image =
                RandomImage(int(t.SrcRow(w)) + pad, h, 1, 0, uint32_t(w * 3 + order));
            auto ref = image, vec = image;
            const int32_t rc = t.scalar(ref.data(), ref.data(), w, h, pad, pad, order);
            EXPECT_EQ(t.vector(vec.data(), vec.data(), w, h, pad, pad, order), rc) << t.name;
            EXPECT_EQ(vec, ref) << t.name << " width " << w << " order " << order;
        }
}

// The twin and the reference on the same source of width x height pixels
// (packed rows, no pads), both byte orders: the destinations must be equal.
inline void ExpectSameOnImage(const Twin& t, const uint8_t* src, int w, int h, const char* what) {
    const size_t dstSize = t.DstRow(w) * size_t(h);
    std::vector<uint8_t> ref(dstSize), vec(dstSize);
    for (int32_t order : {0, 1}) {
        const int32_t rc = t.scalar(src, ref.data(), w, h, 0, 0, order);
        ASSERT_EQ(t.vector(src, vec.data(), w, h, 0, 0, order), rc) << t.name << " " << what;
        if (vec != ref) {
            size_t i = 0;
            while (vec[i] == ref[i]) ++i;
            FAIL() << t.name << " " << what << " order " << order << ": destination byte " << i
                   << " is " << int(vec[i]) << ", reference " << int(ref[i]);
        }
    }
}

}  // namespace zuclr::test
