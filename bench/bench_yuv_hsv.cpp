/*
 * Times the YUV, YUY2, HSV and HLS converters in both directions, and the decoder for
 * caller-described YUV layouts, on a full-HD frame of noise. The one-line benchmarks hand a
 * converter and its buffer sizes to RunFrameAtLevel, which forces the level around RunFrame, where
 * the timing loop lives. The layout decoder has its own loop and forces no level.
 */
#include "bench_util.h"
#include "convert/converters.h"
#include "platform/cpu.h"

namespace zuclr::bench {
namespace {

using Conv = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

// One converter over a full frame; srcBytes and dstBytes per two pixels.
void RunFrame(benchmark::State& state, Conv fn, int srcBytes2, int dstBytes2) {
    // Sizes are counted per two pixels because YUY2 shares its chroma between two: 4 bytes a pair
    // gives 1,036,800 * 4 = 4,147,200 bytes, and 6 bytes a pair gives 6,220,800 for three-byte
    // pixels.
    auto src = Noise(static_cast<size_t>(kPixels / 2 * srcBytes2));
    std::vector<uint8_t> dst(static_cast<size_t>(kPixels / 2 * dstBytes2));
    for (auto _ : state) {
        fn(src.data(), dst.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}

// The same at the vector level of the benchmark's argument: 0 runs the
// scalar references, 2 the vector twins.
void RunFrameAtLevel(benchmark::State& state, Conv fn, int srcBytes2, int dstBytes2) {
    // Reads range(0), so callers need a registered argument.
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(0)));
    RunFrame(state, fn, srcBytes2, dstBytes2);
    testing::ForceCpuLevel(-1);
}

void BM_RgbToYuv(benchmark::State& state) { RunFrameAtLevel(state, RgbToYuv, 6, 6); }
void BM_YuvToRgb(benchmark::State& state) { RunFrameAtLevel(state, YuvToRgb, 6, 6); }
void BM_RgbToYuy2(benchmark::State& state) { RunFrameAtLevel(state, RgbToYuy2, 6, 4); }
void BM_Yuy2ToRgb(benchmark::State& state) { RunFrameAtLevel(state, Yuy2ToRgb, 4, 6); }
void BM_RgbToHsv(benchmark::State& state) { RunFrameAtLevel(state, RgbToHsv, 6, 6); }
void BM_HsvToRgb(benchmark::State& state) { RunFrameAtLevel(state, HsvToRgb, 6, 6); }
void BM_RgbToHls(benchmark::State& state) { RunFrameAtLevel(state, RgbToHls, 6, 6); }
void BM_HlsToRgb(benchmark::State& state) { RunFrameAtLevel(state, HlsToRgb, 6, 6); }
BENCHMARK(BM_RgbToYuv)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_YuvToRgb)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_RgbToYuy2)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_Yuy2ToRgb)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_RgbToHsv)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_HsvToRgb)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_RgbToHls)->Arg(0)->Arg(2)->ArgName("level");
BENCHMARK(BM_HlsToRgb)->Arg(0)->Arg(2)->ArgName("level");

// The layout decoder: packed YUY2 order (arg 0) and planar 4:2:0 (arg 1).
void BM_YuvLayoutToRgb(benchmark::State& state) {
    static int32_t yuy2[] = {0, 2, 1, 3};
    static int32_t planeOrder[] = {0};
    const bool planar = state.range(0) != 0;
    // Zeroed first, so fields not set below hold zero.
    YuvParams p{};
    p.structSize = sizeof(YuvParams);
    p.uHorzFactor = p.vHorzFactor = 2;
    // Chroma is halved horizontally in both layouts, and vertically in the planar one alone, which
    // makes the packed case 4:2:2 and the planar case 4:2:0.
    p.uVertFactor = p.vVertFactor = planar ? 2 : 1;
    // Stores a pointer to the chosen array, which must stay alive while p is in use.
    p.layout = planar ? planeOrder : yuy2;
    p.macroPixels = 2;
    p.planar = planar ? 1 : 0;
    // Planar 4:2:0 needs 1 + 1/4 + 1/4 = 1.5 bytes per pixel, 3,110,400 in all; packed needs 2, or
    // 4,147,200.
    auto src = Noise(static_cast<size_t>(planar ? kPixels * 3 / 2 : kPixels * 2));
    std::vector<uint8_t> dst(static_cast<size_t>(kPixels * 3));
    for (auto _ : state) {
        YuvLayoutToRgb(src.data(), dst.data(), kWidth, kHeight, 0, 0, &p, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
}
// Here the argument selects the layout, not a processor level.
BENCHMARK(BM_YuvLayoutToRgb)->Arg(0)->Arg(1)->ArgName("planar");

}  // namespace
}  // namespace zuclr::bench
