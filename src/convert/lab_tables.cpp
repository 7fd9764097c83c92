// Fixed-point CIELab: the per-handle structures, their builders and the two
// table converters. All transcendental work happens in the builders; the
// converters use integer arithmetic only.
//
// Each converter has a per-pixel reference and fast code that gives the same
// bytes: the builders also fill derived fields (terms that depend on one
// byte only, packed partial sums, paired f samples, code buckets) that the
// fast scalar code and the AVX2 twins (lab_tables_avx2.cpp) read.
#include "convert/lab_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"
#include "platform/cpu.h"

namespace zuclr {
namespace {

// x rounded to single precision and widened back.
inline double F32(double x) { return static_cast<double>(static_cast<float>(x)); }

// Round half away from zero into 32 bits.
inline int32_t Rnd(double x) { return x >= 0 ? TruncI32(x + 0.5) : TruncI32(x - 0.5); }

// Whether Rnd(x) is the true rounding, i.e. lands inside the int32 range.
inline bool RndFits(double x) {
    const double r = x >= 0 ? x + 0.5 : x - 0.5;
    return r > -2147483649.0 && r < 2147483648.0;
}

// Constant sets. Values written with an f suffix are the single-precision
// numbers nearest the decimals, widened to double.
constexpr double kCreationWhite[3] = {double(95.0166f), 100.0, double(108.765f)};
constexpr double kDefaultWhite[3] = {96.421, 99.997, 82.524};

constexpr double kForwardMatrix[9] = {
    double(0.412453f), double(0.35758f),  double(0.180423f),
    double(0.212671f), double(0.71516f),  double(0.072169f),
    double(0.019334f), double(0.119193f), double(0.950227f),
};
constexpr double kInverseMatrix[9] = {
    double(3.240479f),  double(-1.53715f),  double(-0.498535f),
    double(-0.969256f), double(1.875992f),  double(0.041556f),
    double(0.055648f),  double(-0.204043f), double(1.057311f),
};
constexpr double kDefaultInverseMatrix[9] = {
    double(2.8308806f),  double(-1.0300474f), double(-0.56046003f),
    double(-1.5802162f), double(2.721428f),   double(0.026361216f),
    double(0.20551385f), double(-0.5249315f), double(1.766278f),
};

// The unrounded record-dependent values of both structures, computed once
// here so that the builders and the acceptance check agree bit for bit.
struct LabScalars {
    // RgbToLabTables
    double fL, fA, fB;
    double aLow, aHigh, bLow, bHigh;
    double lOffset;
    // LabToRgbState
    double stateLFactor, stateAFactor, stateBFactor, stateLOffset;
};

LabScalars ComputeScalars(const LabValues& v) {
    LabScalars s;
    s.fA = F32(127500.0 / v.aRange);
    s.fB = F32(51000.0 / v.bRange);
    s.fL = F32(29580.0 / v.lRange);
    s.aLow = 65536.0 * (-static_cast<double>(v.aOffset) / s.fA);
    s.aHigh = 65536.0 * ((255.0 - v.aOffset) / s.fA);
    s.bLow = 65536.0 * (-static_cast<double>(v.bOffset) / s.fB);
    s.bHigh = 65536.0 * ((255.0 - v.bOffset) / s.fB);
    s.lOffset = 65536.0 * (v.lOffset - 4080.0 / F32(v.lRange));
    s.stateLFactor = 65536.0 * ((v.lRange * 3.380662609871535e-05) * 4096.0);
    s.stateAFactor = 65536.0 * ((v.aRange * 7.84313725490196e-06) * 4096.0);
    s.stateBFactor = 65536.0 * ((v.bRange * 1.9607843137254903e-05) * 4096.0);
    s.stateLOffset = 65536.0 * (v.lOffset - 4080.0 / v.lRange);
    return s;
}

void InitState(LabToRgbState* s, const double* white, const double* matrix,
               const LabValues& values) {
    for (int i = 0; i < 3; ++i) s->white[i] = white[i];
    for (int i = 0; i < 9; ++i) s->matrix[i] = matrix[i];
    s->values = values;
}

void InitTables(RgbToLabTables* t, const double* white, const double* matrix,
                const LabValues& values) {
    for (int i = 0; i < 3; ++i) t->white[i] = white[i];
    for (int i = 0; i < 9; ++i) t->matrix[i] = matrix[i];
    t->values = values;
}

LabValues ValuesOf(const LabParams& r) {
    return {r.lOffset, r.lRange, r.aOffset, r.aRange, r.bOffset, r.bRange};
}

// Q16 factor of a range fit: 65536 inside lo..hi, otherwise the share of d
// that reaches the limit it passed. |d| stays below 56498 (the f samples lie
// in 9039..65536), so limit * 16384 fits, and d >> 2 is non-zero whenever
// d < lo < 0 or d > hi >= 4.
inline int32_t RangeScale(int32_t d, int32_t lo, int32_t hi) {
    if (d < lo) return (lo * 16384) / (d >> 2);
    if (d > hi) return (hi * 16384) / (d >> 2);
    return 65536;
}

// L * 65536 - L offset of the state, kept to 32 bits.
inline int32_t LightnessQ16(int32_t l, int64_t lOff) {
    const int64_t t = int64_t{l} * 65536 - lOff;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(t)));
}

// Number of thresholds not above v.
inline int32_t ThresholdCount(const int32_t* t, int64_t v) {
    return static_cast<int32_t>(std::upper_bound(t, t + 255, v) - t);
}

}  // namespace

namespace {

// The fields of the single-precision twin (see LabToRgbState). Its error
// bound, per channel c with the X and Z entries kx, kz of row c of the
// fixed matrix and the Y terms yT of the per-L table:
//  - X and Z: the exact cube branch gives y = xc^3 / 2^32 + xc e1 / 2^16 + e2
//    with |e1|, |e2| <= 1/2, so within 8.5 of xc^3 / 2^32 for xc <= 2^20
//    (xc above 2^20 gives 2^28 on both sides, after the clamp); the float
//    product (xc xc) (xc 2^-32) is within 2 * 2^-24 of it, at most 32.01 for
//    values up to 2^28. The line branch is within 0.5 + 0.15. The clamp to
//    0..2^28 keeps the distance, so |X - Xf| <= 41 and |Z - Zf| <= 41.
//  - The linear value: the two FixedMul16 roundings (1), the products of the
//    X and Z errors (|kx| + |kz|) / 2^16 * 41, and five float roundings,
//    each at most 2^-24 of the magnitude of its result: with bounds Py of
//    the Y terms, Px = |kx| 2^12 and Pz = |kz| 2^12 of the two products,
//    Py for the Y term, Px and Pz for the products, Px + Pz for their sum
//    and Py + Px + Pz for the total, 2^-24 (2 Py + 3 Px + 3 Pz) in all.
// Each channel's margin adds one unit and 1 % to its bound; the marks of the
// buckets take the largest of the three.
void BuildLabToRgbApprox(LabToRgbState* s) {
    s->approxReady = 0;
    if (!s->codeBucketsReady) return;
    const int32_t* k = s->fixedMatrix;
    for (int i = 0; i < 9; ++i)
        if (k[i] <= -(1 << 24) || k[i] >= (1 << 24)) return;
    double margins[3], margin = 0;
    for (int c = 0; c < 3; ++c) {
        double yMax = 0;
        for (int l = 0; l < 256; ++l) yMax = std::max(yMax, std::fabs(double(s->lTerms[l][1 + c])));
        const double px = std::fabs(double(k[3 * c])) * 4096.0;
        const double pz = std::fabs(double(k[3 * c + 2])) * 4096.0;
        // No exact sum wraps.
        if (yMax + px + pz + 2.0 >= 2147483647.0) return;
        const double e = 1.0 + (px + pz) / 268435456.0 * 41.0 +
                         (2.0 * yMax + 3.0 * px + 3.0 * pz) * 5.9604644775390625e-08;
        margins[c] = std::ceil(e * 1.01 + 1.0);
        margin = std::max(margin, margins[c]);
    }
    const int32_t* t = s->thresholds;
    if (double(t[254]) + margin >= 1073741824.0) return;
    for (int c = 0; c < 3; ++c) {
        s->approxMargin[c] = static_cast<float>(margins[c]);  // an integer below 2^24
        s->approxLowLimit[c] = static_cast<float>(double(t[0]) - margins[c]);  // exact
    }
    for (int l = 0; l < 256; ++l) {
        s->approxLTerms[l][0] = static_cast<uint32_t>(s->lTerms[l][0]);
        for (int c = 1; c < 4; ++c)
            s->approxLTerms[l][c] = std::bit_cast<uint32_t>(static_cast<float>(s->lTerms[l][c]));
    }
    for (int32_t b = 0; b < kCodeBuckets; ++b) {
        const int e = b >> 7, m = b & 127;
        // The reals start..end of the bucket; for e >= 7 both are integers.
        const double start = std::ldexp(128.0 + m, e - 7), end = std::ldexp(129.0 + m, e - 7);
        const int32_t below = static_cast<int32_t>(std::lower_bound(t, t + 255, start) - t);
        int32_t own = -1;
        bool unsafe = e < 8;
        for (int i = 0; i < 255; ++i) {
            const double ti = t[i];
            if (ti >= start && ti < end) {
                if (own >= 0) unsafe = true;
                own = i;
            } else if (ti > start - margin - 1.0 && ti < end + margin + 1.0) {
                unsafe = true;
            }
        }
        const uint32_t step = own >= 0 ? static_cast<uint32_t>(t[own] - static_cast<int64_t>(start))
                                       : 0x7FFFFFu;
        if (step > 0x7FFFFFu) unsafe = true;
        s->approxBuckets[b] = (unsafe ? 0x80000000u : 0u) |
                              static_cast<uint32_t>(below) << 23 | (step & 0x7FFFFFu);
    }
    s->approxBuckets[kCodeBuckets - 1] = 0x7FFFFFu;  // code 0, no threshold near
    s->approxReady = 1;
}

}  // namespace

void BuildLabToRgbDerived(LabToRgbState* s) {
    const int32_t kL = TruncI32(s->lFactor), kA = TruncI32(s->aFactor), kB = TruncI32(s->bFactor);
    const int64_t lOff = static_cast<int64_t>(s->lOffsetQ16);
    const int32_t aOff = s->values.aOffset, bOff = s->values.bOffset;
    const int32_t* k = s->fixedMatrix;
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t fy = FixedMul16(LightnessQ16(i, lOff), kL);
        const int32_t y = LabFInverseQ28(fy);
        s->lTerms[i][0] = fy;
        s->lTerms[i][1] = FixedMul16(k[1], y);
        s->lTerms[i][2] = FixedMul16(k[4], y);
        s->lTerms[i][3] = FixedMul16(k[7], y);
        const int32_t aq = static_cast<int32_t>(static_cast<uint32_t>(Sub32(i, aOff)) << 16);
        const int32_t bq = static_cast<int32_t>(static_cast<uint32_t>(Sub32(i, bOff)) << 16);
        s->aTerms[i] = FixedMul16(aq, kA);
        s->bTerms[i] = FixedMul16(bq, kB);
    }

    // Bucket (e, m) holds the integers from (128 + m) 2^e / 128 up to below
    // (129 + m) 2^e / 128; below exponent 7 each holds one integer or none.
    // The step is the first threshold above the bucket's first integer lo,
    // counted from lo (whose low bits are 0), or more than any low bits.
    const int32_t* t = s->thresholds;
    bool ready = t[0] >= 2 && t[254] < (1 << 30);
    for (int i = 1; i < 255; ++i) ready = ready && t[i - 1] < t[i];
    for (int32_t b = 0; b < kCodeBuckets; ++b) {
        const int e = b >> 7, m = b & 127;
        const int64_t lo = ((int64_t{128 + m} << e) + 127) >> 7;
        const int64_t hi = (((int64_t{129 + m} << e) + 127) >> 7) - 1;
        int32_t base = 0;
        int64_t step = 0x7FFFFF;  // the low bits stay below 2^22
        if (lo <= hi) {
            base = ThresholdCount(t, lo);
            if (ThresholdCount(t, hi) - base > 1) ready = false;
            if (base < 255) step = std::min<int64_t>(t[base] - lo, 0x7FFFFF);
        }
        s->codeBuckets[b] = static_cast<uint32_t>(base + 1) | static_cast<uint32_t>(step) << 9;
    }
    s->codeTop = t[254];
    s->codeBucketsReady = ready ? 1 : 0;
    bool safe = ready;
    for (int32_t b = 24 << 7; b < kCodeBuckets && safe; ++b) {
        const int e = b >> 7, m = b & 127;
        const int64_t start = int64_t{128 + m} << (e - 7);
        const int64_t window = int64_t{1} << (e - 24);
        for (int i = 0; i < 255; ++i)
            if (t[i] > start - window && t[i] <= start) safe = false;
    }
    s->codeRoundingSafe = safe ? 1 : 0;
    BuildLabToRgbApprox(s);
}

namespace {

// What the fast converters read besides the defining fields: the partial
// sums packed per channel code and the f samples paired with their steps.
void BuildRgbToLabDerived(RgbToLabTables* t) {
    bool ready = true;
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            uint64_t packed = 0;
            for (int row = 0; row < 3; ++row) {
                const int32_t v = t->partialSums[row * 3 + c][i];
                if (v < 0 || v >= (1 << 19)) ready = false;
                packed |= static_cast<uint64_t>(static_cast<uint32_t>(v) & 0x1FFFFF) << (21 * row);
            }
            t->xyzPacked[c][i] = packed;
        }
    }
    for (int j = 0; j < 4096; ++j) {
        const int32_t f0 = t->fSamples[j];
        const int32_t f1 = j == 4095 ? 65536 : t->fSamples[j + 1];
        const int32_t step = f1 - f0;
        if (step < -32768 || step > 32767) ready = false;
        t->fPairs[j] = static_cast<uint32_t>(f0) | (static_cast<uint32_t>(step) << 16);
    }
    t->packedReady = ready ? 1 : 0;

    // The CIE function at every argument, less 1 so that f(1) = 65536 fits.
    for (int32_t v = 0; v < kFullFLength; ++v)
        t->fFull[v] = static_cast<uint16_t>(LabFQ16(v, t->fSamples) - 1);
    // The largest sum of each row (the partial sums are non-negative when
    // packedReady holds) must index the table.
    bool full = ready;
    for (int row = 0; row < 3; ++row) {
        int64_t most = 0;
        for (int c = 0; c < 3; ++c) {
            const int32_t* sums = t->partialSums[row * 3 + c];
            most += *std::max_element(sums, sums + 256);
        }
        if (most >= kFullFLength) full = false;
    }
    t->fullReady = full ? 1 : 0;
}

// LabFQ16 of a non-negative v from the paired samples.
inline int32_t LabFQ16Paired(int32_t v, const uint32_t* pairs) {
    const int32_t c = v < 65535 ? v : 65535;
    const uint32_t p = pairs[c >> 4];
    const int32_t f0 = static_cast<int32_t>(p & 0xFFFF), step = static_cast<int32_t>(p) >> 16;
    const int32_t f = f0 + ((step * (c & 15) + 8) >> 4);
    return v >= 65536 ? 65536 : f;
}

template <bool kBuckets>
void LabToRgbFastRows(const LabToRgbState* s, const uint8_t* src, uint8_t* dst, int32_t width,
                      int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    const int32_t* k = s->fixedMatrix;
    const int32_t k0 = k[0], k2 = k[2], k3 = k[3], k5 = k[5], k6 = k[6], k8 = k[8];
    const int32_t* thr = s->thresholds;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const int32_t* l = s->lTerms[src[0]];
            const int32_t fy = l[0];
            const int32_t fx = Add32(s->aTerms[src[1]], fy);
            const int32_t fz = Sub32(fy, s->bTerms[src[2]]);
            const int32_t xl = LabFInverseQ28(fx), zl = LabFInverseQ28(fz);
            // The sums wrap, so their order does not matter.
            const int32_t rl = Add32(Add32(l[1], FixedMul16(k0, xl)), FixedMul16(k2, zl));
            const int32_t gl = Add32(Add32(l[2], FixedMul16(k5, zl)), FixedMul16(k3, xl));
            const int32_t bl = Add32(Add32(l[3], FixedMul16(k8, zl)), FixedMul16(k6, xl));
            if constexpr (kBuckets) {
                dst[p.r] = static_cast<uint8_t>(LinearToCodeByBucket(rl, s));
                dst[1] = static_cast<uint8_t>(LinearToCodeByBucket(gl, s));
                dst[p.b] = static_cast<uint8_t>(LinearToCodeByBucket(bl, s));
            } else {
                dst[p.r] = static_cast<uint8_t>(LinearToCode(rl, thr));
                dst[1] = static_cast<uint8_t>(LinearToCode(gl, thr));
                dst[p.b] = static_cast<uint8_t>(LinearToCode(bl, thr));
            }
        }
        src += srcPad;
        dst += dstPad;
    }
}

}  // namespace

bool LabValuesUsable(const LabValues& v) {
    if (v.lRange <= 0 || v.aRange <= 0 || v.bRange <= 0) return false;
    if (v.aOffset < 1 || v.aOffset > 254 || v.bOffset < 1 || v.bOffset > 254) return false;
    const LabScalars s = ComputeScalars(v);
    const double all[] = {65536.0 * s.fL,   65536.0 * s.fA,   65536.0 * s.fB,
                          s.aLow,           s.aHigh,          s.bLow,
                          s.bHigh,          s.lOffset,        s.stateLFactor,
                          s.stateAFactor,   s.stateBFactor,   s.stateLOffset};
    for (double x : all)
        if (!RndFits(x)) return false;
    if (Rnd(s.aHigh) < 4 || Rnd(s.bHigh) < 4) return false;
    // The converter forms L * 65536 - L offset from the single-precision
    // offset; it must be a 32-bit value for every byte L.
    const double lo = static_cast<float>(Rnd(s.stateLOffset));
    return lo <= 2147483648.0 && 16711680.0 - lo <= 2147483647.0;
}

void BuildLabToRgbState(LabToRgbState* state, int32_t gamma) {
    const LabScalars s = ComputeScalars(state->values);
    state->lFactor = Rnd(s.stateLFactor);
    state->aFactor = Rnd(s.stateAFactor);
    state->bFactor = Rnd(s.stateBFactor);
    state->lOffsetQ16 = static_cast<float>(Rnd(s.stateLOffset));
    const double xn = state->white[0], yn = state->white[1], zn = state->white[2];
    const double* m = state->matrix;
    int32_t* k = state->fixedMatrix;
    for (int r = 0; r < 3; ++r) {
        k[r * 3 + 0] = Rnd(65536.0 * (m[r * 3 + 0] * xn) / yn);
        k[r * 3 + 1] = Rnd(65536.0 * m[r * 3 + 1]);
        k[r * 3 + 2] = Rnd(65536.0 * (m[r * 3 + 2] * zn) / yn);
    }
    const double e = 1.0 / (gamma * 0.01);
    for (int i = 0; i < 255; ++i)
        state->thresholds[i] = Rnd(268435456.0 * std::pow((i + 0.5) * kInv255, e));
    BuildLabToRgbDerived(state);
}

int32_t BuildRgbToLabTables(RgbToLabTables* t, int32_t gamma) {
    const LabScalars s = ComputeScalars(t->values);
    const double xn = t->white[0], yn = t->white[1], zn = t->white[2];
    const double wX = F32(yn / xn), wZ = F32(yn / zn), e = F32(1.0 / (gamma * 0.01));
    t->aLow = Rnd(s.aLow);
    t->aHigh = Rnd(s.aHigh);
    t->bLow = Rnd(s.bLow);
    t->bHigh = Rnd(s.bHigh);
    if (!(t->aLow < 0 && 0 < t->aHigh && t->bLow < 0 && 0 < t->bHigh))
        return CLR_ERR_INVALID_PARAMETER;
    t->lFactor = Rnd(65536.0 * s.fL);
    t->aFactor = Rnd(65536.0 * s.fA);
    t->bFactor = Rnd(65536.0 * s.fB);
    t->lOffsetQ16 = Rnd(s.lOffset);

    const double* m = t->matrix;
    for (int i = 0; i < 256; ++i) {
        // The code scale is f32(1/255); X<-R keeps the double power.
        const double g = std::pow(i * 0.003921568859368563, e);
        const double gs = F32(g);
        t->partialSums[0][i] = Rnd(65536.0 * (g * wX) * m[0]);
        t->partialSums[1][i] = Rnd(65536.0 * (gs * wX) * m[1]);
        t->partialSums[2][i] = Rnd(65536.0 * (gs * wX) * m[2]);
        for (int c = 0; c < 3; ++c) t->partialSums[3 + c][i] = Rnd(65536.0 * gs * m[3 + c]);
        for (int c = 0; c < 3; ++c)
            t->partialSums[6 + c][i] = Rnd(65536.0 * (wZ * gs) * m[6 + c]);
    }
    for (int j = 0; j < 4096; ++j) {
        const double x = F32(j / 4096.0);
        const double fx = x > double(0.008856f)
                              ? F32(std::pow(x, 0.3333333333333333))
                              : F32(double(0.137931f) + double(7.7867f) * x);
        t->fSamples[j] = static_cast<uint16_t>(Rnd(65536.0 * fx));
    }
    BuildRgbToLabDerived(t);
    return CLR_SUCCESS;
}

int32_t MakeLabStructures(const LabParams& record, int32_t gamma, LabToRgbState** labToRgb,
                          RgbToLabTables** rgbToLab) {
    *labToRgb = nullptr;
    *rgbToLab = nullptr;
    const LabValues v = ValuesOf(record);
    if (!LabValuesUsable(v)) return CLR_ERR_INVALID_PARAMETER;
    auto* state = static_cast<LabToRgbState*>(std::calloc(1, sizeof(LabToRgbState)));
    if (!state) return CLR_ERR_NO_MEMORY;
    InitState(state, kCreationWhite, kInverseMatrix, v);
    BuildLabToRgbState(state, gamma);
    auto* tables = static_cast<RgbToLabTables*>(std::calloc(1, sizeof(RgbToLabTables)));
    if (!tables) {
        std::free(state);
        return CLR_ERR_NO_MEMORY;
    }
    InitTables(tables, kCreationWhite, kForwardMatrix, v);
    if (BuildRgbToLabTables(tables, gamma) != CLR_SUCCESS) {
        std::free(tables);
        std::free(state);
        return CLR_ERR_INVALID_PARAMETER;
    }
    *labToRgb = state;
    *rgbToLab = tables;
    return CLR_SUCCESS;
}

LabToRgbState* MakeDefaultLabToRgbState(int32_t gamma) {
    auto* state = static_cast<LabToRgbState*>(std::calloc(1, sizeof(LabToRgbState)));
    if (!state) return nullptr;
    InitState(state, kDefaultWhite, kDefaultInverseMatrix, kDefaultLabValues);
    BuildLabToRgbState(state, gamma);
    return state;
}

int32_t RebuildLabToRgbState(LabToRgbState* state, const LabParams* record, bool applyMask,
                             int32_t gamma) {
    LabValues v = state->values;
    if (applyMask) {
        if (!record) return CLR_ERR_INVALID_PARAMETER;
        const uint32_t m = record->mask;
        if (m & 0x01) v.lOffset = record->lOffset;
        if (m & 0x02) v.lRange = record->lRange;
        if (m & 0x04) v.aOffset = record->aOffset;
        if (m & 0x08) v.aRange = record->aRange;
        if (m & 0x10) v.bOffset = record->bOffset;
        if (m & 0x20) v.bRange = record->bRange;
    }
    if (!LabValuesUsable(v)) return CLR_ERR_INVALID_PARAMETER;
    state->values = v;
    BuildLabToRgbState(state, gamma);
    return CLR_SUCCESS;
}

void FreeLabToRgbState(LabToRgbState* state) { std::free(state); }
void FreeRgbToLabTables(RgbToLabTables* tables) { std::free(tables); }

// Pulls out-of-range chroma back towards the neutral axis by the range
// scales sa and sb, b half as much as a.
static inline void FitChroma(int32_t sa, int32_t sb, int32_t* da, int32_t* db) {
    const int32_t ka = sa < 2 * sb - 65536 ? sa : 2 * sb - 65536;
    const int32_t half = (sa + 65536) >> 1;
    const int32_t kb = sb < half ? sb : half;
    *da = FixedMul16(*da, ka);
    *db = FixedMul16(*db, kb);
}

// The three CIELab bytes from fy and the fitted a*/500 and b*/200 in Q16.
static inline void StoreLab(int32_t fy, int32_t da, int32_t db, int32_t kL, int32_t kA, int32_t kB,
                     int32_t lOff, int32_t aOff, int32_t bOff, uint8_t* dst) {
    dst[0] = ClampByte(Add32(Add32(FixedMul16(fy, kL), lOff), 32768) >> 16);
    dst[1] = ClampByte(Add32(Add32(FixedMul16(da, kA), 32768) >> 16, aOff));
    dst[2] = ClampByte(Add32(Add32(FixedMul16(db, kB), 32768) >> 16, bOff));
}

int32_t RgbToLabFixedScalar(const RgbToLabTables* t, const uint8_t* src, uint8_t* dst,
                            int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                            int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const RgbPos p = RgbPositions(rgbOrder);
    const auto& ps = t->partialSums;
    const uint16_t* f = t->fSamples;
    const int32_t aLow = t->aLow, aHigh = t->aHigh, bLow = t->bLow, bHigh = t->bHigh;
    const int32_t kL = t->lFactor, kA = t->aFactor, kB = t->bFactor, lOff = t->lOffsetQ16;
    const int32_t aOff = t->values.aOffset, bOff = t->values.bOffset;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const int32_t r = src[p.r], g = src[1], b = src[p.b];
            const int32_t xq = Add32(Add32(ps[0][r], ps[1][g]), ps[2][b]);
            const int32_t yq = Add32(Add32(ps[3][r], ps[4][g]), ps[5][b]);
            const int32_t zq = Add32(Add32(ps[6][r], ps[7][g]), ps[8][b]);
            const int32_t fx = LabFQ16(xq, f), fy = LabFQ16(yq, f), fz = LabFQ16(zq, f);
            int32_t da = fx - fy, db = fy - fz;
            // Out-of-range chroma is pulled back towards the neutral axis, b
            // half as much as a.
            const int32_t sa = RangeScale(da, aLow, aHigh);
            const int32_t sb = RangeScale(db, bLow, bHigh);
            if (sa != 65536 || sb != 65536) FitChroma(sa, sb, &da, &db);
            StoreLab(fy, da, db, kL, kA, kB, lOff, aOff, bOff, dst);
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

int32_t LabToRgbFixedScalar(const LabToRgbState* s, const uint8_t* src, uint8_t* dst,
                            int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                            int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const RgbPos p = RgbPositions(rgbOrder);
    // The factors and the offset hold integers; the offset came from a 32-bit
    // value, so its magnitude is at most 2^31 and it converts exactly.
    const int32_t kL = TruncI32(s->lFactor), kA = TruncI32(s->aFactor), kB = TruncI32(s->bFactor);
    const int64_t lOff = static_cast<int64_t>(s->lOffsetQ16);
    const int32_t aOff = s->values.aOffset, bOff = s->values.bOffset;
    const int32_t* k = s->fixedMatrix;
    const int32_t* thr = s->thresholds;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const int32_t l = src[0], a = src[1], b = src[2];
            const int32_t t = static_cast<int32_t>(
                static_cast<uint32_t>(static_cast<uint64_t>(int64_t{l} * 65536 - lOff)));
            const int32_t aq = static_cast<int32_t>(static_cast<uint32_t>(Sub32(a, aOff)) << 16);
            const int32_t bq = static_cast<int32_t>(static_cast<uint32_t>(Sub32(b, bOff)) << 16);
            const int32_t fy = FixedMul16(t, kL);
            const int32_t fx = Add32(FixedMul16(aq, kA), fy);
            const int32_t fz = Sub32(fy, FixedMul16(bq, kB));
            const int32_t xl = LabFInverseQ28(fx), yl = LabFInverseQ28(fy), zl = LabFInverseQ28(fz);
            const int32_t rl =
                Add32(Add32(FixedMul16(k[1], yl), FixedMul16(k[0], xl)), FixedMul16(k[2], zl));
            const int32_t gl =
                Add32(Add32(FixedMul16(k[4], yl), FixedMul16(k[5], zl)), FixedMul16(k[3], xl));
            const int32_t bl =
                Add32(Add32(FixedMul16(k[8], zl), FixedMul16(k[7], yl)), FixedMul16(k[6], xl));
            dst[p.r] = static_cast<uint8_t>(LinearToCode(rl, thr));
            dst[1] = static_cast<uint8_t>(LinearToCode(gl, thr));
            dst[p.b] = static_cast<uint8_t>(LinearToCode(bl, thr));
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

template <bool kFull>
static void RgbToLabFastRows(const RgbToLabTables* t, const uint8_t* src, uint8_t* dst,
                             int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                             int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    const auto& xyz = t->xyzPacked;
    const uint32_t* pairs = t->fPairs;
    const uint16_t* full = t->fFull;
    const int32_t aLow = t->aLow, aHigh = t->aHigh, bLow = t->bLow, bHigh = t->bHigh;
    const int32_t kL = t->lFactor, kA = t->aFactor, kB = t->bFactor, lOff = t->lOffsetQ16;
    const int32_t aOff = t->values.aOffset, bOff = t->values.bOffset;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            // Three 21-bit fields hold X, Y and Z; no field carries into the next.
            const uint64_t sum = xyz[0][src[p.r]] + xyz[1][src[1]] + xyz[2][src[p.b]];
            const int32_t xq = static_cast<int32_t>(sum & 0x1FFFFF);
            const int32_t yq = static_cast<int32_t>((sum >> 21) & 0x1FFFFF);
            const int32_t zq = static_cast<int32_t>(sum >> 42);
            int32_t fx, fy, fz;
            if constexpr (kFull) {
                fx = full[xq] + 1;
                fy = full[yq] + 1;
                fz = full[zq] + 1;
            } else {
                fx = LabFQ16Paired(xq, pairs);
                fy = LabFQ16Paired(yq, pairs);
                fz = LabFQ16Paired(zq, pairs);
            }
            int32_t da = fx - fy, db = fy - fz;
            if (da < aLow || da > aHigh || db < bLow || db > bHigh)
                FitChroma(RangeScale(da, aLow, aHigh), RangeScale(db, bLow, bHigh), &da, &db);
            StoreLab(fy, da, db, kL, kA, kB, lOff, aOff, bOff, dst);
        }
        src += srcPad;
        dst += dstPad;
    }
}

int32_t RgbToLabFixedFast(const RgbToLabTables* t, const uint8_t* src, uint8_t* dst, int32_t width,
                          int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (!t->packedReady)
        return RgbToLabFixedScalar(t, src, dst, width, height, srcPad, dstPad, rgbOrder);
    if (height < 1) return CLR_SUCCESS;
    if (t->fullReady)
        RgbToLabFastRows<true>(t, src, dst, width, height, srcPad, dstPad, rgbOrder);
    else
        RgbToLabFastRows<false>(t, src, dst, width, height, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t LabToRgbFixedFast(const LabToRgbState* s, const uint8_t* src, uint8_t* dst, int32_t width,
                          int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    if (s->codeBucketsReady)
        LabToRgbFastRows<true>(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
    else
        LabToRgbFastRows<false>(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t RgbToLabFixed(const RgbToLabTables* t, const uint8_t* src, uint8_t* dst, int32_t width,
                      int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return RgbToLabFixedAvx2(t, src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToLabFixedFast(t, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t LabToRgbFixed(const LabToRgbState* s, const uint8_t* src, uint8_t* dst, int32_t width,
                      int32_t height, int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin())
        return LabToRgbFixedAvx2(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
    return LabToRgbFixedFast(s, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

void LinearToCodes(const LabToRgbState* s, const int32_t* v, uint8_t* codes, int32_t n) {
    if (UseAvx2Twin()) return LinearToCodesAvx2(s, v, codes, n);
    for (int32_t i = 0; i < n; ++i)
        codes[i] = static_cast<uint8_t>(s->codeBucketsReady ? LinearToCodeByBucket(v[i], s)
                                                            : LinearToCode(v[i], s->thresholds));
}

}  // namespace zuclr
