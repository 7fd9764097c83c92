// The four conversion entries.
#include <cstdlib>
#include <cstring>

#include "api/handle.h"
#include "api/layout.h"
#include "api/registry.h"
#include "api/routing.h"
#include "convert/converters.h"
#include "convert/scratch.h"
#include "convert/streaming.h"
#include "emulation/emulation.h"
#include "icc/icc_bridge.h"
#include "platform/cpu.h"
#include "zukernel.h"

namespace zuclr {
namespace {

// Bytes of the RGB band buffer of a two-step conversion: the band, its
// source and its destination rows stay in the processor's caches.
constexpr int64_t kBandBytes = 128 * 1024;

// Rows per band of a two-step conversion, or 0 for the whole image at once.
// Bands need row-by-row converters on both sides (all but planar YVU9, whose
// results also depend on the height), whole pixel groups for a packed
// encoder, images that cannot overlap (a step of one band must not write
// source rows of the next), pads of at least 0, and more rows than one band
// holds. Every converter of the other spaces
// works row by row and reports a result that depends on the width only, so
// the bands give the bytes and the result of the whole image.
int64_t BandRows(int32_t srcSpace, int32_t dstSpace, const uint8_t* src, const uint8_t* dst,
                 int32_t width, int32_t height, int32_t srcPad, int32_t dstPad) {
    if (srcSpace == CLRSPACE_YVU9 || dstSpace == CLRSPACE_YVU9) return 0;
    if (srcPad < 0 || dstPad < 0 || width < 1 || height < 2) return 0;
    // A packed encoder reads only the whole pixel groups of each RGB row and
    // steps over no more, so on a width that leaves a partial group its rows
    // of the packed buffer are found as they fall in the whole image.
    const int32_t group =
        dstSpace == CLRSPACE_Y41P ? 8 : (dstSpace == CLRSPACE_YUY2 || dstSpace == CLRSPACE_UYVY ? 2 : 1);
    if (width % group != 0) return 0;
    const int64_t rows = kBandBytes / (int64_t{width} * 3);
    if (rows < 1 || rows >= height) return 0;
    const CopyShape in = SpaceCopyShape(srcSpace, width, height);
    const CopyShape out = SpaceCopyShape(dstSpace, width, height);
    const uintptr_t s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t s1 = s0 + static_cast<uintptr_t>((in.rowBytes + srcPad) * (height - 1) + in.rowBytes);
    const uintptr_t d1 = d0 + static_cast<uintptr_t>((out.rowBytes + dstPad) * (height - 1) + out.rowBytes);
    if (s0 < d1 && d0 < s1) return 0;
    return rows;
}

// Pixels per call of the second step when it fetches the next band ahead.
constexpr int32_t kPrefetchSegment = 512;

// Whether the bands of a two-step call fetch the next band's source while
// the second step of the current band runs. The HSV and HLS encoders
// compute for longer than the first step waits on memory, so spreading the
// next band's reads over their run hides those waits; the fetches are
// spread thinly (a few cache lines after each segment of pixels), since a
// burst of them stalls the encoder's own loads. Only calls too large for
// the caches (the size rule of StreamLargeRows) gain from it; the encoders
// of the other spaces run segments slower than whole rows.
bool PrefetchBands(int32_t dstSpace, const uint8_t* src, const uint8_t* dst, int64_t srcBytes,
                   int64_t dstBytes, int32_t height, int32_t srcPad, int32_t dstPad) {
    if (dstSpace != CLRSPACE_HSV && dstSpace != CLRSPACE_HLS) return false;
    return StreamLargeRows(src, dst, srcBytes, dstBytes, height, srcPad, dstPad);
}

// The second step of one band of n rows, in segments of kPrefetchSegment
// pixels (the HSV and HLS encoders work pixel by pixel, so the segments give
// the bytes of whole rows), each followed by a prefetch of its share of the
// next band's source (from next to nextEnd) into the second-level cache.
int32_t SecondStepPrefetching(const ConvContext& ctx, int32_t dstSpace, const uint8_t* rgb,
                              uint8_t* dst, int64_t dstRow, int32_t width, int32_t n,
                              const uint8_t* next, const uint8_t* nextEnd) {
    const int64_t segments = (int64_t{width} + kPrefetchSegment - 1) / kPrefetchSegment * n;
    const int64_t lines = (nextEnd - next + 63) / 64;
    const int64_t perSegment = (lines + segments - 1) / segments;
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t x = 0; x < width; x += kPrefetchSegment) {
            const int32_t m = width - x < kPrefetchSegment ? width - x : kPrefetchSegment;
            const int32_t r = ConvertOneStep(ctx, CLRSPACE_RGB, dstSpace,
                                             rgb + (int64_t{k} * width + x) * 3,
                                             dst + k * dstRow + int64_t{x} * 3, m, 1, 0, 0);
            if (r != CLR_SUCCESS) return r;
            for (int64_t b = 0; b < perSegment && next < nextEnd; ++b, next += 64)
                __builtin_prefetch(next, 0, 2);
        }
    }
    return CLR_SUCCESS;
}

// Two steps through a packed RGB buffer (pad 0 on both of its sides), in
// bands of rows where BandRows allows.
int32_t ConvertTwoSteps(int32_t srcSpace, int32_t dstSpace, const uint8_t* src, uint8_t* dst,
                        int32_t width, int32_t height, int32_t srcPad, int32_t dstPad) {
    const ConvContext ctx = ContextFor(nullptr);
    if (const int64_t rows = BandRows(srcSpace, dstSpace, src, dst, width, height, srcPad, dstPad)) {
        ScratchBuffer band(width, rows, 3);
        if (!band.ok()) return CLR_ERR_NO_MEMORY;
        const int64_t srcBytes = SpaceCopyShape(srcSpace, width, 1).rowBytes;
        const int64_t dstBytes = SpaceCopyShape(dstSpace, width, 1).rowBytes;
        const int64_t srcRow = srcBytes + srcPad, dstRow = dstBytes + dstPad;
        const bool prefetch =
            PrefetchBands(dstSpace, src, dst, srcBytes, dstBytes, height, srcPad, dstPad);
        int32_t r = CLR_SUCCESS;
        for (int64_t y = 0; y < height; y += rows) {
            const int32_t n = static_cast<int32_t>(height - y < rows ? height - y : rows);
            r = ConvertOneStep(ctx, srcSpace, CLRSPACE_RGB, src + y * srcRow, band.data(), width, n,
                               srcPad, 0);
            if (r != CLR_SUCCESS) return r;
            if (prefetch && y + rows < height) {
                const int64_t nextRows = height - (y + rows) < rows ? height - (y + rows) : rows;
                const uint8_t* next = src + (y + rows) * srcRow;
                r = SecondStepPrefetching(ctx, dstSpace, band.data(), dst + y * dstRow, dstRow,
                                          width, n, next, next + (nextRows - 1) * srcRow + srcBytes);
                continue;
            }
            r = ConvertOneStep(ctx, CLRSPACE_RGB, dstSpace, band.data(), dst + y * dstRow, width, n,
                               0, dstPad);
        }
        return r;
    }
    ScratchBuffer rgb(width, height, 3);
    if (!rgb.ok()) return CLR_ERR_NO_MEMORY;
    const int32_t r =
        ConvertOneStep(ctx, srcSpace, CLRSPACE_RGB, src, rgb.data(), width, height, srcPad, 0);
    if (r != CLR_SUCCESS) return r;
    return ConvertOneStep(ctx, CLRSPACE_RGB, dstSpace, rgb.data(), dst, width, height, 0, dstPad);
}

int32_t IccBytesPerPixel(int32_t space) { return space == CLRSPACE_CMYK ? 4 : 3; }

// Methods 2 and 4 for pairs without YCCK. The engine walks the caller's rows
// itself when it can: pads not negative and the two rectangles apart (an
// in-place or overlapping call would overwrite rows not yet read). Otherwise
// the transform runs over packed copies of the rows; the bytes are the same.
int32_t ConvertIcc(IccTransform* transform, int32_t srcSpace, int32_t dstSpace,
                   const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                   int32_t srcPad, int32_t dstPad) {
    // A handle can hold no transform for its method (empty profile names or a
    // failed rebuild); it never runs an absent one.
    if (!transform) return CLR_ERR_INVALID_METHOD;
    const int32_t inB = IccBytesPerPixel(srcSpace), outB = IccBytesPerPixel(dstSpace);
    if (width < 1 || height < 1) return CLR_SUCCESS;
    const uint64_t inRow = static_cast<uint64_t>(width) * inB + static_cast<uint64_t>(srcPad);
    const uint64_t outRow = static_cast<uint64_t>(width) * outB + static_cast<uint64_t>(dstPad);
    if (srcPad >= 0 && dstPad >= 0 && inRow <= UINT32_MAX && outRow <= UINT32_MAX) {
        const auto a = reinterpret_cast<uintptr_t>(src), b = reinterpret_cast<uintptr_t>(dst);
        const uint64_t inSpan = inRow * (height - 1) + static_cast<uint64_t>(width) * inB;
        const uint64_t outSpan = outRow * (height - 1) + static_cast<uint64_t>(width) * outB;
        if (a + inSpan <= b || b + outSpan <= a)
            return RunIccRows(transform, src, dst, static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height), static_cast<uint32_t>(inRow),
                              static_cast<uint32_t>(outRow));
    }
    ScratchBuffer in(width, height, inB);
    if (!in.ok() || !in.fitsOneRun()) return CLR_ERR_NO_MEMORY;
    ScratchBuffer out(width, height, outB);
    if (!out.ok()) return CLR_ERR_NO_MEMORY;
    PackRows(src, in.data(), height, width, inB, srcPad);
    const int32_t r =
        RunIccTransform(transform, in.data(), out.data(), static_cast<uint32_t>(in.pixels()));
    UnpackRows(out.data(), dst, height, width, outB, dstPad);
    return r;
}

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Shared part of the bitmap entries: a 24-bit buffer of (width + dstPad) x
// height x 3 bytes, the conversion into it, the block and the kernel call.
template <typename Convert>
int32_t ConvertIntoBitmap(void* bitmap, int32_t width, int32_t height, int32_t dstPad,
                          Convert convert) {
    // A negative pad would make the rows overrun the buffer whose size the
    // block gives; the block cannot describe such a buffer.
    if (dstPad < 0) return CLR_ERR_INVALID_PARAMETER;
    const int64_t wide = width < 0 ? 0 : static_cast<int64_t>(width) + dstPad;  // < 2^32
    const int64_t rows = height < 0 ? 0 : height;                                // < 2^31
    // The block holds the image size in 32 bits.
    if (static_cast<uint64_t>(wide) * static_cast<uint64_t>(rows) > UINT32_MAX / 3)
        return CLR_ERR_NO_MEMORY;
    ScratchBuffer pixels(wide, rows, 3);
    if (!pixels.ok()) return CLR_ERR_NO_MEMORY;
    uint8_t* buffer = pixels.data();
    const uint32_t size = static_cast<uint32_t>(pixels.pixels() * 3);
    int32_t r = convert(buffer);
    if (r == CLR_SUCCESS) {
        uint8_t info[44] = {};
        PutLe32(info + 0, 44);
        PutLe32(info + 4, static_cast<uint32_t>(width));
        PutLe32(info + 8, static_cast<uint32_t>(-static_cast<int64_t>(height)));
        info[12] = 1;   // planes
        info[14] = 24;  // bits per pixel
        PutLe32(info + 20, size);
        r = ZuKernel_FillBitmap(static_cast<ZuKernelBitmap*>(bitmap), info, buffer);
    }
    // The kernel copies the pixels, so the buffer is released on every path.
    return r;
}

}  // namespace
}  // namespace zuclr

extern "C" int32_t ZUCLR_CALL Zu_ClrConvert(ClrHandle* handle, const uint8_t* src, uint8_t* dst,
                                            int32_t width, int32_t height, int32_t srcPad,
                                            int32_t dstPad) {
    using namespace zuclr;
    if (!IsLiveHandle(handle)) return CLR_ERR_INVALID_HANDLE;
    if (!src || !dst) return CLR_ERR_INVALID_PARAMETER;
    const ClrHandle* h = handle;
    if (src == dst) {
        if (h->srcSpace == h->dstSpace) return CLR_ERR_NOTHING_TO_DO;
        if (srcPad != dstPad) return CLR_ERR_INVALID_PARAMETER;
    }
    if (h->srcSpace == h->dstSpace) {
        CopyPixels(h->srcSpace, src, dst, width, height, srcPad, dstPad);
        return CLR_SUCCESS;
    }
    // The built-in paths report what they ran: a converter's refusal of a
    // size (a decoder's 0, an encoder's -796) or a band buffer that cannot
    // be made is never turned into success. An empty image converts nothing.
    const bool empty = width < 1 || height < 1;
    if (h->steps == 2) {
        if (empty) return CLR_SUCCESS;
        return Zu_ClrConvertDirect(h->srcSpace, h->dstSpace, src, dst, width, height, srcPad,
                                   dstPad);
    }
    switch (h->method) {
        case CLRMETHOD_BUILTIN: {
            if (empty) return CLR_SUCCESS;
            return ConvertOneStep(ContextFor(h), h->srcSpace, h->dstSpace, src, dst, width,
                                  height, srcPad, dstPad);
        }
        case CLRMETHOD_ICC:
        case CLRMETHOD_CUSTOM_ICC:
            if (h->srcSpace == CLRSPACE_YCCK)
                return YcckToRgb(h, src, dst, width, height, srcPad, dstPad,
                                 h->dstSpace == CLRSPACE_RGB ? 1 : 0);
            if (h->dstSpace == CLRSPACE_YCCK)
                return RgbToYcck(h, src, dst, width, height, srcPad, dstPad,
                                 h->srcSpace == CLRSPACE_RGB ? 1 : 0);
            return ConvertIcc(h->method == CLRMETHOD_ICC ? h->iccTransform : h->customIccTransform,
                              h->srcSpace, h->dstSpace, src, dst, width, height, srcPad, dstPad);
        case CLRMETHOD_EMULATION:
        case CLRMETHOD_CUSTOM_EMULATION:
            EmulationConvert(h, src, dst, width, height, srcPad, dstPad);
            return CLR_SUCCESS;
        default:
            return CLR_ERR_INVALID_METHOD;
    }
}

extern "C" int32_t ZUCLR_CALL Zu_ClrConvertDirect(int32_t srcSpace, int32_t dstSpace,
                                                  const uint8_t* src, uint8_t* dst, int32_t width,
                                                  int32_t height, int32_t srcPad, int32_t dstPad) {
    using namespace zuclr;
    RefreshCurrentCpuLevel();
    if (!IsValidSpace(srcSpace)) return CLR_ERR_UNSUPPORTED_SPACES;
    if (!src || !dst) return CLR_ERR_INVALID_PARAMETER;
    if (src == dst) {
        if (srcSpace == dstSpace) return CLR_ERR_NOTHING_TO_DO;
        if (srcPad != dstPad) return CLR_ERR_INVALID_PARAMETER;
    }
    if (srcSpace == dstSpace) {
        CopyPixels(srcSpace, src, dst, width, height, srcPad, dstPad);
        return CLR_SUCCESS;
    }
    if (!IsValidSpace(dstSpace)) return CLR_ERR_UNSUPPORTED_SPACES;
    if (width < 1) return CLR_ERR_INVALID_PARAMETER;
    if (IsRgbSide(srcSpace) || IsRgbSide(dstSpace))
        return ConvertOneStep(ContextFor(nullptr), srcSpace, dstSpace, src, dst, width, height,
                              srcPad, dstPad);
    return ConvertTwoSteps(srcSpace, dstSpace, src, dst, width, height, srcPad, dstPad);
}

extern "C" int32_t ZUCLR_CALL Zu_ClrConvertToBitmap(ClrHandle* handle, const uint8_t* src,
                                                    void* bitmap, int32_t width, int32_t height,
                                                    int32_t srcPad, int32_t dstPad) {
    using namespace zuclr;
    if (!IsLiveHandle(handle)) return CLR_ERR_INVALID_HANDLE;
    if (!IsRgbSide(handle->dstSpace)) return CLR_ERR_INVALID_PARAMETER;
    return ConvertIntoBitmap(bitmap, width, height, dstPad, [&](uint8_t* buffer) {
        return Zu_ClrConvert(handle, src, buffer, width, height, srcPad, dstPad);
    });
}

extern "C" int32_t ZUCLR_CALL Zu_ClrConvertDirectToBitmap(int32_t srcSpace, int32_t dstSpace,
                                                          const uint8_t* src, void* bitmap,
                                                          int32_t width, int32_t height,
                                                          int32_t srcPad, int32_t dstPad) {
    using namespace zuclr;
    if (!IsRgbSide(dstSpace)) return CLR_ERR_INVALID_PARAMETER;
    return ConvertIntoBitmap(bitmap, width, height, dstPad, [&](uint8_t* buffer) {
        return Zu_ClrConvertDirect(srcSpace, dstSpace, src, buffer, width, height, srcPad, dstPad);
    });
}
