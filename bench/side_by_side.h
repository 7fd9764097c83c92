// Shared parts of the side-by-side benchmarks: the sides a case compares,
// their random source images (fixed seed), the sizes, the timing of each
// side by Google Benchmark (median of 5 repetitions) and the collection of
// the medians for the table a program prints.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zuclr::bench {

using Run = std::function<void(const uint8_t* src, uint8_t* dst, int w, int h)>;
using Fill = std::function<void(std::vector<uint8_t>&)>;

struct Side {
    double srcBpp = 0, dstBpp = 0;  // bytes per pixel
    Run run;
    Fill fill;  // source content; random bytes when empty
};

// Random bytes from a fixed seed (splitmix64), the same for every case.
inline void RandomBytes(std::vector<uint8_t>& v) {
    uint64_t x = 20261223;
    size_t i = 0;
    for (; i + 8 <= v.size(); i += 8) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::memcpy(&v[i], &z, 8);
    }
    for (; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 131);
}

struct Size {
    int w, h;
};
inline const Size kSizes[] = {{1920, 1080}, {4096, 4096}};

inline std::map<std::string, double> gMedian;  // benchmark name -> median pixels/s

class Collector : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.aggregate_name != "median") continue;
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) gMedian[r.run_name.function_name] = it->second.value;
            std::fputc('.', stderr);
        }
    }
};

// The buffers of the case being timed, made when its first repetition
// starts and kept until the next case starts.
struct Buffers {
    std::string key;
    std::vector<uint8_t> src, dst;
};
inline Buffers gBuffers;

inline Buffers& BuffersFor(const std::string& key, const Side& side, Size sz) {
    if (gBuffers.key == key) return gBuffers;
    const size_t px = size_t(sz.w) * sz.h;
    gBuffers.src.clear();
    gBuffers.src.shrink_to_fit();
    gBuffers.dst.clear();
    gBuffers.dst.shrink_to_fit();
    gBuffers.src.resize(size_t(side.srcBpp * px) + 64);
    gBuffers.dst.resize(size_t(side.dstBpp * px) + 64, 0);
    if (side.fill)
        side.fill(gBuffers.src);
    else
        RandomBytes(gBuffers.src);
    gBuffers.key = key;
    return gBuffers;
}

inline void Register(const std::string& key, const Side& side, Size sz) {
    benchmark::RegisterBenchmark(key.c_str(), [key, side, sz](benchmark::State& st) {
        Buffers& buf = BuffersFor(key, side, sz);
        for (auto _ : st) {
            side.run(buf.src.data(), buf.dst.data(), sz.w, sz.h);
            benchmark::DoNotOptimize(buf.dst.data());
            benchmark::ClobberMemory();
        }
        st.SetItemsProcessed(st.iterations() * int64_t(sz.w) * sz.h);
    })->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.1)->UseRealTime();
}

std::string Tag(Size sz) { return std::to_string(sz.w) + "x" + std::to_string(sz.h); }

inline std::string MemcpyKey(double bpp, Size sz) {
    char b[64];
    std::snprintf(b, sizeof b, "memcpy %.4g B/px %s", bpp, Tag(sz).c_str());
    return b;
}

inline void RegisterMemcpy(double bpp, Size sz) {
    const std::string key = MemcpyKey(bpp, sz);
    static std::map<std::string, bool> done;
    if (done[key]) return;
    done[key] = true;
    Side m{bpp, bpp, [bpp](const uint8_t* s, uint8_t* d, int w, int h) {
               std::memcpy(d, s, size_t(bpp * size_t(w) * h));
           }, {}};
    Register(key, m, sz);
}

inline std::string Fmt(double v, const char* f) {
    if (!(v > 0)) return "-";
    char b[32];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

}  // namespace zuclr::bench
