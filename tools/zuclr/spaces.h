// Colour-space names, pixel layouts and buffer geometry as the program sees
// them: every image it holds is packed (no row padding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuclr_cli {

struct SpaceInfo {
    const char* name;    // command-line name
    int32_t id;          // CLRSPACE_* value
    const char* layout;  // pixel layout in words
};

// All seventeen spaces, in the order `zuclr spaces` lists them.
const std::vector<SpaceInfo>& Spaces();
// The id for a command-line name (case-insensitive), or nullopt.
std::optional<int32_t> SpaceByName(const std::string& name);
const char* SpaceName(int32_t id);
bool IsRgbSide(int32_t id);

// A YUV layout for decoding CLRSPACE_YUV input (the library's YuvParams).
struct YuvLayout {
    std::string name;
    bool planar = false;
    int32_t uHorz = 1, uVert = 1, vHorz = 1, vVert = 1;
    int32_t macroPixels = 1;
    std::vector<int32_t> array;  // packed: offsets; planar: { plane-order code }
    bool noOffsets = false;

    int64_t MacroBytes() const { return macroPixels + macroPixels / uHorz + macroPixels / vHorz; }
};

// Parses a preset name or "packed:MP:UH,VH:OFFSETS" / "planar:UH,UV,VH,VV:CODE".
// Returns nullopt with *why filled when the text is not a usable layout.
std::optional<YuvLayout> ParseYuvLayout(const std::string& text, std::string* why);
// The preset names with a short description each.
std::vector<std::pair<std::string, std::string>> YuvLayoutPresets();

// Bytes of a packed width x height image of the space (YUV in `layout` when
// given). Returns -1 with *why filled when the size does not fit the space's
// pixel groups or is too large for the library's 32-bit sizes.
int64_t ImageBytes(int32_t space, int64_t width, int64_t height, const YuvLayout* layout,
                   std::string* why);

}  // namespace zuclr_cli
