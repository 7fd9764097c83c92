// The row walk of a converter of three-byte pixels against one call per
// pixel: widths 0..17 with pads, both byte orders, in place, and sizes that
// convert nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/pixels.h"
#include "zuclr.h"

namespace zuclr::test {

// A converter without an extra argument (src, dst, width, height, srcPad,
// dstPad, rgbOrder).
using Converter = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                              int32_t);

// Several rows with pads against one call per pixel: pads are gaps after
// each row and are neither read into pixels nor written; then the same
// conversion in place. The source of width w is seeded with seed + w.
inline void CheckRowLayout(Converter f, uint32_t seed) {
    for (int32_t order : {0, 1})
        for (int32_t width = 0; width <= 17; ++width) {
            const int32_t height = 3, srcPad = width % 4, dstPad = (width * 7) % 5;
            const auto src = RandomImage(width, height, 3, srcPad, seed + width);
            std::vector<uint8_t> dst(static_cast<size_t>((width * 3 + dstPad) * height), 0xA5);
            std::vector<uint8_t> want = dst;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* s = &src[y * (width * 3 + srcPad) + x * 3];
                    f(s, &want[y * (width * 3 + dstPad) + x * 3], 1, 1, 0, 0, order);
                }
            ASSERT_EQ(f(src.data(), dst.data(), width, height, srcPad, dstPad, order), CLR_SUCCESS);
            ASSERT_EQ(dst, want) << "width " << width << " rgbOrder " << order;

            std::vector<uint8_t> inPlace = src, wantInPlace = src;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const size_t at = y * (width * 3 + srcPad) + x * 3;
                    f(&src[at], &wantInPlace[at], 1, 1, 0, 0, order);
                }
            f(inPlace.data(), inPlace.data(), width, height, srcPad, srcPad, order);
            ASSERT_EQ(inPlace, wantInPlace) << "in place, width " << width;
        }
}

// Zero or negative sizes write nothing.
inline void CheckNothingWritten(Converter f) {
    const std::vector<uint8_t> src(64, 77);
    for (auto [w, h] : {std::pair{0, 3}, {4, 0}, {-1, 2}, {4, -1}}) {
        std::vector<uint8_t> dst(64, 0xA5);
        EXPECT_EQ(f(src.data(), dst.data(), w, h, 0, 0, 1), CLR_SUCCESS);
        EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xA5)) << w << "x" << h;
    }
}

}  // namespace zuclr::test
