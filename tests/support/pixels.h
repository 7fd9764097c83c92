// Helpers for converter tests: padded buffers and deterministic random data.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace zuclr::test {

// width x height pixels of bpp bytes with pad bytes after each row, filled
// with a deterministic pseudo-random pattern.
inline std::vector<uint8_t> RandomImage(int width, int height, int bpp, int pad, uint32_t seed) {
    std::vector<uint8_t> v(static_cast<size_t>((width * bpp + pad) * height));
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// All 2^24 RGB triples, packed.
inline std::vector<uint8_t> AllRgb() {
    std::vector<uint8_t> v(static_cast<size_t>(1) << 24 << 0);
    v.resize((static_cast<size_t>(1) << 24) * 3);
    size_t i = 0;
    for (uint32_t c = 0; c < (1u << 24); ++c) {
        v[i++] = static_cast<uint8_t>(c >> 16);
        v[i++] = static_cast<uint8_t>(c >> 8);
        v[i++] = static_cast<uint8_t>(c);
    }
    return v;
}

// Every RGB value (in order) in rows of 4096 pixels, every other row with a
// grey (cycling through 0..255) before each 15 of them, so that each of its
// 16-pixel steps holds a grey: rows of many greys and rows of almost none
// alternate, and a converter that picks its form per row from the row
// before runs each kind of row in each form. The last row is filled with
// greys.
inline std::vector<uint8_t> AllRgbInGreyStripes(int* height) {
    constexpr int kWidth = 4096;
    std::vector<uint8_t> v;
    v.reserve((static_cast<size_t>(1) << 24) * 3 * 9 / 8 + kWidth * 3);
    uint32_t c = 0, grey = 0;
    auto put = [&v](uint32_t rgb) {
        v.push_back(static_cast<uint8_t>(rgb >> 16));
        v.push_back(static_cast<uint8_t>(rgb >> 8));
        v.push_back(static_cast<uint8_t>(rgb));
    };
    int rows = 0;
    for (; c < (1u << 24); ++rows)
        for (int x = 0; x < kWidth; ++x) {
            const bool greyHere = rows % 2 == 0 && x % 16 == 0;
            if (greyHere || c >= (1u << 24)) put((grey++ & 255) * 0x010101u);
            else put(c++);
        }
    *height = rows;
    return v;
}

// width x height RGB pixels in which greys sit beside pixels whose luma
// (587 G + 299 R + 114 B) / 1000 is a non-grey integer, two equal channels
// and random ones, mixed at random so that steps and halves hold every
// combination: the float paths fix the greys by a table and must still
// hand the other near-step pixels of the same half to the exact formula.
inline std::vector<uint8_t> GreyMixImage(int width, int height, uint32_t seed) {
    // Per (R, G) the B with 114 B = -(587 G + 299 R) mod 1000, if any:
    // 193 is the inverse of 57 mod 500.
    std::vector<uint32_t> integerLuma;
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t g = 0; g < 256; ++g) {
            const uint32_t t = (1000 - (587 * g + 299 * r) % 1000) % 1000;
            const uint32_t b = t / 2 * 193 % 500;
            if (t % 2 == 0 && b < 256 && (587 * g + 299 * r + 114 * b) % 1000 == 0 &&
                !(r == g && g == b))
                integerLuma.push_back(r << 16 | g << 8 | b);
        }
    std::vector<uint8_t> v(static_cast<size_t>(width) * height * 3);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < v.size(); i += 3) {
        const uint32_t x = rng(), kind = x % 8, a = (x >> 8) & 255, b = (x >> 16) & 255;
        uint32_t c;
        if (kind < 4) c = a * 0x010101u;                                      // grey
        else if (kind < 6) c = integerLuma[(x >> 3) % integerLuma.size()];    // Y on a step
        else if (kind == 6) c = (x >> 3) % 3 == 0 ? (a << 16 | a << 8 | b)   // two equal
                                : (x >> 3) % 3 == 1 ? (a << 16 | b << 8 | a)
                                                    : (b << 16 | a << 8 | a);
        else c = x >> 8;                                                      // random
        v[i] = static_cast<uint8_t>(c >> 16);
        v[i + 1] = static_cast<uint8_t>(c >> 8);
        v[i + 2] = static_cast<uint8_t>(c);
    }
    return v;
}

}  // namespace zuclr::test
