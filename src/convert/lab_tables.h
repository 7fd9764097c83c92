// Per-handle fixed-point CIELab structures and their builders.
#pragma once

#include <cstdint>

#include "zuclr.h"

namespace zuclr {

struct LabToRgbState;
struct RgbToLabTables;

// Handle creation with a LabParams record: makes and builds both structures
// from the record's six values, the creation white, the forward and inverse
// matrices and gamma. Returns 1; -13 for a record that makes the tables
// meaningless; -3 when a structure cannot be allocated. On failure both
// outputs are null and nothing stays allocated.
int32_t MakeLabStructures(const LabParams& record, int32_t gamma, LabToRgbState** labToRgb,
                          RgbToLabTables** rgbToLab);

void FreeLabToRgbState(LabToRgbState* state);
void FreeRgbToLabTables(RgbToLabTables* tables);

}  // namespace zuclr
