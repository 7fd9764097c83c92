// Checks shared by the tests of converters with a vector twin: the
// dispatcher at level 0 against level 2 on every short width with pads,
// the twin against its scalar reference on whole images, in place and on
// rows set against inaccessible pages, and the public entry at both levels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert/simd.h"
#include "platform/cpu.h"
#include "support/guarded_rows.h"
#include "support/pixels.h"
#include "support/quick.h"
#include "support/row_layout.h"
#include "zuclr.h"

namespace zuclr::test {

// Source bytes for a test: (byte count, seed) to the bytes.
using SourceMaker = std::function<std::vector<uint8_t>(size_t, uint32_t)>;

inline std::vector<uint8_t> RandomBytes(size_t bytes, uint32_t seed) {
    return RandomImage(static_cast<int>(bytes), 1, 1, 0, seed);
}

// Restores the detected vector level when a test ends.
struct LevelRestore {
    ~LevelRestore() { zuclr::testing::ForceCpuLevel(-1); }
};

// Fails, naming the first differing byte, unless got equals want.
inline void ExpectSameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    if (got == want) return;
    size_t i = 0;
    while (got[i] == want[i]) ++i;
    FAIL() << what << ": destination byte " << i << " is " << int(got[i]) << ", reference "
           << int(want[i]);
}

// A 3-byte-to-3-byte twin against its reference on one packed image of
// width x height pixels, both byte orders, out of place and in place.
inline void ExpectSameOnImageAlsoInPlace(Converter scalar, Converter twin,
                                         const std::vector<uint8_t>& src, int w, int h) {
    std::vector<uint8_t> ref(src.size()), vec(src.size());
    for (int32_t order : {0, 1}) {
        scalar(src.data(), ref.data(), w, h, 0, 0, order);
        twin(src.data(), vec.data(), w, h, 0, 0, order);
        ExpectSameBytes(vec, ref, order ? "RGB" : "BGR");
        if (::testing::Test::HasFatalFailure()) return;
        vec = src;
        twin(vec.data(), vec.data(), w, h, 0, 0, order);
        ExpectSameBytes(vec, ref, order ? "in place, RGB" : "in place, BGR");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// ---- Converters of one pixel per group -------------------------------------

// The dispatcher at level 0 (scalar reference) and at level 2 (vector twin)
// on widths 0..33, three rows, several pads and both rgbOrder values: the
// same destination bytes everywhere, pads and a margin after the last row
// included, and with inPlace the same result of an in-place call.
inline void ExpectLevelsAgree(Converter dispatcher, int srcBpp, int dstBpp, bool inPlace,
                              const SourceMaker& make = RandomBytes) {
    const int32_t height = 3;
    const std::pair<int32_t, int32_t> pads[] = {{0, 0}, {1, 7}, {5, 2}, {24, 3}};
    for (int32_t order : {0, 1})
        for (int32_t width = 0; width <= 33; ++width)
            for (const auto& [srcPad, dstPad] : pads) {
                LevelRestore restore;
                const auto src = make(size_t(width * srcBpp + srcPad) * height,
                                      uint32_t(width * 131 + srcPad * 7 + order));
                std::vector<uint8_t> out[2], inPlaceOut[2];
                for (int k = 0; k < 2; ++k) {
                    zuclr::testing::ForceCpuLevel(k * 2);
                    out[k].assign(size_t(width * dstBpp + dstPad) * height + 32, 0xA5);
                    dispatcher(src.data(), out[k].data(), width, height, srcPad, dstPad, order);
                    if (inPlace) {
                        inPlaceOut[k] = src;
                        dispatcher(inPlaceOut[k].data(), inPlaceOut[k].data(), width, height,
                                   srcPad, srcPad, order);
                    }
                }
                ASSERT_EQ(out[1], out[0]) << "width " << width << " pads " << srcPad << "/"
                                          << dstPad << " rgbOrder " << order;
                ASSERT_EQ(inPlaceOut[1], inPlaceOut[0])
                    << "in place, width " << width << " pad " << srcPad << " rgbOrder " << order;
            }
}

// The twin on rows that start right after, or end right before, an
// inaccessible page, on both sides (widths 0..33, three rows, both rgbOrder
// values): it must not fault, must give the reference's bytes, and must
// leave every accessible byte outside the destination rows, and the whole
// source, unchanged.
inline void ExpectTwinStaysInsideRows(Converter twin, Converter reference, int srcBpp,
                                      int dstBpp, const SourceMaker& make = RandomBytes) {
    const int32_t height = 3;
    for (auto edge : {GuardedRows::kRowStartsAtGuard, GuardedRows::kRowEndsAtGuard})
        for (int32_t order : {0, 1})
            for (int32_t width = 0; width <= 33; ++width) {
                const size_t srcRow = size_t(width) * srcBpp, dstRow = size_t(width) * dstBpp;
                const auto packed = make(srcRow * height, uint32_t(width * 17 + order));
                GuardedRows src(srcRow, height, edge, 0x5A), dst(dstRow, height, edge, 0xA5);
                src.SetPacked(packed);
                twin(src.Data(), dst.Data(), width, height, src.Pad(), dst.Pad(), order);
                std::vector<uint8_t> want(dstRow * height);
                reference(packed.data(), want.data(), width, height, 0, 0, order);
                ASSERT_EQ(dst.Packed(), want) << "width " << width << " rgbOrder " << order;
                ASSERT_TRUE(dst.OutsideUntouched()) << "width " << width;
                ASSERT_TRUE(src.OutsideUntouched()) << "width " << width;
                ASSERT_EQ(src.Packed(), packed) << "width " << width;
            }
}

// ---- Converters of pixel groups --------------------------------------------

// A converter with its scalar reference and vector twin. A row holds
// width / groupPixels groups of srcGroup source and dstGroup destination
// bytes; pixels after the last whole group are neither read nor written.
struct Twin {
    const char* name;
    Converter dispatch, scalar, vector;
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
            const auto pattern = RandomImage(int(srcSize), 1, 1, 0, uint32_t(w + 100 * order));
            GuardPage src(pattern), dst(dstSize, 0xA5);
            std::vector<uint8_t> ref(dstSize, 0xA5);
            const int32_t rcRef = t.scalar(pattern.data(), ref.data(), w, h, srcPad, dstPad, order);
            EXPECT_EQ(t.vector(src.Data(), dst.Data(), w, h, srcPad, dstPad, order), rcRef)
                << t.name << " width " << w;
            EXPECT_EQ(dst.Packed(), ref) << t.name << " width " << w << " order " << order;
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

// The three checks above for each twin of a family.
inline void CheckEveryWidth(std::span<const Twin> twins) {
    for (const Twin& t : twins) CheckEveryWidth(t);
}
inline void CheckGuarded(std::span<const Twin> twins) {
    for (const Twin& t : twins) CheckGuarded(t);
}
inline void CheckInPlace(std::span<const Twin> twins) {
    for (const Twin& t : twins) CheckInPlace(t);
}

// The twin and the reference on the same source of width x height pixels
// (packed rows, no pads), both byte orders: the destinations must be equal.
inline void ExpectSameOnImage(const Twin& t, const uint8_t* src, int w, int h, const char* what) {
    const size_t dstSize = t.DstRow(w) * size_t(h);
    std::vector<uint8_t> ref(dstSize), vec(dstSize);
    for (int32_t order : {0, 1}) {
        const int32_t rc = t.scalar(src, ref.data(), w, h, 0, 0, order);
        ASSERT_EQ(t.vector(src, vec.data(), w, h, 0, 0, order), rc) << t.name << " " << what;
        ExpectSameBytes(vec, ref,
                        std::string(t.name) + " " + what + " order " + std::to_string(order));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The twin against its reference on one row of `groups` groups at src, the
// twin also started 1, 2, ..., places - 1 groups in, both byte orders: with
// places the groups of a vector step, every group meets every position of
// a step. A group's destination bytes do not depend on where the group
// lies, so each shifted run is compared with the reference's bytes from
// that group on. Quick runs start only at 0 and at places - 1 groups in.
inline void ExpectSameInEveryPlace(const Twin& t, const uint8_t* src, int groups, int places,
                                   const char* what) {
    const int w = groups * t.groupPixels;
    std::vector<uint8_t> ref(t.DstRow(w)), vec;
    const int stride = QuickRun() && places > 1 ? places - 1 : 1;
    for (int32_t order : {0, 1}) {
        const int32_t rc = t.scalar(src, ref.data(), w, 1, 0, 0, order);
        for (int k = 0; k < places; k += stride) {
            const int wk = w - k * t.groupPixels;
            vec.assign(t.DstRow(wk), 0);
            ASSERT_EQ(t.vector(src + size_t(k) * t.srcGroup, vec.data(), wk, 1, 0, 0, order), rc)
                << t.name << " " << what;
            const auto from = ref.begin() + long(size_t(k) * t.dstGroup);
            if (std::equal(vec.begin(), vec.end(), from)) continue;
            ExpectSameBytes(vec, std::vector<uint8_t>(from, ref.end()),
                            std::string(t.name) + " " + what + " starting " + std::to_string(k) +
                                " groups in, order " + std::to_string(order));
            return;
        }
    }
}

// ---- The public entry --------------------------------------------------------

struct SpacePair {
    int32_t from, to;
};

// Zu_ClrConvertDirect from one space to another at level 0 and at level 2
// on the same source: success both times and the same bytes of a filled
// destination of dstSize bytes.
inline void ExpectConvertDirectLevelsAgree(SpacePair p, const std::vector<uint8_t>& src,
                                           size_t dstSize, int w, int h, int srcPad,
                                           int dstPad) {
    LevelRestore restore;
    std::vector<uint8_t> ref(dstSize, 0xA5), vec = ref;
    zuclr::testing::ForceCpuLevel(0);
    const int32_t rc =
        Zu_ClrConvertDirect(p.from, p.to, src.data(), ref.data(), w, h, srcPad, dstPad);
    EXPECT_EQ(rc, CLR_SUCCESS) << p.from << " -> " << p.to;
    zuclr::testing::ForceCpuLevel(2);
    EXPECT_EQ(Zu_ClrConvertDirect(p.from, p.to, src.data(), vec.data(), w, h, srcPad, dstPad), rc)
        << p.from << " -> " << p.to;
    EXPECT_EQ(vec, ref) << p.from << " -> " << p.to;
}

}  // namespace zuclr::test
