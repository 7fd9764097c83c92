// RGB/BGR to and from CIELab by the double-precision formulas: gamma 0.45
// with no linear segment, the sRGB-primaries matrices and the CIE f(t).
//
// Lab bytes: byte 0 = floor(L * 255 / 100) with L an integer 0..100, bytes 1
// and 2 = a and b as two's-complement signed bytes. The order is L, a, b
// whatever the RGB side's order.
//
// Terms that depend on one source byte only (the linearised channel and its
// matrix products forward; L's f, its inverse and its matrix products and
// the a, b scalings backward) come from tables built once from the very same
// expressions, so every result is the double the per-pixel formula gives.
// Backward, L enters only as one of 101 integer lightnesses, so the clamped
// and scaled inverses of fx and fz are tabulated per lightness and a or b
// byte too. Everything else is computed per pixel in the order written.
//
// The gamma encoding of a linear channel, trunc(pow(v, 0.45) * 255 + 0.5),
// rises with v; it is answered by the first value of each code, found once
// by bisection over the doubles (see EncodeTables), with a small bucket table
// on the exponent and leading mantissa bits of v.
#include <algorithm>
#include <bit>
#include <cmath>

#include "convert/common.h"
#include "convert/converters.h"
#include "convert/lab.h"
#include "convert/simd.h"

namespace zuclr {
namespace {

// Gamma setting 45: encoding exponent 0.45, decoding 1 / 0.45.
constexpr double kGamma = 45 * 0.01;
constexpr double kInvGamma = 1.0 / kGamma;

// Single-precision constants, widened.
constexpr double F(float v) { return static_cast<double>(v); }

// RGB to XYZ, rows X, Y, Z.
constexpr double kXr = F(0.412453f), kXg = F(0.35758f), kXb = F(0.180423f);
constexpr double kYr = F(0.212671f), kYg = F(0.71516f), kYb = F(0.072169f);
constexpr double kZr = F(0.019334f), kZg = F(0.119193f), kZb = F(0.950227f);

// XYZ to RGB, rows R, G, B.
constexpr double kRx = F(3.240479f), kRy = F(-1.53715f), kRz = F(-0.498535f);
constexpr double kGx = F(-0.969256f), kGy = F(1.875992f), kGz = F(0.041556f);
constexpr double kBx = F(0.055648f), kBy = F(-0.204043f), kBz = F(1.057311f);

// Reciprocals of the white's X and Z (95.0166015625 and 108.76499938964844).
constexpr double kInvXn = 0.010524476602567397;
constexpr double kInvZn = 0.009194134194011438;

// One RGB byte's contribution to X, Y and Z.
struct XyzTerm {
    double x, y, z;
};

struct ForwardTables {
    XyzTerm r[256], g[256], b[256];
    double linear[256];  // pow(i / 255, 1 / 0.45)
};

ForwardTables BuildForwardTables() {
    ForwardTables t;
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(i * kInv255, kInvGamma);
        t.r[i] = {kXr * v, kYr * v, kZr * v};
        t.g[i] = {kXg * v, kYg * v, kZg * v};
        t.b[i] = {kXb * v, kYb * v, kZb * v};
        t.linear[i] = v;
    }
    return t;
}

const ForwardTables& Forward() {
    static const ForwardTables t = BuildForwardTables();
    return t;
}

inline double LabF(double t) {
    return t > 0.008856 ? std::pow(t, 0.3333333333333333) : 7.7867 * t + 0.13793103448275862;
}

inline double LabFInverse(double t) {
    return t > 0.20689 ? std::pow(t, 3.0) : (t - 0.13793103448275862) * 0.12842410777351124;
}

inline double Clamp01(double v) {
    const double lo = v > 0.0 ? v : 0.0;
    return lo < 1.0 ? lo : 1.0;
}

// Per L byte: the Y products of the three RGB rows (Y = yr).
struct LTerm {
    double r, g, b;
};

struct InverseTables {
    LTerm l[256];
    double a[256];          // a * 0.002, indexed by the a byte
    double b[256];          // b * 0.005, indexed by the b byte
    uint8_t lightness[256];  // per L byte: the integer lightness 0..100
    double y[101];           // per lightness: yr
    double x[101][256];      // per lightness and a byte: 0.95 * xr
    double z[101][256];      // per lightness and b byte: 1.088 * zr
};

void FillInverseTables(InverseTables& t) {
    double fyOf[101];
    for (int lt = 0; lt <= 100; ++lt) fyOf[lt] = (lt + 16) * 0.008620689655172414;
    for (int i = 0; i < 256; ++i) {
        const int32_t lightness = TruncI32(i * 0.3921568627450981);
        const double fy = fyOf[lightness];
        const double y = Clamp01(LabFInverse(fy));
        t.l[i] = {kRy * y, kGy * y, kBy * y};
        t.lightness[i] = static_cast<uint8_t>(lightness);
        const int8_t s = static_cast<int8_t>(i);
        t.a[i] = s * 0.002;
        t.b[i] = s * 0.005;
    }
    for (int lt = 0; lt <= 100; ++lt) {
        t.y[lt] = Clamp01(LabFInverse(fyOf[lt]));
        for (int i = 0; i < 256; ++i) {
            t.x[lt][i] = 0.95 * Clamp01(LabFInverse(fyOf[lt] + t.a[i]));
            t.z[lt][i] = 1.088 * Clamp01(LabFInverse(fyOf[lt] - t.b[i]));
        }
    }
}

// Built in place once (the tables are too large for a stack); the guard of
// the local static orders the filling before every read.
const InverseTables& Inverse() {
    static InverseTables t;
    static const bool built = (FillInverseTables(t), true);
    (void)built;
    return t;
}

// Linear channel to its gamma-encoded byte, rounded, by the formula. pow(0,
// 0.45) = 0 and pow(1, 0.45) = 1 exactly, so the two clamp ends skip the
// call.
inline uint8_t EncodeByPow(double v) {
    if (v <= 0.0) return 0;
    if (v >= 1.0) return 255;
    return ClampByte(TruncI32(std::pow(v, kGamma) * 255 + 0.5));
}

constexpr uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }
constexpr double FromBits(uint64_t b) { return std::bit_cast<double>(b); }

// The encoding by its steps. first[k] (k = 1..255) is the smallest double in
// (0, 1] whose code is k or more; every code is then the number of steps not
// above v. A double from 2^-21 to 1 falls in bucket (its bit pattern >> 45)
// less that of 2^-21: its exponent and 7 mantissa bits. No bucket holds more
// than one step (the steps lie at least 0.87 % apart, a bucket spans at most
// 0.79 %), so the bucket's base code and its next step answer every value.
//
// That relies on the code never falling as v rises. pow is within one unit
// in the last place, so the computed code can differ from the step count
// only within a few units in the last place of a step: the build checks 64
// doubles on either side of every step, and that 2^-21 (far below the first
// step) has code 0, and leaves ready unset, so that pow serves, when any
// check fails.
struct EncodeTables {
    static constexpr double kLow = 0x1p-21;
    static constexpr int kBuckets = 21 * 128 + 1;  // 2^-21 up to 1.0 itself
    bool ready;
    double first[256];  // first[0] = 0
    uint8_t base[kBuckets];
    int64_t next[kBuckets];  // the bit pattern of the next step (above 1 for none)
    // Both in one word for the vector twin: base << 48, plus the next step's
    // offset from the bucket's first double (its low 45 bits; the bucket
    // boundaries have those bits zero), or 2^46 when the bucket holds none.
    uint64_t packed[kBuckets];
};

void FillEncodeTables(EncodeTables& t) {
    const uint64_t lo = Bits(EncodeTables::kLow), one = Bits(1.0);
    bool ready = EncodeByPow(EncodeTables::kLow) == 0;
    // Bisection over the ordered bit patterns of positive doubles.
    for (int k = 1; k < 256; ++k) {
        uint64_t a = lo, b = one;  // code(a) < k <= code(b)
        while (b - a > 1) {
            const uint64_t m = a + (b - a) / 2;
            (EncodeByPow(FromBits(m)) >= k ? b : a) = m;
        }
        t.first[k] = FromBits(b);
    }
    const auto count = [&](double v) {
        return static_cast<int>(std::upper_bound(t.first + 1, t.first + 256, v) - (t.first + 1));
    };
    for (int k = 1; k < 256 && ready; ++k) {
        ready = t.first[k - 1] < t.first[k];  // first[0] = 0
        const uint64_t at = Bits(t.first[k]);
        for (int64_t d = -64; d <= 64 && ready; ++d) {
            const double v = FromBits(at + static_cast<uint64_t>(d));
            if (v > 0.0 && v <= 1.0) ready = EncodeByPow(v) == count(v);
        }
    }
    for (int i = 0; i < EncodeTables::kBuckets; ++i) {
        const uint64_t start = lo + (static_cast<uint64_t>(i) << 45);
        const uint64_t end = std::min(start + (uint64_t{1} << 45) - 1, one);
        const int base = count(FromBits(start));
        if (count(FromBits(end)) - base > 1) ready = false;
        t.base[i] = static_cast<uint8_t>(base);
        t.next[i] = static_cast<int64_t>(Bits(base < 255 ? t.first[base + 1] : 2.0));
        const uint64_t next = static_cast<uint64_t>(t.next[i]);
        t.packed[i] = (static_cast<uint64_t>(base) << 48) |
                      (next <= end ? next - start : uint64_t{1} << 46);
    }
    t.ready = ready;
}

const EncodeTables& Encoding() {
    static EncodeTables t;
    static const bool built = (FillEncodeTables(t), true);
    (void)built;
    return t;
}

// EncodeByPow by the steps: v at or below 0 counts as 2^-21 (code 0), at or
// above 1 as 1 (code 255). Positive doubles are ordered as their bit
// patterns read as signed integers, and negative ones (-0.0 included) read
// as negative integers, so the clamp and the comparison work on the bits.
inline uint8_t EncodeBySteps(double v, const EncodeTables& e) {
    constexpr int64_t kLow = static_cast<int64_t>(Bits(EncodeTables::kLow));
    constexpr int64_t kOne = static_cast<int64_t>(Bits(1.0));
    const int64_t b = static_cast<int64_t>(Bits(v));
    const int64_t c = b < kLow ? kLow : (b > kOne ? kOne : b);
    const size_t i = static_cast<size_t>((c - kLow) >> 45);
    return static_cast<uint8_t>(e.base[i] + (c >= e.next[i]));
}

template <bool kSteps>
void LabToRgbRows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    const InverseTables& t = Inverse();
    const EncodeTables& e = Encoding();
    const RgbPos p = RgbPositions(rgbOrder);
    const auto encode = [&e](double v) { return kSteps ? EncodeBySteps(v, e) : EncodeByPow(v); };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const uint8_t l0 = src[0], a0 = src[1], b0 = src[2];
            const LTerm& l = t.l[l0];
            const double xx = t.x[t.lightness[l0]][a0];
            const double zz = t.z[t.lightness[l0]][b0];
            // The Y products are tabulated with their signs folded in:
            // adding -(c * Y) is subtracting c * Y.
            const double r = (kRx * xx + kRz * zz) + l.r;
            const double g = (kGx * xx + kGz * zz) + l.g;
            const double b = (kBx * xx + kBz * zz) + l.b;
            dst[p.r] = encode(r);
            dst[1] = encode(g);
            dst[p.b] = encode(b);
        }
        src += srcPad;
        dst += dstPad;
    }
}

}  // namespace

uint8_t LabEncodeLinear(double v) {
    const EncodeTables& e = Encoding();
    return e.ready ? EncodeBySteps(v, e) : EncodeByPow(v);
}

bool LabEncodeBySteps() { return Encoding().ready; }

const double* LabLinearTable() { return Forward().linear; }

void RgbToLabRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const ForwardTables& t = Forward();
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        const XyzTerm& r = t.r[src[p.r]];
        const XyzTerm& g = t.g[src[1]];
        const XyzTerm& b = t.b[src[p.b]];
        const double xx = (r.x + b.x) + g.x;
        const double yy = (r.y + b.y) + g.y;
        const double zz = (r.z + b.z) + g.z;
        const double fx = LabF((xx * 100.0) * kInvXn);
        const double fy = LabF((yy * 100.0) * 0.01);
        const double fz = LabF((zz * 100.0) * kInvZn);
        const int32_t l = TruncI32(116 * fy - 16);
        const int32_t a = TruncI32(500 * (fx - fy));
        const int32_t bb = TruncI32(200 * (fy - fz));
        dst[0] = static_cast<uint8_t>(static_cast<uint8_t>(l) * 255 / 100);
        dst[1] = static_cast<uint8_t>(a);
        dst[2] = static_cast<uint8_t>(bb);
    }
}

int32_t RgbToLabScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    WalkRows(RgbToLabRow, src, dst, width < 0 ? 0 : width, height, 3, 3, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

int32_t RgbToLab(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin()) return RgbToLabAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToLabScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

LabTwinTables LabToRgbTwinTables() {
    const InverseTables& t = Inverse();
    const EncodeTables& e = Encoding();
    return {&t.x[0][0], &t.z[0][0], t.y, e.ready ? e.packed : nullptr};
}

int32_t LabToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin() && Encoding().ready)
        return LabToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return LabToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t LabToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    if (Encoding().ready) LabToRgbRows<true>(src, dst, width, height, srcPad, dstPad, rgbOrder);
    else LabToRgbRows<false>(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

}  // namespace zuclr
