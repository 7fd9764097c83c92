#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zuclr::bench {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;
inline constexpr int64_t kPixels = int64_t{kWidth} * kHeight;

inline std::vector<uint8_t> Noise(size_t bytes, uint32_t seed = 1) {
    std::vector<uint8_t> v(bytes);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Reports pixels per second; Google Benchmark prints it as items/s (M/s).
inline void CountPixels(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kPixels);
}

}  // namespace zuclr::bench
