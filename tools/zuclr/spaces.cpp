/*
 * Maps colour-space names to ids and YUV layout texts to layout records, and works out how many
 * bytes an image takes. Two constant tables, built on first use, serve the lookups; their names
 * must be lower case because the searched text is lowered first. A layout from ParseYuvLayout goes
 * on to ImageBytes, which divides by its factors without testing them, so they must not be zero.
 * On refusal both functions write the reason to *why, which must not be null; on success they
 * leave it alone.
 */
#include "spaces.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "text.h"
#include "zuclr.h"

namespace zuclr_cli {
namespace {

// Accepts plain digits only, so signs and blanks fail while leading zeros pass. *out is written
// only on success.
bool ParseInt(const std::string& s, int32_t lo, int32_t hi, int32_t* out) {
    // Nine digits give at most 999999999, which fits a 32-bit long, so strtol cannot overflow
    // here.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Leaves planar false and the vertical factors at 1. The offsets in a list the Y of each pixel
// first, then U, then V.
YuvLayout Packed(const char* name, int32_t mp, int32_t uh, int32_t vh, std::vector<int32_t> a) {
    YuvLayout l;
    l.name = name;
    l.macroPixels = mp;
    l.uHorz = uh;
    l.vHorz = vh;
    l.array = std::move(a);
    return l;
}

// Here array holds a single plane-order code instead of offsets, and macroPixels stays at 1, so
// MacroBytes has no meaning for these layouts.
YuvLayout Planar(const char* name, int32_t uh, int32_t uv, int32_t vh, int32_t vv, int32_t code) {
    YuvLayout l;
    l.name = name;
    l.planar = true;
    l.uHorz = uh;
    l.uVert = uv;
    l.vHorz = vh;
    l.vVert = vv;
    l.array = {code};
    return l;
}

struct Preset {
    YuvLayout layout;
    const char* description;
};

const std::vector<Preset>& Presets() {
    // In yuyv, {0, 2, 1, 3} puts Y0 at byte 0, Y1 at 2, U at 1 and V at 3. The y41p row needs 8 +
    // 8/4 + 8/4 = 12 offsets.
    static const std::vector<Preset> presets = {
        {Packed("yuv444", 1, 1, 1, {0, 1, 2}), "packed Y, U, V per pixel"},
        {Packed("yuyv", 2, 2, 2, {0, 2, 1, 3}), "packed 4:2:2, Y0 U Y1 V"},
        {Packed("uyvy", 2, 2, 2, {1, 3, 0, 2}), "packed 4:2:2, U Y0 V Y1"},
        {Packed("yvyu", 2, 2, 2, {0, 2, 3, 1}), "packed 4:2:2, Y0 V Y1 U"},
        {Packed("vyuy", 2, 2, 2, {1, 3, 2, 0}), "packed 4:2:2, V Y0 U Y1"},
        {Packed("y41p", 8, 4, 4, {1, 3, 5, 7, 8, 9, 10, 11, 0, 4, 2, 6}),
         "packed 4:1:1 in 12-byte groups of 8 pixels"},
        {Planar("yuv444p", 1, 1, 1, 1, 0), "planar 4:4:4, planes Y, U, V"},
        {Planar("yuv422p", 2, 1, 2, 1, 0), "planar 4:2:2, planes Y, U, V"},
        {Planar("yuv420p", 2, 2, 2, 2, 0), "planar 4:2:0, planes Y, U, V (I420)"},
        {Planar("yv12", 2, 2, 2, 2, 1), "planar 4:2:0, planes Y, V, U"},
        {Planar("yuv411p", 4, 1, 4, 1, 0), "planar 4:1:1, planes Y, U, V"},
        {Planar("yuv410p", 4, 4, 4, 4, 0), "planar, one chroma sample per 4x4 block, planes Y, U, V"},
    };
    return presets;
}

// Order does not matter: 2 and 4 pass either way round, 2 and 3 fail. Neither argument may be
// zero.
bool Multiples(int32_t a, int32_t b) { return a % b == 0 || b % a == 0; }

}  // namespace

const std::vector<SpaceInfo>& Spaces() {
    static const std::vector<SpaceInfo> spaces = {
        {"rgb", CLRSPACE_RGB, "3 bytes: R, G, B"},
        {"bgr", CLRSPACE_BGR, "3 bytes: B, G, R"},
        {"cmyk", CLRSPACE_CMYK, "4 bytes: C, M, Y, K (0 = no ink)"},
        {"cmy", CLRSPACE_CMY, "3 bytes: C, M, Y"},
        {"lab", CLRSPACE_LAB, "3 bytes: L (0..255 for 0..100), a, b signed; --lab-params sets other encodings"},
        {"xyz", CLRSPACE_XYZ, "24 bytes: X, Y, Z as doubles"},
        {"yuv", CLRSPACE_YUV, "3 bytes: Y, U, V; --yuv-layout describes other input layouts"},
        {"yuy2", CLRSPACE_YUY2, "4 bytes per 2 pixels: Y0, U, Y1, V (even width)"},
        {"yvu9", CLRSPACE_YVU9, "planes Y, V, U; one V and U per 4x4 block (width, height multiples of 4)"},
        {"ycck", CLRSPACE_YCCK, "4 bytes: Y, Cb, Cr, K"},
        {"y41p", CLRSPACE_Y41P, "12 bytes per 8 pixels: U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7 (width multiple of 8)"},
        {"uyvy", CLRSPACE_UYVY, "4 bytes per 2 pixels: U, Y0, V, Y1 (even width)"},
        {"ycbcr-signed", CLRSPACE_YCBCR_SIGNED, "3 bytes: Y, Cb, Cr (Cb, Cr signed)"},
        {"hsv", CLRSPACE_HSV, "3 bytes: H, S, V"},
        {"hls", CLRSPACE_HLS, "3 bytes: H, L, S"},
        {"hsi", CLRSPACE_HSI, "3 bytes: I, H, S"},
        {"yiq", CLRSPACE_YIQ, "3 bytes: Y, I, Q"},
    };
    return spaces;
}

std::optional<int32_t> SpaceByName(const std::string& name) {
    const std::string n = Lower(name);
    for (const SpaceInfo& s : Spaces())
        if (n == s.name) return s.id;
    return std::nullopt;
}

// Gives "?" for an id outside the table, never null, so ImageBytes can build a std::string from
// the result.
const char* SpaceName(int32_t id) {
    for (const SpaceInfo& s : Spaces())
        if (s.id == id) return s.name;
    return "?";
}

bool IsRgbSide(int32_t id) { return id == CLRSPACE_RGB || id == CLRSPACE_BGR; }

std::vector<std::pair<std::string, std::string>> YuvLayoutPresets() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Preset& p : Presets()) out.emplace_back(p.layout.name, p.description);
    return out;
}

std::optional<YuvLayout> ParseYuvLayout(const std::string& text, std::string* why) {
    const std::string t = Lower(text);
    // Presets win over the written form and come back as a copy, so the caller may change its
    // layout freely.
    for (const Preset& p : Presets())
        if (t == p.layout.name) return p.layout;

    const std::vector<std::string> parts = Split(t, ':');
    YuvLayout l;
    l.name = t;
    // The written form of yuyv is packed:2:2,2:0,2,1,3, which splits at the colons into four
    // parts.
    if (parts.size() == 4 && parts[0] == "packed") {
        const std::vector<std::string> f = Split(parts[2], ',');
        if (!ParseInt(parts[1], 1, 64, &l.macroPixels) || f.size() != 2 ||
            !ParseInt(f[0], 1, 64, &l.uHorz) || !ParseInt(f[1], 1, 64, &l.vHorz)) {
            *why = "expected packed:PIXELS:UH,VH:OFFSETS with numbers 1..64";
            return std::nullopt;
        }
        // Whole division keeps MacroBytes exact. The lower bound of 1 checked above also keeps
        // these remainders from dividing by zero.
        if (l.macroPixels % l.uHorz || l.macroPixels % l.vHorz) {
            *why = "the macro-pixel size must be a multiple of both chroma factors";
            return std::nullopt;
        }
        const std::vector<std::string> offs = Split(parts[3], ',');
        // With 64 pixels and both factors 1 this reaches its largest value, 64 + 64 + 64 = 192.
        const size_t want = static_cast<size_t>(l.MacroBytes());
        if (offs.size() != want) {
            *why = "a macro-pixel of this size needs " + std::to_string(want) +
                   " offsets (Y of each pixel, then U, then V)";
            return std::nullopt;
        }
        for (const std::string& o : offs) {
            int32_t v = 0;
            // The upper bound is want - 1 because offsets count from 0: a 4-byte macro-pixel takes
            // 0..3.
            if (!ParseInt(o, 0, static_cast<int32_t>(want) - 1, &v)) {
                *why = "every offset must lie within the macro-pixel's " + std::to_string(want) +
                       " bytes";
                return std::nullopt;
            }
            l.array.push_back(v);
        }
    } else if (parts.size() == 3 && parts[0] == "planar") {
        const std::vector<std::string> f = Split(parts[1], ',');
        int32_t code = 0;
        if (f.size() != 4 || !ParseInt(f[0], 1, 64, &l.uHorz) || !ParseInt(f[1], 1, 64, &l.uVert) ||
            !ParseInt(f[2], 1, 64, &l.vHorz) || !ParseInt(f[3], 1, 64, &l.vVert) ||
            !ParseInt(parts[2], 0, 5, &code)) {
            *why = "expected planar:UH,UV,VH,VV:ORDER with factors 1..64 and a plane order 0..5";
            return std::nullopt;
        }
        l.planar = true;
        l.array = {code};
    } else {
        *why = "unknown layout (see zuclr spaces for the names, or give packed:... / planar:...)";
        return std::nullopt;
    }
    // Holds for both forms; packed layouts pass the vertical half with 1 and 1. A packed layout of
    // 6 pixels with factors 2 and 3 gets through the divisibility test above and is refused here.
    if (!Multiples(l.uHorz, l.vHorz) || !Multiples(l.uVert, l.vVert)) {
        *why = "the U and V factors must be multiples of one another";
        return std::nullopt;
    }
    return l;
}

int64_t ImageBytes(int32_t space, int64_t w, int64_t h, const YuvLayout* layout,
                   std::string* why) {
    if (w < 1 || h < 1) {
        *why = "width and height must be at least 1";
        return -1;
    }
    // The library takes 32-bit sizes and makes buffers of up to 4 bytes per
    // pixel of the image in one piece.
    if (w > INT32_MAX || h > INT32_MAX || w * h > INT32_MAX / 4) {
        *why = "image too large for the library (more than " + std::to_string(INT32_MAX / 4) +
               " pixels)";
        return -1;
    }
    // Both sides were held to 32 bits before they were multiplied, so the product could not
    // overflow 64 bits. From here n is at most 536870911.
    const int64_t n = w * h;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK: return n * 4;
        // At the largest n this is over 12 billion bytes, hence the 64-bit result.
        case CLRSPACE_XYZ: return n * 24;
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY:
            if (w % 2) {
                *why = std::string(SpaceName(space)) + " needs an even width, not " + size;
                return -1;
            }
            return n * 2;
        case CLRSPACE_Y41P:
            if (w % 8) {
                *why = "y41p needs a width that is a multiple of 8, not " + size;
                return -1;
            }
            // Dividing first loses nothing, as the width is a multiple of 8: 16x2 is 32 pixels, 4
            // groups, 48 bytes.
            return n / 8 * 12;
        case CLRSPACE_YVU9:
            if (w % 4 || h % 4) {
                *why = "yvu9 needs a width and height that are multiples of 4, not " + size;
                return -1;
            }
            // One full Y plane and two planes with a sample per 16 pixels: 8x4 gives 32 + 2 * 2 =
            // 36.
            return n + 2 * (n / 16);
        case CLRSPACE_YUV:
            if (!layout) return n * 3;
            if (layout->planar) {
                if (w % layout->uHorz || w % layout->vHorz || h % layout->uVert ||
                    h % layout->vVert) {
                    *why = "the YUV layout " + layout->name +
                           " needs a size that is a multiple of its chroma blocks, not " + size;
                    return -1;
                }
                // The checks above make both divisions exact. For yuv420p at 4x2 this is 8 + 2 + 2
                // = 12 bytes.
                return n + n / (layout->uHorz * layout->uVert) + n / (layout->vHorz * layout->vVert);
            }
            // Rounds up over the pixels of the whole image, not row by row: yuyv at 3x3 has 9
            // pixels, so 5 macro-pixels of 4 bytes, 20 in all.
            return (n + layout->macroPixels - 1) / layout->macroPixels * layout->MacroBytes();
        default: return n * 3;
    }
}

}  // namespace zuclr_cli
