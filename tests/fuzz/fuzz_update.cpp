// Sequences of Zu_ClrSetConversionParams on a live handle, each followed by
// a conversion through it: arbitrary parameter bits, methods, records and
// names. The YUV layout array named at creation stays alive and large
// enough for every macro-pixel the records describe (the caller's part).
#include "api/handle.h"
#include "fuzz_support.h"

using namespace zuclr::fuzz;

namespace {

void Run(Reader& r) {
    static const TempFile own("update");
    const int32_t src = PickSpace(r), dst = PickSpace(r);
    Block created;
    FillBlock(r, created, own.Path());
    ClrHandle* h = nullptr;
    const bool withBlock = r.U8() < 0xD0;
    if (Zu_ClrInit(&h, src, dst, withBlock ? &created.p : nullptr) != CLR_SUCCESS) return;

    const int steps = 1 + r.U8() % 8;
    // Every block stays alive while the handle lives: a YUV copy made by an
    // update keeps pointing at that update's layout array.
    std::vector<Block> updates(steps);
    for (int i = 0; i < steps && r.Left(); ++i) {
        Block& u = updates[i];
        FillBlock(r, u, own.Path());
        u.p.flags = r.U8() < 0xF0 ? r.U8() & 0x7F : r.U32();
        // The method value of an update: a method flag or anything.
        if (r.U8() < 0xC0) u.p.method = 1 << (r.U8() % 5);
        const bool noBlock = r.U8() == 0xFF;
        const bool freedFirst = r.U8() == 0xFE;
        if (freedFirst) {
            if (Zu_ClrFree(h) != CLR_SUCCESS) Fail("Zu_ClrFree of a live handle");
            if (Zu_ClrSetConversionParams(h, &u.p) != CLR_ERR_INVALID_PARAMETER)
                Fail("update of a freed handle");
            return;
        }
        const int32_t rc = Zu_ClrSetConversionParams(h, noBlock ? nullptr : &u.p);
        if (!KnownResult(rc)) Fail("Zu_ClrSetConversionParams result", rc);
        if (noBlock && rc != CLR_ERR_NOTHING_TO_DO) Fail("update without a block", rc);
        if (Zu_ClrIsValid(h) != CLR_SUCCESS) Fail("update ended the handle");
        // The handle's YUV copy decides the source layout.
        const YuvParams* yuv = src == CLRSPACE_YUV && src != dst ? h->yuv : nullptr;
        ConvertThrough(h, src, dst, yuv, r);
    }
    if (Zu_ClrFree(h) != CLR_SUCCESS) Fail("Zu_ClrFree of a live handle");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Run(r);
    return 0;
}
