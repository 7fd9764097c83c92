// CIELab formulas, signed YCbCr and HSI over a 1920x1080 frame of noise.
#include "bench_util.h"
#include "convert/converters.h"
#include "platform/cpu.h"

namespace zuclr::bench {
namespace {

using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

int32_t FromYcbcrSigned(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t sp,
                        int32_t dp, int32_t order) {
    return YcbcrSignedToRgb(s, d, w, h, sp, dp, 0, order);
}

template <Conv F>
void BM_Convert(benchmark::State& state) {
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(kPixels * 3);
    for (auto _ : state) {
        F(src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}

// The CIELab formulas at level 0 (the scalar references) and 2 (the AVX2
// twins).
template <Conv F>
void BM_LabAtLevel(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    BM_Convert<F>(state);
    testing::ForceCpuLevel(-1);
}

BENCHMARK(BM_LabAtLevel<RgbToLab>)->Name("BM_RgbToLab")->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_LabAtLevel<LabToRgb>)->Name("BM_LabToRgb")->Arg(0)->Arg(2)->ArgName("level");
// Level 0: the scalar references; level 2: the AVX2 twins.
template <Conv F>
void BM_YcbcrSignedAtLevel(benchmark::State& state) {
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    BM_Convert<F>(state);
    testing::ForceCpuLevel(-1);
}

BENCHMARK(BM_YcbcrSignedAtLevel<RgbToYcbcrSigned>)
    ->Name("BM_RgbToYcbcrSigned")
    ->Arg(0)
    ->Arg(2)
    ->ArgName("level");
BENCHMARK(BM_YcbcrSignedAtLevel<FromYcbcrSigned>)
    ->Name("BM_YcbcrSignedToRgb")
    ->Arg(0)
    ->Arg(2)
    ->ArgName("level");
BENCHMARK(BM_Convert<RgbToHsi>)->Name("BM_RgbToHsi");
BENCHMARK(BM_Convert<HsiToRgb>)->Name("BM_HsiToRgb");

}  // namespace
}  // namespace zuclr::bench
