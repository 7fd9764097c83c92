/*
 * Builds and applies the step that carries a colour from the input profile's PCS to the output
 * profile's. The two white helpers supply a reference white; MakePcsStage turns it and the two
 * sides into flags plus a scale and offset per channel. ApplyPcsStage then runs a value through
 * them: Lab to XYZ, scale and offset, XYZ to Lab. Applying only reads the stage, so one stage can
 * serve many values.
 */
#include "icc/pcs_stage.h"

#include <cmath>

namespace zuclr {

Xyz ReferenceWhiteById(int32_t id) {
    switch (id) {
        case 55: return {0.956543, 1.0, 0.920264};
        case 65: return {0.950166, 1.0, 1.08765};
        case 75: return {0.94942, 1.0, 1.22493};
        case 93: return {0.952988, 1.0, 1.41274};
        default: return kD50;
    }
}

bool ReferenceWhiteFromXy(double x, double y, Xyz* white) {
    const double z = 1.0 - x - y;
    if (!std::isfinite(x) || !std::isfinite(y) || !(x > 0.0) || !(y > 0.0) || !(z > 0.0))
        return false;
    const Xyz w = {x / y, 1.0, z / y};
    // A tiny y passes the checks above yet can overflow the division: x = 0.5 with y = 1e-310
    // gives infinity.
    if (!std::isfinite(w.x) || !std::isfinite(w.z)) return false;
    *white = w;
    return true;
}

namespace {

void Set(PcsStage* s, double mx, double my, double mz, double ox = 0, double oy = 0,
         double oz = 0) {
    s->m[0] = mx;
    s->m[1] = my;
    s->m[2] = mz;
    s->o[0] = ox;
    s->o[1] = oy;
    s->o[2] = oz;
}

double F(double t) {
    // Both branches meet at t = 216/24389, where each gives 6/29. The straight part also takes
    // zero and negative t: F(0) = 16/116, which makes L* 0.
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
}

double FInverse(double t) {
    return t > 6.0 / 29.0 ? t * t * t : (116.0 * t - 16.0) * 27.0 / 24389.0;
}

}  // namespace

PcsStage MakePcsStage(const PcsSide& in, const PcsSide& out, const Xyz& w) {
    PcsStage s{};
    s.decodeLab = in.lab;
    s.encodeLab = out.lab;
    Set(&s, 1, 1, 1);
    const Xyz& ii = in.illuminant;
    const Xyz& io = out.illuminant;
    if (!in.absolute && !in.lab) {
        if (!out.lab && !out.absolute) {
            Set(&s, io.x / ii.x, io.y / ii.y, io.z / ii.z);
        } else if (out.lab && !out.absolute) {
            // The input illuminant lands on w, but the encoding still divides by kD50, so a w
            // other than D50 tints neutrals: id 65 gives full white a b* of about -19.
            Set(&s, w.x / ii.x, w.y / ii.y, w.z / ii.z);
        } else if (out.lab && out.absolute) {
            const Xyz& wi = in.white;
            const Xyz& bi = in.black;
            const Xyz& wo = out.white;
            const Xyz& bo = out.black;
            Set(&s, w.x * (wi.x - bi.x) / ((wo.x - bo.x) * ii.x),
                w.y * (wi.y - bi.y) / ((wo.y - bo.y) * ii.y),
                w.z * (wi.z - bi.z) / ((wo.z - bo.z) * ii.z),
                -w.x * (bi.x + bo.x) / (wo.x - bo.x), -w.y * (bi.y + bo.y) / (wo.y - bo.y),
                -w.z * (bi.z + bo.z) / (wo.z - bo.z));
        }
        // XYZ relative to XYZ absolute: the engine's own, an identity here.
    } else if (!in.absolute && in.lab) {
        if (!out.lab && !out.absolute) {
            // Decoding yields XYZ relative to kD50, so that is the divisor here, not the input
            // illuminant; w plays no part.
            Set(&s, io.x / kD50.x, io.y / kD50.y, io.z / kD50.z);
        } else if (out.lab && !out.absolute) {
            s.passThrough = true;
        } else {
            const Xyz& wi = in.white;
            const Xyz& bi = in.black;
            Set(&s, (wi.x - bi.x) / w.x, (wi.y - bi.y) / w.y, (wi.z - bi.z) / w.z, -bi.x, -bi.y,
                -bi.z);
        }
    }
    // An absolute input side: the engine's own connection, an identity here.
    return s;
}

void ApplyPcsStage(const PcsStage& s, const double in[3], double out[3]) {
    if (s.passThrough) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        return;
    }
    // All of in is read before out is written, so both may be the same array.
    double v[3];
    if (s.decodeLab) {
        const double fy = (in[0] + 16.0) / 116.0;
        v[0] = kD50.x * FInverse(fy + in[1] / 500.0);
        v[1] = kD50.y * FInverse(fy);
        v[2] = kD50.z * FInverse(fy - in[2] / 200.0);
    } else {
        v[0] = in[0];
        v[1] = in[1];
        v[2] = in[2];
    }
    for (int c = 0; c < 3; ++c) v[c] = s.m[c] * v[c] + s.o[c];
    if (s.encodeLab) {
        const double fx = F(v[0] / kD50.x), fy = F(v[1] / kD50.y), fz = F(v[2] / kD50.z);
        out[0] = 116.0 * fy - 16.0;
        out[1] = 500.0 * (fx - fy);
        out[2] = 200.0 * (fy - fz);
    } else {
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
    }
}

}  // namespace zuclr
