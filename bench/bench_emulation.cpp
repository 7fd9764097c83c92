// The emulation-table converters (scalar references at level 0, vector
// twins at level 2) against Little CMS's 8-bit CMYK to sRGB transform
// made from the built-in profiles, on noise. The tables hold noise too: the
// converters' speed does not depend on the table's content.
#include <lcms2.h>

#include "bench_util.h"
#include "emulation/emulation.h"
#include "platform/cpu.h"

namespace zuclr::bench {
namespace {

struct Converter {
    EmulationConverter dispatcher;
    size_t tableSize;
    int srcBytes;
};
const Converter kConverters[] = {
    {CmykToRgbEmulation, kCmykTableSize, 4},
    {RgbToLabEmulation, kLabTableSize, 3},
    {LabToRgbEmulation, kLabTableSize, 3},
};

// range(0): converter (0 CMYK to RGB, 1 RGB to CIELab, 2 CIELab to RGB);
// range(1): level 0 or 2.
void BM_Emulation(benchmark::State& state) {
    const Converter& c = kConverters[state.range(0)];
    testing::ForceCpuLevel(static_cast<int32_t>(state.range(1)));
    const auto table = Noise(c.tableSize, 2);
    const auto src = Noise(kPixels * c.srcBytes);
    std::vector<uint8_t> dst(kPixels * 3);
    for (auto _ : state) {
        c.dispatcher(src.data(), table.data(), kWidth, kHeight, 0, 0, dst.data(), 1);
        benchmark::DoNotOptimize(dst.data());
    }
    CountPixels(state);
    testing::ForceCpuLevel(-1);
}
BENCHMARK(BM_Emulation)
    ->ArgsProduct({{0, 1, 2}, {0, 2}})
    ->ArgNames({"table", "level"});

void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// Little CMS from the built-in CMYK profile to the built-in sRGB profile,
// 8 bits per channel, perceptual, with the engine's default precalculation.
void BM_LittleCmsCmykToSrgb8(benchmark::State& state) {
    cmsSetLogErrorHandler(Quiet);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(ZUCLR_SOURCE_DIR "/resources/profiles/cmyk.icc", "r");
    cmsHPROFILE srgb = cmsOpenProfileFromFile(ZUCLR_SOURCE_DIR "/resources/profiles/srgb.icc", "r");
    cmsHTRANSFORM t =
        cmyk && srgb ? cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)
                     : nullptr;
    if (!t) {
        state.SkipWithError("built-in CMYK or sRGB profile not found");
    } else {
        const auto src = Noise(kPixels * 4);
        std::vector<uint8_t> dst(kPixels * 3);
        for (auto _ : state) {
            cmsDoTransform(t, src.data(), dst.data(), static_cast<cmsUInt32Number>(kPixels));
            benchmark::DoNotOptimize(dst.data());
        }
        CountPixels(state);
        cmsDeleteTransform(t);
    }
    if (cmyk) cmsCloseProfile(cmyk);
    if (srgb) cmsCloseProfile(srgb);
}
BENCHMARK(BM_LittleCmsCmykToSrgb8);

}  // namespace
}  // namespace zuclr::bench
