// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes
// into arguments (little-endian, zero once the bytes run out), the byte
// geometry of every colour space, caller buffers sized exactly from the
// arguments, parameter blocks with their records, and the result codes an
// entry may give.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zuclr.h"
#include "zukernel.h"

namespace zuclr::fuzz {

// Stops the run with a message naming what went wrong; libFuzzer saves the
// input that led there.
[[noreturn]] inline void Fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    uint8_t U8() {
        if (!n_) return 0;
        --n_;
        return *p_++;
    }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    double F64() {
        uint64_t v = U32();
        v |= static_cast<uint64_t>(U32()) << 32;
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    size_t Left() const { return n_; }
    const uint8_t* Rest() const { return p_; }
    // The next n bytes (fewer when the input ends).
    std::vector<uint8_t> Bytes(size_t n) {
        n = std::min(n, n_);
        std::vector<uint8_t> v(p_, p_ + n);
        p_ += n;
        n_ -= n;
        return v;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

inline constexpr int32_t kSpaces[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 128};
inline constexpr int kSpaceCount = sizeof(kSpaces) / sizeof(kSpaces[0]);

inline bool IsSpace(int32_t s) {
    for (int32_t k : kSpaces)
        if (k == s) return true;
    return false;
}
inline bool IsRgb(int32_t s) { return s == CLRSPACE_RGB || s == CLRSPACE_BGR; }

// Mostly one of the seventeen ids; sometimes an id that names no space.
inline int32_t PickSpace(Reader& r) {
    const uint8_t b = r.U8();
    if (b < 0xF0) return kSpaces[b % kSpaceCount];
    switch (b & 7) {
        case 0: return -1;
        case 1: return 16;
        case 2: return 127;
        case 3: return 129;
        case 4: return INT32_MIN;
        case 5: return INT32_MAX;
        default: return r.I32();
    }
}

// Widths and heights: mostly small, sometimes hostile. Buffers are only
// made for images up to kMaxBytes; a hostile size pairs with an empty
// other dimension or the call is skipped.
inline int32_t PickDim(Reader& r) {
    const uint8_t b = r.U8();
    if (b < 0xC0) return b % 70;
    switch (b & 15) {
        case 0: return -1;
        case 1: return INT32_MIN;
        case 2: return INT32_MAX;
        case 3: return INT32_MAX - 1;
        case 4: return 1 << 16;
        case 5: return (1 << 16) + 1;
        case 6: return 1 << 30;
        case 7: return 46341;  // squares past 2^31
        case 8: return 0x55555556;  // times 3 past 2^32
        default: return static_cast<int32_t>(r.U16() % 1024) - 8;
    }
}

inline int32_t PickPad(Reader& r) {
    const uint8_t b = r.U8();
    if (b < 0xB0) return static_cast<int32_t>(b % 48) - 16;
    switch (b & 7) {
        case 0: return INT32_MAX;
        case 1: return INT32_MIN;
        case 2: return -INT32_MAX;
        case 3: return 1 << 30;
        default: return static_cast<int32_t>(r.U16()) - 32768;
    }
}

inline constexpr int64_t kMaxBytes = int64_t{1} << 22;

// How a buffer of one side of a conversion is laid out: height rows of
// rowBytes bytes with a pad after each, or one block of rowBytes bytes.
struct Shape {
    int64_t rowBytes = 0;
    int64_t rows = 0;
    bool padded = true;
};

// The bytes a space's buffer holds for a width x height image, as the
// converters read and write it. peer is the space on the other side of the
// converter: an RGB row converted to or from a packed group format only
// covers the whole groups of the row.
inline Shape SpaceShape(int32_t space, int32_t peer, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return {};
    const int64_t W = w, H = h;
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK: return {4 * W, H};
        case CLRSPACE_XYZ: return {24 * W, H};
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY: return {(W / 2) * 4, H};
        case CLRSPACE_Y41P: return {(W / 8) * 12, H};
        case CLRSPACE_YVU9: return {W * H + W * H / 16 + (W / 4) * (H / 4), 1, false};
        case CLRSPACE_RGB:
        case CLRSPACE_BGR:
            if (peer == CLRSPACE_YUY2 || peer == CLRSPACE_UYVY) return {(W / 2) * 6, H};
            if (peer == CLRSPACE_Y41P) return {(W / 8) * 24, H};
            return {3 * W, H};
        default: return {3 * W, H};
    }
}

// The byte range [lo, hi) that rows of a shape cover relative to the first
// row, pads signed. Empty for an empty shape.
struct Extent {
    int64_t lo = 0, hi = 0;
    int64_t Size() const { return hi - lo; }
};
inline Extent ExtentOf(const Shape& s, int32_t pad) {
    if (s.rows < 1 || s.rowBytes < 1) return {};
    if (!s.padded) return {0, s.rowBytes};
    const int64_t stride = s.rowBytes + pad;
    // Far larger than any buffer the targets make, and than int64 holds.
    const int64_t limit = int64_t{1} << 40;
    if (s.rowBytes > limit || (s.rows > 1 && (stride > limit / (s.rows - 1) ||
                                               stride < -limit / (s.rows - 1))))
        return {0, limit};
    const int64_t last = (s.rows - 1) * stride;
    return {std::min<int64_t>(0, last), std::max<int64_t>(s.rowBytes, last + s.rowBytes)};
}

// A caller buffer of exactly the extent's bytes, its own heap block, so
// that any access before or after it is reported by AddressSanitizer.
class Buffer {
public:
    explicit Buffer(const Extent& e, uint8_t fill = 0xEE) : extent_(e) {
        size_ = static_cast<size_t>(e.Size());
        // A block of at least one byte: the entries refuse null pointers.
        mem_ = static_cast<uint8_t*>(std::malloc(size_ ? size_ : 1));
        if (!mem_) std::abort();
        std::memset(mem_, fill, size_ ? size_ : 1);
    }
    ~Buffer() { std::free(mem_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    uint8_t* First() const { return mem_ - extent_.lo; }  // start of row 0
    uint8_t* Mem() const { return mem_; }
    size_t Size() const { return size_; }
    void FillFrom(Reader& r) {
        for (size_t i = 0; i < size_; ++i)
            mem_[i] = r.Left() ? r.U8() : static_cast<uint8_t>(i * 131);
    }

private:
    Extent extent_;
    uint8_t* mem_ = nullptr;
    size_t size_ = 0;
};

// Whether the pad bytes between rows still hold the fill: converters never
// write a pad. Only for rows that neither overlap nor run backwards.
inline bool PadsUntouched(const Buffer& b, const Shape& s, int32_t pad, uint8_t fill) {
    if (s.rows < 2 || s.rowBytes < 1 || !s.padded || pad <= 0) return true;
    const uint8_t* row = b.First();
    for (int64_t y = 0; y + 1 < s.rows; ++y, row += s.rowBytes + pad)
        for (int32_t i = 0; i < pad; ++i)
            if (row[s.rowBytes + i] != fill) return false;
    return true;
}

// Every result an entry may give for built-in work.
inline bool KnownResult(int32_t r) {
    switch (r) {
        case 0:
        case CLR_SUCCESS:
        case CLR_ERR_NO_MEMORY:
        case CLR_ERR_BAD_FILE_NAME:
        case CLR_ERR_INVALID_PARAMETER:
        case CLR_ERR_INVALID_HANDLE:
        case CLR_ERR_NOTHING_TO_DO:
        case CLR_ERR_UNSUPPORTED_SPACES:
        case CLR_ERR_INVALID_METHOD:
        case CLR_ERR_BAD_PROFILE:
        case CLR_ERR_PROFILE_SPACE_MISMATCH:
        case CLR_ERR_BAD_STRUCT_SIZE:
        case CLR_ERR_YUV_FACTORS:
        case CLR_ERR_YUV_NOT_PLANAR:
        case CLR_ERR_YUV_PLANAR_PADDING:
        case CLR_ERR_BAD_HEIGHT:
        case CLR_ERR_BAD_WIDTH:
        case CLR_ERR_BAD_WIDTH_AND_HEIGHT: return true;
        default: return r > 1;  // operating-system codes of file access
    }
}

// ---- parameter blocks --------------------------------------------------------

// Entries of a YUV layout array: room for the largest macro-pixel the
// targets describe (kMaxMacro pixels with their U and V offsets), which is
// what the array must hold for every record they make.
inline constexpr int32_t kMaxMacro = 64;
inline constexpr size_t kLayoutEntries = 3 * kMaxMacro;

// A parameter block and the records it points to, all owned here.
struct Block {
    ConversionParams p{};
    WhitePoint white{};
    CmykParams cmyk{};
    YuvParams yuv{};
    LabParams lab{};
    int32_t layout[kLayoutEntries] = {};
};

// File names the blocks may carry: none of them names a file the targets
// do not own.
inline void PickName(Reader& r, char (&field)[260], const std::string& ownFile) {
    std::memset(field, 0, sizeof field);
    switch (r.U8() % 6) {
        case 0: break;  // empty
        case 1: std::snprintf(field, sizeof field, "/nonexistent/zuclr-fuzz/table"); break;
        case 2: std::memset(field, 'a', sizeof field); break;  // no NUL inside the field
        case 3: std::memset(field, 'b', 259); break;           // longest name
        default:
            if (!ownFile.empty()) std::snprintf(field, sizeof field, "%s", ownFile.c_str());
            break;
    }
}

inline int32_t PickFactor(Reader& r) {
    const uint8_t b = r.U8();
    if (b < 0xE0) return 1 << (b % 4);  // 1, 2, 4, 8
    switch (b & 7) {
        case 0: return 0;
        case 1: return -1;
        case 2: return 3;
        case 3: return INT32_MAX;
        case 4: return INT32_MIN;
        default: return static_cast<int32_t>(r.U8() % 17);
    }
}

// A YUV record whose layout array lies inside its macro-pixel (the caller's
// part); the factors, the macro-pixel size and the offsets themselves are
// arbitrary, and the library checks them.
inline void FillYuv(Reader& r, YuvParams& y, int32_t* layout) {
    y.structSize = r.U8() < 0xF0 ? sizeof(YuvParams) : r.U32();
    y.mask = r.U8();
    y.uHorzFactor = PickFactor(r);
    y.uVertFactor = PickFactor(r);
    y.vHorzFactor = PickFactor(r);
    y.vVertFactor = PickFactor(r);
    const uint8_t m = r.U8();
    y.macroPixels = m < 0xF0 ? 1 + m % kMaxMacro : (m & 1 ? 0 : -static_cast<int32_t>(m));
    y.noOffsets = r.U8() & 1;
    y.planar = r.U8() % 3 == 0;
    y.layout = r.U8() < 0xF8 ? layout : nullptr;
    const int32_t mp = y.macroPixels > 0 ? y.macroPixels : 1;
    const int64_t macroBytes = int64_t{mp} + (y.uHorzFactor > 0 ? mp / y.uHorzFactor : 0) +
                               (y.vHorzFactor > 0 ? mp / y.vHorzFactor : 0);
    const uint8_t how = r.U8();
    for (size_t i = 0; i < kLayoutEntries; ++i) {
        const uint8_t b = r.U8();
        if (how < 0xC0) layout[i] = static_cast<int32_t>(b % macroBytes);
        else layout[i] = static_cast<int32_t>(b) - (how & 1 ? 128 : 0);
    }
    if (y.planar) layout[0] = static_cast<int32_t>(r.U8() % 8) - (how & 2 ? 1 : 0);
}

inline void FillLab(Reader& r, LabParams& l) {
    l.structSize = r.U8() < 0xF0 ? sizeof(LabParams) : r.U32();
    l.mask = r.U8();
    const uint8_t how = r.U8();
    int32_t* v[6] = {&l.lOffset, &l.lRange, &l.aOffset, &l.aRange, &l.bOffset, &l.bRange};
    for (int32_t* f : v) *f = how < 0x80 ? static_cast<int32_t>(r.U16() % 512) - 128 : r.I32();
}

inline void FillWhite(Reader& r, WhitePoint& w) {
    static constexpr int32_t kIds[] = {0, 50, 55, 65, 75, 93, 1, -1};
    w.id = kIds[r.U8() % 8];
    if (r.U8() < 0x80) {
        w.x = (r.U16() % 1000) / 1000.0;
        w.y = (r.U16() % 1000) / 1000.0;
    } else {
        w.x = r.F64();
        w.y = r.F64();
    }
}

inline uint32_t PickMethodBits(Reader& r) {
    const uint8_t b = r.U8();
    if (b < 0x40) return 1u << (b % 6);  // one method or AUTO
    if (b < 0x80) return b & 0x3F;
    return r.U32();
}

// A creation block: size, method, flags, check, records (or their absence)
// and file names.
inline void FillBlock(Reader& r, Block& b, const std::string& ownFile = "") {
    ConversionParams& p = b.p;
    p.structSize = r.U8() < 0xF4 ? sizeof(ConversionParams) : r.U32();
    p.method = static_cast<int32_t>(PickMethodBits(r));
    p.flags = PickMethodBits(r);
    p.emulationCheck = r.U8() < 0xE0 ? CLRMETHOD_EMULATION : r.I32();
    const uint8_t present = r.U8();
    p.whitePoint = present & 1 ? &b.white : nullptr;
    p.cmykParams = present & 2 ? &b.cmyk : nullptr;
    p.yuvParams = present & 4 ? &b.yuv : nullptr;
    p.labParams = present & 8 ? &b.lab : nullptr;
    FillWhite(r, b.white);
    b.cmyk.structSize = r.U8() < 0xF0 ? sizeof(CmykParams) : r.U32();
    b.cmyk.gcr = r.U8() < 0xC0 ? static_cast<int32_t>(r.U16() % 1001) : r.I32();
    b.cmyk.mask = r.U8();
    FillYuv(r, b.yuv, b.layout);
    FillLab(r, b.lab);
    PickName(r, p.srcProfileName, ownFile);
    PickName(r, p.dstProfileName, ownFile);
    PickName(r, p.emulationFileName, ownFile);
}

// ---- conversions through a handle --------------------------------------------

// The bytes a YUV source in the record's layout spans (0 where the decoder
// refuses the record or the size before it reads anything, -1 when larger
// than the targets make).
inline int64_t LayoutSourceBytes(const YuvParams& y, int32_t w, int32_t h, int32_t srcPad) {
    if (w < 1 || h < 1 || srcPad < 0) return 0;
    const int64_t uh = y.uHorzFactor, uv = y.uVertFactor, vh = y.vHorzFactor, vv = y.vVertFactor;
    if (uh < 1 || uv < 1 || vh < 1 || vv < 1) return 0;
    const int64_t n = int64_t{w} * h;
    if (y.planar) return n + n / (uh * uv) + n / (vh * vv);
    const int64_t mp = y.macroPixels;
    if (mp < 1 || mp > kMaxMacro) return mp < 1 ? 0 : -1;
    const int64_t macroBytes = mp + mp / uh + mp / vh;
    return (n + mp - 1) / mp * macroBytes + int64_t{srcPad} * h;
}

// Converts a small image through the handle with buffers of the pair's
// exact size; yuv is the record the handle's YUV source follows, or null.
// Checks that the result is a known code and that no pad was written.
inline void ConvertThrough(ClrHandle* h, int32_t src, int32_t dst, const YuvParams* yuv,
                           Reader& r) {
    const int32_t w = static_cast<int32_t>(r.U8() % 24), hh = static_cast<int32_t>(r.U8() % 6);
    const int32_t sp = static_cast<int32_t>(r.U8() % 8), dp = static_cast<int32_t>(r.U8() % 8);
    const bool oneStep = IsRgb(src) || IsRgb(dst);
    Extent se;
    if (src == CLRSPACE_YUV && yuv && oneStep) {
        const int64_t n = LayoutSourceBytes(*yuv, w, hh, sp);
        if (n < 0) return;
        se = {0, n};
    } else {
        se = ExtentOf(SpaceShape(src, oneStep ? dst : CLRSPACE_RGB, w, hh), sp);
    }
    const Shape ds = SpaceShape(dst, oneStep ? src : CLRSPACE_RGB, w, hh);
    Buffer in(se), out(ExtentOf(ds, dp));
    in.FillFrom(r);
    const int32_t rc = Zu_ClrConvert(h, in.First(), out.First(), w, hh, sp, dp);
    if (!KnownResult(rc)) Fail("Zu_ClrConvert result", rc);
    if (!PadsUntouched(out, ds, dp, 0xEE)) Fail("Zu_ClrConvert wrote a pad");
    if (IsRgb(dst) && (r.U8() & 3) == 0) {
        ZuKernelBitmap bm{};
        const int32_t rb = Zu_ClrConvertToBitmap(h, in.First(), &bm, w, hh, sp, dp);
        (void)rb;
        ZuKernel_FreeBitmap(&bm);
    }
}

// A private file the target writes its inputs to, removed at exit.
class TempFile {
public:
    explicit TempFile(const char* tag) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/zuclr-fuzz-" + tag + "-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0) std::abort();
        close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& Path() const { return path_; }
    void Write(const uint8_t* data, size_t size) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }

private:
    std::string path_;
};

}  // namespace zuclr::fuzz
