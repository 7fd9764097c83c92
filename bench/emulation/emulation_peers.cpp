// The three emulation-table converters side by side with Little CMS's 8-bit
// CMYK to sRGB transform made from the library's built-in CMYK and sRGB
// profiles, and with memcpy, in one process, on the same random images
// (fixed seed) at 1920x1080 and 4096x4096. Every case is timed by Google
// Benchmark as the median of 5 repetitions; the table at the end gives
// Mpixel/s, the ratio to Little CMS and two ratios to memcpy: against a
// memcpy of the same traffic (a converter reading S and writing D bytes per
// pixel is set against a memcpy of (S + D) / 2 bytes per pixel, which reads
// and writes as many), and against a memcpy of S + D bytes per pixel.
//
// zuclr runs through the public entry: Zu_ClrConvert on handles of the
// built-in tables (method 8).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../side_by_side.h"
#include "zuclr.h"

namespace {

using namespace zuclr::bench;



Side Emulation(int32_t from, int32_t to, double srcBpp) {
    ConversionParams p;
    std::memset(&p, 0, sizeof(p));
    p.structSize = sizeof(ConversionParams);
    p.method = CLRMETHOD_EMULATION;
    p.flags = CLRMETHOD_EMULATION;
    p.emulationCheck = CLRMETHOD_EMULATION;
    ClrHandle* h = nullptr;
    if (Zu_ClrInit(&h, from, to, &p) != CLR_SUCCESS) {
        std::fprintf(stderr, "emulation handle %d -> %d not created\n", from, to);
        std::exit(1);
    }
    return {srcBpp, 3, [h](const uint8_t* s, uint8_t* d, int w, int hgt) {
                Zu_ClrConvert(h, s, d, w, hgt, 0, 0);
            }, {}};
}

void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// Little CMS from the built-in CMYK profile to the built-in sRGB profile,
// 8 bits per channel, perceptual, with the engine's default precalculation.
Side LittleCms() {
    cmsSetLogErrorHandler(Quiet);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(ZUCLR_SOURCE_DIR "/resources/profiles/cmyk.icc", "r");
    cmsHPROFILE srgb = cmsOpenProfileFromFile(ZUCLR_SOURCE_DIR "/resources/profiles/srgb.icc", "r");
    cmsHTRANSFORM t =
        cmyk && srgb ? cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)
                     : nullptr;
    if (!t) {
        std::fprintf(stderr, "built-in CMYK or sRGB profile not found\n");
        std::exit(1);
    }
    return {4, 3, [t](const uint8_t* s, uint8_t* d, int w, int h) {
                cmsDoTransform(t, s, d, static_cast<cmsUInt32Number>(size_t(w) * h));
            }, {}};
}

struct Case {
    std::string name;
    Side side;
};


}  // namespace

int main(int argc, char** argv) {
    const std::vector<Case> cases = {
        {"CmykToRgbEmulation", Emulation(CLRSPACE_CMYK, CLRSPACE_RGB, 4)},
        {"CmykToBgrEmulation", Emulation(CLRSPACE_CMYK, CLRSPACE_BGR, 4)},
        {"RgbToLabEmulation", Emulation(CLRSPACE_RGB, CLRSPACE_LAB, 3)},
        {"LabToRgbEmulation", Emulation(CLRSPACE_LAB, CLRSPACE_RGB, 3)},
    };
    const Side lcms = LittleCms();
    for (Size sz : kSizes) {
        Register("lcms " + Tag(sz), lcms, sz);
        for (const Case& k : cases) {
            Register("zuclr " + k.name + " " + Tag(sz), k.side, sz);
            const double bytes = k.side.srcBpp + k.side.dstBpp;
            for (double bpp : {bytes / 2, bytes}) RegisterMemcpy(bpp, sz);
        }
    }
    // The repetitions of all cases run in a random order, so that the
    // load of a shared machine falls on every case alike; a flag given on
    // the command line comes later and wins.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::fputc('\n', stderr);

    std::printf("| Case | Size | zuclr Mpixel/s | Little CMS Mpixel/s | zuclr/Little CMS | "
                "zuclr/memcpy (S+D)/2 | zuclr/memcpy S+D |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    for (Size sz : kSizes) {
        const double p = gMedian["lcms " + Tag(sz)];
        for (const Case& k : cases) {
            const double z = gMedian["zuclr " + k.name + " " + Tag(sz)];
            if (!(z > 0)) continue;  // left out by a filter
            const double bytes = k.side.srcBpp + k.side.dstBpp;
            const double half = gMedian[MemcpyKey(bytes / 2, sz)];
            const double full = gMedian[MemcpyKey(bytes, sz)];
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", k.name.c_str(), Tag(sz).c_str(),
                        Fmt(z / 1e6, "%.0f").c_str(), Fmt(p / 1e6, "%.1f").c_str(),
                        Fmt(p > 0 ? z / p : 0, "%.1f").c_str(),
                        Fmt(half > 0 ? z / half : 0, "%.2f").c_str(),
                        Fmt(full > 0 ? z / full : 0, "%.2f").c_str());
        }
    }
    std::printf("\nmemcpy Mpixel/s:");
    for (const auto& [key, median] : gMedian)
        if (key.rfind("memcpy ", 0) == 0 && median > 0)
            std::printf(" %s: %.0f;", key.c_str(), median / 1e6);
    std::printf("\n");
    return 0;
}
