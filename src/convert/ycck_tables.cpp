// The YCbCr tables: BT.601 full-range coefficients times 65536, rounded.
#include <cstdlib>
#include <cstring>

#include "convert/ycck.h"

namespace zuclr {
namespace {
// Static storage starts zeroed, so lookups return 0 until BuildModuleYccTables has run.
YccTables g_moduleTables;
}

void FillYccInverse(YccTables* t) {
    // YcckToCmyk's indices span -225 (255 - (255 + 225)) to 482 (255 - (0 - 227)), inside the
    // table.
    for (int i = -256; i < 640; ++i) t->clamp[i + 256] = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
    for (int i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        // Arithmetic shifts: floor division by 65536.
        t->crToR[i] = (91881 * x + 32768) >> 16;
        t->cbToB[i] = (116130 * x + 32768) >> 16;
        t->crToG[i] = -46802 * x;
        // Carries the rounding half for the green sum, which is shifted once after crToG is added.
        t->cbToG[i] = -22554 * x + 32768;
    }
}

void FillYccTables(YccTables* t) {
    FillYccInverse(t);
    for (int i = 0; i < 256; ++i) {
        t->rToY[i] = 19595 * i;
        t->gToY[i] = 38470 * i;
        t->bToY[i] = 7471 * i + 32768;
        t->rToCb[i] = -11059 * i;
        t->gToCb[i] = -21709 * i;
        // The bias is 128 * 65536 + 32767; one more would take i = 255 to 256, which wraps to 0 as
        // a byte.
        t->bToCb[i] = 32768 * i + 8421375;
        t->gToCr[i] = -27439 * i;
        t->bToCr[i] = -5329 * i;
    }
    t->hasForward = true;
}

void BuildModuleYccTables() { FillYccTables(&g_moduleTables); }

const YccTables* ModuleYccTables() { return &g_moduleTables; }

YccTables* MakeHandleYccTables() {
    // Zeroed forward products make this instance unusable for CmykToYcck.
    auto* t = static_cast<YccTables*>(std::calloc(1, sizeof(YccTables)));
    if (!t) return nullptr;
    FillYccInverse(t);
    t->hasForward = false;
    return t;
}

void FreeYccTables(YccTables* tables) { std::free(tables); }

}  // namespace zuclr
