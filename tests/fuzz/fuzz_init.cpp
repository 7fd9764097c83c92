// Zu_ClrInit with arbitrary parameter blocks and records: sizes, methods and
// flags, white points, CMYK records, YUV layouts (the array inside its
// macro-pixel), CIELab records and file names. A success gives a live
// handle that converts and frees; a failure leaves the caller's handle
// variable alone and no handle behind; the block changes only where
// creation chooses the method.
#include "fuzz_support.h"

using namespace zuclr::fuzz;

namespace {

ClrHandle* const kUntouched = reinterpret_cast<ClrHandle*>(uintptr_t{0x5a5a5a50});

void Run(Reader& r) {
    static const TempFile own("init");
    const int32_t src = PickSpace(r), dst = PickSpace(r);
    const bool withBlock = r.U8() < 0xE0;
    Block b;
    FillBlock(r, b, own.Path());
    {
        // The own file's contents: whatever is left of the input.
        own.Write(r.Rest(), r.Left() < 4096 ? r.Left() : 4096);
    }
    Block before;  // byte for byte, padding included
    std::memcpy(&before, &b, sizeof b);
    ClrHandle* h = kUntouched;
    const int32_t rc = Zu_ClrInit(&h, src, dst, withBlock ? &b.p : nullptr);
    if (!KnownResult(rc)) Fail("Zu_ClrInit result", rc);

    // Nothing but method and flags of the block may change, and those only
    // to the chosen method.
    ConversionParams a, c;
    std::memcpy(&a, &b.p, sizeof a);
    std::memcpy(&c, &before.p, sizeof c);
    if (a.method != c.method || a.flags != c.flags) {
        if (c.method != CLRMETHOD_AUTO || c.flags != CLRMETHOD_AUTO) Fail("block changed");
        if (a.method != static_cast<int32_t>(a.flags)) Fail("chosen method and flags differ");
    }
    a.method = c.method;
    a.flags = c.flags;
    if (std::memcmp(&a, &c, sizeof a) != 0) Fail("block changed");
    if (std::memcmp(&b.white, &before.white, sizeof b.white) != 0 ||
        std::memcmp(&b.cmyk, &before.cmyk, sizeof b.cmyk) != 0 ||
        std::memcmp(&b.yuv, &before.yuv, sizeof b.yuv) != 0 ||
        std::memcmp(&b.lab, &before.lab, sizeof b.lab) != 0 ||
        std::memcmp(b.layout, before.layout, sizeof b.layout) != 0)
        Fail("a record changed");

    if (rc != CLR_SUCCESS) {
        if (h != kUntouched) Fail("failed creation wrote the handle variable", rc);
        return;
    }
    if (Zu_ClrIsValid(h) != CLR_SUCCESS) Fail("new handle not live");
    const YuvParams* yuv = withBlock && b.p.yuvParams && src == CLRSPACE_YUV && src != dst ? &b.yuv
                                                                                         : nullptr;
    ConvertThrough(h, src, dst, yuv, r);
    if (Zu_ClrFree(h) != CLR_SUCCESS) Fail("Zu_ClrFree of a live handle");
    if (Zu_ClrIsValid(h) != CLR_ERR_INVALID_HANDLE) Fail("freed handle still live");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Run(r);
    return 0;
}
