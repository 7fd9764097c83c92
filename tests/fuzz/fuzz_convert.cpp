// Every colour-space pair through both conversion entries and the bitmap
// entries, with arbitrary widths, heights and pads (negative ones too),
// against caller buffers of exactly the bytes the arguments describe.
// Handles are made without a block or with built-in records (GCR, YUV
// layout, CIELab encoding) so that every converter variant is reached.
#include "fuzz_support.h"

using namespace zuclr::fuzz;

namespace {

void Run(Reader& r) {
    const int32_t src = PickSpace(r), dst = PickSpace(r);
    const uint8_t mode = r.U8();
    const int32_t w = PickDim(r), h = PickDim(r);
    int32_t sp = PickPad(r), dp = PickPad(r);
    const bool inPlace = (mode & 0x30) == 0x30;
    if (inPlace) dp = sp;

    // A handle of the pair, without a block or with records.
    ClrHandle* handle = nullptr;
    Block block;
    const YuvParams* yuv = nullptr;
    const int entry = mode & 3;  // 0 direct, 1 handle, 2 handle with records, 3 bitmap
    if (entry == 1 || entry == 2 || (entry == 3 && (mode & 4))) {
        ConversionParams* p = nullptr;
        if (entry == 2) {
            FillBlock(r, block);
            block.p.structSize = sizeof(ConversionParams);
            block.p.method = block.p.flags = CLRMETHOD_BUILTIN;
            block.p.cmykParams = &block.cmyk;
            block.p.yuvParams = &block.yuv;
            block.p.labParams = &block.lab;
            block.cmyk.structSize = sizeof(CmykParams);
            block.yuv.structSize = sizeof(YuvParams);
            block.lab.structSize = sizeof(LabParams);
            if (!block.yuv.layout) block.yuv.layout = block.layout;
            p = &block.p;
        }
        const int32_t rc = Zu_ClrInit(&handle, src, dst, p);
        if (!KnownResult(rc)) Fail("Zu_ClrInit result", rc);
        if (rc != CLR_SUCCESS) handle = nullptr;
        if (handle && src == CLRSPACE_YUV && p) yuv = &block.yuv;
    }

    const bool oneStep = IsRgb(src) || IsRgb(dst);
    const bool viaHandle = handle != nullptr;
    Shape ss, ds;
    Extent se;
    if (viaHandle && yuv && oneStep && dst != src) {
        const int64_t n = LayoutSourceBytes(*yuv, w, h, sp);
        if (n < 0 || n > kMaxBytes) {
            Zu_ClrFree(handle);
            return;
        }
        se = {0, n};
        ss = {n, 1, false};
    } else {
        ss = SpaceShape(src, oneStep ? dst : CLRSPACE_RGB, w, h);
        se = ExtentOf(ss, sp);
    }
    ds = SpaceShape(dst, oneStep ? src : CLRSPACE_RGB, w, h);
    const Extent de = ExtentOf(ds, dp);
    // The library's own buffers follow the arguments as well: the RGB buffer
    // of two steps and the bitmap buffer (pads included) are kept within
    // what a run may allocate.
    const int64_t area = w > 0 && h > 0 ? int64_t{w} * h : 0;
    const int64_t bitmapPixels = w > 0 && h > 0 && dp > 0 ? (int64_t{w} + dp) * h : area;
    // Overlapping rows (pads down to minus the row) make small buffers of
    // many rows; the work still follows width x height.
    const bool tooLarge = area > kMaxBytes ||
                          (!oneStep && src != dst && area > 16 * kMaxBytes / 3) ||
                          (entry == 3 && bitmapPixels > 16 * kMaxBytes / 3);
    if (se.Size() > kMaxBytes || de.Size() > kMaxBytes || tooLarge) {
        if (handle) Zu_ClrFree(handle);
        return;
    }

    if (entry == 3) {
        // The bitmap entries make their own 24-bit buffer.
        Buffer in(se);
        in.FillFrom(r);
        ZuKernelBitmap bm{};
        const int32_t rc = handle ? Zu_ClrConvertToBitmap(handle, in.First(), &bm, w, h, sp, dp)
                                  : Zu_ClrConvertDirectToBitmap(src, dst, in.First(), &bm, w, h,
                                                                sp, dp);
        if (!KnownResult(rc)) Fail("bitmap entry result", rc);
        ZuKernel_FreeBitmap(&bm);
    } else if (inPlace) {
        // One buffer holding both layouts.
        const Extent both{std::min(se.lo, de.lo), std::max(se.hi, de.hi)};
        Buffer buf(both);
        buf.FillFrom(r);
        const int32_t rc = handle ? Zu_ClrConvert(handle, buf.First(), buf.First(), w, h, sp, sp)
                                  : Zu_ClrConvertDirect(src, dst, buf.First(), buf.First(), w, h,
                                                        sp, sp);
        if (!KnownResult(rc)) Fail("in-place result", rc);
    } else {
        Buffer in(se), out(de);
        in.FillFrom(r);
        const int32_t rc = handle
                               ? Zu_ClrConvert(handle, in.First(), out.First(), w, h, sp, dp)
                               : Zu_ClrConvertDirect(src, dst, in.First(), out.First(), w, h, sp,
                                                     dp);
        if (!KnownResult(rc)) Fail("conversion result", rc);
        if (!PadsUntouched(out, ds, dp, 0xEE)) Fail("a destination pad was written", src, dst);
    }
    if (handle && Zu_ClrFree(handle) != CLR_SUCCESS) Fail("Zu_ClrFree of a live handle");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Run(r);
    return 0;
}
