// Custom emulation tables: the input's bytes are written to a file and read
// as the TIFF table of CLRMETHOD_CUSTOM_EMULATION, at creation and again
// through Zu_ClrSetConversionParams; the handle converts with the table in
// between.
//
// Input: one mode byte (bits 0-2 the pair, bit 3 the built-in method
// prepared as well, bit 4 a second file for the update taken from the
// input's second half), then the file.
#include "fuzz_support.h"

using namespace zuclr::fuzz;

namespace {

constexpr int32_t kPairs[][2] = {
    {CLRSPACE_CMYK, CLRSPACE_RGB}, {CLRSPACE_CMYK, CLRSPACE_BGR}, {CLRSPACE_RGB, CLRSPACE_LAB},
    {CLRSPACE_BGR, CLRSPACE_LAB},  {CLRSPACE_LAB, CLRSPACE_RGB},  {CLRSPACE_LAB, CLRSPACE_BGR},
    {CLRSPACE_RGB, CLRSPACE_HSV},  // a pair without tables
    {CLRSPACE_CMYK, CLRSPACE_LAB},  // two steps
};

void Run(Reader& r) {
    static const TempFile file("tiff");
    const uint8_t mode = r.U8();
    const int32_t src = kPairs[mode & 7][0], dst = kPairs[mode & 7][1];
    std::vector<uint8_t> bytes = r.Bytes(r.Left()), later;
    if (mode & 0x10) {
        later.assign(bytes.begin() + bytes.size() / 2, bytes.end());
        bytes.resize(bytes.size() / 2);
    }
    file.Write(bytes.data(), bytes.size());

    Block b;
    ConversionParams& p = b.p;
    p.structSize = sizeof p;
    p.method = CLRMETHOD_CUSTOM_EMULATION;
    p.flags = CLRMETHOD_CUSTOM_EMULATION | (mode & 0x08 ? CLRMETHOD_BUILTIN : 0);
    std::snprintf(p.emulationFileName, sizeof p.emulationFileName, "%s", file.Path().c_str());
    ClrHandle* h = nullptr;
    const int32_t rc = Zu_ClrInit(&h, src, dst, &p);
    if (!KnownResult(rc)) Fail("Zu_ClrInit result", rc);
    if (rc != CLR_SUCCESS) return;
    // 9 x 4 pixels with pads 3 and 1.
    static const uint8_t kSize[] = {9, 4, 3, 1};
    Reader pixels(kSize, sizeof kSize);
    ConvertThrough(h, src, dst, nullptr, pixels);
    if (mode & 0x10) file.Write(later.data(), later.size());
    p.flags = CLRPARAM_EMULATION_FILE;
    const int32_t u = Zu_ClrSetConversionParams(h, &p);
    if (!KnownResult(u)) Fail("table update result", u);
    Reader again(kSize, sizeof kSize);
    ConvertThrough(h, src, dst, nullptr, again);
    if (Zu_ClrFree(h) != CLR_SUCCESS) Fail("Zu_ClrFree of a live handle");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Run(r);
    return 0;
}
