/* The 64-bit layout: pointer fields widen, everything else keeps its order
 * and width. */
#include <stddef.h>

#include "zuclr.h"

/* Fixes the record layouts at compile time for eight-byte pointers. */
#define CHECK(cond) _Static_assert(cond, #cond)

CHECK(sizeof(void*) == 8);
CHECK(sizeof(ConversionParams) == 832);
CHECK(offsetof(ConversionParams, whitePoint) == 8);
CHECK(offsetof(ConversionParams, srcProfileName) == 16);
/* The three names end at 16 + 780 = 796; eight-byte pointer alignment moves this field to 800. */
CHECK(offsetof(ConversionParams, cmykParams) == 800);
CHECK(offsetof(ConversionParams, flags) == 824);
CHECK(offsetof(ConversionParams, emulationCheck) == 828);
CHECK(sizeof(YuvParams) == 48);
CHECK(offsetof(YuvParams, layout) == 24);
/* The record ends at 44 and is padded to 48. */
CHECK(offsetof(YuvParams, planar) == 40);
CHECK(sizeof(WhitePoint) == 24);
CHECK(sizeof(CmykParams) == 12);
CHECK(sizeof(LabParams) == 32);

int zuclr_layout64_checked;
