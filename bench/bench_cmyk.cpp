/*
 * Measures how fast one full-HD frame of noise passes through the three-byte channel swap and the
 * RGB and CMYK converters, with a memcpy of an RGB frame as the yardstick. Buffers are filled
 * before the timing loop, so the loop covers the conversion alone. Benchmarks that force a
 * processor level do so before the loop and pass -1 after it, because the setting outlives the
 * function and would otherwise reach the next benchmark.
 */
#include <cstring>

#include "bench_util.h"
#include "convert/converters.h"
#include "platform/cpu.h"

namespace zuclr::bench {
namespace {

void BM_Memcpy_Rgb(benchmark::State& state) {
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        // Nothing reads the copy, so without this the compiler could drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_Memcpy_Rgb);

void BM_SwapRgbBgr(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        SwapRgbBgr(src.data(), dst.data(), kWidth, kHeight, 0, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_SwapRgbBgr)->Arg(0)->Arg(2)->ArgName("level");

// Forces no level, so it runs at the one in effect, unlike the AVX2 benchmark below, which asks
// for level 2.
void BM_RgbToCmyk(benchmark::State& state) {
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(kPixels * 4);
    for (auto _ : state) {
        RgbToCmyk(src.data(), dst.data(), kWidth, kHeight, 0, 0, static_cast<int32_t>(state.range(0)), 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_RgbToCmyk)->Arg(175)->Arg(1000)->ArgName("gcr");

// The vector twin without removal (175), with removal in 16-bit lanes (500,
// 756) and in single precision (800 to 1000).
void BM_RgbToCmykAvx2(benchmark::State& state) {
    testing::ForceCpuLevel(2);
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(kPixels * 4);
    for (auto _ : state) {
        RgbToCmyk(src.data(), dst.data(), kWidth, kHeight, 0, 0, static_cast<int32_t>(state.range(0)), 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_RgbToCmykAvx2)->Arg(175)->Arg(500)->Arg(756)->Arg(800)->Arg(900)->Arg(999)->Arg(1000)->ArgName("gcr");

void BM_CmykToRgb(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    auto src = Noise(kPixels * 4);
    std::vector<uint8_t> dst(kPixels * 3);
    for (auto _ : state) {
        // The removal setting stays at 500 here; the benchmark argument selects the level.
        CmykToRgb(src.data(), dst.data(), kWidth, kHeight, 0, 0, 500, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_CmykToRgb)->Arg(0)->Arg(2)->ArgName("level");

}  // namespace
}  // namespace zuclr::bench
