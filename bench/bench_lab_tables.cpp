// CIELab: the fixed-point table converters (per-pixel references, the fast
// scalar code at level 0 and the vector twins at level 2) against the
// double-precision formula converters, on noise.
#include "bench_util.h"
#include "convert/converters.h"
#include "convert/lab_tables.h"
#include "platform/cpu.h"

namespace zuclr::bench {
namespace {

// Both structures of a record: (0, 100, 128, 255, 128, 255), which holds
// every RGB colour, or with range 1 the defaults (0, 100, 128, 170, 96, 200),
// where the range fitting works on many pixels.
struct LabBenchStructures {
    // Both pointers are filled by MakeLabStructures and owned by this struct, so a copy of the
    // struct would free them twice.
    LabToRgbState* toRgb = nullptr;
    RgbToLabTables* toLab = nullptr;
    explicit LabBenchStructures(int64_t record) {
        const LabParams full = {32, 0, 0, 100, 128, 255, 128, 255};
        const LabParams defaults = {32, 0, 0, 100, 128, 170, 96, 200};
        // One record feeds both directions, so the two converters are timed with the same ranges:
        // argument 0 picks the full ranges, any other value the defaults.
        MakeLabStructures(record ? defaults : full, 45, &toRgb, &toLab);
    }
    ~LabBenchStructures() {
        FreeLabToRgbState(toRgb);
        FreeRgbToLabTables(toLab);
    }
};

// Calls the per-pixel reference directly instead of through RgbToLabFixed, so no processor level
// has to be forced.
void BM_RgbToLabFixedScalar(benchmark::State& state) {
    LabBenchStructures s(state.range(0));
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        RgbToLabFixedScalar(s.toLab, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_RgbToLabFixedScalar)->Arg(0)->Arg(1)->ArgName("record");

void BM_RgbToLabFixed(benchmark::State& state) {
    LabBenchStructures s(state.range(0));
    // Forced after the structures are built, so the argument governs the conversion and not the
    // building of the tables.
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(1)));
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        RgbToLabFixed(s.toLab, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
// The product gives four cases, as record/level: 0/0, 0/2, 1/0 and 1/2.
BENCHMARK(BM_RgbToLabFixed)->ArgsProduct({{0, 1}, {0, 2}})->ArgNames({"record", "level"});

// The formula converter takes no tables, hence no record argument. No level is forced either, so
// it runs at whatever level is in effect; compare it with the fixed-point cases with that in mind.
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

void BM_LabToRgbFixedScalar(benchmark::State& state) {
    LabBenchStructures s(state.range(0));
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        // The source is plain noise read as CIELab, so it also holds triples that no RGB colour
        // maps to. The record decides which ranges those bytes stand for.
        LabToRgbFixedScalar(s.toRgb, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_LabToRgbFixedScalar)->Arg(0)->Arg(1)->ArgName("record");

void BM_LabToRgbFixed(benchmark::State& state) {
    // Declared first so that the structures outlive the loop; the destructor frees them when the
    // function returns, after the level has been reset.
    LabBenchStructures s(state.range(0));
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(1)));
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        LabToRgbFixed(s.toRgb, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_LabToRgbFixed)->ArgsProduct({{0, 1}, {0, 2}})->ArgNames({"record", "level"});

// The exact AVX2 rows on their own: the state with its single-precision
// twin switched off.
void BM_LabToRgbFixedExactTwin(benchmark::State& state) {
    LabBenchStructures s(state.range(0));
    // A member-by-member copy, so the flag can be cleared without touching the state that s owns.
    // Whatever the copy points to still belongs to s, which therefore has to outlive it, and the
    // copy itself must not go to FreeLabToRgbState.
    LabToRgbState exact = *s.toRgb;
    exact.approxReady = 0;
    auto src = Noise(kPixels * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        // Goes through the dispatcher with no level forced, so the processor's own level decides
        // which rows run; the cleared flag just rules out the single-precision path.
        LabToRgbFixed(&exact, src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
BENCHMARK(BM_LabToRgbFixedExactTwin)->Arg(0)->Arg(1)->ArgName("record");

// The counterpart of BM_LabToRgbFixed without tables, on the same noise bytes, since Noise uses
// the same default seed.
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
