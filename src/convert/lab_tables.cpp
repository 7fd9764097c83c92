// Placeholder until the fixed-point CIELab tables are built: records are
// refused so no handle holds a half-made structure.
#include "convert/lab_tables.h"

namespace zuclr {

int32_t MakeLabStructures(const LabParams&, int32_t, LabToRgbState** labToRgb,
                          RgbToLabTables** rgbToLab) {
    *labToRgb = nullptr;
    *rgbToLab = nullptr;
    return CLR_ERR_INVALID_PARAMETER;
}

void FreeLabToRgbState(LabToRgbState*) {}
void FreeRgbToLabTables(RgbToLabTables*) {}

}  // namespace zuclr
