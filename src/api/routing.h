// The routing table of the built-in method: for every colour space its
// forward converter (RGB/BGR to the space) and inverse converter (the space
// to RGB/BGR), behind one calling convention.
#pragma once

#include <cstdint>

#include "api/handle.h"

namespace zuclr {

// What a converter may need beyond the pixels: the handle (null on the
// handle-less entry) and the values the dispatcher derives from it.
struct ConvContext {
    const ClrHandle* handle;
    int32_t gcr;
    const YuvParams* yuv;
    const RgbToLabTables* rgbToLab;
    const LabToRgbState* labToRgb;
};

// The context of a handle, or the built-in defaults for null.
ConvContext ContextFor(const ClrHandle* handle);

using RouteFn = int32_t (*)(const ConvContext& ctx, const uint8_t* src, uint8_t* dst,
                            int32_t width, int32_t height, int32_t srcPad, int32_t dstPad,
                            int32_t rgbOrder);

struct Route {
    int32_t space;
    RouteFn forward;
    RouteFn inverse;
};

// The route of a space, or null for an id without one.
const Route* FindRoute(int32_t space);

// One converter step: the forward converter of dst when src is RGB/BGR,
// otherwise the inverse converter of src (whose dst must be RGB/BGR).
// rgbOrder comes from the RGB-side id.
int32_t ConvertOneStep(const ConvContext& ctx, int32_t srcSpace, int32_t dstSpace,
                       const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad);

}  // namespace zuclr
