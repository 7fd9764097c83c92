// Generator of the four ICC profiles built into the library:
//   srgb.icc  display profile of the sRGB colour space (matrix and one curve)
//   lab.icc   CIELab colour-space profile with signed a*/b* device bytes
//   cmyk.icc  coated offset press (characterisation data FOGRA39L)
//   cmy.icc   the complement of sRGB as a CMY colour-space profile
// Usage: zuclr_profilegen FOGRA39L.ti3 OUTPUT_FOLDER
// Every run with the same data and engine gives the same bytes: the header's
// creation date is fixed and the profile ID is left zero (version 2).
#include "profilegen.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace profilegen {

// Builds ICC profiles from formulas and from measured press patches, and writes them with a text
// report into a folder. A profile made here takes one path: a Build function creates the header,
// adds text, white point and colour tags, and hands the handle to Save, which serialises it,
// closes it and writes the file. The grids of the Lab and CMY profiles are filled by sampler
// callbacks, and the curves placed before a grid must match the mapping its callback assumes. The
// patches are read before anything is written, so an empty set ends the run with no output.
std::vector<Patch> ReadCgatsPatches(const std::string& path) {
    std::ifstream in(path);
    std::vector<Patch> out;
    if (!in) return out;
    std::string line;
    std::vector<std::string> fields;
    bool inFormat = false, inData = false;
    int ic[4] = {-1, -1, -1, -1}, il[3] = {-1, -1, -1};
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (w[0] == "BEGIN_DATA_FORMAT") { inFormat = true; continue; }
        if (w[0] == "END_DATA_FORMAT") {
            inFormat = false;
            const char* cn[4] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
            const char* ln[3] = {"LAB_L", "LAB_A", "LAB_B"};
            // Column positions are fixed once the format block ends, so the format has to come
            // before the data. With the fields SAMPLE_ID CMYK_C CMYK_M, ic[0] is 1 and ic[1] is 2.
            // Unknown fields are ignored, and of a repeated name the last one counts.
            for (size_t i = 0; i < fields.size(); ++i) {
                for (int c = 0; c < 4; ++c) if (fields[i] == cn[c]) ic[c] = static_cast<int>(i);
                for (int c = 0; c < 3; ++c) if (fields[i] == ln[c]) il[c] = static_cast<int>(i);
            }
            continue;
        }
        if (inFormat) { fields.insert(fields.end(), w.begin(), w.end()); continue; }
        if (w[0] == "BEGIN_DATA") { inData = true; continue; }
        if (w[0] == "END_DATA") { inData = false; continue; }
        if (!inData) continue;
        // One row with a different word count discards the whole set, since its columns could no
        // longer be matched to the fields.
        if (w.size() != fields.size()) return {};
        // The indices start at -1, so this has to come before they are used to index the row.
        for (int c = 0; c < 4; ++c) if (ic[c] < 0) return {};
        for (int c = 0; c < 3; ++c) if (il[c] < 0) return {};
        Patch p;
        for (int c = 0; c < 4; ++c) p.cmyk[c] = std::stod(w[ic[c]]);
        p.lab.L = std::stod(w[il[0]]);
        p.lab.a = std::stod(w[il[1]]);
        p.lab.b = std::stod(w[il[2]]);
        out.push_back(p);
    }
    return out;
}

// The version is set before any tag is written because Little CMS picks the tag types from it:
// below version 4 a pipeline is stored as lut8 or lut16. The caller owns the handle; the Build
// functions close it on failure and Save closes it on success.
cmsHPROFILE NewProfile(cmsProfileClassSignature cls, cmsColorSpaceSignature space,
                       cmsColorSpaceSignature pcs) {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    if (!h) return nullptr;
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cls);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, pcs);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    cmsSetHeaderFlags(h, 0);
    cmsSetHeaderManufacturer(h, 0);
    cmsSetHeaderModel(h, 0);
    cmsSetHeaderAttributes(h, 0);
    return h;
}

// cmsWriteTag stores its own copy of the data, so both text objects are freed here whether or not
// the tags were written. Either allocation may have failed, hence the separate null tests.
bool WriteText(cmsHPROFILE h, const char* description) {
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLU* cprt = cmsMLUalloc(nullptr, 1);
    bool ok = desc && cprt && cmsMLUsetASCII(desc, "en", "US", description) &&
              cmsMLUsetASCII(cprt, "en", "US",
                             "No copyright, use freely. Built with Little CMS.") &&
              cmsWriteTag(h, cmsSigProfileDescriptionTag, desc) &&
              cmsWriteTag(h, cmsSigCopyrightTag, cprt);
    if (desc) cmsMLUfree(desc);
    if (cprt) cmsMLUfree(cprt);
    return ok;
}

bool WriteXyz(cmsHPROFILE h, cmsTagSignature sig, double x, double y, double z) {
    cmsCIEXYZ v = {x, y, z};
    return cmsWriteTag(h, sig, &v);
}

// Needs n of at least 2, as n - 1 is the divisor. Entry i is i / (n - 1) of full scale, rounded:
// with n = 256 it is exactly i * 257, so a byte widened to 16 bits passes unchanged.
cmsToneCurve* IdentityCurve(int n) {
    std::vector<cmsUInt16Number> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = static_cast<cmsUInt16Number>(std::floor(i * 65535.0 / (n - 1) + 0.5));
    return cmsBuildTabulatedToneCurve16(nullptr, n, t.data());
}

// The stage duplicates the curves it is given, so the ones made here are freed straight after.
// channels must not exceed cmsMAXCHANNELS, the size of the array.
cmsStage* IdentityCurves(int channels, int n) {
    cmsToneCurve* c[cmsMAXCHANNELS] = {};
    for (int i = 0; i < channels; ++i) c[i] = IdentityCurve(n);
    cmsStage* s = cmsStageAllocToneCurves(nullptr, channels, c);
    for (int i = 0; i < channels; ++i) cmsFreeToneCurve(c[i]);
    return s;
}

namespace {
// Two straight pieces that meet where a* or b* is 0, which is 0x8000 in the version 2 encoding.
// The ends 0 and 1 stay in place and the middle moves to node grid / 2: with grid 16, 0x8000 goes
// to 8/15 = 0.5333. Without the shift an even grid has no node at neutral.
double ChromaCurve(double x, int grid) {
    const double mid = 32768.0 / 65535.0, node = (grid / 2) / double(grid - 1);
    return x <= mid ? x / mid * node : node + (x - mid) / (1.0 - mid) * (1.0 - node);
}
// Exact inverse of ChromaCurve. Both must use the same mid and node, or LabAtNode would compute
// colours for positions the curves do not lead to.
double ChromaInverse(double p, int grid) {
    const double mid = 32768.0 / 65535.0, node = (grid / 2) / double(grid - 1);
    return p <= node ? p / node * mid : mid + (p - node) / (1.0 - node) * (1.0 - mid);
}
}  // namespace

cmsStage* LabInputCurves(bool centre, int grid) {
    std::vector<cmsUInt16Number> l(256), ab(256);
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        // L* 100 is 0xFF00 = 65280 in this encoding, so the scale stretches 65280 to 65535. Inputs
        // above it, which would mean L* over 100, are held at full scale.
        const double v = x * 65535.0 / 65280.0;
        l[i] = static_cast<cmsUInt16Number>(std::floor((v > 1.0 ? 1.0 : v) * 65535.0 + 0.5));
        ab[i] = static_cast<cmsUInt16Number>(
            std::floor((centre ? ChromaCurve(x, grid) : x) * 65535.0 + 0.5));
    }
    cmsToneCurve* c[3] = {cmsBuildTabulatedToneCurve16(nullptr, 256, l.data()),
                          cmsBuildTabulatedToneCurve16(nullptr, 256, ab.data()),
                          cmsBuildTabulatedToneCurve16(nullptr, 256, ab.data())};
    cmsStage* s = cmsStageAllocToneCurves(nullptr, 3, c);
    for (auto* x : c) cmsFreeToneCurve(x);
    return s;
}

// Takes a grid position back to the colour that LabInputCurves sends there, so centre and grid
// must be the same in both calls. With grid 16 and centre, p = 8/15 gives 32768 / 256 - 128 = 0.
// Without centre, nodes 7 and 8 give about -8.5 and +8.5, and neutral greys would be interpolated
// between them.
cmsCIELab LabAtNode(const double p[3], bool centre, int grid) {
    cmsCIELab lab;
    lab.L = p[0] * 100.0;
    const double a = centre ? ChromaInverse(p[1], grid) : p[1];
    const double b = centre ? ChromaInverse(p[2], grid) : p[2];
    // Version 2 encoding of a* and b*: (v + 128) * 256 in 16 bits.
    lab.a = a * 65535.0 / 256.0 - 128.0;
    lab.b = b * 65535.0 / 256.0 - 128.0;
    return lab;
}

// The first save call only reports the size and the second fills the buffer. An empty result means
// failure. The limit of 128 is the length of an ICC header, which guarantees that the date bytes
// patched below exist.
std::vector<uint8_t> Serialise(cmsHPROFILE h) {
    cmsUInt32Number n = 0;
    if (!cmsSaveProfileToMem(h, nullptr, &n) || n < 128) return {};
    std::vector<uint8_t> bytes(n);
    if (!cmsSaveProfileToMem(h, bytes.data(), &n)) return {};
    // Creation date 2026-01-01 00:00:00 (six big-endian 16-bit numbers).
    const uint16_t date[6] = {2026, 1, 1, 0, 0, 0};
    // Bytes 24 to 35 of the header hold the creation time that Little CMS took from the clock.
    // They are overwritten high byte first, as ICC numbers are big-endian.
    for (int i = 0; i < 6; ++i) {
        bytes[24 + 2 * i] = static_cast<uint8_t>(date[i] >> 8);
        bytes[25 + 2 * i] = static_cast<uint8_t>(date[i]);
    }
    return bytes;
}

double SrgbDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Clips to 0..1, which is what keeps LabToCmySampler inside the sRGB cube. SrgbDecode does not
// clip and expects its input in range. The two thresholds belong together: 0.04045 / 12.92 is
// about 0.0031308.
double SrgbEncode(double v) {
    if (v <= 0.0) return 0.0;
    if (v >= 1.0) return 1.0;
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Adjugate divided by the determinant. m must be invertible, as det is not tested, and inv must be
// a different array, because m is still read after the first elements of inv are stored.
void Invert3(const double m[3][3], double inv[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

void SrgbMatrix(double m[3][3]) {
    // Primaries and white of IEC 61966-2.1 as chromaticities.
    const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    const double wx = 0.3127, wy = 0.3290;
    double p[3][3];
    // Each column is the XYZ of a primary at Y = 1, that is x/y, 1 and (1 - x - y)/y. Red gives
    // about 1.939, 1 and 0.091.
    for (int c = 0; c < 3; ++c) {
        p[0][c] = xy[c][0] / xy[c][1];
        p[1][c] = 1.0;
        p[2][c] = (1.0 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const double w[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
    double pi[3][3];
    Invert3(p, pi);
    double s[3];
    // Solves p * s = white, so that the three scaled primaries add up to the white point, about
    // 0.9505, 1 and 1.0891. Equal full channels therefore give white.
    for (int c = 0; c < 3; ++c) s[c] = pi[c][0] * w[0] + pi[c][1] * w[1] + pi[c][2] * w[2];
    // Each colorant scaled, then adapted from D65 to the D50 PCS (Bradford).
    const cmsCIEXYZ d65 = {w[0], w[1], w[2]};
    for (int c = 0; c < 3; ++c) {
        cmsCIEXYZ v = {p[0][c] * s[c], p[1][c] * s[c], p[2][c] * s[c]}, a;
        cmsAdaptToIlluminant(&a, &d65, cmsD50_XYZ(), &v);
        m[0][c] = a.X;
        m[1][c] = a.Y;
        m[2][c] = a.Z;
    }
}

namespace {

// 105: sRGB display profile, matrix and one shared 1024-entry curve.
cmsHPROFILE BuildSrgb() {
    cmsHPROFILE h = NewProfile(cmsSigDisplayClass, cmsSigRgbData, cmsSigXYZData);
    if (!h) return nullptr;
    double m[3][3];
    SrgbMatrix(m);
    std::vector<cmsUInt16Number> t(1024);
    for (int i = 0; i < 1024; ++i)
        t[i] = static_cast<cmsUInt16Number>(
            std::floor(SrgbDecode(i / 1023.0) * 65535.0 + 0.5));
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 1024, t.data());
    // The colorants are already adapted to D50 while the white point tag holds the D65 white.
    // Green and blue link to the red curve, so the red tag is written before the links. The chain
    // stops at the first failed step.
    bool ok = curve && WriteText(h, "zuclr sRGB (IEC 61966-2.1)") &&
              WriteXyz(h, cmsSigMediaWhitePointTag, 0.9505, 1.0, 1.0891) &&
              WriteXyz(h, cmsSigMediaBlackPointTag, 0, 0, 0) &&
              WriteXyz(h, cmsSigRedColorantTag, m[0][0], m[1][0], m[2][0]) &&
              WriteXyz(h, cmsSigGreenColorantTag, m[0][1], m[1][1], m[2][1]) &&
              WriteXyz(h, cmsSigBlueColorantTag, m[0][2], m[1][2], m[2][2]) &&
              cmsWriteTag(h, cmsSigRedTRCTag, curve) &&
              cmsLinkTag(h, cmsSigGreenTRCTag, cmsSigRedTRCTag) &&
              cmsLinkTag(h, cmsSigBlueTRCTag, cmsSigRedTRCTag);
    if (curve) cmsFreeToneCurve(curve);
    if (!ok) {
        cmsCloseProfile(h);
        return nullptr;
    }
    return h;
}

// Curves of 256 entries for the CIELab profile: L* unchanged, a* and b*
// moved by half the range, byte v to (v + 128) mod 256 (the signed device
// bytes to the PCS encoding and back; the map is its own inverse).
cmsStage* SignedCurves() {
    cmsToneCurve* c[3];
    c[0] = IdentityCurve(256);
    std::vector<cmsUInt16Number> t(256);
    // Multiplying by 257 widens a byte to 16 bits. Byte 0 becomes 128, 127 becomes 255, 128
    // becomes 0 and 255 becomes 127. The jump between entries 127 and 128 means that only inputs
    // lying exactly on an entry are mapped properly.
    for (int v = 0; v < 256; ++v) t[v] = static_cast<cmsUInt16Number>(((v + 128) & 255) * 257);
    c[1] = cmsBuildTabulatedToneCurve16(nullptr, 256, t.data());
    c[2] = cmsBuildTabulatedToneCurve16(nullptr, 256, t.data());
    cmsStage* s = cmsStageAllocToneCurves(nullptr, 3, c);
    for (auto* x : c) cmsFreeToneCurve(x);
    return s;
}

int IdentitySampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // Rounds each node to the nearest byte value, so that storing the grid in 8 bits changes
    // nothing. Node 1 of 32 is 2114, which becomes 8 * 257 = 2056.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<cmsUInt16Number>((in[i] + 128) / 257 * 257);
    return 1;
}

// An 8-bit LUT: curves (first), 32-point identity grid, curves (second).
cmsPipeline* LabLut(bool toPcs) {
    cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 32, 3, 3, nullptr);
    // Until the grid is inserted into the pipeline it has to be freed separately; afterwards
    // cmsPipelineFree releases it with the pipeline.
    if (!p || !clut || !cmsStageSampleCLut16bit(clut, IdentitySampler, nullptr, 0)) {
        if (p) cmsPipelineFree(p);
        if (clut) cmsStageFree(clut);
        return nullptr;
    }
    // The signed curves always sit on the device side: before the grid on the way to the PCS,
    // after it on the way back. The grid itself thus works on PCS-encoded values in both
    // directions.
    cmsPipelineInsertStage(p, cmsAT_END, toPcs ? SignedCurves() : IdentityCurves(3, 256));
    cmsPipelineInsertStage(p, cmsAT_END, clut);
    cmsPipelineInsertStage(p, cmsAT_END, toPcs ? IdentityCurves(3, 256) : SignedCurves());
    // Selects the lut8 tag type, whose curves have 256 entries, which is why the curves above use
    // that size.
    cmsPipelineSetSaveAs8bitsFlag(p, TRUE);
    return p;
}

// 106: CIELab colour-space profile.
cmsHPROFILE BuildLab() {
    cmsHPROFILE h = NewProfile(cmsSigColorSpaceClass, cmsSigLabData, cmsSigLabData);
    if (!h) return nullptr;
    cmsPipeline* a2b = LabLut(true);
    cmsPipeline* b2a = LabLut(false);
    bool ok = a2b && b2a && WriteText(h, "zuclr CIELab, signed a* and b* bytes") &&
              WriteXyz(h, cmsSigMediaWhitePointTag, 0.9505, 1.0, 1.0891) &&
              cmsWriteTag(h, cmsSigAToB0Tag, a2b) && cmsWriteTag(h, cmsSigBToA0Tag, b2a);
    if (a2b) cmsPipelineFree(a2b);
    if (b2a) cmsPipelineFree(b2a);
    if (!ok) {
        cmsCloseProfile(h);
        return nullptr;
    }
    return h;
}

// Linear sRGB to D50 XYZ and its inverse. The samplers only read it, and they run inside CmyLut,
// so it can live on the stack of BuildCmy.
struct CmyCargo {
    double m[3][3], inv[3][3];
};

// The range test comes before the cast, since converting a double outside the range of uint16_t is
// undefined.
uint16_t Word(double v) {
    const double x = std::floor(v * 65535.0 + 0.5);
    return static_cast<uint16_t>(x < 0 ? 0 : x > 65535 ? 65535 : x);
}

// CMY to Lab: RGB = 1 - CMY through sRGB.
int CmyToLabSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* c = static_cast<const CmyCargo*>(cargo);
    double lin[3];
    // No ink gives 1 in each channel and so the D50 white, while full ink in all three gives 0,
    // black.
    for (int i = 0; i < 3; ++i) lin[i] = SrgbDecode(1.0 - in[i] / 65535.0);
    cmsCIEXYZ xyz = {c->m[0][0] * lin[0] + c->m[0][1] * lin[1] + c->m[0][2] * lin[2],
                     c->m[1][0] * lin[0] + c->m[1][1] * lin[1] + c->m[1][2] * lin[2],
                     c->m[2][0] * lin[0] + c->m[2][1] * lin[1] + c->m[2][2] * lin[2]};
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

// Lab to CMY: the inverse, clipped to the sRGB cube.
int LabToCmySampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* c = static_cast<const CmyCargo*>(cargo);
    const double p[3] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0};
    // The arguments true and 16 must equal those of LabInputCurves and the grid size in CmyLut.
    // Nodes are 65535 / 15 = 4369 apart, so node 8 arrives as 34952, exactly 8/15, and gives a* or
    // b* of 0.
    const cmsCIELab lab = LabAtNode(p, true, 16);
    cmsCIEXYZ xyz;
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
    const double v[3] = {xyz.X, xyz.Y, xyz.Z};
    for (int i = 0; i < 3; ++i) {
        // Colours outside sRGB give values below 0 or above 1. SrgbEncode clips them, so -0.1
        // becomes full ink and 1.2 no ink.
        const double lin = c->inv[i][0] * v[0] + c->inv[i][1] * v[1] + c->inv[i][2] * v[2];
        out[i] = Word(1.0 - SrgbEncode(lin));
    }
    return 1;
}

cmsPipeline* CmyLut(bool toPcs, CmyCargo* cargo) {
    cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 16, 3, 3, nullptr);
    if (!p || !clut ||
        !cmsStageSampleCLut16bit(clut, toPcs ? CmyToLabSampler : LabToCmySampler, cargo, 0)) {
        if (p) cmsPipelineFree(p);
        if (clut) cmsStageFree(clut);
        return nullptr;
    }
    // Only the direction from Lab needs shaped curves; CMY nodes are spaced evenly. No 8-bit flag
    // is set here, so the tag is stored as lut16, for which 4096 is the largest curve size.
    cmsPipelineInsertStage(p, cmsAT_END, toPcs ? IdentityCurves(3, 256) : LabInputCurves(true, 16));
    cmsPipelineInsertStage(p, cmsAT_END, clut);
    cmsPipelineInsertStage(p, cmsAT_END, IdentityCurves(3, 4096));
    return p;
}

// 110: CMY colour-space profile, the complement of sRGB.
cmsHPROFILE BuildCmy() {
    cmsHPROFILE h = NewProfile(cmsSigColorSpaceClass, cmsSigCmyData, cmsSigLabData);
    if (!h) return nullptr;
    CmyCargo cargo;
    SrgbMatrix(cargo.m);
    Invert3(cargo.m, cargo.inv);
    cmsPipeline* a2b = CmyLut(true, &cargo);
    cmsPipeline* b2a = CmyLut(false, &cargo);
    bool ok = a2b && b2a && WriteText(h, "zuclr CMY, the complement of sRGB") &&
              WriteXyz(h, cmsSigMediaWhitePointTag, cmsD50X, cmsD50Y, cmsD50Z) &&
              cmsWriteTag(h, cmsSigAToB0Tag, a2b) && cmsWriteTag(h, cmsSigBToA0Tag, b2a);
    if (a2b) cmsPipelineFree(a2b);
    if (b2a) cmsPipelineFree(b2a);
    if (!ok) {
        cmsCloseProfile(h);
        return nullptr;
    }
    return h;
}

// Takes over the handle and closes it on success and failure alike, so a Build result can be
// passed in directly. A null handle counts as a failed build, and no file is created unless
// serialising succeeded.
bool Save(cmsHPROFILE h, const std::string& path) {
    if (!h) return false;
    const std::vector<uint8_t> bytes = Serialise(h);
    cmsCloseProfile(h);
    if (bytes.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and its result counts because buffered data may fail
    // to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace
}  // namespace profilegen

int main(int argc, char** argv) {
    using namespace profilegen;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOGRA39L.ti3 OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[2];
    const std::vector<Patch> patches = ReadCgatsPatches(argv[1]);
    if (patches.empty()) {
        std::fprintf(stderr, "%s: no CMYK/Lab patches read\n", argv[1]);
        return 1;
    }
    std::string report;
    // The first failure skips the rest, and files saved before it remain. The report is filled
    // while the press profile is built, so it can only be written after this step.
    if (!Save(BuildSrgb(), dir + "/srgb.icc") || !Save(BuildLab(), dir + "/lab.icc") ||
        !Save(BuildCmy(), dir + "/cmy.icc") ||
        !Save(BuildPressProfile(patches, &report), dir + "/cmyk.icc")) {
        std::fprintf(stderr, "could not build or write the profiles into %s\n", dir.c_str());
        return 1;
    }
    std::FILE* f = std::fopen((dir + "/cmyk-quality.txt").c_str(), "w");
    if (!f || std::fputs(report.c_str(), f) < 0 || std::fclose(f) != 0) return 1;
    return 0;
}
