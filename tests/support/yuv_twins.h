// The studio-range YUV formulas in exact integer form and the inputs that
// reach every Y, U, V combination, shared by the tests of the packed and
// planar YUV converters and their vector twins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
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

// ---- Inputs for the encoders of subsampled layouts --------------------------

// The eight corners of the RGB cube: the extremes of every Y, U and V.
inline constexpr uint8_t kRgbCorners[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},
                                              {0, 0, 255},   {255, 255, 0}, {255, 0, 255},
                                              {0, 255, 255}, {255, 255, 255}};

// An RGB image (packed rows) of groups of groupW x groupH pixels in which
// one pixel at a time sweeps one channel over all 256 values: the image is
// 256 groups wide, and band (position p, channel c) of groupH rows holds in
// its group v the background, except that channel c of the group's pixel p
// (row-major within the group) is v. The background of each group is one
// of the cube's corners (background 0..7) or random (8 and on, seeded by
// the background number), so that the other pixels take extreme and mixed
// values.
inline std::vector<uint8_t> ChannelSweepImage(int groupW, int groupH, int background,
                                              int* width, int* height) {
    const int positions = groupW * groupH;
    *width = 256 * groupW;
    *height = 3 * positions * groupH;
    std::vector<uint8_t> img(size_t(*width) * size_t(*height) * 3);
    std::mt19937 rng(static_cast<uint32_t>(background));
    for (int band = 0; band < 3 * positions; ++band)
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < positions; ++k) {
                const int row = band * groupH + k / groupW, col = v * groupW + k % groupW;
                uint8_t* px = &img[(size_t(row) * size_t(*width) + size_t(col)) * 3];
                for (int c = 0; c < 3; ++c)
                    px[c] = background < 8 ? kRgbCorners[background][c] : uint8_t(rng());
                if (k == band / 3) px[band % 3] = uint8_t(v);
            }
    return img;
}

// An RGB image whose every pixel is a corner of the cube chosen at random:
// groups of the largest and smallest chroma sums, and every mix between.
inline std::vector<uint8_t> CornerMixImage(int width, int height, uint32_t seed) {
    std::vector<uint8_t> img(size_t(width) * size_t(height) * 3);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img.size(); i += 3) {
        const uint8_t* c = kRgbCorners[rng() % 8];
        img[i] = c[0], img[i + 1] = c[1], img[i + 2] = c[2];
    }
    return img;
}

}  // namespace zuclr::test
