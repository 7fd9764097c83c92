// The ICC methods against plain Little CMS: conversions of each built-in pair
// and two custom pairs (with and without pads), the same conversions side by
// side with the engine's own 8-bit transform of the same two profiles on the
// same random image, and handle creation side by side with the engine's own
// transform creation. The engine's transforms use the grid the library uses
// (16 points for CMYK input, 33 otherwise). The side-by-side cases run 5
// repetitions and report their median; bench/README-icc.md has the figures.
#include <lcms2.h>

#include <chrono>
#include <string>

#include "bench_util.h"
#include "platform/resources.h"
#include "zuclr.h"

namespace zuclr::bench {
namespace {

const char* kRgbFile = "/usr/share/color/icc/ghostscript/srgb.icc";
const char* kCmykFile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int BytesOf(int32_t s) { return s == CLRSPACE_CMYK || s == CLRSPACE_YCCK ? 4 : 3; }

cmsUInt32Number FormatOf(int32_t s) {
    switch (s) {
        case CLRSPACE_RGB: return TYPE_RGB_8;
        case CLRSPACE_BGR: return TYPE_BGR_8;
        case CLRSPACE_CMY: return TYPE_CMY_8;
        case CLRSPACE_CMYK: return TYPE_CMYK_8;
        default: return TYPE_Lab_8;
    }
}

cmsHPROFILE Builtin(int32_t s) {
    const int id = s == CLRSPACE_CMYK ? 107 : s == CLRSPACE_CMY ? 110 : s == CLRSPACE_LAB ? 106 : 105;
    ResourceData r{};
    FindModuleResource("ICM", id, &r);
    return cmsOpenProfileFromMem(r.data, static_cast<cmsUInt32Number>(r.size));
}

ClrHandle* Make(int32_t src, int32_t dst, bool custom) {
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = p.flags = custom ? CLRMETHOD_CUSTOM_ICC : CLRMETHOD_ICC;
    if (custom) {
        std::snprintf(p.srcProfileName, sizeof(p.srcProfileName), "%s", src == CLRSPACE_CMYK ? kCmykFile : kRgbFile);
        std::snprintf(p.dstProfileName, sizeof(p.dstProfileName), "%s", dst == CLRSPACE_CMYK ? kCmykFile : kRgbFile);
    }
    ClrHandle* h = nullptr;
    Zu_ClrInit(&h, src, dst, &p);
    return h;
}

cmsHTRANSFORM Plain(int32_t src, int32_t dst, bool custom) {
    cmsHPROFILE in = custom ? cmsOpenProfileFromFile(src == CLRSPACE_CMYK ? kCmykFile : kRgbFile, "r") : Builtin(src);
    cmsHPROFILE out = custom ? cmsOpenProfileFromFile(dst == CLRSPACE_CMYK ? kCmykFile : kRgbFile, "r") : Builtin(dst);
    cmsHTRANSFORM t = cmsCreateTransform(in, FormatOf(src), out, FormatOf(dst), INTENT_PERCEPTUAL,
                                         cmsFLAGS_GRIDPOINTS(src == CLRSPACE_CMYK ? 16 : 33));
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return t;
}

// range(0): source, range(1): destination, range(2): 1 for the custom
// profiles, range(3): pad bytes after each row.
void BM_IccConvert(benchmark::State& state) {
    const auto src = static_cast<int32_t>(state.range(0)), dst = static_cast<int32_t>(state.range(1));
    const int pad = static_cast<int>(state.range(3));
    ClrHandle* h = Make(src, dst, state.range(2) != 0);
    if (!h) {
        state.SkipWithError("no handle");
        return;
    }
    auto in = Noise((kPixels * BytesOf(src)) + size_t(pad) * kHeight);
    std::vector<uint8_t> out(kPixels * BytesOf(dst) + size_t(pad) * kHeight);
    for (auto _ : state) {
        Zu_ClrConvert(h, in.data(), out.data(), kWidth, kHeight, pad, pad);
        benchmark::DoNotOptimize(out.data());
    }
    CountPixels(state);
    Zu_ClrFree(h);
}

// zuclr and the plain engine transform on the same image, one run of each
// per iteration, so that both see the same load of the machine; counters:
// Mpixel/s of each and their ratio (zuclr / lcms).
void BM_IccVsLcms(benchmark::State& state) {
    const auto src = static_cast<int32_t>(state.range(0)), dst = static_cast<int32_t>(state.range(1));
    ClrHandle* h = Make(src, dst, state.range(2) != 0);
    cmsHTRANSFORM t = Plain(src, dst, state.range(2) != 0);
    if (!h || !t) {
        state.SkipWithError("no handle or transform");
        return;
    }
    auto in = Noise(kPixels * BytesOf(src));
    std::vector<uint8_t> out(kPixels * BytesOf(dst));
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Zu_ClrConvert(h, in.data(), out.data(), kWidth, kHeight, 0, 0);
        benchmark::DoNotOptimize(out.data());
        const auto t1 = Clock::now();
        cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(kPixels));
        benchmark::DoNotOptimize(out.data());
        const auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        theirs += Seconds(t2 - t1);
    }
    const double n = static_cast<double>(state.iterations()) * kPixels / 1e6;
    state.counters["zuclr_Mpx"] = n / ours;
    state.counters["lcms_Mpx"] = n / theirs;
    state.counters["ratio"] = theirs / ours;
    cmsDeleteTransform(t);
    Zu_ClrFree(h);
}

void Pairs(benchmark::internal::Benchmark* b, bool pads) {
    const int64_t pairs[][3] = {{CLRSPACE_RGB, CLRSPACE_CMYK, 0}, {CLRSPACE_CMYK, CLRSPACE_RGB, 0},
                                {CLRSPACE_BGR, CLRSPACE_CMY, 0},  {CLRSPACE_CMY, CLRSPACE_BGR, 0},
                                {CLRSPACE_RGB, CLRSPACE_LAB, 0},  {CLRSPACE_LAB, CLRSPACE_RGB, 0},
                                {CLRSPACE_RGB, CLRSPACE_CMYK, 1}, {CLRSPACE_CMYK, CLRSPACE_BGR, 1}};
    b->ArgNames({"src", "dst", "custom", "pad"});
    for (const auto& p : pairs) {
        b->Args({p[0], p[1], p[2], 0});
        if (pads) b->Args({p[0], p[1], p[2], 3});
    }
}
BENCHMARK(BM_IccConvert)->Apply([](benchmark::internal::Benchmark* b) { Pairs(b, true); });
BENCHMARK(BM_IccVsLcms)
    ->Apply([](benchmark::internal::Benchmark* b) { Pairs(b, false); })
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_IccYcckToRgb(benchmark::State& state) {
    ClrHandle* h = Make(CLRSPACE_YCCK, CLRSPACE_RGB, false);
    auto in = Noise(kPixels * 4);
    std::vector<uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        Zu_ClrConvert(h, in.data(), out.data(), kWidth, kHeight, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    CountPixels(state);
    Zu_ClrFree(h);
}
BENCHMARK(BM_IccYcckToRgb);

// Creation: a handle with its transform against the engine's own making of
// a transform of the same profiles, alternately; counters in milliseconds
// and their ratio (zuclr / lcms, lower is faster).
void BM_IccCreateVsLcms(benchmark::State& state) {
    const auto src = static_cast<int32_t>(state.range(0)), dst = static_cast<int32_t>(state.range(1));
    const bool custom = state.range(2) != 0;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ClrHandle* h = Make(src, dst, custom);
        benchmark::DoNotOptimize(h);
        const auto t1 = Clock::now();
        cmsHTRANSFORM t = Plain(src, dst, custom);
        benchmark::DoNotOptimize(t);
        const auto t2 = Clock::now();
        Zu_ClrFree(h);
        cmsDeleteTransform(t);
        ours += Seconds(t1 - t0);
        theirs += Seconds(t2 - t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["zuclr_ms"] = 1e3 * ours / n;
    state.counters["lcms_ms"] = 1e3 * theirs / n;
    state.counters["ratio"] = ours / theirs;
}
void CreatePairs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"src", "dst", "custom"})->Unit(benchmark::kMillisecond);
    b->Args({CLRSPACE_RGB, CLRSPACE_CMYK, 0})->Args({CLRSPACE_CMYK, CLRSPACE_RGB, 0});
    b->Args({CLRSPACE_BGR, CLRSPACE_CMY, 0})->Args({CLRSPACE_RGB, CLRSPACE_LAB, 0});
    b->Args({CLRSPACE_RGB, CLRSPACE_CMYK, 1})->Args({CLRSPACE_CMYK, CLRSPACE_BGR, 1});
}
BENCHMARK(BM_IccCreateVsLcms)->Apply(CreatePairs)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace zuclr::bench
