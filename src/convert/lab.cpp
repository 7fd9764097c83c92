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
// Everything else is computed per pixel in the order written.
#include <cmath>

#include "convert/common.h"
#include "convert/converters.h"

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
};

ForwardTables BuildForwardTables() {
    ForwardTables t;
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(i * kInv255, kInvGamma);
        t.r[i] = {kXr * v, kYr * v, kZr * v};
        t.g[i] = {kXg * v, kYg * v, kZg * v};
        t.b[i] = {kXb * v, kYb * v, kZb * v};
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

// Per L byte: fy, and the Y products of the three RGB rows (Y = yr).
struct LTerm {
    double fy, r, g, b;
};

struct InverseTables {
    LTerm l[256];
    double a[256];  // a * 0.002, indexed by the a byte
    double b[256];  // b * 0.005, indexed by the b byte
};

InverseTables BuildInverseTables() {
    InverseTables t;
    for (int i = 0; i < 256; ++i) {
        const int32_t lightness = TruncI32(i * 0.3921568627450981);
        const double fy = (lightness + 16) * 0.008620689655172414;
        const double y = Clamp01(LabFInverse(fy));
        t.l[i] = {fy, kRy * y, kGy * y, kBy * y};
        const int8_t s = static_cast<int8_t>(i);
        t.a[i] = s * 0.002;
        t.b[i] = s * 0.005;
    }
    return t;
}

const InverseTables& Inverse() {
    static const InverseTables t = BuildInverseTables();
    return t;
}

// Linear channel 0..1 to its gamma-encoded byte, rounded. pow(0, 0.45) = 0
// and pow(1, 0.45) = 1 exactly, so the two clamp ends skip the call.
inline uint8_t Encode(double v) {
    if (v <= 0.0) return 0;
    if (v >= 1.0) return 255;
    return ClampByte(TruncI32(std::pow(v, kGamma) * 255 + 0.5));
}

}  // namespace

int32_t RgbToLab(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const ForwardTables& t = Forward();
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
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
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

int32_t LabToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (height < 1) return CLR_SUCCESS;
    const InverseTables& t = Inverse();
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const LTerm& l = t.l[src[0]];
            const double fx = l.fy + t.a[src[1]];
            const double fz = l.fy - t.b[src[2]];
            const double xx = 0.95 * Clamp01(LabFInverse(fx));
            const double zz = 1.088 * Clamp01(LabFInverse(fz));
            // The Y products are tabulated with their signs folded in:
            // adding -(c * Y) is subtracting c * Y.
            const double r = (kRx * xx + kRz * zz) + l.r;
            const double g = (kGx * xx + kGz * zz) + l.g;
            const double b = (kBx * xx + kBz * zz) + l.b;
            dst[p.r] = Encode(r);
            dst[1] = Encode(g);
            dst[p.b] = Encode(b);
        }
        src += srcPad;
        dst += dstPad;
    }
    return CLR_SUCCESS;
}

}  // namespace zuclr
