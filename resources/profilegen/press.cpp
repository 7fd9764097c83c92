// The CMYK press profile (output device, CMYK to Lab PCS) from measured
// characterisation data.
//
// A2B0 (16-point grid): the patches are first made media-relative, the paper
// white of the data (the mean of the unprinted patches) mapping to the PCS
// white and every other colour scaled by D50 / paper white in XYZ, the
// scaling of ICC relative colorimetry. A smoothing radial-basis spline,
// phi(r) = r^3 with a linear polynomial part, over the CMYK values (0..1)
// then interpolates the relative CIELab values; the grid samples it.
//
// B2A0 (33-point grid): every PCS grid point is inverted numerically
// against the A2B0 grid by damped least squares (Levenberg-Marquardt) in
// CIELab, within the total ink limit and with a black generation that adds
// K from mid tones to the darkest neutral and holds it back for saturated
// colours. Points outside the press gamut get the ink of the nearest
// reachable colour (smallest CIELab distance).
//
// gamt (33-point grid): 0 where the inversion reaches its target within
// 1 unit of CIELab distance, otherwise the distance beyond that, in units,
// at most 255.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "profilegen.h"

namespace profilegen {
namespace {

constexpr double kInkLimit = 3.2;  // 320 % total area coverage
constexpr int kA2BGrid = 16;
constexpr int kB2AGrid = 33;
constexpr double kSmoothing = 2e-3;
constexpr double kBlackWeight = 0.05;  // CIELab units per percent of K

// Dense solve of a x = b (n x n, column count of b: m) by Gaussian
// elimination with partial pivoting. a and b are overwritten.
bool Solve(std::vector<double>& a, std::vector<double>& b, int n, int m) {
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[static_cast<size_t>(i) * n + k]) >
                std::fabs(a[static_cast<size_t>(piv) * n + k]))
                piv = i;
        if (a[static_cast<size_t>(piv) * n + k] == 0.0) return false;
        if (piv != k) {
            for (int j = 0; j < n; ++j)
                std::swap(a[static_cast<size_t>(k) * n + j], a[static_cast<size_t>(piv) * n + j]);
            for (int j = 0; j < m; ++j)
                std::swap(b[static_cast<size_t>(k) * m + j], b[static_cast<size_t>(piv) * m + j]);
        }
        const double* rk = &a[static_cast<size_t>(k) * n];
        for (int i = k + 1; i < n; ++i) {
            double* ri = &a[static_cast<size_t>(i) * n];
            const double f = ri[k] / rk[k];
            if (f == 0.0) continue;
            for (int j = k; j < n; ++j) ri[j] -= f * rk[j];
            for (int j = 0; j < m; ++j)
                b[static_cast<size_t>(i) * m + j] -= f * b[static_cast<size_t>(k) * m + j];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        for (int j = 0; j < m; ++j) {
            double s = b[static_cast<size_t>(k) * m + j];
            for (int i = k + 1; i < n; ++i)
                s -= a[static_cast<size_t>(k) * n + i] * b[static_cast<size_t>(i) * m + j];
            b[static_cast<size_t>(k) * m + j] = s / a[static_cast<size_t>(k) * n + k];
        }
    }
    return true;
}

// Smoothing spline of CIELab over CMYK.
struct Spline {
    std::vector<double> centres;  // n x 4
    std::vector<double> weights;  // (n + 5) x 3
    int n = 0;

    bool Fit(const std::vector<Patch>& p, const std::vector<cmsCIELab>& lab) {
        n = static_cast<int>(p.size());
        const int s = n + 5;
        centres.resize(static_cast<size_t>(n) * 4);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c) centres[i * 4 + c] = p[i].cmyk[c] / 100.0;
        std::vector<double> a(static_cast<size_t>(s) * s, 0.0);
        weights.assign(static_cast<size_t>(s) * 3, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                a[static_cast<size_t>(i) * s + j] = Kernel(&centres[i * 4], &centres[j * 4]);
            a[static_cast<size_t>(i) * s + i] += kSmoothing;
            a[static_cast<size_t>(i) * s + n] = 1.0;
            a[static_cast<size_t>(n) * s + i] = 1.0;
            for (int c = 0; c < 4; ++c) {
                a[static_cast<size_t>(i) * s + n + 1 + c] = centres[i * 4 + c];
                a[static_cast<size_t>(n + 1 + c) * s + i] = centres[i * 4 + c];
            }
            weights[i * 3 + 0] = lab[i].L;
            weights[i * 3 + 1] = lab[i].a;
            weights[i * 3 + 2] = lab[i].b;
        }
        return Solve(a, weights, s, 3);
    }

    static double Kernel(const double* x, const double* y) {
        double d = 0;
        for (int c = 0; c < 4; ++c) d += (x[c] - y[c]) * (x[c] - y[c]);
        const double r = std::sqrt(d);
        return r * r * r;
    }

    void Eval(const double x[4], double out[3]) const {
        const double* w = weights.data();
        double v[3] = {w[n * 3 + 0], w[n * 3 + 1], w[n * 3 + 2]};
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k) v[k] += w[(n + 1 + c) * 3 + k] * x[c];
        for (int i = 0; i < n; ++i) {
            const double f = Kernel(x, &centres[i * 4]);
            for (int k = 0; k < 3; ++k) v[k] += w[i * 3 + k] * f;
        }
        for (int k = 0; k < 3; ++k) out[k] = v[k];
    }
};

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// The A2B0 grid as CIELab values, interpolated multilinearly.
struct ForwardGrid {
    std::vector<double> lab;  // kA2BGrid^4 x 3, C slowest

    void Eval(const double x[4], double out[3]) const {
        constexpr int g = kA2BGrid;
        int i0[4];
        double f[4];
        for (int c = 0; c < 4; ++c) {
            const double p = Clamp(x[c], 0.0, 1.0) * (g - 1);
            int i = static_cast<int>(p);
            if (i > g - 2) i = g - 2;
            i0[c] = i;
            f[c] = p - i;
        }
        out[0] = out[1] = out[2] = 0.0;
        for (int corner = 0; corner < 16; ++corner) {
            double w = 1.0;
            size_t idx = 0;
            for (int c = 0; c < 4; ++c) {
                const int bit = (corner >> (3 - c)) & 1;
                w *= bit ? f[c] : 1.0 - f[c];
                idx = idx * g + static_cast<size_t>(i0[c] + bit);
            }
            if (w == 0.0) continue;
            for (int k = 0; k < 3; ++k) out[k] += w * lab[idx * 3 + k];
        }
    }
};

// Black generation: the K that a colour of this lightness and chroma is
// separated with when the press can reach it with that K. None above
// L* 92, full K at the darkest neutral, reduced with chroma and gone at
// C* 70.
double BlackTarget(double L, double C, double darkest) {
    const double t = Clamp((92.0 - L) / (92.0 - darkest), 0.0, 1.0);
    return std::pow(t, 1.5) * Clamp(1.0 - C / 70.0, 0.0, 1.0);
}

// Keeps the ink inside the unit box and the total ink limit (the excess is
// taken from C, M and Y alike).
void Project(double x[4]) {
    for (int c = 0; c < 4; ++c) x[c] = Clamp(x[c], 0.0, 1.0);
    for (int round = 0; round < 4; ++round) {
        const double sum = x[0] + x[1] + x[2] + x[3];
        if (sum <= kInkLimit) return;
        int live = 0;
        for (int c = 0; c < 3; ++c) live += x[c] > 0.0;
        if (!live) {
            x[3] = Clamp(kInkLimit, 0.0, 1.0);
            return;
        }
        const double cut = (sum - kInkLimit) / live;
        for (int c = 0; c < 3; ++c)
            if (x[c] > 0.0) x[c] = x[c] > cut ? x[c] - cut : 0.0;
    }
}

struct Inverter {
    const ForwardGrid* fwd;
    double darkest;

    // Residuals: CIELab difference and the weighted distance from the black
    // target.
    void Residual(const double x[4], const double t[3], double k, double r[4]) const {
        double lab[3];
        fwd->Eval(x, lab);
        for (int i = 0; i < 3; ++i) r[i] = lab[i] - t[i];
        r[3] = kBlackWeight * 100.0 * (x[3] - k);
    }
    static double Cost(const double r[4]) {
        return r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    }

    // Damped least squares from start; returns the cost.
    double Run(const double t[3], double k, double x[4]) const {
        Project(x);
        double r[4];
        Residual(x, t, k, r);
        double cost = Cost(r), mu = 1e-3;
        for (int it = 0; it < 60; ++it) {
            double j[4][4];  // j[residual][variable]
            for (int v = 0; v < 4; ++v) {
                double y[4] = {x[0], x[1], x[2], x[3]};
                const double h = y[v] > 0.5 ? -1e-4 : 1e-4;
                y[v] += h;
                double ry[4];
                Residual(y, t, k, ry);
                for (int q = 0; q < 4; ++q) j[q][v] = (ry[q] - r[q]) / h;
            }
            double jtj[4][4], g[4];
            for (int a = 0; a < 4; ++a) {
                g[a] = 0;
                for (int q = 0; q < 4; ++q) g[a] += j[q][a] * r[q];
                for (int b = 0; b < 4; ++b) {
                    jtj[a][b] = 0;
                    for (int q = 0; q < 4; ++q) jtj[a][b] += j[q][a] * j[q][b];
                }
            }
            bool improved = false;
            for (int tries = 0; tries < 8 && !improved; ++tries) {
                std::vector<double> m(16), rhs(4);
                for (int a = 0; a < 4; ++a) {
                    for (int b = 0; b < 4; ++b) m[a * 4 + b] = jtj[a][b];
                    m[a * 4 + a] += mu * (jtj[a][a] + 1e-6);
                    rhs[a] = -g[a];
                }
                if (!Solve(m, rhs, 4, 1)) {
                    mu *= 10;
                    continue;
                }
                double y[4] = {x[0] + rhs[0], x[1] + rhs[1], x[2] + rhs[2], x[3] + rhs[3]};
                Project(y);
                double ry[4];
                Residual(y, t, k, ry);
                const double c = Cost(ry);
                if (c < cost) {
                    std::memcpy(x, y, sizeof(y));
                    std::memcpy(r, ry, sizeof(ry));
                    const double gain = cost - c;
                    cost = c;
                    mu = mu / 3 < 1e-7 ? 1e-7 : mu / 3;
                    improved = true;
                    if (gain < 1e-10) return cost;
                } else {
                    mu *= 4;
                }
            }
            if (!improved) break;
        }
        return cost;
    }

    // Ink for a PCS colour, from a warm start; returns the CIELab distance
    // of the result.
    double Invert(const double t[3], double x[4]) const {
        const double C = std::sqrt(t[1] * t[1] + t[2] * t[2]);
        const double k = BlackTarget(t[0], C, darkest);
        double warm[4] = {x[0], x[1], x[2], x[3]};
        double cold[4] = {0.3, 0.3, 0.3, k};
        const double cw = Run(t, k, warm);
        const double cc = Run(t, k, cold);
        std::memcpy(x, cc < cw ? cold : warm, sizeof(warm));
        double lab[3];
        fwd->Eval(x, lab);
        return std::sqrt((lab[0] - t[0]) * (lab[0] - t[0]) + (lab[1] - t[1]) * (lab[1] - t[1]) +
                         (lab[2] - t[2]) * (lab[2] - t[2]));
    }
};

uint16_t Word(double v) {
    const double x = std::floor(Clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
    return static_cast<uint16_t>(x);
}

struct TableCargo {
    const std::vector<uint16_t>* values;
    int channels;
    size_t next;
};

// Hands out precomputed node values in the sampler's node order.
int TableSampler(const cmsUInt16Number[], cmsUInt16Number out[], void* cargo) {
    auto* c = static_cast<TableCargo*>(cargo);
    for (int i = 0; i < c->channels; ++i) out[i] = (*c->values)[c->next * c->channels + i];
    ++c->next;
    return 1;
}

cmsPipeline* GridLut(int in, int out, int grid, const std::vector<uint16_t>& values,
                     int curveEntries, bool eightBit, bool labInput) {
    cmsPipeline* p = cmsPipelineAlloc(nullptr, in, out);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, in, out, nullptr);
    TableCargo cargo{&values, out, 0};
    if (!p || !clut || !cmsStageSampleCLut16bit(clut, TableSampler, &cargo, 0)) {
        if (p) cmsPipelineFree(p);
        if (clut) cmsStageFree(clut);
        return nullptr;
    }
    cmsPipelineInsertStage(p, cmsAT_END,
                           labInput ? LabInputCurves(false, grid) : IdentityCurves(in, curveEntries));
    cmsPipelineInsertStage(p, cmsAT_END, clut);
    cmsPipelineInsertStage(p, cmsAT_END, IdentityCurves(out, curveEntries));
    if (eightBit) cmsPipelineSetSaveAs8bitsFlag(p, TRUE);
    return p;
}

// Lab of CMYK values (percent) through a profile's A2B0, and CMYK of Lab
// through its B2A0, both unoptimised and in floating point.
struct Evaluator {
    cmsHPROFILE press = nullptr, lab = nullptr;
    cmsHTRANSFORM toLab = nullptr, toCmyk = nullptr;
    explicit Evaluator(const std::vector<uint8_t>& bytes) {
        press = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        lab = cmsCreateLab2Profile(nullptr);  // version 2: no black point scaling
        if (!press || !lab) return;
        const cmsUInt32Number f = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
        toLab = cmsCreateTransform(press, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, f);
        toCmyk = cmsCreateTransform(lab, TYPE_Lab_DBL, press, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, f);
    }
    ~Evaluator() {
        if (toLab) cmsDeleteTransform(toLab);
        if (toCmyk) cmsDeleteTransform(toCmyk);
        if (press) cmsCloseProfile(press);
        if (lab) cmsCloseProfile(lab);
    }
    bool ok() const { return toLab && toCmyk; }
};

}  // namespace

cmsHPROFILE BuildPressProfile(const std::vector<Patch>& patches, std::string* report) {
    // Media-relative colorimetry against the paper white of the data.
    cmsCIEXYZ paper = {0, 0, 0};
    int blanks = 0;
    for (const Patch& p : patches) {
        if (p.cmyk[0] || p.cmyk[1] || p.cmyk[2] || p.cmyk[3]) continue;
        cmsCIEXYZ v;
        cmsLab2XYZ(cmsD50_XYZ(), &v, &p.lab);
        paper.X += v.X;
        paper.Y += v.Y;
        paper.Z += v.Z;
        ++blanks;
    }
    if (!blanks) return nullptr;
    paper.X /= blanks;
    paper.Y /= blanks;
    paper.Z /= blanks;
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    std::vector<cmsCIELab> rel(patches.size());
    for (size_t i = 0; i < patches.size(); ++i) {
        cmsCIEXYZ v;
        cmsLab2XYZ(d50, &v, &patches[i].lab);
        v.X *= d50->X / paper.X;
        v.Y *= d50->Y / paper.Y;
        v.Z *= d50->Z / paper.Z;
        cmsXYZ2Lab(d50, &rel[i], &v);
    }

    Spline spline;
    if (!spline.Fit(patches, rel)) return nullptr;

    // A2B0 grid, C slowest (the engine's node order).
    constexpr int g = kA2BGrid;
    ForwardGrid fwd;
    fwd.lab.resize(static_cast<size_t>(g) * g * g * g * 3);
    std::vector<uint16_t> a2b(static_cast<size_t>(g) * g * g * g * 3);
    for (size_t idx = 0; idx < static_cast<size_t>(g) * g * g * g; ++idx) {
        size_t r = idx;
        double x[4];
        for (int c = 3; c >= 0; --c) {
            // The engine's node positions: round(i * 65535 / (g - 1)) / 65535.
            const int i = static_cast<int>(r % g);
            x[c] = std::floor(i * 65535.0 / (g - 1) + 0.5) / 65535.0;
            r /= g;
        }
        double v[3];
        spline.Eval(x, v);
        cmsCIELab lab = {Clamp(v[0], 0.0, 100.0), Clamp(v[1], -128.0, 127.0),
                         Clamp(v[2], -128.0, 127.0)};
        cmsUInt16Number w[3];
        cmsFloat2LabEncodedV2(w, &lab);
        // The model keeps the stored (encoded) values.
        cmsCIELab back;
        cmsLabEncoded2FloatV2(&back, w);
        fwd.lab[idx * 3 + 0] = back.L;
        fwd.lab[idx * 3 + 1] = back.a;
        fwd.lab[idx * 3 + 2] = back.b;
        for (int k = 0; k < 3; ++k) a2b[idx * 3 + k] = w[k];
    }

    // B2A0 and gamut grids, L* slowest, each point started from its
    // neighbour so that the ink changes smoothly across the grid.
    constexpr int n = kB2AGrid;
    Inverter inv{&fwd, 0.0};
    {
        const double deep[4] = {0.80, 0.70, 0.70, 1.0};
        double lab[3];
        fwd.Eval(deep, lab);
        inv.darkest = lab[0];
    }
    std::vector<uint16_t> b2a(static_cast<size_t>(n) * n * n * 4), gamut(static_cast<size_t>(n) * n * n);
    std::vector<double> ink(static_cast<size_t>(n) * n * n * 4);
    for (int li = 0; li < n; ++li) {
        for (int ai = 0; ai < n; ++ai) {
            for (int bi = 0; bi < n; ++bi) {
                const size_t idx = (static_cast<size_t>(li) * n + ai) * n + bi;
                const int node[3] = {li, ai, bi};
                double pos[3];
                for (int c = 0; c < 3; ++c)
                    pos[c] = std::floor(node[c] * 65535.0 / (n - 1) + 0.5) / 65535.0;
                const cmsCIELab t = LabAtNode(pos, false, n);
                const double target[3] = {t.L, t.a, t.b};
                double x[4] = {0.3, 0.3, 0.3, 0.3};
                size_t from = idx;
                if (bi) from = idx - 1;
                else if (ai) from = idx - n;
                else if (li) from = idx - static_cast<size_t>(n) * n;
                if (from != idx) std::memcpy(x, &ink[from * 4], sizeof(x));
                const double de = inv.Invert(target, x);
                std::memcpy(&ink[idx * 4], x, sizeof(x));
                for (int c = 0; c < 4; ++c) b2a[idx * 4 + c] = Word(x[c]);
                const double over = std::floor(Clamp(de - 1.0, 0.0, 255.0) + 0.5);
                gamut[idx] = static_cast<uint16_t>(over * 257);
            }
        }
    }

    cmsHPROFILE h = NewProfile(cmsSigOutputClass, cmsSigCmykData, cmsSigLabData);
    if (!h) return nullptr;
    cmsPipeline* pa = GridLut(4, 3, g, a2b, 256, false, false);
    cmsPipeline* pb = GridLut(3, 4, n, b2a, 256, false, true);
    cmsPipeline* pg = GridLut(3, 1, n, gamut, 256, true, true);
    bool ok = pa && pb && pg &&
              WriteText(h, "zuclr CMYK coated offset press (FOGRA39L data, 320% ink)") &&
              WriteXyz(h, cmsSigMediaWhitePointTag, cmsD50X, cmsD50Y, cmsD50Z) &&
              WriteXyz(h, cmsSigMediaBlackPointTag, 0, 0, 0) &&
              cmsWriteTag(h, cmsSigAToB0Tag, pa) &&
              cmsLinkTag(h, cmsSigAToB1Tag, cmsSigAToB0Tag) &&
              cmsLinkTag(h, cmsSigAToB2Tag, cmsSigAToB0Tag) &&
              cmsWriteTag(h, cmsSigBToA0Tag, pb) &&
              cmsLinkTag(h, cmsSigBToA1Tag, cmsSigBToA0Tag) &&
              cmsLinkTag(h, cmsSigBToA2Tag, cmsSigBToA0Tag) &&
              cmsWriteTag(h, cmsSigGamutTag, pg);
    if (pa) cmsPipelineFree(pa);
    if (pb) cmsPipelineFree(pb);
    if (pg) cmsPipelineFree(pg);
    if (!ok) {
        cmsCloseProfile(h);
        return nullptr;
    }

    // Quality against the data, through the profile as stored.
    Evaluator ev(Serialise(h));
    if (!ev.ok()) {
        cmsCloseProfile(h);
        return nullptr;
    }
    double sum = 0, worst = 0;
    for (size_t i = 0; i < patches.size(); ++i) {
        cmsCIELab lab;
        cmsDoTransform(ev.toLab, patches[i].cmyk, &lab, 1);
        const double de = cmsCIE2000DeltaE(&lab, &rel[i], 1, 1, 1);
        sum += de;
        worst = de > worst ? de : worst;
    }
    const double patchMean = sum / patches.size();
    // Round trip over the gamut: colours printed with ink inside the limit
    // (a fixed pseudo-random sample), then Lab -> B2A0 -> A2B0.
    uint32_t seed = 12345u;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    double tripSum = 0, tripWorst = 0;
    int trips = 0;
    while (trips < 20000) {
        double cmyk[4];
        for (double& v : cmyk) v = next() * 100.0;
        if (cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3] > kInkLimit * 100.0) continue;
        cmsCIELab lab, back;
        double again[4];
        cmsDoTransform(ev.toLab, cmyk, &lab, 1);
        cmsDoTransform(ev.toCmyk, &lab, again, 1);
        cmsDoTransform(ev.toLab, again, &back, 1);
        const double de = cmsCIE2000DeltaE(&lab, &back, 1, 1, 1);
        tripSum += de;
        tripWorst = de > tripWorst ? de : tripWorst;
        ++trips;
    }
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "CMYK press profile (cmyk.icc, resource ICM 107): quality against its data\n"
                  "Measured patches: %zu (FOGRA39L), media-relative CIELab\n"
                  "A2B0 of the patches' CMYK against their measurements, CIEDE2000: mean %.2f, "
                  "largest %.2f\n"
                  "Round trip Lab -> B2A0 -> A2B0 over the gamut (%d colours printed within "
                  "320%% ink), CIEDE2000: mean %.2f, largest %.2f\n",
                  patches.size(), patchMean, worst, trips, tripSum / trips, tripWorst);
    *report = text;
    return h;
}

}  // namespace profilegen
