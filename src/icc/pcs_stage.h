// The connection between the two profiles of a transform: the reference
// white and the stage that maps the input side's PCS values to the output
// side's.
#pragma once

#include <cstdint>

namespace zuclr {

struct Xyz {
    double x, y, z;
};

// The D50 white against which CIELab PCS values are encoded and decoded.
inline constexpr Xyz kD50 = {0.964294, 1.0, 0.825104};

// The reference white of a white-point id (D55, D65, D75, D93; every other
// id gives D50).
Xyz ReferenceWhiteById(int32_t id);
// The reference white of a chromaticity (luminance 1). False when it is not
// a usable white: x, y and 1 - x - y must be finite and above 0.
bool ReferenceWhiteFromXy(double x, double y, Xyz* white);

// One side of a transform as the stage sees it.
struct PcsSide {
    bool lab;       // PCS values are CIELab (else XYZ)
    bool absolute;  // header rendering intent 3 (absolute colorimetric)
    Xyz illuminant; // PCS illuminant of the header
    Xyz white;      // media white point tag, D50 when absent
    Xyz black;      // media black point tag, 0 when absent
};

// XYZ' = m * XYZ + o per channel, between the decoding of a CIELab input
// and the encoding of a CIELab output (both against kD50). passThrough:
// CIELab to CIELab, relative on both sides, passes unchanged.
struct PcsStage {
    bool decodeLab, encodeLab, passThrough;
    double m[3], o[3];
};

PcsStage MakePcsStage(const PcsSide& in, const PcsSide& out, const Xyz& referenceWhite);

// Maps one PCS value (XYZ with Y = 1 for the white, or L*, a*, b*).
void ApplyPcsStage(const PcsStage& stage, const double in[3], double out[3]);

}  // namespace zuclr
