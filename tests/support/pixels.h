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

}  // namespace zuclr::test
