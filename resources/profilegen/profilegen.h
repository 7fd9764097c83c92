// Shared pieces of the built-in profile generator.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace profilegen {

// One measured patch of a characterisation data set: CMYK in percent and
// CIELab (D50).
struct Patch {
    double cmyk[4];
    cmsCIELab lab;
};

// Reads the patches of a CGATS characterisation file (fields CMYK_C..CMYK_K
// and LAB_L..LAB_B). Empty on any error.
std::vector<Patch> ReadCgatsPatches(const std::string& path);

// A new v2 profile with the generator's fixed header fields.
cmsHPROFILE NewProfile(cmsProfileClassSignature cls, cmsColorSpaceSignature space,
                       cmsColorSpaceSignature pcs);
bool WriteText(cmsHPROFILE h, const char* description);
bool WriteXyz(cmsHPROFILE h, cmsTagSignature sig, double x, double y, double z);

// A tabulated identity curve of n entries.
cmsToneCurve* IdentityCurve(int n);
// A curve set of identical identity curves.
cmsStage* IdentityCurves(int channels, int n);

// Input curves of a B2A0 LUT over the version 2 CIELab encoding: the L*
// curve makes L* 100 (0xFF00) the last grid node, so that the PCS white is a
// node; with centre, the a* and b* curves put a* = 0 and b* = 0 on node
// (grid / 2) of an even grid.
cmsStage* LabInputCurves(bool centre, int grid);
// The CIELab value of a grid node (0..1 positions) through those curves.
cmsCIELab LabAtNode(const double p[3], bool centre, int grid);

// The profile's bytes, with the creation date fixed so that every run gives
// the same file.
std::vector<uint8_t> Serialise(cmsHPROFILE h);

// The sRGB colorants adapted to D50 (columns r, g, b) and the inverse.
void SrgbMatrix(double m[3][3]);
void Invert3(const double m[3][3], double inv[3][3]);
double SrgbDecode(double v);
double SrgbEncode(double v);

// The CMYK press profile from its measurements; fills report with the
// quality figures. Null on failure.
cmsHPROFILE BuildPressProfile(const std::vector<Patch>& patches, std::string* report);

}  // namespace profilegen
