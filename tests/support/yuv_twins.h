// The studio-range YUV formulas in exact integer form and the inputs that
// reach every Y, U, V combination, shared by the tests of the packed and
// planar YUV converters and their vector twins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/common.h"

namespace zuclr::test {

struct Yuv {
    int32_t y, u, v;
};

// Studio-range Y, U, V of an RGB colour.
inline Yuv RefYuv(int32_t r, int32_t g, int32_t b) {
    return {(32768 + 2 * (263 * r + 516 * g + 100 * b) - 879) / 2048,
            (131072 + 450 * b - 298 * g - 152 * r) / 1024,
            (131072 + 450 * r - 377 * g - 73 * b) / 1024};
}

// The pixel of Y, U, V written at px, R first when order is non-zero.
inline void RefRgb(int32_t y, int32_t u, int32_t v, uint8_t* px, int32_t order) {
    px[order ? 0 : 2] = ClampByte((1192 * y + 1634 * v - 227712) / 1024);
    px[1] = ClampByte((1192 * y - 400 * u - 833 * v + 139264) / 1024);
    px[order ? 2 : 0] = ClampByte((1192 * y + 2066 * u - 283008) / 1024);
}

// Byte positions of Y0, U, Y1 and V in a 4-byte group of two pixels.
struct PairLayout {
    int y0, u, y1, v;
};

// Every Y and V with one U value: 65536 groups of two pixels, group
// v * 256 + y holding Y0 = y, Y1 = 255 - y and the given U and V, so that
// both pixels of a group meet every combination.
inline void FillPairGroups(std::vector<uint8_t>& groups, int u, PairLayout at) {
    groups.resize(65536 * 4);
    for (int v = 0; v < 256; ++v)
        for (int y = 0; y < 256; ++y) {
            uint8_t* g = &groups[size_t(v * 256 + y) * 4];
            g[at.y0] = uint8_t(y);
            g[at.u] = uint8_t(u);
            g[at.y1] = uint8_t(255 - y);
            g[at.v] = uint8_t(v);
        }
}

}  // namespace zuclr::test
