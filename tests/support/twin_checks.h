// Checks shared by the tests of converters with a vector twin: the
// dispatcher at level 0 against level 2 on every short width with pads, and
// the twin on rows set against inaccessible pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "platform/cpu.h"
#include "support/guarded_rows.h"

namespace zuclr::test {

// A converter without an extra argument (src, dst, width, height, srcPad,
// dstPad, rgbOrder).
using Converter = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                              int32_t);
// Source bytes for a test: (byte count, seed) to the bytes.
using SourceMaker = std::function<std::vector<uint8_t>(size_t, uint32_t)>;

inline std::vector<uint8_t> RandomBytes(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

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
                zuclr::testing::ForceCpuLevel(-1);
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

}  // namespace zuclr::test
