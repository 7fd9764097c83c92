// A YuvParams record for the tests: the layout of the YUV side of a handle.
#pragma once

#include <cstdint>

#include "zuclr.h"

namespace zuclr::test {

inline YuvParams YuvRecord(int32_t uh, int32_t uv, int32_t vh, int32_t vv, int32_t* layout,
                           int32_t macroPixels, int32_t noOffsets, int32_t planar) {
    YuvParams p{};
    p.structSize = sizeof(YuvParams);
    p.uHorzFactor = uh;
    p.uVertFactor = uv;
    p.vHorzFactor = vh;
    p.vVertFactor = vv;
    p.layout = layout;
    p.macroPixels = macroPixels;
    p.noOffsets = noOffsets;
    p.planar = planar;
    return p;
}

}  // namespace zuclr::test
