// Per-handle fixed-point CIELab structures, their builders and the integer
// helpers of the table converters RgbToLabFixed and LabToRgbFixed
// (declared in converters.h).
//
// Fixed point: Q16 is a signed 32-bit value x 65536, Q28 a value x 2^28.
// Every 32-bit sum wraps (it is formed in unsigned arithmetic), so no input
// and no structure content can overflow a signed integer.
#pragma once

#include <bit>
#include <cstdint>

#include "zuclr.h"

namespace zuclr {

// The six values of a LabParams record, in record order.
struct LabValues {
    int32_t lOffset;  // byte value of L* = 0
    int32_t lRange;   // L* span of 255 byte steps
    int32_t aOffset;  // byte value of a* = 0
    int32_t aRange;   // a* span of 255 byte steps
    int32_t bOffset;  // byte value of b* = 0
    int32_t bRange;   // b* span of 255 byte steps
};

// Buckets of the code search: binary exponents 0..31, 128 steps each (the
// scalar search clamps to codeTop and uses exponents up to 29; the vector
// code clamps only from below and reaches the top ones, whose codes are 255,
// or 256 where the low bits pass the capped step, which the byte packing
// saturates to 255).
inline constexpr int32_t kCodeBuckets = 32 * 128;

// Length of the table of the CIE function at every Q16 argument.
inline constexpr int32_t kFullFLength = 1 << 17;

// The values used when a state is made without a record.
inline constexpr LabValues kDefaultLabValues = {0, 100, 128, 170, 96, 200};

// CIELab to RGB/BGR. lOffsetQ16 and the three factors are integers; the
// factors carry an extra 2^12 so that their Q16 products are Q28 f values.
struct LabToRgbState {
    float lOffsetQ16;           // rnd(65536 * (lOffset - 4080 / lRange))
    double lFactor;             // rnd(65536 * lRange / 29580 * 4096)
    double aFactor;             // rnd(65536 * aRange / 127500 * 4096)
    double bFactor;             // rnd(65536 * bRange / 51000 * 4096)
    double white[3];            // Xn, Yn, Zn
    double matrix[9];           // XYZ to RGB, row-major
    LabValues values;
    int32_t fixedMatrix[9];     // Q16: matrix with the white folded in
    int32_t thresholds[255];    // Q28 linear value where code i + 1 starts

    // Derived from the fields above by BuildLabToRgbState for the fast
    // converters; the per-pixel reference reads none of them.
    int32_t lTerms[256][4];     // per L byte: fy, then the Y products k[0][1] Y,
                                // k[1][1] Y, k[2][1] Y with Y = f^-1(fy)
    int32_t aTerms[256];        // per a byte: the a part of fx
    int32_t bTerms[256];        // per b byte: the b part taken from fy for fz
    // LinearToCode by bucket: a value v in 1..codeTop falls in bucket
    // e * 128 + m, with e the position of its leading one and m the 7 bits
    // below it (the bucket of v truncated to single precision with 7
    // mantissa bits); its code is base + (low >= step), with base and step
    // the bucket's entry ((base + 1) | step << 9, step below 2^23, more than
    // any low bits where the bucket holds no threshold above its start) and
    // low the bits of v below those 7 (none when e <= 7). Set only when that holds for every v: thresholds
    // strictly increasing, T[0] >= 2, T[254] < 2^30 and at most one
    // threshold per bucket.
    int32_t codeBucketsReady;
    // Set with codeBucketsReady when, besides, no threshold T lies in the
    // window start - 2^(e - 24) < T <= start below the start of any bucket
    // of exponent e >= 24: the codes of the integers that single precision
    // rounds up to a bucket start are then the code of that start.
    int32_t codeRoundingSafe;
    int32_t codeTop;                       // T[254]
    uint32_t codeBuckets[kCodeBuckets];

    // The single-precision twin (lab_tables_avx2.cpp): it computes the
    // linear R, G, B in floats, within approxMargin of the exact sums, and
    // takes a code only where no threshold lies within that margin; groups
    // with any other lane run the exact code. Set only when codeBucketsReady
    // holds, no exact sum can wrap, the fixed matrix entries are exact in
    // single precision and T[254] lies more than the margin below 2^30.
    int32_t approxReady;
    float approxMargin[3];                 // bound of |exact - float| linear R, G, B
    float approxLowLimit[3];               // T[0] - margin: code 0 below
    // Per L byte: fy, then k[0][1] Y, k[1][1] Y, k[2][1] Y as float bits.
    uint32_t approxLTerms[256][4];
    // Per bucket of a float (the index of the code buckets): bit 31 marks a
    // bucket that some threshold other than its own lies within the margin
    // of (or one below 256, where the float bucket bounds are not integers);
    // bits 23..30 the number of thresholds below the bucket start; bits
    // 0..22 the bucket's own threshold less the start, or 2^23 - 1. The
    // last bucket, which no clamped linear value reaches, gives code 0: the
    // twin puts there the values more than the margin below T[0].
    uint32_t approxBuckets[kCodeBuckets];
};

// Bit pattern of the float at the start of the last bucket (exponent 31,
// bucket bits 127).
inline constexpr int32_t kApproxZeroBits = ((127 + 31) << 23) | (127 << 16);

// RGB/BGR to CIELab.
struct RgbToLabTables {
    // Q16 contribution of one channel code to X/Xn, Y/Yn, Z/Zn, in the
    // order X<-R, X<-G, X<-B, Y<-R, Y<-G, Y<-B, Z<-R, Z<-G, Z<-B.
    int32_t partialSums[9][256];
    uint16_t fSamples[4096];    // rnd(65536 * f(j / 4096))
    int32_t lFactor;            // rnd(65536 * f32(29580 / lRange))
    int32_t aFactor;            // rnd(65536 * f32(127500 / aRange))
    int32_t bFactor;            // rnd(65536 * f32(51000 / bRange))
    int32_t aLow, aHigh;        // Q16 a*/500 of byte values 0 and 255
    int32_t bLow, bHigh;        // Q16 b*/200 of byte values 0 and 255
    int32_t lOffsetQ16;         // rnd(65536 * (lOffset - 4080 / f32(lRange)))
    double white[3];            // Xn, Yn, Zn
    double matrix[9];           // RGB to XYZ, row-major
    LabValues values;

    // Derived from the fields above by BuildRgbToLabTables for the fast
    // converters; the per-pixel reference reads none of them. Set only when
    // every partial sum lies in 0..2^19 - 1 and every step between
    // neighbouring f samples (with f = 65536 after the last) fits 16 signed
    // bits.
    int32_t packedReady;
    uint64_t xyzPacked[3][256];  // per R, G, B code: X | Y << 21 | Z << 42
    uint32_t fPairs[4096];       // F[j] | (F[j + 1] - F[j]) << 16
    // LabFQ16(v) - 1 for every v in 0..kFullFLength - 1 (the values 9038..65535
    // fit 16 bits). Set only when packedReady is and the largest X, Y and Z
    // sum of the partial sums stays below kFullFLength, so that every sum
    // indexes it without a clamp.
    int32_t fullReady;
    uint16_t fFull[kFullFLength];
};

// ---- Fixed-point helpers ----------------------------------------------------

// floor((a * b + 32768) / 65536) of the exact product, kept to 32 bits.
inline int32_t FixedMul16(int32_t a, int32_t b) {
    const int64_t p = static_cast<int64_t>(a) * b + 32768;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p >> 16)));
}

inline int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t Sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The inverse CIE function on a Q28 f value: Q28, clamped to 0..1.
inline int32_t LabFInverseQ28(int32_t t) {
    // Both pieces are cheap; computing both and selecting avoids a branch
    // that is unpredictable on images.
    const int32_t xc = Add32(t, 128) >> 8;             // Q20
    const int32_t cube = FixedMul16(xc, FixedMul16(xc, xc));
    const int32_t xl = Sub32(t, 37025548) >> 6;        // Q22, less 0.137931
    const int32_t line = FixedMul16(xl, 538650);       // times 0.128424 in Q22
    const int32_t y = t > 55536611 ? cube : line;      // 0.20689
    return y < 0 ? 0 : (y > 268435456 ? 268435456 : y);
}

// The CIE function on a Q16 value, interpolated in the 4096 samples F
// (f at 1.0 is 65536).
inline int32_t LabFQ16(int32_t v, const uint16_t* f) {
    if (v >= 65536) return 65536;
    if (v < 0) v = 0;
    const int32_t i = v >> 4, r = v & 15;
    const int32_t f0 = f[i];
    const int32_t f1 = i == 4095 ? 65536 : f[i + 1];
    return f0 + (((f1 - f0) * r + 8) >> 4);
}

// 8-bit code of a Q28 linear value: bisection over the 255 increasing
// thresholds T. Below T[0] gives 0, T[254] and above give 255.
inline int32_t LinearToCode(int32_t v, const int32_t* t) {
    // Written without branches: the comparisons are unpredictable on images.
    int32_t k = 127;
    for (int32_t step = 64; step >= 1; step >>= 1)
        k += step - ((2 * step) & -static_cast<int32_t>(v < t[k]));
    return k + static_cast<int32_t>(v >= t[k]);
}

// LinearToCode(v, state->thresholds) by the buckets of a state whose
// codeBucketsReady is set.
inline int32_t LinearToCodeByBucket(int32_t v, const LabToRgbState* s) {
    const int32_t c = v < 1 ? 1 : (v > s->codeTop ? s->codeTop : v);
    const uint32_t u = static_cast<uint32_t>(c);
    const int e = 31 - std::countl_zero(u);
    // With the leading one at bit 31: the 7 bucket bits below it, then the
    // low bits (none when e <= 7).
    const uint32_t top = u << (31 - e);
    const uint32_t entry = s->codeBuckets[(e << 7) | ((top >> 24) & 127)];
    const uint32_t low = (top & 0xFFFFFF) >> (31 - e);
    return static_cast<int32_t>((entry & 0x1FF) - (low < (entry >> 9)));
}

// ---- Converters -------------------------------------------------------------
// RgbToLabFixed and LabToRgbFixed (converters.h) run the AVX2 twin when the
// vector level is not 0 and the processor has AVX2, otherwise the fast
// scalar code. All of them give the bytes of the per-pixel references.

// The per-pixel references.
int32_t RgbToLabFixedScalar(const RgbToLabTables* tables, const uint8_t* src, uint8_t* dst,
                            int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                            int32_t rgbOrder);
int32_t LabToRgbFixedScalar(const LabToRgbState* state, const uint8_t* src, uint8_t* dst,
                            int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                            int32_t rgbOrder);
// Scalar code on the derived tables (the references when these are not set).
int32_t RgbToLabFixedFast(const RgbToLabTables* tables, const uint8_t* src, uint8_t* dst,
                          int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                          int32_t rgbOrder);
int32_t LabToRgbFixedFast(const LabToRgbState* state, const uint8_t* src, uint8_t* dst,
                          int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                          int32_t rgbOrder);
// AVX2 twins: 8 pixels per step, the rest of each row by the fast scalar
// code. On other processors and builds they are the fast scalar code.
int32_t RgbToLabFixedAvx2(const RgbToLabTables* tables, const uint8_t* src, uint8_t* dst,
                          int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                          int32_t rgbOrder);
int32_t LabToRgbFixedAvx2(const LabToRgbState* state, const uint8_t* src, uint8_t* dst,
                          int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                          int32_t rgbOrder);
// The code search on its own, for n linear values, as the converters run it
// at the current level: the AVX2 lanes, the buckets, or the bisection when
// the buckets are not set. LinearToCodesAvx2 is the AVX2 form (the scalar
// forms where AVX2 is missing).
void LinearToCodes(const LabToRgbState* state, const int32_t* v, uint8_t* codes, int32_t n);
void LinearToCodesAvx2(const LabToRgbState* state, const int32_t* v, uint8_t* codes, int32_t n);

// ---- Builders ---------------------------------------------------------------

// Fills the four factors and offsets, the fixed matrix and the thresholds
// from white, matrix and values, then the derived fields.
void BuildLabToRgbState(LabToRgbState* state, int32_t gamma);

// Fills the fields that the fast converters read besides the defining ones
// (the per-byte terms of fx, fy, fz and Y, the code buckets and their
// flags) from the factors, offsets, fixed matrix and thresholds. Run by
// BuildLabToRgbState.
void BuildLabToRgbDerived(LabToRgbState* state);

// Fills the partial sums, the f samples, the factors, the range limits and
// the L offset from white, matrix and values, then the derived fields.
// Returns 1, or -13 when the offsets leave a* = 0 or b* = 0 outside the byte
// range (the limits are filled, everything else is left untouched and the
// tables must not be used).
int32_t BuildRgbToLabTables(RgbToLabTables* tables, int32_t gamma);

// Whether values make usable tables. Accepted exactly when:
//  - lRange, aRange and bRange are positive;
//  - aOffset and bOffset lie in 1..254;
//  - a high and b high, as the builder rounds them, are at least 4, so that
//    the range fitting never divides by zero;
//  - every record-dependent integer of both structures (the three factors,
//    the L offsets, the range limits) is a rounding that lands in 32 bits,
//    and L * 65536 - L offset fits in 32 bits for every byte L.
// In practice the last rule asks for lRange <= 236639, aRange 4..1019999,
// bRange 2..407999 and an lOffset of at most about 32000 either way
// (-32472..32808 for lRange 100).
// Given these, the range fitting cannot overflow: the f samples lie in
// 9039..65536, so |da| and |db| stay below 56498 and so does every limit
// that is divided.
bool LabValuesUsable(const LabValues& values);

// Handle creation with a LabParams record: makes and builds both structures
// from the record's six values, the creation white, the forward and inverse
// matrices and gamma. Returns 1; -13 for a record that LabValuesUsable
// refuses (nothing is allocated); -3 when a structure cannot be allocated.
// On failure both outputs are null and nothing stays allocated.
int32_t MakeLabStructures(const LabParams& record, int32_t gamma, LabToRgbState** labToRgb,
                          RgbToLabTables** rgbToLab);

// Parameter update of a handle without a state: a state with the default
// white, the default inverse matrix and kDefaultLabValues, built. Null when
// it cannot be allocated. Released with FreeLabToRgbState.
LabToRgbState* MakeDefaultLabToRgbState(int32_t gamma);

// Parameter update of a handle with a state: when applyMask is set, the
// record values whose mask bits are set (0x01 lOffset, 0x02 lRange,
// 0x04 aOffset, 0x08 aRange, 0x10 bOffset, 0x20 bRange) replace the stored
// ones; white and matrix stay. Then the state is rebuilt. Returns 1, or -13
// when the resulting values are not usable (LabValuesUsable), in which case
// the state is left exactly as it was. record may be null when applyMask is
// false.
int32_t RebuildLabToRgbState(LabToRgbState* state, const LabParams* record, bool applyMask,
                             int32_t gamma);

void FreeLabToRgbState(LabToRgbState* state);
void FreeRgbToLabTables(RgbToLabTables* tables);

}  // namespace zuclr
