// Emulation-table preparation, the routing of the two table methods and the
// scalar table converters.
#include "emulation/emulation.h"

#include <cstdlib>
#include <cstring>

#include "convert/simd.h"
#include "emulation/emulation_pixel.h"
#include "platform/resources.h"

namespace zuclr {

using namespace emulation;

// Chooses, loads and applies the lookup tables for one pair of colour spaces.
// PrepareEmulationTable first leaves a table in the handle, taken from a module resource or read
// from a named file, and for CMYK to an RGB side on an AVX2 processor a reordered copy beside it.
// EmulationConvert later picks the table by the handle's method and passes it to a row converter,
// which runs the AVX2 twin or the scalar walk. Sizes, ids and routing repeat the same pair tests,
// so they must change together.
size_t EmulationTableSize(int32_t srcSpace, int32_t dstSpace) {
    if (srcSpace == CLRSPACE_CMYK && IsRgbSide(dstSpace)) return kCmykTableSize;
    if ((IsRgbSide(srcSpace) && dstSpace == CLRSPACE_LAB) ||
        (srcSpace == CLRSPACE_LAB && IsRgbSide(dstSpace)))
        return kLabTableSize;
    return 0;
}

// Unlike the size, the id depends on direction: RGB to CIELab and back have equal sizes but
// separate resources. Zero means no table, which PrepareEmulationTable turns into success.
int32_t EmulationTableId(int32_t srcSpace, int32_t dstSpace) {
    if (srcSpace == CLRSPACE_CMYK && IsRgbSide(dstSpace)) return kCmykToRgbTableId;
    if (IsRgbSide(srcSpace) && dstSpace == CLRSPACE_LAB) return kRgbToLabTableId;
    if (srcSpace == CLRSPACE_LAB && IsRgbSide(dstSpace)) return kLabToRgbTableId;
    return 0;
}

int32_t PrepareEmulationTable(ClrHandle* handle, int32_t srcSpace, int32_t dstSpace,
                              const ConversionParams* params, bool custom) {
    if (!custom) {
        const int32_t id = EmulationTableId(srcSpace, dstSpace);
        if (id == 0) return CLR_SUCCESS;
        ResourceData res{};
        const int32_t r = FindModuleResource("ET", id, &res);
        if (r != CLR_SUCCESS) return r;
        // The handle keeps the resource's own pointer here, while customTable comes from malloc;
        // only the latter may go to FreeEmulationTable.
        handle->builtinTable = res.data;
        return AttachCmykDiagonal(res.data, srcSpace, dstSpace, &handle->builtinDiagonal);
    }
    // The name must be non-empty and end within its field; this holds for
    // every pair, with a table or not.
    const char* name = params->emulationFileName;
    // The search is bounded by the field, so an unterminated name is rejected without reading
    // beyond it. The copy below includes the terminator: a five-character name copies 6 bytes.
    const void* nul = std::memchr(name, 0, sizeof(params->emulationFileName));
    if (name[0] == '\0' || !nul) return CLR_ERR_BAD_FILE_NAME;
    std::memcpy(handle->emulationFileName, name, static_cast<const char*>(nul) - name + 1);

    const size_t size = EmulationTableSize(srcSpace, dstSpace);
    // Tested after the name is stored, so a pair without a table still records its file name.
    if (size == 0) return CLR_SUCCESS;
    handle->customTable = static_cast<uint8_t*>(std::malloc(size));
    if (!handle->customTable) return CLR_ERR_NO_MEMORY;
    // On failure the creation releases the tables with the handle.
    const int32_t r = ReadEmulationTiff(handle->emulationFileName, handle->customTable, size);
    if (r != CLR_SUCCESS) return r;
    return AttachCmykDiagonal(handle->customTable, srcSpace, dstSpace, &handle->customDiagonal);
}

void FreeEmulationTable(uint8_t* table) { std::free(table); }

void MakeCmykDiagonal(const uint8_t* table, uint8_t* diagonal) {
    // The mapping is one-to-one, so the loops fill every node of the copy. Node (1, 1, 1, 1) moves
    // from offset 15660 to offset 3, right behind node (0, 0, 0, 0). A pixel (8, 8, 8, 8), which
    // averages these two, then reads adjacent bytes.
    for (uint32_t c = 0; c < 17; ++c)
        for (uint32_t m = 0; m < 17; ++m)
            for (uint32_t y = 0; y < 17; ++y)
                for (uint32_t k = 0; k < 17; ++k)
                    std::memcpy(diagonal + CmykDiagonalNode(c, m, y, k),
                                table + CmykNode(c, m, y, k), 3);
    // The last node starts at 250560, so a four-byte load there ends on this byte, 250563. The
    // converter drops its value.
    diagonal[kCmykTableSize] = 0;
}

int32_t AttachCmykDiagonal(const uint8_t* table, int32_t srcSpace, int32_t dstSpace,
                           uint8_t** diagonal) {
    // The pointer passed in must be null or come from malloc. Clearing it before the tests keeps a
    // copy of an earlier table from surviving any of the returns below.
    std::free(*diagonal);
    *diagonal = nullptr;
    if (!table || srcSpace != CLRSPACE_CMYK || !IsRgbSide(dstSpace) || !HasAvx2())
        return CLR_SUCCESS;
    *diagonal = static_cast<uint8_t*>(std::malloc(kCmykDiagonalSize));
    if (!*diagonal) return CLR_ERR_NO_MEMORY;
    MakeCmykDiagonal(table, *diagonal);
    return CLR_SUCCESS;
}

int32_t EmulationConvert(const ClrHandle* h, const uint8_t* src, uint8_t* dst, int32_t width,
                         int32_t height, int32_t srcPad, int32_t dstPad) {
    // Every method other than CLRMETHOD_EMULATION selects the custom table, and the diagonal below
    // must follow the same choice.
    const uint8_t* table = h->method == CLRMETHOD_EMULATION ? h->builtinTable : h->customTable;
    // Without a table the destination stays untouched and the call still succeeds.
    if (!table) return CLR_SUCCESS;
    const int32_t s = h->srcSpace, d = h->dstSpace;
    if (s == CLRSPACE_CMYK && IsRgbSide(d)) {
        const uint8_t* diagonal =
            h->method == CLRMETHOD_EMULATION ? h->builtinDiagonal : h->customDiagonal;
        // A copy can exist while the twin is switched off, so both are tested. Without a copy,
        // CmykToRgbEmulation can still take its own AVX2 path on the plain table.
        if (diagonal && UseAvx2Twin())
            CmykToRgbEmulationDiagonalAvx2(src, diagonal, width, height, srcPad, dstPad, dst,
                                           d == CLRSPACE_RGB);
        else
            CmykToRgbEmulation(src, table, width, height, srcPad, dstPad, dst, d == CLRSPACE_RGB);
    }
    else if (IsRgbSide(s) && d == CLRSPACE_LAB)
        RgbToLabEmulation(src, table, width, height, srcPad, dstPad, dst, s == CLRSPACE_RGB);
    else if (s == CLRSPACE_LAB && IsRgbSide(d))
        LabToRgbEmulation(src, table, width, height, srcPad, dstPad, dst, d == CLRSPACE_RGB);
    return CLR_SUCCESS;
}

namespace {

using PixelFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int, int);

// Pads are bytes added after a row's pixels, not whole strides. With 4 source bytes, width 3 and
// srcPad 4, source rows start 16 bytes apart.
template <PixelFn pixel, int srcBytes>
void WalkPixels(const uint8_t* src, const uint8_t* table, int32_t width, int32_t height,
                int32_t srcPad, int32_t dstPad, uint8_t* dst, int32_t rgbOrder) {
    if (width < 1 || height < 1) return;
    // Gives r = 0, b = 2 for RGB and r = 2, b = 0 for BGR; green stays at 1.
    const int r = rgbOrder ? 0 : 2, b = 2 - r;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += srcBytes, dst += 3) pixel(src, table, dst, r, b);
        src += srcPad;
        dst += dstPad;
    }
}

}  // namespace

void CmykToRgbEmulationScalar(const uint8_t* src, const uint8_t* table, int32_t width,
                              int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                              int32_t rgbOrder) {
    WalkPixels<CmykPixel, 4>(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}

void RgbToLabEmulationScalar(const uint8_t* src, const uint8_t* table, int32_t width,
                             int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                             int32_t rgbOrder) {
    // Here r and b index the source; the output order is fixed as L, a, b.
    WalkPixels<RgbLabPixel, 3>(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}

void LabToRgbEmulationScalar(const uint8_t* src, const uint8_t* table, int32_t width,
                             int32_t height, int32_t srcPad, int32_t dstPad, uint8_t* dst,
                             int32_t rgbOrder) {
    WalkPixels<LabRgbPixel, 3>(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}

void CmykToRgbEmulation(const uint8_t* src, const uint8_t* table, int32_t width, int32_t height,
                        int32_t srcPad, int32_t dstPad, uint8_t* dst, int32_t rgbOrder) {
    // Expects the plain node order; a diagonal copy would yield wrong colours on either path.
    if (UseAvx2Twin()) CmykToRgbEmulationAvx2(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
    else CmykToRgbEmulationScalar(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}

void RgbToLabEmulation(const uint8_t* src, const uint8_t* table, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, uint8_t* dst, int32_t rgbOrder) {
    // The twin loads four bytes per node, up to offset 107811 for the last one, so the table must
    // extend past its used part.
    if (UseAvx2Twin()) RgbToLabEmulationAvx2(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
    else RgbToLabEmulationScalar(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}

void LabToRgbEmulation(const uint8_t* src, const uint8_t* table, int32_t width, int32_t height,
                       int32_t srcPad, int32_t dstPad, uint8_t* dst, int32_t rgbOrder) {
    if (UseAvx2Twin()) LabToRgbEmulationAvx2(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
    else LabToRgbEmulationScalar(src, table, width, height, srcPad, dstPad, dst, rgbOrder);
}

}  // namespace zuclr
