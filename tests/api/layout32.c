/* Compiled for a 32-bit target: the records have the fixed layout that
 * callers compiled with 32-bit pointers rely on. */
#include <stddef.h>

#include "zuclr.h"

/* Checks at compile time that the public parameter records have fixed sizes and field offsets when
   pointers take four bytes. CHECK passes its condition on twice, as the test and as the message
   text, so a failed build names the exact expression. */
#define CHECK(cond) _Static_assert(cond, #cond)

CHECK(sizeof(void*) == 4);
CHECK(sizeof(ConversionParams) == 812);
CHECK(offsetof(ConversionParams, structSize) == 0);
CHECK(offsetof(ConversionParams, method) == 4);
CHECK(offsetof(ConversionParams, whitePoint) == 8);
CHECK(offsetof(ConversionParams, srcProfileName) == 12);
/* Each name field spans 260 bytes: 12 + 260 = 272, 272 + 260 = 532 and 532 + 260 = 792, where the
   record pointers begin. */
CHECK(offsetof(ConversionParams, dstProfileName) == 272);
CHECK(offsetof(ConversionParams, emulationFileName) == 532);
CHECK(offsetof(ConversionParams, cmykParams) == 792);
CHECK(offsetof(ConversionParams, yuvParams) == 796);
CHECK(offsetof(ConversionParams, labParams) == 800);
CHECK(offsetof(ConversionParams, flags) == 804);
CHECK(offsetof(ConversionParams, emulationCheck) == 808);
CHECK(sizeof(WhitePoint) == 24);
CHECK(offsetof(WhitePoint, id) == 0);
CHECK(offsetof(WhitePoint, x) == 8);
CHECK(offsetof(WhitePoint, y) == 16);
CHECK(sizeof(CmykParams) == 12);
CHECK(offsetof(CmykParams, gcr) == 4);
CHECK(offsetof(CmykParams, mask) == 8);
CHECK(sizeof(YuvParams) == 40);
CHECK(offsetof(YuvParams, mask) == 4);
CHECK(offsetof(YuvParams, uHorzFactor) == 8);
CHECK(offsetof(YuvParams, uVertFactor) == 12);
CHECK(offsetof(YuvParams, vHorzFactor) == 16);
CHECK(offsetof(YuvParams, vVertFactor) == 20);
CHECK(offsetof(YuvParams, layout) == 24);
/* The layout pointer takes four bytes here, 24 to 28. */
CHECK(offsetof(YuvParams, macroPixels) == 28);
CHECK(offsetof(YuvParams, noOffsets) == 32);
CHECK(offsetof(YuvParams, planar) == 36);
CHECK(sizeof(LabParams) == 32);
CHECK(offsetof(LabParams, lOffset) == 8);
CHECK(offsetof(LabParams, bRange) == 28);
CHECK(CLRSPACE_HSI == 128 && CLRSPACE_YCBCR_SIGNED == 15 && CLRSPACE_BGR == 12);
CHECK(CLR_ERR_BAD_WIDTH_AND_HEIGHT == -797 && CLR_ERR_INVALID_HANDLE == -261);

/* The assertions emit nothing, so this zero-initialised variable gives the object file a symbol. */
int zuclr_layout32_checked;
