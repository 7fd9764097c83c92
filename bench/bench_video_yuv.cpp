// Throughput of the YVU9, UYVY and Y41P converters on a 1920x1080 frame.
#include "bench_util.h"
#include "convert/converters.h"
#include "platform/cpu.h"

namespace zuclr::bench {
namespace {

// The converters run at the vector level of the benchmark's argument: 0
// runs the scalar references, 2 the vector twins.
void BM_RgbToYvu9(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    auto src = Noise(kPixels * 3);
    // One luma byte per pixel plus two chroma planes with one sample per 4x4 block, so 1/16 + 1/16
    // = 1/8 extra: 2,073,600 + 259,200 = 2,332,800 bytes.
    std::vector<uint8_t> dst(kPixels + kPixels / 8);
    for (auto _ : state) {
        RgbToYvu9(src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_RgbToYvu9)->Arg(0)->Arg(2)->ArgName("level");

void BM_Yvu9ToRgb(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    auto src = Noise(kPixels + kPixels / 8);
    std::vector<uint8_t> dst(kPixels * 3);
    for (auto _ : state) {
        // Takes one argument fewer than the other converters here, so it would not fit the Packed
        // pointer type below.
        Yvu9ToRgb(src.data(), dst.data(), kWidth, kHeight, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_Yvu9ToRgb)->Arg(0)->Arg(2)->ArgName("level");

// One packed converter over a 1920x1080 frame of srcBytes into dstBytes.
using Packed = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

// Sizes are bytes for the whole frame, not per pixel. The level comes from range(0), so a
// benchmark that calls this must be registered with an argument.
void RunPacked(benchmark::State& state, Packed fn, size_t srcBytes, size_t dstBytes) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    auto src = Noise(srcBytes);
    std::vector<uint8_t> dst(dstBytes);
    for (auto _ : state) {
        fn(src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}

// UYVY stores two pixels in four bytes, so a frame takes 2,073,600 * 2 = 4,147,200 bytes.
void BM_RgbToUyvy(benchmark::State& s) { RunPacked(s, RgbToUyvy, kPixels * 3, kPixels * 2); }
void BM_UyvyToRgb(benchmark::State& s) { RunPacked(s, UyvyToRgb, kPixels * 2, kPixels * 3); }
// Y41P packs eight pixels into 12 bytes, or 1.5 per pixel. Multiplying before dividing keeps the
// half: 2,073,600 * 3 / 2 = 3,110,400.
void BM_RgbToY41p(benchmark::State& s) { RunPacked(s, RgbToY41p, kPixels * 3, kPixels * 3 / 2); }
void BM_Y41pToRgb(benchmark::State& s) { RunPacked(s, Y41pToRgb, kPixels * 3 / 2, kPixels * 3); }
// Arguments 0 and 2 become the state.range(0) that RunPacked passes to ForceCpuLevel.
BENCHMARK(BM_RgbToUyvy)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_UyvyToRgb)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_RgbToY41p)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_Y41pToRgb)->Arg(0)->Arg(2)->ArgName("level");

}  // namespace
}  // namespace zuclr::bench
