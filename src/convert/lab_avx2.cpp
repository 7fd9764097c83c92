// AVX2 twins of RgbToLab and LabToRgb, byte for byte the scalar converters.
// Both convert each row in chunks of up to 64 pixels, in passes over small
// arrays, so that the long dependency chains of many groups of 8 pixels
// overlap; the pixels after the last group of 8 go to the reference.
//
// RgbToLab runs 8 pixels per step in single precision. The float path
// tracks the reference's double values within a proven bound, and every
// pixel whose bytes could depend on the difference is converted again by
// the reference. With u = 2^-24:
//
// - t = X/Xn (Y/Yn, Z/Zn) is the sum of three products of a float-rounded
//   linear channel and a float-rounded matrix entry (scaled by 100 / Xn),
//   all terms non-negative: within 5u (relative, plus 1e-15 for the
//   reference's own roundings) of the reference's double t; 0 <= t < 1.0011.
// - Which piece of f applies is the reference's choice unless t lies within
//   a relative 1e-6 of 0.008856; such pixels go to the reference.
// - CubeRoot8 is within kLabCubeRootError = 4u (relative) of the exact cube
//   root for every float from 0.0088 to 1.0025 (the tests check all of
//   them); the bound on t moves the root by at most 5u / 3, and pow(t,
//   0.3333333333333333) is within 3e-16 of the exact root. So f is within
//   1.0004 (4u + 5u / 3 + 3e-16) < 6u of the reference's f. The linear piece,
//   7.7867 t + 4/29 with t below 0.009, is within 0.75u.
// - With |f - f_ref| < 6u = 3.58e-7 and the float roundings of the three
//   quantities (half a unit below 128 is 3.82e-6; below 0.25, 7.5e-9; below
//   1, 3e-8):
//     116 fy - 16:    116 * 3.58e-7 + 2 * 3.82e-6          < 4.92e-5
//     500 (fx - fy):  500 * (7.16e-7 + 7.5e-9) + 3.82e-6   < 3.66e-4
//     200 (fy - fz):  200 * (7.16e-7 + 3e-8) + 3.82e-6     < 1.53e-4
//   A value v truncates as the reference's does when v - m and v + m (each
//   computed with another half unit of rounding) truncate alike, for m at
//   least the bound plus 3.82e-6: m = 6e-5, 3.8e-4 and 1.6e-4. Where they
//   differ (about one pixel in a thousand) the reference converts the pixel.
//
// The tests also check the twin against the reference on every RGB value,
// in both byte orders.
#include <cstring>

#include "convert/common.h"
#include "convert/lab.h"
#include "convert/simd_avx2_double.h"

namespace zuclr {

#if defined(__x86_64__) || defined(__i386__)

namespace {

constexpr double F(float v) { return static_cast<double>(v); }
constexpr double kXr = F(0.412453f), kXg = F(0.35758f), kXb = F(0.180423f);
constexpr double kYr = F(0.212671f), kYg = F(0.71516f), kYb = F(0.072169f);
constexpr double kZr = F(0.019334f), kZg = F(0.119193f), kZb = F(0.950227f);
constexpr double kInvXn = 0.010524476602567397;
constexpr double kInvZn = 0.009194134194011438;

// The forward matrix with the white and the factor 100 folded in, rounded
// to single precision (each entry within u of its exact product).
constexpr float kTx[3] = {static_cast<float>(kXr * 100.0 * kInvXn),
                          static_cast<float>(kXg * 100.0 * kInvXn),
                          static_cast<float>(kXb * 100.0 * kInvXn)};
constexpr float kTy[3] = {static_cast<float>(kYr), static_cast<float>(kYg),
                          static_cast<float>(kYb)};
constexpr float kTz[3] = {static_cast<float>(kZr * 100.0 * kInvZn),
                          static_cast<float>(kZg * 100.0 * kInvZn),
                          static_cast<float>(kZb * 100.0 * kInvZn)};

// L byte: l * 255 / 100 for l in 0..100, as ((l * 255) * 5243) >> 19.
constexpr bool LightnessByteFolds() {
    for (int l = 0; l <= 100; ++l)
        if (l * 255 / 100 != (l * 255 * 5243) >> 19) return false;
    return true;
}
static_assert(LightnessByteFolds());

using V = __m256;
ZUCLR_AVX2 inline V Set(float v) { return _mm256_set1_ps(v); }
ZUCLR_AVX2 inline V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
ZUCLR_AVX2 inline V Add(V a, V b) { return _mm256_add_ps(a, b); }
ZUCLR_AVX2 inline V Sub(V a, V b) { return _mm256_sub_ps(a, b); }

// The float-rounded linear channels pow(i / 255, 1 / 0.45).
struct LinearFloats {
    float v[256];
};

const LinearFloats& Linear() {
    static const LinearFloats t = [] {
        LinearFloats l;
        const double* d = LabLinearTable();
        for (int i = 0; i < 256; ++i) l.v[i] = static_cast<float>(d[i]);
        return l;
    }();
    return t;
}

// Lanes where truncating v - m and v + m could differ.
ZUCLR_AVX2 inline V NearStep(V v, float m) {
    constexpr int kTrunc = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    const V lo = _mm256_round_ps(Sub(v, Set(m)), kTrunc);
    const V hi = _mm256_round_ps(Add(v, Set(m)), kTrunc);
    return _mm256_cmp_ps(lo, hi, _CMP_NEQ_UQ);
}

// t^(-1/3) from a bit estimate (relative error below 0.035) by two Newton
// steps r (4 - t r^3) / 3, written as 4/3 r - t/3 r^4 (error below 2.5e-3,
// then 1.2e-5 and rounding), then t r^2 corrected by the series of
// (t r^3)^(-2/3) to the second order (truncation below 1e-13): within
// kLabCubeRootError of the exact root for t from 0.0088 to 1.0025.
ZUCLR_AVX2 inline V CubeRoot8(V t) {
    const __m256i third =
        _mm256_cvttps_epi32(Mul(_mm256_cvtepi32_ps(_mm256_castps_si256(t)), Set(1.0f / 3)));
    V r = _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_set1_epi32(0x54a21d2a), third));
    const V t3 = Mul(t, Set(1.0f / 3));
    for (int k = 0; k < 2; ++k) {
        const V r2 = Mul(r, r);
        r = Sub(Mul(r, Set(4.0f / 3)), Mul(t3, Mul(r2, r2)));
    }
    const V r2 = Mul(r, r);
    const V y = Mul(t, r2);
    const V d = Sub(Set(1.0f), Mul(Mul(t, r), r2));  // 1 - t r^3
    const V c = Add(Mul(d, Set(2.0f / 3)), Mul(Mul(d, d), Set(5.0f / 9)));
    return Add(y, Mul(y, c));
}

// f of 8 lanes of t >= 0, with the lanes too near the edge between its
// pieces added to *near.
ZUCLR_AVX2 inline V LabF8(V t, V* near) {
    const V edgeLo = Set(static_cast<float>(0.008856 * (1 - 1e-6)));
    const V edgeHi = Set(static_cast<float>(0.008856 * (1 + 1e-6)));
    *near = _mm256_or_ps(*near, _mm256_and_ps(_mm256_cmp_ps(t, edgeLo, _CMP_GE_OQ),
                                              _mm256_cmp_ps(t, edgeHi, _CMP_LE_OQ)));
    const V linear = Add(Mul(Set(7.7867f), t), Set(static_cast<float>(0.13793103448275862)));
    return _mm256_blendv_ps(linear, CubeRoot8(t), _mm256_cmp_ps(t, edgeHi, _CMP_GT_OQ));
}

// Pixels per chunk: a row is converted in chunks of up to kChunk pixels,
// each in three passes over small arrays (X/Xn, Y/Yn, Z/Zn; f; the Lab
// bytes), so that the long dependency chains of the cube roots of many
// groups overlap.
constexpr int kChunk = 64;

struct Chunk {
    alignas(32) float t[kChunk / 8][3][8];
    alignas(32) float f[kChunk / 8][3][8];
    alignas(32) float near[kChunk / 8][8];  // lanes near the edge of f's pieces
};

// The linear values of one channel of 8 pixels, its first byte at p.
ZUCLR_AVX2 inline V LinearOf(const float* linear, const uint8_t* p) {
    return _mm256_setr_ps(linear[p[0]], linear[p[3]], linear[p[6]], linear[p[9]], linear[p[12]],
                          linear[p[15]], linear[p[18]], linear[p[21]]);
}

// groups (1..kChunk / 8) groups of 8 pixels. The whole chunk's source is
// read before its destination is written, and the pixels of a group near a
// rounding step are converted by the reference before the group is written
// (so in-place calls hand the reference unconverted bytes).
ZUCLR_AVX2 inline void RgbToLabChunk(Chunk& c, const uint8_t* src, uint8_t* dst, int groups,
                                     int32_t rgbOrder, const float* linear) {
    const int pr = rgbOrder ? 0 : 2, pb = 2 - pr;
    for (int g = 0; g < groups; ++g) {
        // Table loads by the source bytes (faster here than gathers).
        const uint8_t* p = src + 24 * g;
        const V r = LinearOf(linear, p + pr), gr = LinearOf(linear, p + 1),
                b = LinearOf(linear, p + pb);
        _mm256_store_ps(c.t[g][0],
                        Add(Add(Mul(Set(kTx[0]), r), Mul(Set(kTx[2]), b)), Mul(Set(kTx[1]), gr)));
        _mm256_store_ps(c.t[g][1],
                        Add(Add(Mul(Set(kTy[0]), r), Mul(Set(kTy[2]), b)), Mul(Set(kTy[1]), gr)));
        _mm256_store_ps(c.t[g][2],
                        Add(Add(Mul(Set(kTz[0]), r), Mul(Set(kTz[2]), b)), Mul(Set(kTz[1]), gr)));
    }
    for (int g = 0; g < groups; ++g) {
        V near = _mm256_setzero_ps();
        for (int k = 0; k < 3; ++k)
            _mm256_store_ps(c.f[g][k], LabF8(_mm256_load_ps(c.t[g][k]), &near));
        _mm256_store_ps(c.near[g], near);
    }
    for (int g = 0; g < groups; ++g, dst += 24) {
        const V fx = _mm256_load_ps(c.f[g][0]), fy = _mm256_load_ps(c.f[g][1]),
                fz = _mm256_load_ps(c.f[g][2]);
        const V vl = Sub(Mul(Set(116.0f), fy), Set(16.0f));
        const V va = Mul(Set(500.0f), Sub(fx, fy));
        const V vb = Mul(Set(200.0f), Sub(fy, fz));
        const V near =
            _mm256_or_ps(_mm256_load_ps(c.near[g]),
                         _mm256_or_ps(NearStep(vl, 6e-5f),
                                      _mm256_or_ps(NearStep(va, 3.8e-4f), NearStep(vb, 1.6e-4f))));
        const __m256i l32 = _mm256_cvttps_epi32(vl), a32 = _mm256_cvttps_epi32(va),
                      b32 = _mm256_cvttps_epi32(vb);
        const __m128i l16 =
            _mm_packs_epi32(_mm256_castsi256_si128(l32), _mm256_extracti128_si256(l32, 1));
        // (l * 255) * 5243 >> 19 = l * 255 / 100 (l * 255 <= 25500).
        const __m128i lByte = _mm_srli_epi16(
            _mm_mulhi_epu16(_mm_mullo_epi16(l16, _mm_set1_epi16(255)), _mm_set1_epi16(5243)), 3);
        const __m128i aByte =
            simd::LowBytes16(_mm256_castsi256_si128(a32), _mm256_extracti128_si256(a32, 1));
        const __m128i bByte =
            simd::LowBytes16(_mm256_castsi256_si128(b32), _mm256_extracti128_si256(b32, 1));
        const int redo = _mm256_movemask_ps(near);
        if (!redo) {
            simd::Store8x3(dst, lByte, aByte, bByte);
            continue;
        }
        uint8_t out[24];
        simd::Store8x3(out, lByte, aByte, bByte);
        for (int m = redo; m; m &= m - 1) {
            const int k = __builtin_ctz(static_cast<unsigned>(m));
            RgbToLabRow(src + 24 * g + 3 * k, out + 3 * k, 1, rgbOrder);
        }
        std::memcpy(dst, out, sizeof out);
    }
}

// ---- LabToRgb ----------------------------------------------------------------
//
// LabToRgb's twin repeats the reference's double operations on its own
// tables: xr, yr and zr by table (per lightness and a or b byte), the matrix
// products and sums in the reference's order (no fused multiply-add), and
// the gamma encoding by the same buckets and steps, 4 lanes at a time.
// Nothing is approximated, so every byte is the reference's. The table
// reads are plain loads: on the processors measured they outrun gathers.

constexpr double kRx = F(3.240479f), kRy = F(-1.53715f), kRz = F(-0.498535f);
constexpr double kGx = F(-0.969256f), kGy = F(1.875992f), kGz = F(0.041556f);
constexpr double kBx = F(0.055648f), kBy = F(-0.204043f), kBz = F(1.057311f);

// The lightness trunc(L * 0.3921568627450981) as (L * 25701) >> 16.
constexpr bool LightnessFolds() {
    for (int i = 0; i < 256; ++i)
        if (static_cast<int>(i * 0.3921568627450981) != ((i * 25701) >> 16)) return false;
    return true;
}
static_assert(LightnessFolds());

using D = __m256d;
ZUCLR_AVX2 inline D SetD(double v) { return _mm256_set1_pd(v); }
ZUCLR_AVX2 inline D MulD(D a, D b) { return _mm256_mul_pd(a, b); }
ZUCLR_AVX2 inline D AddD(D a, D b) { return _mm256_add_pd(a, b); }

// The gamma code of 4 linear values, as EncodeBySteps: the value clamped to
// 2^-21..1, its bucket, and one more than the bucket's base code unless it
// lies below the bucket's step.
ZUCLR_AVX2 inline __m256i Encode4(D v, const uint64_t* buckets) {
    const D c = _mm256_min_pd(_mm256_max_pd(v, SetD(0x1p-21)), SetD(1.0));
    const __m256i bits = _mm256_castpd_si256(c);
    const __m256i index =
        _mm256_srli_epi64(_mm256_sub_epi64(bits, _mm256_castpd_si256(SetD(0x1p-21))), 45);
    alignas(32) uint64_t i[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    const __m256i entry = _mm256_setr_epi64x(
        static_cast<int64_t>(buckets[i[0]]), static_cast<int64_t>(buckets[i[1]]),
        static_cast<int64_t>(buckets[i[2]]), static_cast<int64_t>(buckets[i[3]]));
    const __m256i offset = _mm256_and_si256(bits, _mm256_set1_epi64x((int64_t{1} << 45) - 1));
    const __m256i step = _mm256_and_si256(entry, _mm256_set1_epi64x((int64_t{1} << 47) - 1));
    // base + 1 - (offset < step)
    return _mm256_add_epi64(_mm256_add_epi64(_mm256_srli_epi64(entry, 48), _mm256_set1_epi64x(1)),
                            _mm256_cmpgt_epi64(step, offset));
}

// The low 32 bits of 4 64-bit lanes.
ZUCLR_AVX2 inline __m128i Low32(__m256i v) {
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// 8 codes as 16-bit lanes.
ZUCLR_AVX2 inline __m128i Codes8(const int32_t* code) {
    return _mm_packs_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(code)),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(code + 4)));
}

// A chunk of up to kChunk pixels of a row runs in three passes (R, G, B as
// doubles; their codes; the bytes), so that the table reads of many groups
// are in flight at once.
struct LabChunk {
    alignas(32) double rgb[3][kChunk];
    alignas(32) int32_t code[3][kChunk];
};

// groups (1..kChunk / 8) groups of 8 pixels; the whole chunk's source is
// read before any of its destination is written.
ZUCLR_AVX2 inline void LabToRgbChunk(LabChunk& c, const uint8_t* src, uint8_t* dst, int groups,
                                     int32_t rgbOrder, const LabTwinTables& t) {
    for (int g = 0; g < groups; ++g) {
        for (int h = 0; h < 2; ++h) {
            // 4 pixels: lightness * 256 from each L byte, then the table reads.
            const uint8_t* p = src + 24 * g + 12 * h;
            const int l0 = ((p[0] * 25701) >> 16) << 8, l1 = ((p[3] * 25701) >> 16) << 8,
                      l2 = ((p[6] * 25701) >> 16) << 8, l3 = ((p[9] * 25701) >> 16) << 8;
            const D xx =
                _mm256_setr_pd(t.x[l0 + p[1]], t.x[l1 + p[4]], t.x[l2 + p[7]], t.x[l3 + p[10]]);
            const D zz =
                _mm256_setr_pd(t.z[l0 + p[2]], t.z[l1 + p[5]], t.z[l2 + p[8]], t.z[l3 + p[11]]);
            const D y = _mm256_setr_pd(t.y[l0 >> 8], t.y[l1 >> 8], t.y[l2 >> 8], t.y[l3 >> 8]);
            double* out = &c.rgb[0][8 * g + 4 * h];
            _mm256_store_pd(
                out, AddD(AddD(MulD(SetD(kRx), xx), MulD(SetD(kRz), zz)), MulD(SetD(kRy), y)));
            _mm256_store_pd(out + kChunk, AddD(AddD(MulD(SetD(kGx), xx), MulD(SetD(kGz), zz)),
                                               MulD(SetD(kGy), y)));
            _mm256_store_pd(out + 2 * kChunk, AddD(AddD(MulD(SetD(kBx), xx), MulD(SetD(kBz), zz)),
                                                   MulD(SetD(kBy), y)));
        }
    }
    const int n = 8 * groups;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < n; i += 4)
            _mm_store_si128(reinterpret_cast<__m128i*>(&c.code[k][i]),
                            Low32(Encode4(_mm256_load_pd(&c.rgb[k][i]), t.encode)));
    for (int g = 0; g < groups; ++g, dst += 24) {
        const __m128i r = Codes8(c.code[0] + 8 * g), gr = Codes8(c.code[1] + 8 * g),
                      b = Codes8(c.code[2] + 8 * g);
        if (rgbOrder)
            simd::Store8x3(dst, r, gr, b);
        else
            simd::Store8x3(dst, b, gr, r);
    }
}

}  // namespace

ZUCLR_AVX2 void LabCubeRootAvx2(const float* t, float* root, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(root + i, CubeRoot8(_mm256_loadu_ps(t + i)));
    if (i < count) {
        float in[8] = {}, out[8];
        std::memcpy(in, t + i, sizeof(float) * static_cast<size_t>(count - i));
        _mm256_storeu_ps(out, CubeRoot8(_mm256_loadu_ps(in)));
        std::memcpy(root + i, out, sizeof(float) * static_cast<size_t>(count - i));
    }
}

ZUCLR_AVX2 int32_t RgbToLabAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const float* linear = Linear().v;
    const int32_t w = width < 0 ? 0 : width;
    const int32_t groups = w / 8, rest = w % 8;
    Chunk chunk;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 0; k < groups;) {
            const int n = groups - k < kChunk / 8 ? groups - k : kChunk / 8;
            RgbToLabChunk(chunk, src, dst, n, rgbOrder, linear);
            k += n, src += n * 24, dst += n * 24;
        }
        RgbToLabRow(src, dst, rest, rgbOrder);
        src += int64_t{rest} * 3 + srcPad;
        dst += int64_t{rest} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

ZUCLR_AVX2 int32_t LabToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    const LabTwinTables t = LabToRgbTwinTables();
    if (!t.encode) return LabToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
    if (height < 1) return CLR_SUCCESS;
    const int32_t w = width < 0 ? 0 : width;
    const int32_t groups = w / 8, rest = w % 8;
    LabChunk chunk;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 0; k < groups;) {
            const int n = groups - k < kChunk / 8 ? groups - k : kChunk / 8;
            LabToRgbChunk(chunk, src, dst, n, rgbOrder, t);
            k += n, src += n * 24, dst += n * 24;
        }
        LabToRgbScalar(src, dst, rest, 1, 0, 0, rgbOrder);
        src += int64_t{rest} * 3 + srcPad;
        dst += int64_t{rest} * 3 + dstPad;
    }
    return CLR_SUCCESS;
}

#else

int32_t LabToRgbAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return LabToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

void LabCubeRootAvx2(const float*, float*, int32_t) {}

int32_t RgbToLabAvx2(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return RgbToLabScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

#endif

}  // namespace zuclr
