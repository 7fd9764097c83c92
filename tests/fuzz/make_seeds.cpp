// Writes the seed inputs of the fuzz targets into <dir>/<target>/:
// arguments for every pair and entry, blocks with each kind of record,
// update sequences, profiles made by the ICC engine and table files
// written by libtiff. Run by scripts/fuzz --seeds; the results are kept in
// tests/fuzz/corpus.
#include <lcms2.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Set once by main before any seed function runs. Save and TiffBytes both build their paths from
// it.
std::string g_dir;

// The mkdir result is ignored because the directory usually exists after the first seed; if it
// could not be made, the fopen below fails and aborts. A rerun overwrites files of the same name
// but leaves other files in place.
void Save(const std::string& target, const std::string& name, const Bytes& b) {
    const std::string dir = g_dir + "/" + target;
    mkdir(dir.c_str(), 0755);
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

Bytes ReadFile(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    // An int, not a byte, so that a 0xFF byte in the file stays distinct from EOF and does not end
    // the loop early.
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
}

// Low byte first whatever the host's byte order: 0x10000 becomes 00 00 01 00.
void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// ---- argument seeds (byte layouts of fuzz_support.h's FillBlock) -----------

// Block bytes: size 812, method, flags, check 8, present records, white,
// CMYK record, YUV record with a layout, CIELab record, three names.
Bytes BlockBytes(uint8_t method, uint8_t flags, uint8_t present, const Bytes& yuv,
                 const Bytes& lab) {
    // The layout is purely positional, so one byte added or dropped here shifts the meaning of
    // everything after it. With a packed layout and six CIELab values the block is 5 + 5 + 5 + 203
    // + 15 + 3 = 236 bytes.
    Bytes b = {0x00, method, flags, 0x00, present};
    b.insert(b.end(), {0, 0x10, 0, 0, 0});         // white id 0 with x, y
    // The gcr is stored low byte first: 0xF4 + 256 * 0x01 = 500.
    b.insert(b.end(), {0, 0, 0xF4, 0x01, 0x01});   // CMYK 12, gcr 500, mask 1
    b.insert(b.end(), yuv.begin(), yuv.end());
    b.insert(b.end(), lab.begin(), lab.end());
    b.insert(b.end(), {0, 0, 0});                   // empty names
    return b;
}

// YUV bytes: size ok, mask, four factors (as 1 << (b % 4)), macro-pixels
// (1 + b), noOffsets, planar (b % 3 == 0), layout present, then the
// entries (each b % macro-pixel bytes).
Bytes YuvBytes(uint8_t mask, uint8_t uh, uint8_t uv, uint8_t vh, uint8_t vv, uint8_t mp,
               uint8_t planar, const Bytes& entries) {
    // mp is stored less one because the reader adds it back, so mp must be at least 1; a 0 would
    // wrap to 255. A factor argument is an exponent: 1 gives a factor of 2, 0 gives 1.
    Bytes b = {0, mask, uh, uv, vh, vv, static_cast<uint8_t>(mp - 1), 0, planar, 0, 0};
    Bytes e = entries;
    // Pads the entries to a fixed 192 bytes so that the records behind them stay aligned however
    // few are given. A longer list would be cut.
    e.resize(192, 0);
    b.insert(b.end(), e.begin(), e.end());
    // Only a planar record has this byte: planar 0 gives a record of 204 bytes, planar 1 one of
    // 203.
    if (planar % 3 == 0) b.push_back(0);  // plane order
    return b;
}

Bytes LabBytes(uint8_t mask, std::vector<int> values) {
    Bytes b = {0, mask, 0};
    for (int v : values) {
        // Stored with a bias of 128 so that small negative values fit an unsigned 16-bit field:
        // -100 becomes 28 (1C 00) and 383 becomes 511 (FF 01).
        const uint16_t u = static_cast<uint16_t>(v + 128);
        b.push_back(static_cast<uint8_t>(u));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    return b;
}

void ArgumentSeeds() {
    const Bytes yuy2 = YuvBytes(0x7F, 1, 0, 1, 0, 2, 1, {0, 2, 1, 3});
    const Bytes yuvPacked = YuvBytes(0, 0, 0, 0, 0, 1, 1, {0, 1, 2});
    const Bytes planar420 = YuvBytes(0x10, 1, 1, 1, 1, 1, 0, {});
    const Bytes lab = LabBytes(0x3F, {0, 100, 128, 255, 128, 255});
    const Bytes labOdd = LabBytes(0x15, {-100, 1, 254, 7, 1, 383});
    // Conversions: every pair through each entry at a few sizes.
    int n = 0;
    // 17 * 17 = 289 files, where pair-N holds s = N / 17 and d = N % 17. Changing either bound
    // renumbers the pairs.
    for (uint8_t s = 0; s < 17; ++s)
        for (uint8_t d = 0; d < 17; ++d) {
            const int inPlace = (s + d) % 5 == 0 ? 0x30 : 0;
            // The low two bits rotate through the entries and the in-place bits are laid over
            // them. For s = 1, d = 4 this is 21 % 4 = 1, and the sum 5 adds 0x30, giving 0x31.
            const uint8_t mode = static_cast<uint8_t>((s * 17 + d) % 4 | inPlace);
            Bytes b = {s, d, mode, static_cast<uint8_t>(8 + (s + d) % 9),
                       static_cast<uint8_t>(1 + d % 5), static_cast<uint8_t>(16 + s % 4),
                       static_cast<uint8_t>(16 + d % 3)};
            // Only this mode is followed by a block. As 17 % 4 is 1, these are the pairs with (s +
            // d) % 4 == 2, so source 1 gets its YUY2 layout at d = 1, 5, 9 and 13.
            if ((mode & 3) == 2) {
                const Bytes blk = BlockBytes(1, 1, 0x0F, s == 1 ? yuy2 : yuvPacked, lab);
                b.insert(b.end(), blk.begin(), blk.end());
            }
            Save("convert", "pair-" + std::to_string(n++), b);
        }
    // Hostile sizes next to empty ones, negative pads.
    Save("convert", "huge-width", {0, 2, 0, 0xC2, 0, 16, 16});
    Save("convert", "huge-height-two-step", {3, 5, 1, 0, 0xC2, 16, 16});
    Save("convert", "negative-pads", {2, 0, 0, 12, 4, 0, 4});
    Save("convert", "yvu9-in-place", {10, 0, 0x30, 8, 8, 16, 16});
    Save("convert", "bitmap", {2, 12, 3, 9, 3, 18, 17});
    Save("convert", "layout-planar", [&] {
        // Same byte order as the pair seeds, with mode 2 so that a block follows. The planar
        // layout makes that block 237 bytes, one more than a packed one.
        Bytes b = {1, 0, 2, 8, 4, 16, 16};
        const Bytes blk = BlockBytes(1, 1, 0x0F, planar420, lab);
        b.insert(b.end(), blk.begin(), blk.end());
        return b;
    }());

    // Creation blocks.
    const struct {
        const char* name;
        uint8_t src, dst, method, flags, present;
        // Points at the records built above, which outlive the table.
        const Bytes* yuv;
        const Bytes* lab;
    } blocks[] = {
        {"cmyk-rgb-builtin", 2, 0, 1, 1, 0x0F, &yuvPacked, &lab},
        {"auto-cmyk", 0, 2, 5, 5, 0x03, &yuvPacked, &lab},
        {"auto-lab", 7, 12, 5, 5, 0x09, &yuvPacked, &lab},
        {"yuy2-layout", 1, 0, 1, 1, 0x04, &yuy2, &lab},
        {"planar-layout", 1, 12, 1, 1, 0x04, &planar420, &lab},
        {"lab-record", 0, 7, 1, 1, 0x08, &yuvPacked, &labOdd},
        {"icc-builtin", 2, 12, 1, 1, 0x01, &yuvPacked, &lab},
        {"emulation", 2, 0, 3, 3, 0x00, &yuvPacked, &lab},
        {"custom-emulation", 7, 0, 4, 4, 0x00, &yuvPacked, &lab},
        {"ycck", 11, 0, 1, 1, 0x00, &yuvPacked, &lab},
        {"two-step", 3, 2, 1, 1, 0x0F, &yuvPacked, &lab},
    };
    for (const auto& c : blocks) {
        Bytes b = {c.src, c.dst, 0};
        const Bytes blk = BlockBytes(c.method, c.flags, c.present, *c.yuv, *c.lab);
        b.insert(b.end(), blk.begin(), blk.end());
        b.insert(b.end(), {7, 3, 2, 1});  // the conversion that follows
        Save("init", c.name, b);
        // Update sequences on the same handle: method, records, white.
        Bytes u = {c.src, c.dst};
        // The update target reads its creation block straight after the two spaces, so the third
        // byte of the init seed has no place here.
        u.insert(u.end(), blk.begin(), blk.end());
        u.push_back(0);  // with the block
        // The target runs 1 + 3 % 8 = 4 steps, which must match the number of flag values in the
        // loop below.
        u.push_back(3);  // four updates
        for (uint8_t flags : {0x01, 0x10, 0x20, 0x44}) {
            const Bytes ub = BlockBytes(c.method, c.flags, 0x0F, *c.yuv, labOdd);
            u.insert(u.end(), ub.begin(), ub.end());
            // After each block Run reads, in order: 0 to take a single flags byte, the flags, 0 to
            // choose a method flag, 0 for method 1 << 0 = 1, then two zeros that keep the block
            // and the handle. The last four bytes feed the conversion. The method and flags inside
            // the block are therefore overridden.
            u.insert(u.end(), {0, flags, 0, 0, 0, 0, 7, 3, 2, 1});
        }
        Save("update", c.name, u);
    }
}

// ---- profiles ------------------------------------------------------------

// A small output profile of a device space with CLUT pipelines both ways:
// ink darkens lightness, lightness gives ink back.
cmsHPROFILE DeviceProfile(cmsColorSpaceSignature space, int channels) {
    // The caller owns the returned handle; ProfileBytes closes it.
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, channels, 3);
    // Three nodes per axis keep the profile small: 81 nodes for four channels, 27 for three.
    cmsStage* a = cmsStageAllocCLut16bit(nullptr, 3, channels, 3, nullptr);
    cmsStageSampleCLut16bit(
        a,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            const int n = *static_cast<int*>(cargo);
            int32_t ink = 0;
            // The strongest channel alone sets the lightness: no ink gives 0xFFFF, and full ink in
            // any one channel gives 0. The other two outputs are constant.
            for (int i = 0; i < n; ++i) ink = ink > in[i] ? ink : in[i];
            out[0] = static_cast<cmsUInt16Number>(0xFFFF - ink);
            out[1] = out[2] = 0x8080;
            return 1;
        },
        &channels, 0);
    // The pipeline takes over the stage, so the stage is not freed separately.
    cmsPipelineInsertStage(toLab, cmsAT_BEGIN, a);
    cmsPipeline* fromLab = cmsPipelineAlloc(nullptr, 3, channels);
    cmsStage* b = cmsStageAllocCLut16bit(nullptr, 3, 3, channels, nullptr);
    cmsStageSampleCLut16bit(
        b,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            const int n = *static_cast<int*>(cargo);
            // Every channel gets the same ink, so the way back does not restore a mix: full ink in
            // one channel returns as full ink in all of them.
            for (int i = 0; i < n; ++i) out[i] = static_cast<cmsUInt16Number>(0xFFFF - in[0]);
            return 1;
        },
        &channels, 0);
    cmsPipelineInsertStage(fromLab, cmsAT_BEGIN, b);
    cmsWriteTag(h, cmsSigAToB0Tag, toLab);
    cmsWriteTag(h, cmsSigBToA0Tag, fromLab);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // cmsWriteTag stored its own copies, so both pipelines are still ours to free.
    cmsPipelineFree(toLab);
    cmsPipelineFree(fromLab);
    return h;
}

Bytes ProfileBytes(cmsHPROFILE h) {
    cmsUInt32Number n = 0;
    // The first call, without a buffer, only reports the size; the second fills a buffer of that
    // size.
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    // Takes ownership of the handle, which lets callers pass a freshly created profile directly.
    cmsCloseProfile(h);
    return b;
}

void ProfileSeeds() {
    const Bytes cmyk = ProfileBytes(DeviceProfile(cmsSigCmykData, 4));
    const Bytes cmy = ProfileBytes(DeviceProfile(cmsSigCmyData, 3));
    const Bytes lab = ProfileBytes(cmsCreateLab4Profile(nullptr));
    const Bytes lab2 = ProfileBytes(cmsCreateLab2Profile(nullptr));
    const Bytes srgb = ProfileBytes(cmsCreate_sRGBProfile());
    auto save = [](const char* name, uint8_t mode, const Bytes& a, const Bytes* second = nullptr) {
        Bytes b = {mode};
        if (second) {
            // With two profiles, the first one's size goes ahead of them, low byte first, to mark
            // where the second begins: 600 is stored as 58 02. Two bytes hold sizes up to 65535.
            b.push_back(static_cast<uint8_t>(a.size()));
            b.push_back(static_cast<uint8_t>(a.size() >> 8));
        }
        b.insert(b.end(), a.begin(), a.end());
        if (second) b.insert(b.end(), second->begin(), second->end());
        Save("icc_profile", name, b);
    };
    save("cmyk-to-rgb", 0x00, cmyk);
    save("rgb-to-cmyk-updates", 0x11, cmyk);
    save("cmy-to-bgr", 0x02, cmy);
    save("bgr-to-cmy", 0x23, cmy);
    save("lab4-to-rgb", 0x04, lab);
    save("rgb-to-lab2", 0x15, lab2);
    save("srgb-to-lab", 0x06, srgb);
    save("lab-to-srgb-updates", 0x17, srgb);
    save("cmyk-and-srgb", 0x08, cmyk, &srgb);
    save("srgb-and-srgb", 0x1D, srgb, &srgb);
}

// ---- table files -------------------------------------------------------------

Bytes TiffBytes(uint32_t w, uint32_t h, uint16_t samples, const char* mode, uint16_t compression,
                uint32_t rowsPerStrip) {
    // A scratch file beside the target directories, not inside one, so it never becomes a seed; it
    // is removed once read back.
    const std::string path = g_dir + "/.seed.tif";
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    // The mode also picks the byte order: "w" uses the host's own, "wb" forces big-endian.
    TIFF* t = TIFFOpen(path.c_str(), mode);
    if (!t) std::abort();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // One byte per sample, interleaved, so a row is w * samples bytes, as the 8-bit contiguous
    // fields above promise.
    Bytes row(static_cast<size_t>(w) * samples);
    for (uint32_t y = 0; y < h; ++y) {
        // A fixed pattern that wraps at 256, so reruns give the same pixels: i = 40 in row 0 gives
        // 280, stored as 24.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13);
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    // Closing writes out the directory, so the file must not be read before this.
    TIFFClose(t);
    Bytes b = ReadFile(path);
    std::remove(path.c_str());
    return b;
}

void TableSeeds() {
    auto save = [](const char* name, uint8_t mode, const Bytes& file) {
        Bytes b = {mode};
        b.insert(b.end(), file.begin(), file.end());
        Save("emulation_tiff", name, b);
    };
    const Bytes small = TiffBytes(8, 8, 3, "w", COMPRESSION_NONE, 8);
    save("cmyk-small", 0x00, small);
    save("cmyk-bgr-17", 0x01, TiffBytes(17, 17, 3, "w", COMPRESSION_NONE, 17));
    save("rgb-lab", 0x02, small);
    save("bgr-lab-gray", 0x0B, TiffBytes(16, 16, 1, "w", COMPRESSION_NONE, 16));
    // Two rows per strip split the 8 rows into four strips, where the other files have a single
    // one.
    save("lab-rgb-strips", 0x04, TiffBytes(8, 8, 3, "w", COMPRESSION_NONE, 2));
    save("lab-bgr-big-endian", 0x05, TiffBytes(8, 8, 3, "wb", COMPRESSION_NONE, 8));
    save("no-table-pair", 0x06, small);
    save("two-step", 0x07, small);
    save("lzw-and-update", 0x10, TiffBytes(8, 8, 3, "w", COMPRESSION_LZW, 8));
    save("packbits", 0x12, TiffBytes(8, 8, 3, "w", COMPRESSION_PACKBITS, 8));
    // A directory that points past the end and one with a huge data offset.
    Bytes bad = {'I', 'I', 42, 0};
    // The directory follows the 8-byte header at once. It holds four entries of 12 bytes: tag,
    // type 4 (LONG), count 1 and value.
    Le32(bad, 8);
    bad.insert(bad.end(), {4, 0});
    for (uint16_t tag : {256, 257, 277, 273}) {
        bad.push_back(static_cast<uint8_t>(tag));
        bad.push_back(static_cast<uint8_t>(tag >> 8));
        bad.insert(bad.end(), {4, 0, 1, 0, 0, 0});
        // The strip offset (273) lies near the top of the 32-bit range. Width, height and samples
        // per pixel are all 65536, one more than 16 bits can hold.
        Le32(bad, tag == 273 ? 0xFFFFFFF0u : 0x10000u);
    }
    save("huge-fields", 0x00, bad);
    // Keeps the header but cuts the file within the pixels, before the directory that the header
    // points to.
    save("truncated", 0x02, Bytes(small.begin(), small.begin() + small.size() / 3));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    // Creates one level only, so the parent of DIR must exist. Save and TiffBytes rely on this
    // directory being there.
    mkdir(g_dir.c_str(), 0755);
    cmsSetLogErrorHandler(nullptr);
    ArgumentSeeds();
    ProfileSeeds();
    TableSeeds();
    return 0;
}
