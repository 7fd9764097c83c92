// CIELab: the fixed-point table converters against the double-precision
// formula converters, on noise.
#include "bench_util.h"
#include "convert/converters.h"
#include "convert/lab_tables.h"

namespace zuclr::bench {
namespace {

// Both structures of the record (0, 100, 128, 255, 128, 255).
struct LabBenchStructures {
    LabToRgbState* toRgb = nullptr;
    RgbToLabTables* toLab = nullptr;
    LabBenchStructures() {
        const LabParams rec = {32, 0, 0, 100, 128, 255, 128, 255};
        MakeLabStructures(rec, 45, &toRgb, &toLab);
    }
    ~LabBenchStructures() {
        FreeLabToRgbState(toRgb);
        FreeRgbToLabTables(toLab);
    }
};

void BM_RgbToLabFixed(benchmark::State& state) {
    LabBenchStructures s;
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        RgbToLabFixed(s.toLab, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_RgbToLabFixed);

void BM_RgbToLabFormulaBaseline(benchmark::State& state) {
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        RgbToLab(src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_RgbToLabFormulaBaseline);

void BM_LabToRgbFixed(benchmark::State& state) {
    LabBenchStructures s;
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        LabToRgbFixed(s.toRgb, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_LabToRgbFixed);

void BM_LabToRgbFormulaBaseline(benchmark::State& state) {
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        LabToRgb(src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_LabToRgbFormulaBaseline);

}  // namespace
}  // namespace zuclr::bench
