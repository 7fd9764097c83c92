// RGB/BGR to and from HSV and HLS in integer arithmetic.
//
// HSV works in whole degrees and stores the hue as floor(H * 255 / 360);
// HLS works directly on a hue circle of 255 steps (0 red, 85 green, 170
// blue).
#include "convert/common.h"
#include "convert/converters.h"
#include "convert/simd.h"

namespace zuclr {
namespace {

// a * b / c from the 64-bit product, rounded to nearest with halves away
// from zero; c is positive at every use.
inline int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
    // The product is widened before multiplying, so it cannot overflow 32 bits; only the final
    // quotient has to fit int32_t.
    const int64_t prod = static_cast<int64_t>(a) * b;
    const int64_t half = c / 2;
    if (prod >= 0) return static_cast<int32_t>((prod + half) / c);
    // Division truncates toward zero, so a negative product is negated, rounded as a positive one
    // and negated back: 60 * -5 / 8 = -37.5 gives -(304 / 8) = -38.
    return static_cast<int32_t>(-((-prod + half) / c));
}

}  // namespace

// Expects channels 0..255 and yields h in 0..359. For (200, 100, 50), d is 150, s = (38250 + 100)
// / 200 = 191 and h = 60 * 50 / 150 = 20.
void RgbToHsvPixel(int32_t r, int32_t g, int32_t b, int32_t* h, int32_t* s, int32_t* v) {
    const int32_t mx = Max3(r, g, b), mn = Min3(r, g, b), d = mx - mn;
    *v = mx;
    const int32_t sat = mx == 0 ? 0 : MulDivRound(255, d, mx);
    *s = sat;
    int32_t hue = 0;
    // With byte inputs, sat is 0 exactly when d is 0, so this test also keeps d from being a zero
    // divisor. On a tie for the maximum, red wins over green and green over blue.
    if (sat != 0) {
        if (r == mx)
            hue = MulDivRound(60, g - b, d);
        else if (g == mx)
            hue = MulDivRound(60, b - r, d) + 120;
        else
            hue = MulDivRound(60, r - g, d) + 240;
    }
    // Only the red branch can go negative, down to -60: magenta (255, 0, 255) gives -60 and
    // becomes 300.
    if (hue < 0) hue += 360;
    *h = hue;
}

void HsvToRgbPixel(int32_t h, int32_t s, int32_t v, int32_t* r, int32_t* g, int32_t* b) {
    if (s == 0) {
        *r = *g = *b = v;
        return;
    }
    // Hue byte 255 decodes to 360 degrees; unfolded it would be sector 6 and come out black
    // through the default case.
    const int32_t hh = h == 360 ? 0 : h;
    const int32_t f = hh % 60, sector = hh / 60;
    // p is the smallest channel, q falls across a sector and t rises. The subtracted part is
    // truncated, so results lean upward: h 20, s 191, v 200 gives p = 200 - 149 = 51 and t = 200 -
    // 99 = 101.
    const int32_t p = v - (v * s) / 255;
    const int32_t q = v - (v * s * f) / 15300;  // 15300 = 60 * 255
    const int32_t t = v - (v * s * (60 - f)) / 15300;
    switch (sector) {
        case 0: *r = v; *g = t; *b = p; break;
        case 1: *r = q; *g = v; *b = p; break;
        case 2: *r = p; *g = v; *b = t; break;
        case 3: *r = p; *g = q; *b = v; break;
        case 4: *r = t; *g = p; *b = v; break;
        case 5: *r = v; *g = p; *b = q; break;
        default: *r = *g = *b = 0; break;
    }
}

// Trapezoid over the hue circle: up from m1 to m2 by 42, flat to 127, down to m1 at 170, then m1.
// One wrap suffices because HlsToRgbPixel passes -85..340.
int32_t HlsHueValue(int32_t m1, int32_t m2, int32_t h) {
    if (h > 255)
        h -= 255;
    else if (h < 0)
        h += 255;
    if (h <= 42) return m1 + (m2 - m1) * h * 6 / 255;
    if (h <= 127) return m2;
    if (h <= 170) return m1 + (6 * m2 - 6 * m1) * (170 - h) / 255;
    return m1;
}

void RgbToHlsPixel(int32_t r, int32_t g, int32_t b, int32_t* h, int32_t* l, int32_t* s) {
    const int32_t mx = Max3(r, g, b), mn = Min3(r, g, b);
    const int32_t lum = (mx + mn) >> 1;
    int32_t sat = 0;
    if (mx != mn) {
        // Either divisor is at most 255 and at least mx - mn, so sat stays within 1..255 here and
        // neither division is by zero.
        if (lum <= 127)
            sat = 255 * (mx - mn) / (mx + mn);
        else
            sat = 255 * (mx - mn) / (510 - mx - mn);
    }
    int32_t hue = 0;
    if (sat != 0) {
        // A sixth of the circle is 42.5 steps, hence the factor 6. These quotients truncate toward
        // zero, unlike the rounded HSV hue: (200, 100, 50) gives 12750 / 900 = 14.
        const int32_t d6 = 6 * (mx - mn);
        if (mx == r)
            hue = 255 * (g - b) / d6;
        else if (mx == g)
            hue = 255 * (b - r) / d6 + 85;
        else
            hue = 255 * (r - g) / d6 + 170;
    }
    if (hue < 0) hue += 255;
    *h = hue;
    *l = lum;
    *s = sat;
}

// m2 and m1 are the largest and smallest channel, placed evenly around l. For h 14, l 125, s 153:
// m2 = 408 * 125 / 255 = 200 and m1 = 50, giving (200, 99, 50).
void HlsToRgbPixel(int32_t h, int32_t l, int32_t s, int32_t* r, int32_t* g, int32_t* b) {
    const int32_t m2 = l <= 127 ? (s + 255) * l / 255 : l - l * s / 255 + s;
    const int32_t m1 = 2 * l - m2;
    if (s == 0) {
        *r = *g = *b = l;
        return;
    }
    *r = HlsHueValue(m1, m2, h + 85);
    *g = HlsHueValue(m1, m2, h);
    *b = HlsHueValue(m1, m2, h - 85);
}

void RgbToHsvRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        int32_t h, s, v;
        RgbToHsvPixel(src[p.r], src[1], src[p.b], &h, &s, &v);
        // 359 degrees stores as 254, so 255 is never written. The pixel is fully read into locals
        // first, so src may equal dst.
        dst[0] = static_cast<uint8_t>(h * 255 / 360);
        dst[1] = static_cast<uint8_t>(s);
        dst[2] = static_cast<uint8_t>(v);
    }
}

void HsvToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        int32_t r, g, b;
        // Both hue conversions truncate, so a round trip can lose a degree: 20 is stored as 14 and
        // read back as 19.
        HsvToRgbPixel(src[0] * 360 / 255, src[1], src[2], &r, &g, &b);
        dst[p.r] = static_cast<uint8_t>(r);
        dst[1] = static_cast<uint8_t>(g);
        dst[p.b] = static_cast<uint8_t>(b);
    }
}

void RgbToHlsRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        int32_t h, l, s;
        RgbToHlsPixel(src[p.r], src[1], src[p.b], &h, &l, &s);
        dst[0] = static_cast<uint8_t>(h);
        dst[1] = static_cast<uint8_t>(l);
        dst[2] = static_cast<uint8_t>(s);
    }
}

void HlsToRgbRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t rgbOrder) {
    const RgbPos p = RgbPositions(rgbOrder);
    for (int32_t x = 0; x < count; ++x, src += 3, dst += 3) {
        int32_t r, g, b;
        HlsToRgbPixel(src[0], src[1], src[2], &r, &g, &b);
        dst[p.r] = static_cast<uint8_t>(r);
        dst[1] = static_cast<uint8_t>(g);
        dst[p.b] = static_cast<uint8_t>(b);
    }
}

namespace {

// Three bytes in, three bytes out, pixel by pixel.
int32_t Walk(RowFn row, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
             int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    // A negative width is passed on as 0; height goes through unchanged.
    WalkRows(row, src, dst, width < 0 ? 0 : width, height, 3, 3, srcPad, dstPad, rgbOrder);
    return CLR_SUCCESS;
}

}  // namespace

// Must not call RgbToHsv: on non-x86 builds RgbToHsvAvx2 forwards here, so that could recurse
// without end.
int32_t RgbToHsvScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Walk(RgbToHsvRow, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t RgbToHsv(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin()) return RgbToHsvAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToHsvScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t HsvToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Walk(HsvToRgbRow, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t HsvToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    // The twin computes q and t by its own estimate and correction, so a rounding change in
    // HsvToRgbPixel must be repeated there.
    if (UseAvx2Twin()) return HsvToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return HsvToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t RgbToHlsScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Walk(RgbToHlsRow, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t RgbToHls(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    if (UseAvx2Twin()) return RgbToHlsAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return RgbToHlsScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t HlsToRgbScalar(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, int32_t rgbOrder) {
    return Walk(HlsToRgbRow, src, dst, width, height, srcPad, dstPad, rgbOrder);
}

int32_t HlsToRgb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcPad,
                 int32_t dstPad, int32_t rgbOrder) {
    // The twin replaces HlsHueValue with distance weights, so the ramp limits 42, 127 and 170 must
    // change in both places together.
    if (UseAvx2Twin()) return HlsToRgbAvx2(src, dst, width, height, srcPad, dstPad, rgbOrder);
    return HlsToRgbScalar(src, dst, width, height, srcPad, dstPad, rgbOrder);
}

}  // namespace zuclr
