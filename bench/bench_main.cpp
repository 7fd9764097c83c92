// Speed of the converters on a 1920 x 1080 image, reported as Mpixel/s
// (items per second with one item per pixel). memcpy of the same bytes is the
// baseline.
#include <benchmark/benchmark.h>

#include "api/lifecycle.h"

int main(int argc, char** argv) {
    zuclr::ModuleAttach();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
