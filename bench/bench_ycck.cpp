/*
 * Times the conversion between RGB, at three bytes per pixel, and YCCK, at four, in both
 * directions on a full-HD frame of noise.
 */
#include "bench_util.h"
#include "convert/converters.h"
#include "platform/cpu.h"

namespace zuclr::bench {
namespace {

void BM_RgbToYcck(benchmark::State& state) {
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(kPixels * 4);
    for (auto _ : state) {
        // The first argument is null in both directions, so the figures hold for that case.
        RgbToYcck(nullptr, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_RgbToYcck);

// Unlike the opposite direction, this one is timed at two forced levels.
void BM_YcckToRgb(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    auto src = Noise(kPixels * 4);
    std::vector<uint8_t> dst(kPixels * 3);
    for (auto _ : state) {
        YcckToRgb(nullptr, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_YcckToRgb)->Arg(0)->Arg(2)->ArgName("level");

}  // namespace
}  // namespace zuclr::bench
