#include <cstring>

#include "bench_util.h"
#include "convert/converters.h"
#include "platform/cpu.h"

namespace zuclr::bench {
namespace {

using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

// One full-HD frame through conv; dstBpp is the destination bytes per pixel.
void RunFrame(benchmark::State& state, Conv conv, const std::vector<uint8_t>& src, int dstBpp) {
    std::vector<uint8_t> dst(kPixels * dstBpp);
    for (auto _ : state) {
        conv(src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}

// A frame of XYZ doubles in the range the XYZ-to-RGB matrix expects.
std::vector<uint8_t> XyzFrame() {
    const auto noise = Noise(kPixels * 3, 2);
    std::vector<uint8_t> v(kPixels * 24);
    for (int64_t k = 0; k < kPixels * 3; ++k) {
        const double d = noise[k] * (1.0 / 255.0);
        std::memcpy(&v[k * 8], &d, 8);
    }
    return v;
}

void BM_RgbToCmy(benchmark::State& state) { RunFrame(state, RgbToCmy, Noise(kPixels * 3), 3); }
BENCHMARK(BM_RgbToCmy);

void BM_CmyToRgb(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    RunFrame(state, CmyToRgb, Noise(kPixels * 3), 3);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_CmyToRgb)->Arg(0)->Arg(2)->ArgName("level");

// Level 0: the scalar reference; level 2: the AVX2 twin (where the
// processor has AVX2).
void BM_RgbToYiq(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    RunFrame(state, RgbToYiq, Noise(kPixels * 3), 3);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_RgbToYiq)->Arg(0)->Arg(2)->ArgName("level");

// Level 0: the double formula per pixel; level 2: the fixed-point groups.
void BM_YiqToRgb(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    RunFrame(state, YiqToRgb, Noise(kPixels * 3), 3);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_YiqToRgb)->Arg(0)->Arg(2)->ArgName("level");

// The fixed-point group formula alone: scalar reference against its twin.
void BM_YiqToRgbGroups(benchmark::State& state) {
    const auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    const bool vector = state.range(0) != 0;
    for (auto _ : state) {
        if (vector) YiqToRgbGroupsSse2(src.data(), dst.data(), kPixels / 8, 1);
        else YiqToRgbGroupsScalar(src.data(), dst.data(), kPixels / 8, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_YiqToRgbGroups)->Arg(0)->Arg(1)->ArgName("vector");

// Level 0: the scalar references; level 2: the AVX2 twins.
void BM_RgbToXyz(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    RunFrame(state, RgbToXyz, Noise(kPixels * 3), 24);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_RgbToXyz)->Arg(0)->Arg(2)->ArgName("level");

void BM_XyzToRgb(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    RunFrame(state, XyzToRgb, XyzFrame(), 3);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_XyzToRgb)->Arg(0)->Arg(2)->ArgName("level");

}  // namespace
}  // namespace zuclr::bench
