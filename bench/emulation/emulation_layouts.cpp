// What bounds the CMYK emulation table at 4096 x 4096 on random pixels: the
// plain-order AVX2 converter against other table layouts and fetches of the
// same bytes, and against kernels that give wrong bytes on purpose to
// measure the cost of the lookups alone. One thread; each case the median
// of 5 runs over the same random image (fixed seed), as Mpixel/s and as a
// ratio to memcpy of the same traffic (3.5 bytes per pixel for 4 bytes read
// and 3 written). Every variant that claims the converter's bytes is checked
// against the scalar reference before it is timed.
//
//   zuclr_emulation_layouts [--near]     --near: source bytes & 0x1F, so that
//                                        every node lies in the first 16 KB
//
// The variants (bench/README-emulation.md discusses the figures):
//   shipped             CmykToRgbEmulationAvx2: the table in place (what
//                       the plain converter does; handles use the
//                       diagonal copy where there is AVX2), nodes
//                       fetched by 32-bit loads
//   gather              the same offsets, nodes fetched by vpgatherdd
//   2 MB pages          the shipped kernel on a copy of the table in a
//                       transparent huge page
//   diagonal            (a copy of the library's kernel, and the library's
//                       own below) a permuted copy of the table in which the node above
//                       on every axis follows the node below: node
//                       (c, m, y, k) at ((m - c, y - c, k - c) mod 17, c) in
//                       row-major order, so a pixel off every grid plane
//                       (77 % of random pixels) reads one cache line
//   diagonal 4-byte     the same with 4-byte nodes (no node across a line)
//   diagonal gather     the diagonal copy, nodes by vpgatherdd
//   offsets via memory  the offsets stored and reloaded instead of moved
//                       from the vector registers (plain and diagonal order)
//   diagonal, streaming stores [, source prefetched]
//                       the diagonal kernel writing its destination with
//                       non-temporal stores (and prefetching its source)
//   bound: upper = lower + 1 node, upper = lower, both in 32 KB: wrong bytes,
//                       the cost of one fill per pixel, of one fetch per
//                       pixel, and of no fill at all
//   bound: in cache     the library's kernel over one 4096 x 8 strip again
//                       and again (right bytes of that strip, not of the
//                       image): its rate with memory for free
#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emulation/emulation.h"

namespace {

using namespace zuclr;

#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256i MeanBytes(__m256i a, __m256i b) {
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
}

AVX2 inline void Store8(uint8_t* dst, __m256i v) {
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
}

AVX2 inline void Coords(__m256i v, __m256i* lo, __m256i* hi) {
    *lo = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(15));
    *hi = _mm256_add_epi8(
        *lo, _mm256_min_epu8(_mm256_and_si256(v, _mm256_set1_epi8(15)), _mm256_set1_epi8(1)));
}

// Byte offsets of nodes of coordinate bytes (a, b, c, d) in a row-major
// 17^4 grid of `bytes`-byte nodes.
AVX2 inline __m256i Offsets(__m256i c, int bytes) {
    const __m256i pairs = _mm256_maddubs_epi16(c, _mm256_set1_epi16(0x0111));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32((bytes << 16) | (289 * bytes)));
}

inline int32_t Word(const uint8_t* t, uint32_t o) {
    int32_t w;
    std::memcpy(&w, t + o, 4);
    return w;
}

enum class Fetch { Loads, Gather, Memory };

AVX2 inline __m128i Loads4(const uint8_t* t, __m128i o) {
    const uint64_t q0 = static_cast<uint64_t>(_mm_cvtsi128_si64(o));
    const uint64_t q1 = static_cast<uint64_t>(_mm_extract_epi64(o, 1));
    __m128i w = _mm_cvtsi32_si128(Word(t, static_cast<uint32_t>(q0)));
    w = _mm_insert_epi32(w, Word(t, static_cast<uint32_t>(q0 >> 32)), 1);
    w = _mm_insert_epi32(w, Word(t, static_cast<uint32_t>(q1)), 2);
    return _mm_insert_epi32(w, Word(t, static_cast<uint32_t>(q1 >> 32)), 3);
}

AVX2 inline __m128i Memory4(const uint8_t* t, const uint32_t* o) {
    __m128i w = _mm_cvtsi32_si128(Word(t, o[0]));
    w = _mm_insert_epi32(w, Word(t, o[1]), 1);
    w = _mm_insert_epi32(w, Word(t, o[2]), 2);
    return _mm_insert_epi32(w, Word(t, o[3]), 3);
}

template <Fetch F>
AVX2 inline __m256i Nodes(const uint8_t* t, __m256i o) {
    if constexpr (F == Fetch::Gather) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(t), o, 1);
    } else if constexpr (F == Fetch::Memory) {
        alignas(32) uint32_t b[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), o);
        asm volatile("" ::: "memory");
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Memory4(t, b)), Memory4(t, b + 4), 1);
    } else {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Loads4(t, _mm256_castsi256_si128(o))),
                                       Loads4(t, _mm256_extracti128_si256(o, 1)), 1);
    }
}

// The row-major table (padded by 4 bytes), pixels in groups of 8.
template <Fetch F>
AVX2 void InPlace(const uint8_t* src, const uint8_t* t, uint8_t* dst, size_t n) {
    for (size_t g = 0; g < n / 8; ++g, src += 32, dst += 24) {
        __m256i cl, ch;
        Coords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), &cl, &ch);
        Store8(dst, MeanBytes(Nodes<F>(t, Offsets(cl, 3)), Nodes<F>(t, Offsets(ch, 3))));
    }
}

// The diagonal copy: lanes (m, y, k, c) to (m - c, y - c, k - c, c), each
// difference taken mod 17.
template <Fetch F, int bytes>
AVX2 void Diagonal(const uint8_t* src, const uint8_t* t, uint8_t* dst, size_t n) {
    const __m256i rot = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2,
                                         3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
    const __m256i bc = _mm256_setr_epi8(3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1,
                                        3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1);
    const __m256i n17 = _mm256_set1_epi8(17);
    for (size_t g = 0; g < n / 8; ++g, src += 32, dst += 24) {
        __m256i cl, ch;
        Coords(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), rot),
               &cl, &ch);
        __m256i dl = _mm256_sub_epi8(cl, _mm256_shuffle_epi8(cl, bc));
        dl = _mm256_min_epu8(dl, _mm256_add_epi8(dl, n17));
        __m256i dh = _mm256_sub_epi8(ch, _mm256_shuffle_epi8(ch, bc));
        dh = _mm256_min_epu8(dh, _mm256_add_epi8(dh, n17));
        Store8(dst, MeanBytes(Nodes<F>(t, Offsets(dl, bytes)), Nodes<F>(t, Offsets(dh, bytes))));
    }
}

// The diagonal kernel with the destination written past the caches: 64
// pixels (192 bytes, three whole lines at a 64-byte aligned dst) by six
// non-temporal stores issued together; with prefetch, the source 1 KB ahead
// is fetched by software as well.
template <bool prefetch>
AVX2 void DiagonalStream(const uint8_t* src, const uint8_t* t, uint8_t* dst, size_t n) {
    const __m256i rot = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2,
                                         3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
    const __m256i bc = _mm256_setr_epi8(3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1,
                                        3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1);
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Dword placements of groups 0-3 of 32 pixels in three vectors.
    const __m256i place[4] = {_mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7),
                              _mm256_setr_epi32(2, 4, 5, 6, 3, 7, 0, 1),
                              _mm256_setr_epi32(5, 6, 3, 7, 0, 1, 2, 4),
                              _mm256_setr_epi32(3, 7, 0, 1, 2, 4, 5, 6)};
    const __m256i n17 = _mm256_set1_epi8(17);
    for (size_t b = 0; b < n / 64; ++b, src += 256, dst += 192) {
        if (prefetch)
            for (int i = 0; i < 4; ++i) _mm_prefetch(reinterpret_cast<const char*>(src) + 1024 + 64 * i, _MM_HINT_T0);
        __m256i g[8];
        for (int k = 0; k < 8; ++k) {
            __m256i cl, ch;
            Coords(_mm256_shuffle_epi8(
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * k)), rot),
                   &cl, &ch);
            __m256i dl = _mm256_sub_epi8(cl, _mm256_shuffle_epi8(cl, bc));
            dl = _mm256_min_epu8(dl, _mm256_add_epi8(dl, n17));
            __m256i dh = _mm256_sub_epi8(ch, _mm256_shuffle_epi8(ch, bc));
            dh = _mm256_min_epu8(dh, _mm256_add_epi8(dh, n17));
            const __m256i mean = MeanBytes(Nodes<Fetch::Loads>(t, Offsets(dl, 3)),
                                           Nodes<Fetch::Loads>(t, Offsets(dh, 3)));
            g[k] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(mean, order), place[k % 4]);
        }
        __m256i* d = reinterpret_cast<__m256i*>(dst);
        for (int h = 0; h < 2; ++h) {
            const __m256i* q = g + 4 * h;
            _mm256_stream_si256(d + 3 * h, _mm256_blend_epi32(q[0], q[1], 0xC0));
            _mm256_stream_si256(d + 3 * h + 1, _mm256_blend_epi32(q[1], q[2], 0xF0));
            _mm256_stream_si256(d + 3 * h + 2, _mm256_blend_epi32(q[2], q[3], 0xFC));
        }
    }
    _mm_sfence();
}

// The library's diagonal kernel on the first 4096 x 8 pixels again and
// again: source and destination stay in the caches, only the nodes are
// fetched as at full size. The ceiling of the kernel with memory for free
// (the bytes of the first strip only are checked).
void InCache(const uint8_t* src, const uint8_t* t, uint8_t* dst, size_t n) {
    const size_t strip = 4096 * 8;
    for (size_t done = 0; done < n; done += strip)
        CmykToRgbEmulationDiagonalAvx2(src, t, static_cast<int32_t>(strip), 1, 0, 0, dst, 1);
}

// Wrong bytes on purpose: 0 upper node next to the lower one, 1 upper node
// the lower one, 2 both within 32 KB.
template <int mode>
AVX2 void Bound(const uint8_t* src, const uint8_t* t, uint8_t* dst, size_t n) {
    for (size_t g = 0; g < n / 8; ++g, src += 32, dst += 24) {
        __m256i cl, ch;
        Coords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), &cl, &ch);
        __m256i ol = Offsets(cl, 3), oh = Offsets(ch, 3);
        if (mode == 0) oh = _mm256_add_epi32(ol, _mm256_set1_epi32(3));
        if (mode == 1) oh = ol;
        if (mode == 2) {
            ol = _mm256_and_si256(ol, _mm256_set1_epi32(0x7FC0));
            oh = _mm256_and_si256(oh, _mm256_set1_epi32(0x7FC0));
        }
        Store8(dst, MeanBytes(Nodes<Fetch::Loads>(t, ol), Nodes<Fetch::Loads>(t, oh)));
    }
}

void Shipped(const uint8_t* src, const uint8_t* t, uint8_t* dst, size_t n) {
    CmykToRgbEmulationAvx2(src, t, static_cast<int32_t>(n), 1, 0, 0, dst, 1);
}

// The library's converters of one row, for the variants that are its own.
template <EmulationConverter f>
void Row(const uint8_t* src, const uint8_t* t, uint8_t* dst, size_t n) {
    f(src, t, static_cast<int32_t>(n), 1, 0, 0, dst, 1);
}

uint8_t* Buffer(size_t bytes, bool huge) {
    const size_t two = size_t{2} << 20;
    const size_t len = huge ? 2 * two : (bytes + 4095) / 4096 * 4096;
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::exit(1);
    uint8_t* q = static_cast<uint8_t*>(p);
    if (huge) {
        q = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + two - 1) & ~(two - 1));
        madvise(q, two, MADV_HUGEPAGE);
    }
    std::memset(q, 0, std::min(bytes, two));
    return q;
}

// The diagonal copy of a row-major CMYK table, `bytes` bytes a node.
void MakeDiagonal(const uint8_t* t, uint8_t* out, int bytes) {
    for (int c = 0; c < 17; ++c)
        for (int m = 0; m < 17; ++m)
            for (int y = 0; y < 17; ++y)
                for (int k = 0; k < 17; ++k) {
                    const int i = ((((m - c + 17) % 17) * 17 + (y - c + 17) % 17) * 17 +
                                   (k - c + 17) % 17) * 17 + c;
                    std::memcpy(out + bytes * i, t + 3 * (((c * 17 + m) * 17 + y) * 17 + k), 3);
                }
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (!__builtin_cpu_supports("avx2")) {
        std::printf("needs AVX2\n");
        return 0;
    }
    const bool near = argc > 1 && std::string(argv[1]) == "--near";
    const size_t n = size_t{4096} * 4096;
    std::vector<uint8_t> table(kCmykTableSize + 8);
    FILE* f = std::fopen(ZUCLR_SOURCE_DIR "/resources/tables/cmyk_to_rgb.et", "rb");
    if (!f || std::fread(table.data(), 1, kCmykTableSize, f) != kCmykTableSize) {
        std::printf("built-in CMYK table not found\n");
        return 1;
    }
    std::fclose(f);
    std::vector<uint8_t> src(n * 4), want(n * 3);
    uint64_t x = 20261223;  // the side-by-side benchmarks' random bytes
    for (size_t i = 0; i < src.size(); i += 8) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::memcpy(&src[i], &z, 8);
    }
    if (near)
        for (uint8_t& b : src) b &= 0x1F;
    CmykToRgbEmulationScalar(src.data(), table.data(), static_cast<int32_t>(n), 1, 0, 0,
                             want.data(), 1);
    uint8_t* dst = Buffer(n * 3, false);

    uint8_t* plain = Buffer(kCmykTableSize + 8, false);
    std::memcpy(plain, table.data(), kCmykTableSize);
    uint8_t* huge = Buffer(kCmykTableSize + 8, true);
    std::memcpy(huge, table.data(), kCmykTableSize);
    uint8_t* diag3 = Buffer(83521 * 3 + 8, false);
    MakeDiagonal(table.data(), diag3, 3);
    uint8_t* diag3h = Buffer(83521 * 3 + 8, true);
    MakeDiagonal(table.data(), diag3h, 3);
    uint8_t* diag4 = Buffer(83521 * 4 + 8, false);
    MakeDiagonal(table.data(), diag4, 4);

    struct Variant {
        const char* name;
        void (*run)(const uint8_t*, const uint8_t*, uint8_t*, size_t);
        const uint8_t* table;
        bool exact;
    };

    const Variant variants[] = {
        {"shipped", Shipped, plain, true},
        {"gather", InPlace<Fetch::Gather>, plain, true},
        {"2 MB pages", Shipped, huge, true},
        {"offsets via memory", InPlace<Fetch::Memory>, plain, true},
        {"diagonal", Diagonal<Fetch::Loads, 3>, diag3, true},
        {"diagonal, 2 MB pages", Diagonal<Fetch::Loads, 3>, diag3h, true},
        {"diagonal 4-byte", Diagonal<Fetch::Loads, 4>, diag4, true},
        {"diagonal gather", Diagonal<Fetch::Gather, 3>, diag3, true},
        {"bound: upper = lower + 1 node", Bound<0>, plain, false},
        {"bound: upper = lower", Bound<1>, plain, false},
        {"bound: both in 32 KB", Bound<2>, plain, false},
        {"CMYK, diagonal (the library's)", Row<CmykToRgbEmulationDiagonalAvx2>, diag3, true},
        {"diagonal, offsets via memory", Diagonal<Fetch::Memory, 3>, diag3, true},
        {"diagonal, streaming stores", DiagonalStream<false>, diag3, true},
        {"diagonal, streaming stores, source prefetched", DiagonalStream<true>, diag3, true},
        {"bound: the library's diagonal, source and destination in cache", InCache, diag3, false},
    };
    const size_t count = sizeof variants / sizeof variants[0];
    std::vector<std::vector<double>> times(count + 1);
    std::vector<uint8_t> copyFrom(n * 7 / 2, 1);
    uint8_t* copyTo = Buffer(n * 7 / 2, false);
    std::memset(copyTo, 2, n * 7 / 2);
    for (int rep = 0; rep < 5; ++rep) {
        for (size_t v = 0; v < count; ++v) {
            const Variant& var = variants[v];
            const double t0 = Seconds();
            var.run(src.data(), var.table, dst, n);
            times[v].push_back(Seconds() - t0);
            if (rep == 0 && var.exact && std::memcmp(dst, want.data(), n * 3) != 0) {
                std::printf("%s: bytes differ from the scalar reference\n", variants[v].name);
                return 1;
            }
        }
        const double t0 = Seconds();
        std::memcpy(copyTo, copyFrom.data(), n * 7 / 2);
        times[count].push_back(Seconds() - t0);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double copy = median(times[count]);
    std::printf("4096x4096 CMYK to RGB, %s source, one thread; memcpy 3.5 B/px: %.0f Mpixel/s\n\n",
                near ? "near (bytes & 0x1F)" : "random", n / copy / 1e6);
    std::printf("| Variant | Mpixel/s | / memcpy |\n|---|---:|---:|\n");
    for (size_t v = 0; v < count; ++v) {
        const double t = median(times[v]);
        std::printf("| %s | %.0f | %.2f |\n", variants[v].name, n / t / 1e6, copy / t);
    }
    return 0;
}
