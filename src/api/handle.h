// The library-private handle record. Callers hold only the pointer.
#pragma once

#include <cstdint>

#include "zuclr.h"

namespace zuclr {
struct LabToRgbState;
struct RgbToLabTables;
struct YccTables;
struct IccTransform;
}  // namespace zuclr

struct ClrHandle {
    int32_t srcSpace;
    int32_t dstSpace;
    zuclr::IccTransform* iccTransform;        // from the built-in profiles; owned
    zuclr::IccTransform* customIccTransform;  // from two profile files; owned
    int32_t iccInFormat;   // on a two-step handle: the source id
    int32_t iccOutFormat;  // on a two-step handle: the destination id
    CmykParams* cmyk;      // own copy, or null; owned
    YuvParams* yuv;        // own copy (layout array stays the caller's), or null
    int32_t steps;         // 1 one-step, 2 two-step; 0 on a copy handle
    WhitePoint* white;     // own copy, or null; owned
    int32_t method;
    uint32_t prepared;
    char srcProfileName[260];
    char dstProfileName[260];
    char emulationFileName[260];
    const uint8_t* builtinTable;  // module resource, not owned
    uint8_t* customTable;         // read from a file; owned
    // The CMYK tables in the order the AVX2 converter reads them, or null;
    // owned (src/emulation/emulation.h).
    uint8_t* builtinDiagonal;
    uint8_t* customDiagonal;
    int32_t gamma;                // always 45
    zuclr::LabToRgbState* labToRgb;
    zuclr::RgbToLabTables* rgbToLab;
    zuclr::YccTables* ycc;  // per-handle tables of a YCCK source
};

namespace zuclr {

// Default GCR level of a handle without a CMYK record and of the
// handle-less entry.
inline constexpr int32_t kDefaultGcr = 175;
inline constexpr int32_t kGamma = 45;

inline bool IsRgbSide(int32_t space) { return space == CLRSPACE_RGB || space == CLRSPACE_BGR; }

// True for the seventeen colour-space ids (compared as unsigned, so negative
// ids are invalid).
inline bool IsValidSpace(int32_t space) {
    return static_cast<uint32_t>(space) <= 15u || space == CLRSPACE_HSI;
}

}  // namespace zuclr
