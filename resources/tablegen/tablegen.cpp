// Makes the three built-in emulation tables from ICC profiles with Little
// CMS:
//
//   zuclr_tablegen SRGB_PROFILE CMYK_PROFILE OUT_DIR
//
// writes OUT_DIR/cmyk_to_rgb.et (17^4 CMYK nodes to sRGB), lab_to_rgb.et
// (33^3 CIELab nodes to sRGB) and rgb_to_lab.et (33^3 sRGB nodes to CIELab).
// CIELab is the engine's own D50 CIELab, so the tables hold exact CIELab
// values. Node n of an axis stands for n x step and the last node for 256;
// nodes beyond 255 are evaluated at 255, except that every CMYK node with
// full black is black and the node without ink is white. The transforms
// use the perceptual intent and run in double precision; channel values
// are rounded to the nearest byte and limited to the byte range.
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kCmykTableSize = 250563;  // 17^4 nodes
constexpr size_t kCubeTableSize = 108300;  // 33^3 nodes and 489 unused bytes

// The channel value a node coordinate stands for, evaluated at 255 at most.
int NodeValue(int coordinate, int step) {
    const int v = coordinate * step;
    return v > 255 ? 255 : v;
}

uint8_t ToByte(double v, double lo, double hi) {
    if (!(v == v)) return 0;  // NaN
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return static_cast<uint8_t>(static_cast<int>(std::floor(v + 0.5)) & 0xFF);
}

void Quiet(cmsContext, cmsUInt32Number, const char*) {}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

cmsHTRANSFORM Transform(cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out,
                        cmsUInt32Number outFormat) {
    return cmsCreateTransform(in, inFormat, out, outFormat, INTENT_PERCEPTUAL,
                              cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
}

std::vector<uint8_t> RgbToLab(cmsHPROFILE srgb, cmsHPROFILE lab) {
    std::vector<uint8_t> table(kCubeTableSize, 0);
    cmsHTRANSFORM t = Transform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL);
    if (!t) return {};
    size_t at = 0;
    for (int i = 0; i < 33; ++i)
        for (int j = 0; j < 33; ++j)
            for (int k = 0; k < 33; ++k) {
                const double rgb[3] = {NodeValue(i, 8) / 255.0, NodeValue(j, 8) / 255.0,
                                       NodeValue(k, 8) / 255.0};
                cmsCIELab v;
                cmsDoTransform(t, rgb, &v, 1);
                table[at++] = ToByte(v.L * 255.0 / 100.0, 0, 255);
                table[at++] = ToByte(v.a, -128, 127);  // two's complement
                table[at++] = ToByte(v.b, -128, 127);
            }
    cmsDeleteTransform(t);
    return table;
}

std::vector<uint8_t> LabToRgb(cmsHPROFILE lab, cmsHPROFILE srgb) {
    std::vector<uint8_t> table(kCubeTableSize, 0);
    cmsHTRANSFORM t = Transform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL);
    if (!t) return {};
    size_t at = 0;
    for (int i = 0; i < 33; ++i)
        for (int j = 0; j < 33; ++j)
            for (int k = 0; k < 33; ++k) {
                const cmsCIELab v = {NodeValue(i, 8) * 100.0 / 255.0, NodeValue(j, 8) - 128.0,
                                     NodeValue(k, 8) - 128.0};
                double rgb[3];
                cmsDoTransform(t, &v, rgb, 1);
                for (double c : rgb) table[at++] = ToByte(c * 255.0, 0, 255);
            }
    cmsDeleteTransform(t);
    return table;
}

std::vector<uint8_t> CmykToRgb(cmsHPROFILE cmyk, cmsHPROFILE srgb) {
    std::vector<uint8_t> table(kCmykTableSize, 0);
    cmsHTRANSFORM t = Transform(cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL);
    if (!t) return {};
    size_t at = 0;
    for (int c = 0; c < 17; ++c)
        for (int m = 0; m < 17; ++m)
            for (int y = 0; y < 17; ++y)
                for (int k = 0; k < 17; ++k) {
                    if (k == 16) {  // full black
                        at += 3;
                        continue;
                    }
                    if (c == 0 && m == 0 && y == 0 && k == 0) {  // no ink
                        for (int n = 0; n < 3; ++n) table[at++] = 255;
                        continue;
                    }
                    // Ink in percent.
                    const double ink[4] = {NodeValue(c, 16) * 100.0 / 255.0,
                                           NodeValue(m, 16) * 100.0 / 255.0,
                                           NodeValue(y, 16) * 100.0 / 255.0,
                                           NodeValue(k, 16) * 100.0 / 255.0};
                    double rgb[3];
                    cmsDoTransform(t, ink, rgb, 1);
                    for (double v : rgb) table[at++] = ToByte(v * 255.0, 0, 255);
                }
    cmsDeleteTransform(t);
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SRGB_PROFILE CMYK_PROFILE OUT_DIR\n", argv[0]);
        return 2;
    }
    cmsSetLogErrorHandler(Quiet);
    cmsHPROFILE srgb = cmsOpenProfileFromFile(argv[1], "r");
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(argv[2], "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);  // D50
    if (!srgb || !cmyk || !lab) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], !srgb ? argv[1] : argv[2]);
        return 1;
    }
    const std::string dir = argv[3];
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } tables[] = {
        {"cmyk_to_rgb.et", CmykToRgb(cmyk, srgb)},
        {"lab_to_rgb.et", LabToRgb(lab, srgb)},
        {"rgb_to_lab.et", RgbToLab(srgb, lab)},
    };
    int status = 0;
    for (const auto& t : tables) {
        if (t.bytes.empty()) {
            std::fprintf(stderr, "%s: no transform for %s\n", argv[0], t.name);
            status = 1;
        } else if (!Write(dir + "/" + t.name, t.bytes)) {
            std::fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], dir.c_str(), t.name);
            status = 1;
        }
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(lab);
    return status;
}
