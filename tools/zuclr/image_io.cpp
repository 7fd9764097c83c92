/*
 * Decodes TIFF, PNG, JPEG, binary PPM and headerless raw files into an Image of 8-bit samples, and
 * writes such an image back out. ReadImage picks a reader from the leading bytes of the file, the
 * reader checks the size and layout before it builds the pixels, and failures leave as Failure
 * exceptions. WriteImage sends a file through TempOutput, so the target name appears after a
 * complete write, while "-" goes straight to standard output. The C libraries report errors
 * through a global string (libtiff) or a jump (libpng, libjpeg), which dictates where objects are
 * declared and cleaned up. The caller is expected to consult FormatHolds before writing.
 */
#include "image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include "messages.h"
#include "zuclr.h"

namespace zuclr_cli {
namespace {

// Describes the current errno, so it has to be evaluated before another system or library call
// replaces that value.
std::string Errno() { return std::strerror(errno); }

// Returns the lower-case text after the last dot, or "" when the last dot belongs to a folder
// name. So "scans/Photo.TIF" gives "tif", while "v1.2/photo" gives "" because its dot comes before
// the last slash.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// An input file opened for reading; refuses folders with a clear reason.
FILE* OpenInput(const std::string& path) {
    // The stat comes first so that a missing file and a folder get their own messages; fopen can
    // open a folder for reading on Linux, and the failure would then surface later as a read
    // error. The caller owns the returned stream.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) throw Failure("input file does not exist: " + path);
        throw Failure("cannot open input (" + Errno() + "): " + path);
    }
    if (S_ISDIR(st.st_mode)) throw Failure("input is a folder, not a file: " + path);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Failure("cannot open input (" + Errno() + "): " + path);
    return f;
}

// Closes the stream on every exit from a scope, exceptions included. Setting f to null hands the
// closing back to the caller, which WriteImage does in order to check the result of fclose.
struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

// Reads from the current position of fd to its end and leaves fd open for the caller. It serves
// pipes as well as files, since the size found by fstat only reserves memory and does not decide
// how much is read.
std::vector<uint8_t> ReadAll(int fd, const std::string& path) {
    std::vector<uint8_t> data;
    // A regular file is read into one buffer of its size: growing the
    // buffer as the data arrives copies it and touches fresh pages again at
    // every doubling, which took longer than the conversion of a large
    // image. A file that grows while it is read still reads to its end.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal that interrupts the read before any data arrives is not an error; the same
            // read is tried again.
            if (errno == EINTR) continue;
            throw Failure("cannot read input (" + Errno() + "): " + path);
        }
        if (n == 0) return data;
        data.insert(data.end(), buf, buf + n);
    }
}

// Formats a size for messages, such as "640x480". WriteImage also builds the PPM header from it
// and depends on the single 'x' between the numbers.
std::string Dims(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Grows a buffer, doubling, to hold at least `need` of its `total` elements
// as rows are decoded: a file whose header claims a huge image but that
// holds little data fails before the whole image has been allocated.
template <class T>
void GrowTo(std::vector<T>& v, size_t need, size_t total) {
    // Callers pass a need no larger than total, because the result is capped at total. With total
    // 100, needs of 10, 20 and 30 give sizes 10, 20 and 40. Growing may move the elements, so
    // pointers into the vector must be taken afterwards.
    if (v.size() >= need) return;
    v.resize(std::min(total, std::max(need, 2 * v.size())));
}

// Turns a negative result of ImageBytes into a Failure that carries its reason, before any memory
// is allocated for the pixels.
void CheckSize(int64_t w, int64_t h, int32_t space, const std::string& path) {
    std::string why;
    if (ImageBytes(space, w, h, nullptr, &why) < 0) throw Failure(why + ": " + path);
}

// ---- TIFF ------------------------------------------------------------------

std::string g_tiffError;

// libtiff calls this without telling which file failed, so the text goes into the shared
// g_tiffError. A later message replaces an earlier one, and text beyond 511 characters is cut.
void TiffError(const char* module, const char* fmt, va_list ap) {
    char msg[512];
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    g_tiffError = msg;
    (void)module;
}

// Installs the handlers once for the whole process. It has to run before a TIFF is opened, or
// libtiff would print its own messages to standard error and TiffReason would have nothing to
// report.
void SilenceTiff() {
    static bool done = false;
    if (done) return;
    done = true;
    TIFFSetErrorHandler(TiffError);
    TIFFSetWarningHandler(nullptr);
}

// Gives the text of the last libtiff error. The string outlives a file, so ReadTiff and WriteTiff
// clear it first; otherwise a failure without a message would show the reason of an earlier one.
std::string TiffReason() { return g_tiffError.empty() ? std::string("unreadable") : g_tiffError; }

// Closes the handle on every exit, including a throw. A destructor cannot report a failed write,
// which is why WriteTiff flushes and checks before this runs.
struct TiffCloser {
    TIFF* t;
    ~TiffCloser() {
        if (t) TIFFClose(t);
    }
};

// Names the compression for the details of the image. Deflate has two codes in TIFF, and both get
// the same name.
const char* CompressionName(uint16_t c) {
    switch (c) {
        case COMPRESSION_NONE: return "none";
        case COMPRESSION_LZW: return "LZW";
        case COMPRESSION_JPEG: return "JPEG";
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return "Deflate";
        case COMPRESSION_PACKBITS: return "PackBits";
        default: return "other";
    }
}

// Works in three stages: the tags are checked and mapped to a space, the samples are gathered as
// interleaved 16-bit values whatever the file layout, and these are then converted to 8-bit
// pixels. Only the first page is decoded.
Image ReadTiff(const std::string& path) {
    SilenceTiff();
    {
        // Opened and closed again just for the messages of OpenInput, which tell a missing file or
        // a folder from a damaged TIFF.
        FILE* probe = OpenInput(path);
        std::fclose(probe);
    }
    g_tiffError.clear();
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) throw Failure("not a readable TIFF file (" + TiffReason() + "): " + path);
    TiffCloser closer{t};
    // A missing width or height tag leaves its 0 here, and CheckSize then sees that value. The
    // Defaulted calls below fill in the standard's default when a tag is absent.
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, photo = 0, planar = PLANARCONFIG_CONTIG, compression = 1;
    uint16_t extra = 0, inkset = INKSET_CMYK, sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    // Photometric has no default, so a file without it is refused; the meaning of its samples
    // would be unknown.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo))
        throw Failure("TIFF file without a photometric interpretation: " + path);

    Image img;
    img.format = FileFormat::Tiff;
    const char* photoName = "other";
    int channels = 3;       // samples the image keeps per pixel
    bool grey = false;      // one sample, replicated to RGB
    bool invert = false;    // min-is-white grey
    bool iccLab = false;    // a, b stored with an offset of 128
    switch (photo) {
        case PHOTOMETRIC_RGB: photoName = "RGB"; img.space = CLRSPACE_RGB; break;
        case PHOTOMETRIC_SEPARATED:
            photoName = "separated (CMYK)";
            img.space = CLRSPACE_CMYK;
            channels = 4;
            // Separated files may hold inks other than cyan, magenta, yellow and black, and four
            // such samples would otherwise pass the count check below and be read as CMYK.
            if (inkset != INKSET_CMYK)
                throw Failure("separated TIFF with inks other than CMYK is not supported: " + path);
            break;
        case PHOTOMETRIC_CIELAB: photoName = "CIELab"; img.space = CLRSPACE_LAB; break;
        case PHOTOMETRIC_ICCLAB:
            photoName = "ICC Lab";
            img.space = CLRSPACE_LAB;
            iccLab = true;
            break;
        case PHOTOMETRIC_MINISWHITE: invert = true; [[fallthrough]];
        case PHOTOMETRIC_MINISBLACK:
            photoName = "grey, read as RGB";
            img.space = CLRSPACE_RGB;
            grey = true;
            break;
        case PHOTOMETRIC_YCBCR:
            if (compression != COMPRESSION_JPEG)
                throw Failure("YCbCr TIFF without JPEG compression is not supported: " + path);
            // Makes libtiff upsample and convert to RGB while decoding. It must be set before the
            // tile or row size is asked for, because the sizes depend on this mode.
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            photoName = "YCbCr (JPEG), read as RGB";
            img.space = CLRSPACE_RGB;
            break;
        default:
            throw Failure("TIFF photometric interpretation " + std::to_string(photo) +
                          " is not supported (zuclr reads RGB, CMYK, CIELab and grey): " + path);
    }
    // The number of samples stored per pixel, as opposed to channels, the number kept. Grey stores
    // 1 and keeps 3.
    const int fileSamples = grey ? 1 : channels;
    if (extra > 0)
        throw Failure("TIFF with " + std::to_string(extra) +
                      " extra samples (alpha) is not supported: " + path);
    if (spp != fileSamples)
        throw Failure("TIFF " + std::string(photoName) + " with " + std::to_string(spp) +
                      " samples per pixel is not supported: " + path);
    if (bps != 8 && bps != 16)
        throw Failure("TIFF with " + std::to_string(bps) +
                      " bits per sample is not supported (zuclr reads 8 and 16): " + path);
    // Signed samples are accepted for Lab alone, whose a and b axes run below zero; in the other
    // spaces unsigned8 would misread them.
    if (sampleFormat != SAMPLEFORMAT_UINT && !(img.space == CLRSPACE_LAB && sampleFormat == SAMPLEFORMAT_INT))
        throw Failure("TIFF sample format " + std::to_string(sampleFormat) +
                      " is not supported: " + path);
    // Must come before the casts to int32_t and the products below, which rely on a size that has
    // been accepted.
    CheckSize(w, h, img.space, path);
    img.width = static_cast<int32_t>(w);
    img.height = static_cast<int32_t>(h);

    // The file's samples, pixel by pixel, from strips or tiles, contiguous or
    // plane by plane.
    const bool separate = planar == PLANARCONFIG_SEPARATE && fileSamples > 1;
    // A planar file is read one plane per pass. Planar CMYK takes 4 passes with 1 sample per pixel
    // in a row, while contiguous CMYK takes 1 pass with 4.
    const int passes = separate ? fileSamples : 1;
    const int perPixel = separate ? 1 : fileSamples;  // samples per pixel in a row of the file
    const size_t bytesPerSample = bps / 8;
    const size_t rowSamples = static_cast<size_t>(w) * fileSamples, allSamples = rowSamples * h;
    std::vector<uint16_t> samples;
    // Copies n pixels of a decoded row to column x0 of row y, interleaving the planes on the way.
    // The plane number s counts only for planar files. For planar CMYK of width 10, the pixel at
    // row 2, column 3 of plane 1 lands at (2 * 10 + 3) * 4 + 1 = 93. The buffer must already have
    // been grown to cover row y.
    auto take = [&](const uint8_t* src, uint32_t x0, uint32_t y, uint32_t n, int s) {
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < perPixel; ++k) {
                const uint8_t* v = src + (static_cast<size_t>(i) * perPixel + k) * bytesPerSample;
                uint16_t value = v[0];
                // libtiff has already brought 16-bit samples to the byte order of the machine, so
                // a plain copy is enough; memcpy also avoids any demand on the alignment of the
                // row.
                if (bytesPerSample == 2) std::memcpy(&value, v, 2);
                samples[(static_cast<size_t>(y) * w + x0 + i) * fileSamples + (separate ? s : k)] = value;
            }
    };
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileSize = TIFFTileSize(t);
        // Bounds the reads made by take, which trusts that a tile holds tw x th pixels. A zero
        // tile width or height would also keep the loops below from advancing.
        if (tw == 0 || th == 0 || tileSize < static_cast<tmsize_t>(tw) * th * perPixel * static_cast<tmsize_t>(bytesPerSample))
            throw Failure("TIFF tiles are smaller than their pixels: " + path);
        std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
        for (int s = 0; s < passes; ++s)
            for (uint32_t ty = 0; ty < h; ty += th)
                for (uint32_t tx = 0; tx < w; tx += tw) {
                    // Tiles of the last row may reach below the image, so the need is cut at h.
                    // With h = 100 and th = 64, the second row of tiles asks for 100 rows, not
                    // 128. Later planes find the buffer at full size already.
                    GrowTo(samples, std::min<size_t>(h, size_t{ty} + th) * rowSamples, allSamples);
                    if (TIFFReadTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(s)) < 0)
                        throw Failure("damaged TIFF file (" + TiffReason() + "): " + path);
                    // Edge tiles are stored at full size with padding. The loop stops at the
                    // bottom edge and the min below at the right edge, while the step from row to
                    // row in the tile stays tw pixels.
                    for (uint32_t r = 0; r < th && ty + r < h; ++r)
                        take(&tile[static_cast<size_t>(r) * tw * perPixel * bytesPerSample], tx, ty + r,
                             std::min(tw, w - tx), s);
                }
    } else {
        const tmsize_t lineSize = TIFFScanlineSize(t);
        // Bounds the reads made by take from the row buffer, as the check on tiles does above.
        if (lineSize < static_cast<tmsize_t>(w) * perPixel * static_cast<tmsize_t>(bytesPerSample))
            throw Failure("TIFF rows are shorter than their pixels: " + path);
        std::vector<uint8_t> line(static_cast<size_t>(lineSize));
        // Rows are asked for in ascending order within a plane, since compressed strips decode
        // sequentially and going back would mean decoding a strip again, where that is possible at
        // all.
        for (int s = 0; s < passes; ++s)
            for (uint32_t y = 0; y < h; ++y) {
                GrowTo(samples, (size_t{y} + 1) * rowSamples, allSamples);
                if (TIFFReadScanline(t, line.data(), y, static_cast<uint16_t>(s)) < 0)
                    throw Failure("damaged TIFF file (" + TiffReason() + "): " + path);
                take(line.data(), 0, y, w, s);
            }
    }

    // To the 8-bit pixels of the space: 16-bit samples rounded to 8 bits,
    // CIELab a and b kept signed, ICC Lab's offset removed, grey repeated.
    auto unsigned8 = [&](uint16_t v) {
        // Scales with rounding instead of dropping the low byte: 32767 becomes 127, 32768 becomes
        // 128 and 65535 becomes 255. The largest product, 65535 * 255 + 32767, still fits 32 bits.
        return static_cast<uint8_t>(bps == 8 ? v : (uint32_t{v} * 255 + 32767) / 65535);
    };
    auto signed8 = [&](uint16_t v, bool offset) {
        // Adding 128 before the shift rounds to the nearest step of 256. With an offset, 33024
        // gives (256 + 128) >> 8 = 1. The top value 65535 gives 32895 >> 8 = 128, which would wrap
        // to -128 as a signed byte, hence the clamp.
        int x = bps == 8 ? (offset ? v - 128 : static_cast<int8_t>(v))
                         : ((offset ? v - 32768 : static_cast<int16_t>(v)) + 128) >> 8;
        return static_cast<uint8_t>(std::clamp(x, -128, 127));
    };
    img.pixels.resize(static_cast<size_t>(w) * h * channels);
    const size_t pixels = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < pixels; ++i) {
        // The two strides differ for grey, where one stored sample becomes three output bytes.
        const uint16_t* in = &samples[i * fileSamples];
        uint8_t* out = &img.pixels[i * channels];
        if (grey) {
            const uint8_t v = unsigned8(in[0]);
            // In a min-is-white file 0 means white, so the value is flipped after it has been
            // reduced to 8 bits.
            out[0] = out[1] = out[2] = invert ? static_cast<uint8_t>(255 - v) : v;
        } else if (img.space == CLRSPACE_LAB) {
            // Lightness is unsigned in both Lab encodings; a and b alone carry a sign or an
            // offset.
            out[0] = unsigned8(in[0]);
            out[1] = signed8(in[1], iccLab);
            out[2] = signed8(in[2], iccLab);
        } else {
            for (int k = 0; k < channels; ++k) out[k] = unsigned8(in[k]);
        }
    }

    // The profile bytes belong to the TIFF handle and vanish when closer runs, so they are copied
    // into the image here.
    uint32_t iccLen = 0;
    void* iccData = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccLen, &iccData) && iccData && iccLen)
        img.icc.assign(static_cast<uint8_t*>(iccData), static_cast<uint8_t*>(iccData) + iccLen);
    img.details = {{"photometric", photoName},
                   {"samples", std::to_string(spp) + " x " + std::to_string(bps) + " bits" +
                                   (separate ? ", planar" : "") + (bps == 16 ? ", read as 8" : "")},
                   {"layout", TIFFIsTiled(t) ? "tiles" : "strips"},
                   {"compression", CompressionName(compression)},
                   {"pages", std::to_string(TIFFNumberOfDirectories(t))}};
    return img;
}

// Writes 8-bit contiguous rows of 3 or 4 samples without compression. The descriptor stays the
// caller's; errors are thrown before the output is committed.
void WriteTiff(int fd, const std::string& path, const Image& img) {
    SilenceTiff();
    g_tiffError.clear();
    // TIFFClose closes the descriptor it was given, yet TempOutput still needs its own for the
    // mode and the sync, so libtiff receives a duplicate.
    const int dupFd = dup(fd);
    if (dupFd < 0) throw Failure("cannot write output (" + Errno() + "): " + path);
    TIFF* t = TIFFFdOpen(dupFd, path.c_str(), "w");
    if (!t) {
        // A failed TIFFFdOpen has not taken over the duplicate, so it is closed here.
        close(dupFd);
        throw Failure("cannot write output (" + TiffReason() + "): " + path);
    }
    TiffCloser closer{t};
    const int channels = img.space == CLRSPACE_CMYK ? 4 : 3;
    // The samples are written untouched, so labOffset must describe how a and b are already stored
    // in the pixels: offset by 128 for ICC Lab, signed for CIELab.
    const uint16_t photo = img.space == CLRSPACE_CMYK  ? PHOTOMETRIC_SEPARATED
                           : img.space == CLRSPACE_LAB ? (img.labOffset ? PHOTOMETRIC_ICCLAB : PHOTOMETRIC_CIELAB)
                                                       : PHOTOMETRIC_RGB;
    // The tags describing the layout must be in place before the first row is written, because
    // libtiff sizes its strips from them.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The default strip size is derived from the width and the samples per pixel, so this has to
    // follow those tags.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_SOFTWARE, "zuclr");
    if (photo == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    if (!img.icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(img.icc.size()), img.icc.data());
    // libtiff takes a writable row, so each row is copied out of the constant image first.
    std::vector<uint8_t> line(static_cast<size_t>(img.width) * channels);
    for (int32_t y = 0; y < img.height; ++y) {
        std::memcpy(line.data(), &img.pixels[static_cast<size_t>(y) * line.size()], line.size());
        if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) < 0)
            throw Failure("cannot write output (" + TiffReason() + "): " + path);
    }
    // Forces the remaining strip data and the directory out while a failure can still be thrown;
    // left to the closer, it would go unnoticed and a truncated file could be committed.
    if (!TIFFFlush(t)) throw Failure("cannot write output (" + TiffReason() + "): " + path);
}

// ---- PNG -------------------------------------------------------------------

struct PngError {
    // Filled by PngErrorFn before the jump. The object lives in the frame of the reader or writer,
    // so the text is still there after the jump.
    std::string message;
};

// libpng requires that an error handler does not return. The message is saved first, then control
// goes to the setjmp of the function that created p.
void PngErrorFn(png_structp p, png_const_charp msg) {
    static_cast<PngError*>(png_get_error_ptr(p))->message = msg;
    png_longjmp(p, 1);
}
// Replaces the default handler, which would print warnings to standard error.
void PngWarningFn(png_structp, png_const_charp) {}

// Lets libpng turn palette, grey and 16-bit files into 8-bit RGB while it decodes. Refusals of
// this function and errors of libpng leave by the same jump, so that cleanup happens in one place.
Image ReadPng(const std::string& path) {
    FILE* f = OpenInput(path);
    FileCloser closer{f};
    PngError err;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, PngErrorFn, PngWarningFn);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    if (!info) {
        // Also covers a failed first allocation, since libpng accepts a null p here.
        png_destroy_read_struct(&p, nullptr, nullptr);
        throw Failure("out of memory reading: " + path);
    }
    // Objects with destructors that are in use during decoding are declared ahead of setjmp; a
    // jump over a living object's destructor would be undefined.
    Image img;
    std::vector<png_bytep> rows;
    std::string refusal;
    // Reached a second time when something jumps. A filled refusal marks a file that was
    // understood but not accepted; otherwise the message from libpng is reported.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        if (!refusal.empty()) throw Failure(refusal + ": " + path);
        throw Failure("not a readable PNG file (" + err.message + "): " + path);
    }
    png_init_io(p, f);
    png_read_info(p, info);
    const png_uint_32 w = png_get_image_width(p, info), h = png_get_image_height(p, info);
    const int colourType = png_get_color_type(p, info), depth = png_get_bit_depth(p, info);
    if (colourType & PNG_COLOR_MASK_ALPHA) {
        refusal = "PNG with an alpha channel is not supported (zuclr converts colour only)";
        png_longjmp(p, 1);
    }
    // ImageBytes writes its reason into refusal, so the jump target reports it.
    if (ImageBytes(CLRSPACE_RGB, w, h, nullptr, &refusal) < 0) png_longjmp(p, 1);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
    if (colourType == PNG_COLOR_TYPE_GRAY) {
        // Expansion scales the values to the full range, so that in a 1-bit file a 1 becomes 255,
        // not 1. It applies to depths below 8.
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(p);
        png_set_gray_to_rgb(p);
    }
    // Scales with rounding to 8 bits, where stripping would just cut off the low byte.
    if (depth == 16) png_set_scale_16(p);
    // Gives 7 passes for an interlaced file and 1 otherwise. It has to be called before the update
    // below, which fixes the output layout.
    const int passes = png_set_interlace_handling(p);
    png_read_update_info(p, info);
    // Confirms that the transformations really lead to 3 bytes per pixel, as the row pointers
    // assume. A palette with transparency, for instance, expands to 4 bytes and is refused here.
    if (png_get_rowbytes(p, info) != static_cast<size_t>(w) * 3) {
        refusal = "PNG layout is not supported";
        png_longjmp(p, 1);
    }
    img.space = CLRSPACE_RGB;
    img.width = static_cast<int32_t>(w);
    img.height = static_cast<int32_t>(h);
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    if (passes == 1) {
        for (png_uint_32 y = 0; y < h; ++y) {
            // The row address is taken after growing, because growing may move the pixels.
            GrowTo(img.pixels, (size_t{y} + 1) * rowBytes, rowBytes * h);
            png_read_row(p, &img.pixels[y * rowBytes], nullptr);
        }
    } else {
        // Every pass of an interlaced image fills rows all over the image.
        img.pixels.resize(rowBytes * h);
        rows.resize(h);
        // These pointers stay valid because the pixels already have their final size.
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = &img.pixels[y * rowBytes];
        png_read_image(p, rows.data());
    }
    // Reads the chunks after the image data, so damage up to the end of the file is still found.
    png_read_end(p, nullptr);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLen = 0;
    // The profile is owned by info and must be copied before the structures are destroyed.
    if (png_get_iCCP(p, info, &name, &compression, &profile, &profileLen) && profile)
        img.icc.assign(profile, profile + profileLen);
    const char* kind = colourType == PNG_COLOR_TYPE_PALETTE ? "palette, read as RGB"
                       : colourType == PNG_COLOR_TYPE_GRAY  ? "grey, read as RGB"
                                                            : "RGB";
    png_destroy_read_struct(&p, &info, nullptr);
    img.format = FileFormat::Png;
    const int fileChannels = colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_PALETTE ? 1 : 3;
    img.details = {{"colour type", kind},
                   {"samples", std::to_string(fileChannels) + " x " + std::to_string(depth) + " bits"}};
    return img;
}

// Expects three bytes per pixel in RGB order. The stream is neither flushed nor closed here;
// WriteImage does both and checks them.
void WritePng(FILE* f, const std::string& path, const Image& img) {
    PngError err;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, PngErrorFn, PngWarningFn);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    if (!info) {
        png_destroy_write_struct(&p, nullptr);
        throw Failure("out of memory writing: " + path);
    }
    // Allocated before setjmp, so that an error jump does not skip its destructor.
    std::vector<png_bytep> rows(static_cast<size_t>(img.height));
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        throw Failure("cannot write output (" + err.message + "): " + path);
    }
    png_init_io(p, f);
    png_set_IHDR(p, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The profile chunk has to precede the image data, so it is set before png_write_info.
    if (!img.icc.empty())
        png_set_iCCP(p, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, img.icc.data(),
                     static_cast<png_uint_32>(img.icc.size()));
    png_write_info(p, info);
    for (int32_t y = 0; y < img.height; ++y)
        rows[y] = const_cast<png_bytep>(&img.pixels[static_cast<size_t>(y) * img.width * 3]);
    png_write_image(p, rows.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
}

// ---- JPEG ------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: libjpeg knows just the address of mgr, and JpegErrorExit casts
    // it back to the whole structure.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg expects this not to return. The text is formatted before the jump because the jump
// target destroys the codec object.
void JpegErrorExit(j_common_ptr c) {
    JpegError* e = reinterpret_cast<JpegError*>(c->err);
    c->err->format_message(c, e->message);
    longjmp(e->jump, 1);
}
// Warnings are silent, except that entropy data ending before the image
// does is an error: libjpeg would fill the rest with grey and go on.
void JpegMessage(j_common_ptr c, int level) {
    // Negative levels are warnings and the others are trace messages. Both codes stand for missing
    // entropy data, so a truncated file fails instead of yielding a partly made-up image.
    if (level < 0 && (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER))
        JpegErrorExit(c);
}
// Used when writing, where no message needs to be turned into an error.
void JpegSilent(j_common_ptr, int) {}

const char* JpegSpaceName(J_COLOR_SPACE s) {
    switch (s) {
        case JCS_GRAYSCALE: return "grey";
        case JCS_RGB: return "RGB";
        case JCS_YCbCr: return "YCbCr";
        case JCS_CMYK: return "CMYK";
        case JCS_YCCK: return "YCCK";
        default: return "other";
    }
}

// Planes of an Adobe YCCK file hold the colour of inverted CMYK (0 = full
// ink) and an inverted K; the library's YCCK holds the colour of the
// complemented inks and K as it is. Inverting the colour negates the
// chroma about 128 and complements Y, so the planes map one to one.
void AdobeYcckToLibrary(uint8_t* p, size_t pixels) {
    // Chroma is mirrored about 128: 100 becomes 156 and 128 stays. A stored 0 would become 256,
    // which does not fit a byte, so it is capped at 255. Y and K are plain complements.
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        p[0] = static_cast<uint8_t>(255 - p[0]);
        p[1] = static_cast<uint8_t>(std::min(255, 256 - p[1]));
        p[2] = static_cast<uint8_t>(std::min(255, 256 - p[2]));
        p[3] = static_cast<uint8_t>(255 - p[3]);
    }
}

// One decoded component plane at its stored resolution.
struct Plane {
    // Borrowed from the decoder's plane buffer, which must outlive this view. The stride is in
    // bytes and may exceed width, because rows are padded to whole blocks.
    const uint8_t* data;
    size_t stride;
    uint32_t width, height;  // samples that belong to the image
    // Coordinates outside the plane take the nearest edge sample, so the filter can ask for row -1
    // or the row after the last. Width and height must be at least 1.
    uint8_t at(int64_t x, int64_t y) const {
        x = std::clamp<int64_t>(x, 0, width - 1);
        y = std::clamp<int64_t>(y, 0, height - 1);
        return data[static_cast<size_t>(y) * stride + static_cast<size_t>(x)];
    }
};

// Brings a component to full resolution into every fourth byte of out. Half
// resolution across, down or both is interpolated with libjpeg's triangle
// filter, to the same bytes as its own decoder gives
// for colour output; other factors repeat samples.
void UpsamplePlane(const Plane& p, int hs, int vs, int maxH, int maxV, uint32_t w, uint32_t h,
                   uint8_t* out) {
    // Compares sampling factors to see how far the plane is reduced. With maxH = 2, a component
    // with hs = 1 has half the columns.
    const bool h2 = 2 * hs == maxH, v1 = vs == maxV, v2 = 2 * vs == maxV;
    // Holds one output row at twice the plane's width, which may be a sample more than the image
    // needs when w is odd.
    std::vector<uint8_t> row(2 * static_cast<size_t>(p.width) + 2);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* o = out + static_cast<size_t>(y) * w * 4;
        // The interpolation needs a neighbour across. A plane of one column fails this test and
        // ends in the repeating branch at the bottom.
        if (h2 && (v1 || v2) && p.width >= 2) {
            const int64_t iy = v2 ? y / 2 : y;
            // Picks the second nearest stored row. Output row 4 lies in the upper half of stored
            // row 2 and blends with row 1, while output row 5 blends row 2 with row 3. The
            // out-of-range rows at the edges are clamped by Plane::at.
            const int64_t fy = v2 ? (y % 2 ? iy + 1 : iy - 1) : iy;
            const int64_t dw = p.width;
            if (v2) {
                // Column sums 3 x near row + far row, then 3:1 across.
                auto sum = [&](int64_t x) { return p.at(x, iy) * 3 + p.at(x, fy); };
                int last = sum(0), cur = sum(0), next = sum(1);
                // The first and last samples have no outer neighbour and use their own sum four
                // times. The weights add up to 16: a flat area of 100 has sums of 400, and (400 *
                // 4 + 8) >> 4 is 100 again.
                row[0] = static_cast<uint8_t>((cur * 4 + 8) >> 4);
                row[1] = static_cast<uint8_t>((cur * 3 + next + 7) >> 4);
                for (int64_t x = 1; x < dw - 1; ++x) {
                    last = cur;
                    cur = next;
                    next = sum(x + 1);
                    // The rounding term alternates between 8 for left and 7 for right samples, so
                    // ties do not drift in one direction. For neighbouring sums 400 and 480, the
                    // two samples between them become (1200 + 480 + 7) >> 4 = 105 and (1440 + 400
                    // + 8) >> 4 = 115.
                    row[2 * x] = static_cast<uint8_t>((cur * 3 + last + 8) >> 4);
                    row[2 * x + 1] = static_cast<uint8_t>((cur * 3 + next + 7) >> 4);
                }
                last = cur;
                cur = next;
                row[2 * dw - 2] = static_cast<uint8_t>((cur * 3 + last + 8) >> 4);
                row[2 * dw - 1] = static_cast<uint8_t>((cur * 4 + 7) >> 4);
            } else {
                auto in = [&](int64_t x) { return static_cast<int>(p.at(x, iy)); };
                // Full vertical resolution, so the blend is across only, with 3 parts near and 1
                // part far. Stored 10 and 20 give (30 + 20 + 2) >> 2 = 13 and (60 + 10 + 1) >> 2 =
                // 17 between them, and the outer samples are copied.
                row[0] = static_cast<uint8_t>(in(0));
                row[1] = static_cast<uint8_t>((in(0) * 3 + in(1) + 2) >> 2);
                for (int64_t x = 1; x < dw - 1; ++x) {
                    row[2 * x] = static_cast<uint8_t>((in(x) * 3 + in(x - 1) + 1) >> 2);
                    row[2 * x + 1] = static_cast<uint8_t>((in(x) * 3 + in(x + 1) + 2) >> 2);
                }
                row[2 * dw - 2] = static_cast<uint8_t>((in(dw - 1) * 3 + in(dw - 2) + 1) >> 2);
                row[2 * dw - 1] = static_cast<uint8_t>(in(dw - 1));
            }
            // Writes every fourth byte, leaving the other components alone. The min keeps the
            // index inside the interpolated row.
            for (uint32_t x = 0; x < w; ++x) o[x * 4] = row[std::min<size_t>(x, 2 * dw - 1)];
        } else if (hs == maxH && v2) {
            // Half height at full width blends vertically alone. The bias of 1 on even rows and 2
            // on odd rows plays the part of the alternating rounding above.
            const int64_t iy = y / 2, fy = y % 2 ? iy + 1 : iy - 1;
            const int bias = y % 2 ? 2 : 1;
            for (uint32_t x = 0; x < w; ++x)
                o[x * 4] = static_cast<uint8_t>((p.at(x, iy) * 3 + p.at(x, fy) + bias) >> 2);
        } else {
            // Maps output positions back by integer division, so with hs = 1 and maxH = 4 the
            // columns 0 to 3 repeat sample 0. Components at full resolution are simply copied.
            const int64_t sy = static_cast<int64_t>(y) * vs / maxV;
            for (uint32_t x = 0; x < w; ++x) o[x * 4] = p.at(static_cast<int64_t>(x) * hs / maxH, sy);
        }
    }
}

// Takes one of two routes. YCCK files are read as raw component planes and upsampled here, so that
// the library's own conversion can follow; the others are decoded by libjpeg to RGB or CMYK rows.
Image ReadJpeg(const std::string& path) {
    FILE* f = OpenInput(path);
    FileCloser closer{f};
    jpeg_decompress_struct cinfo;
    JpegError err;
    // The error manager must be set before the decompressor is created, since creation itself can
    // fail and report through it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegMessage;
    Image img;
    std::vector<std::vector<uint8_t>> planes;
    std::vector<std::vector<JSAMPROW>> planeRows;
    std::vector<JSAMPARRAY> compRows;
    std::vector<uint8_t> line;
    // Every object that lives across a libjpeg call is made before the
    // jump target, so that an error jump skips no destructor.
    std::string refusal, why, sampling, read;
    JOCTET* icc = nullptr;
    unsigned int iccLen = 0;
    // Shared exit for errors of libjpeg and for refusals set below. It releases the codec and the
    // profile buffer, then throws, so no exception passes through the C library.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(icc);
        if (!refusal.empty()) throw Failure(refusal + ": " + path);
        throw Failure("not a readable JPEG file (" + std::string(err.message) + "): " + path);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    // The profile is spread over APP2 markers, which libjpeg discards unless asked to keep them
    // before the header is read.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // Joins the saved markers into a buffer from malloc that this function must free. Without a
    // profile icc stays null.
    jpeg_read_icc_profile(&cinfo, &icc, &iccLen);
    const J_COLOR_SPACE fileSpace = cinfo.jpeg_color_space;
    const int components = cinfo.num_components;
    const bool adobe = cinfo.saw_Adobe_marker;
    const uint32_t w = cinfo.image_width, h = cinfo.image_height;
    for (int c = 0; c < cinfo.num_components; ++c) {
        if (c) sampling += ',';
        sampling += std::to_string(cinfo.comp_info[c].h_samp_factor);
        sampling += 'x';
        sampling += std::to_string(cinfo.comp_info[c].v_samp_factor);
    }
    // The space has not been chosen yet, so the size is checked as CMYK, with four bytes per
    // pixel, even for a file that will become RGB.
    if (ImageBytes(CLRSPACE_CMYK, w, h, nullptr, &why) < 0) {
        refusal = why;
        longjmp(err.jump, 1);
    }
    img.width = static_cast<int32_t>(w);
    img.height = static_cast<int32_t>(h);
    read = "RGB";
    if (fileSpace == JCS_YCCK) {
        // The Y, Cb, Cr and K planes as they are stored, brought to full
        // resolution; the library's YCCK converter does the rest.
        img.space = CLRSPACE_YCCK;
        read = "YCCK planes, converted by the library";
        // Raw output skips libjpeg's upsampling and colour conversion. It has to be selected
        // before jpeg_start_decompress.
        cinfo.raw_data_out = TRUE;
        cinfo.out_color_space = JCS_YCCK;
        jpeg_start_decompress(&cinfo);
        const int nc = cinfo.num_components;
        const int maxV = cinfo.max_v_samp_factor, maxH = cinfo.max_h_samp_factor;
        // Raw data arrives in groups of maxV * 8 image rows, rounded up to cover the last part.
        // For h = 100 and maxV = 2 that is (100 + 15) / 16 = 7 groups.
        const uint32_t groups = (h + maxV * DCTSIZE - 1) / (maxV * DCTSIZE);
        planes.resize(nc);
        planeRows.resize(nc);
        compRows.resize(nc);
        for (int c = 0; c < nc; ++c) {
            // Sized once for all groups, so pointers into this table stay valid. With 7 groups, a
            // component with a vertical factor of 1 has 7 * 8 = 56 rows.
            planeRows[c].resize(static_cast<size_t>(groups) * cinfo.comp_info[c].v_samp_factor * DCTSIZE);
        }
        for (uint32_t g = 0; cinfo.output_scanline < cinfo.output_height; ++g) {
            for (int c = 0; c < nc; ++c) {
                // The plane grows as groups are decoded; the row pointers of
                // this group are taken after it has.
                const size_t stride = cinfo.comp_info[c].width_in_blocks * DCTSIZE;
                const size_t first = static_cast<size_t>(g) * cinfo.comp_info[c].v_samp_factor * DCTSIZE;
                const size_t end = first + static_cast<size_t>(cinfo.comp_info[c].v_samp_factor) * DCTSIZE;
                // The plane may move here, leaving the pointers of earlier groups stale; these are
                // not used again, since libjpeg gets just the rows of the current group.
                GrowTo(planes[c], end * stride, planeRows[c].size() * stride);
                for (size_t r = first; r < end; ++r) planeRows[c][r] = &planes[c][r * stride];
                compRows[c] = &planeRows[c][first];
            }
            // Zero means that no rows were delivered; without this exit output_scanline would
            // stand still and the loop would not end.
            if (jpeg_read_raw_data(&cinfo, compRows.data(), maxV * DCTSIZE) == 0) {
                refusal = "truncated JPEG file";
                longjmp(err.jump, 1);
            }
        }
        img.pixels.resize(static_cast<size_t>(w) * h * 4);
        for (int c = 0; c < 4; ++c) {
            const jpeg_component_info& ci = cinfo.comp_info[c];
            // The stride counts whole blocks, while width and height count the samples that belong
            // to the image, so that padding at the right and bottom does not enter the
            // interpolation.
            Plane plane{planes[c].data(), ci.width_in_blocks * DCTSIZE, ci.downsampled_width,
                        ci.downsampled_height};
            // Component c fills byte c of the four-byte pixels, and the four calls together
            // interleave the planes.
            UpsamplePlane(plane, ci.h_samp_factor, ci.v_samp_factor, maxH, maxV, w, h,
                          img.pixels.data() + c);
        }
        // Runs after upsampling, so the interpolation works on the stored values and the inversion
        // is applied once per pixel.
        if (adobe) AdobeYcckToLibrary(img.pixels.data(), static_cast<size_t>(w) * h);
    } else {
        const bool cmyk = fileSpace == JCS_CMYK;
        img.space = cmyk ? CLRSPACE_CMYK : CLRSPACE_RGB;
        // libjpeg converts grey and YCbCr to RGB itself, but it hands out CMYK as stored, which
        // leaves the Adobe inversion to the loop below.
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        if (cmyk) read = adobe ? "CMYK (Adobe inverted inks, re-inverted)" : "CMYK";
        jpeg_start_decompress(&cinfo);
        const int channels = cmyk ? 4 : 3;
        const size_t rowBytes = static_cast<size_t>(w) * channels;
        while (cinfo.output_scanline < cinfo.output_height) {
            GrowTo(img.pixels, (size_t{cinfo.output_scanline} + 1) * rowBytes, rowBytes * h);
            // Taken anew for every row, because the growth just above may have moved the pixels.
            JSAMPROW row = &img.pixels[static_cast<size_t>(cinfo.output_scanline) * rowBytes];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        // With the Adobe marker 0 means full ink, so a stored 0 becomes 255.
        if (cmyk && adobe)
            for (uint8_t& v : img.pixels) v = static_cast<uint8_t>(255 - v);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (icc) {
        // The profile is an independent malloc buffer, so it is still readable after the
        // decompressor has been destroyed.
        img.icc.assign(icc, icc + iccLen);
        std::free(icc);
    }
    img.format = FileFormat::Jpeg;
    img.details = {{"stored as", std::string(JpegSpaceName(fileSpace)) + (adobe ? " (Adobe marker)" : "")},
                   {"samples", std::to_string(components) + " x 8 bits"},
                   {"sampling", sampling},
                   {"read as", read}};
    return img;
}

// Expects RGB pixels of three bytes. As in WritePng, closing the stream and checking that are left
// to WriteImage.
void WriteJpeg(FILE* f, const std::string& path, const Image& img) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        throw Failure("cannot write output (" + std::string(err.message) + "): " + path);
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(img.width);
    cinfo.image_height = static_cast<JDIMENSION>(img.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so they are set after it, and the quality is set
    // after the defaults so as not to be overwritten.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can be written only between jpeg_start_compress and the first row of the image.
    if (!img.icc.empty())
        jpeg_write_icc_profile(&cinfo, img.icc.data(), static_cast<unsigned>(img.icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            &img.pixels[static_cast<size_t>(cinfo.next_scanline) * img.width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes the last data and the end marker, so it must succeed before the stream is closed.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

// ---- PPM -------------------------------------------------------------------

Image ReadPpm(const std::string& path) {
    // Loads the whole file first and parses the header from memory, so the header can have any
    // length and the pixel data is checked against what is really there.
    FILE* f = OpenInput(path);
    FileCloser closer{f};
    const std::vector<uint8_t> data = ReadAll(fileno(f), path);
    size_t at = 2;
    // Reads the next decimal number of the header from position at, which moves past it. Returns
    // false when there is no digit, and out is then left unchanged.
    auto number = [&](long* out) {
        for (;;) {
            while (at < data.size() && std::isspace(data[at])) ++at;
            // A comment runs to the end of its line. The loop then starts over, because more
            // blanks or another comment may follow.
            if (at < data.size() && data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
                continue;
            }
            break;
        }
        long v = 0;
        size_t digits = 0;
        // At most ten digits are taken, which keeps the value within a 64-bit long; ImageBytes
        // judges the size afterwards.
        while (at < data.size() && std::isdigit(data[at]) && digits < 10) {
            v = v * 10 + (data[at++] - '0');
            ++digits;
        }
        if (!digits) return false;
        *out = v;
        return true;
    };
    long w = 0, h = 0, maxval = 0;
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6' || !number(&w) || !number(&h) ||
        !number(&maxval) || at >= data.size() || !std::isspace(data[at]))
        throw Failure("not a binary PPM file (P6): " + path);
    // Skips exactly one whitespace byte. The pixels start right after it, and a first sample of 10
    // or 32 would look like whitespace itself.
    ++at;
    if (maxval != 255)
        throw Failure("PPM with maximum value " + std::to_string(maxval) +
                      " is not supported (zuclr reads 255): " + path);
    std::string why;
    const int64_t bytes = ImageBytes(CLRSPACE_RGB, w, h, nullptr, &why);
    if (bytes < 0) throw Failure(why + ": " + path);
    // Rejects a short file, whereas bytes after the pixels are ignored.
    if (data.size() - at < static_cast<size_t>(bytes))
        throw Failure("PPM file is shorter than its " + Dims(w, h) + " pixels: " + path);
    Image img;
    img.format = FileFormat::Ppm;
    img.space = CLRSPACE_RGB;
    img.width = static_cast<int32_t>(w);
    img.height = static_cast<int32_t>(h);
    img.pixels.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + bytes));
    img.details = {{"samples", "3 x 8 bits"}};
    return img;
}

// True when all n bytes were accepted by the stream. They may still sit in its buffer, so the
// flush and close must be checked as well.
bool WriteAllFile(FILE* f, const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, f) == n; }

// ---- raw -------------------------------------------------------------------

Image ReadRaw(const std::string& path, const RawShape& raw) {
    // Nothing in a raw file describes it, so the shape comes from the caller: a width of 0 stands
    // for no size and a negative space for no space.
    if (raw.width == 0) throw Failure("raw input needs --size WIDTHxHEIGHT: " + path);
    if (raw.space < 0) throw Failure("raw input needs --from SPACE: " + path);
    std::string why;
    const int64_t bytes = ImageBytes(raw.space, raw.width, raw.height, raw.yuv, &why);
    if (bytes < 0) throw Failure(why + ": " + path);
    std::vector<uint8_t> data;
    if (path == "-") {
        data = ReadAll(0, "standard input");
    } else {
        FILE* f = OpenInput(path);
        FileCloser closer{f};
        data = ReadAll(fileno(f), path);
    }
    // The length must match exactly, unlike in a PPM. It is the one sign that the size, space or
    // layout given does not fit the data.
    if (static_cast<int64_t>(data.size()) != bytes)
        throw Failure("raw data is " + std::to_string(data.size()) + " bytes, but a " +
                      Dims(raw.width, raw.height) + " " + SpaceName(raw.space) +
                      (raw.yuv ? " (" + raw.yuv->name + ")" : std::string()) + " image is " +
                      std::to_string(bytes) + " bytes: " + (path == "-" ? "standard input" : path));
    Image img;
    img.format = FileFormat::Raw;
    img.space = raw.space;
    img.width = raw.width;
    img.height = raw.height;
    img.pixels = std::move(data);
    img.details = {{"bytes", std::to_string(bytes)}};
    return img;
}

// ---- atomic output ---------------------------------------------------------

char g_pending[4096];  // temporary file being written, for the signal handler

// Owns a temporary file beside the target. Write through fd(), then call Commit; without a
// successful Commit the destructor deletes the file and an existing target stays as it was. There
// is a single g_pending, so one object may be active at a time.
class TempOutput {
public:
    explicit TempOutput(const std::string& target) : target_(target) {
        const size_t slash = target.find_last_of('/');
        // Folder of the target: "a/b" gives "a", "/b" gives "/" and a bare name gives ".".
        const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw Failure("output folder does not exist: " + target);
        if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw Failure("output is a folder, not a file: " + target);
        // The temporary file shares the target's folder because rename cannot cross file systems.
        // For "out/pic.png" the pattern is "out/.pic.png.XXXXXX", whose last six characters
        // mkstemp replaces.
        std::string pattern = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                              "." + base + ".XXXXXX";
        // Equality is refused too, since g_pending also needs room for the terminating zero.
        if (pattern.size() >= sizeof g_pending) throw Failure("output name too long: " + target);
        // mkstemp writes the final name into its argument, so it needs a modifiable,
        // zero-terminated buffer.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ < 0) throw Failure("cannot write output (" + Errno() + "): " + target);
        temp_ = name.data();
        // Publishes the name for RemovePendingOutput. This is done once the file exists, and the
        // copy includes the terminating zero.
        std::memcpy(g_pending, temp_.c_str(), temp_.size() + 1);
    }
    ~TempOutput() {
        if (fd_ >= 0) close(fd_);
        if (!committed_) {
            unlink(temp_.c_str());
            g_pending[0] = 0;
        }
    }
    int fd() const { return fd_; }
    // Sets the mode, syncs, closes and renames, in this order. A throw at any step leaves
    // committed_ false, so the destructor removes the temporary file.
    void Commit() {
        // The mask can be read only by setting it, so it is put back at once.
        const mode_t mask = umask(0);
        umask(mask);
        // mkstemp creates the file readable by its owner alone; this gives it the mode of an
        // ordinary new file, 0644 under a mask of 022. The sync comes before the rename so that
        // the target name does not come to stand for data that has not reached the disk.
        if (fchmod(fd_, 0666 & ~mask) != 0 || fsync(fd_) != 0)
            throw Failure("cannot write output (" + Errno() + "): " + target_);
        const int r = close(fd_);
        // Cleared before the result is checked, so that the destructor does not close the same
        // number again, which may by then belong to another file.
        fd_ = -1;
        if (r != 0) throw Failure("cannot write output (" + Errno() + "): " + target_);
        // Replaces an existing target in one step, so a reader sees either the old file or the
        // complete new one.
        if (rename(temp_.c_str(), target_.c_str()) != 0)
            throw Failure("cannot write output (" + Errno() + "): " + target_);
        committed_ = true;
        g_pending[0] = 0;
    }

private:
    std::string target_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

// The names appear in messages, such as those of FormatHolds.
const char* FormatName(FileFormat f) {
    switch (f) {
        case FileFormat::Tiff: return "TIFF";
        case FileFormat::Png: return "PNG";
        case FileFormat::Jpeg: return "JPEG";
        case FileFormat::Ppm: return "PPM";
        case FileFormat::Raw: return "raw";
    }
    return "?";
}

// Goes by content, with two exceptions: standard input and the .raw extension are raw without a
// look at the data. A misnamed file is thus still read as what it is.
FileFormat DetectInputFormat(const std::string& path, bool haveSize) {
    // Standard input is not examined, because bytes read for detection would be missing from the
    // data.
    if (path == "-" || Extension(path) == "raw") return FileFormat::Raw;
    FILE* f = OpenInput(path);
    uint8_t head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The bytes II or MM give the byte order, and the number 42 or 43 in that order marks classic
    // TIFF or BigTIFF.
    if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                   (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43))))
        return FileFormat::Tiff;
    if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return FileFormat::Png;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FileFormat::Jpeg;
    if (n >= 3 && head[0] == 'P' && head[1] == '6' && std::isspace(head[2])) return FileFormat::Ppm;
    // Reached only when no signature matched, so giving a size does not turn a recognisable PNG
    // into raw data.
    if (haveSize) return FileFormat::Raw;
    throw Failure("unknown file format (not TIFF, PNG, JPEG or PPM; raw files need the .raw "
                  "extension or --size): " + path);
}

bool OutputFormatFor(const std::string& path, FileFormat* out) {
    if (path == "-") {
        *out = FileFormat::Raw;
        return true;
    }
    // Output goes by the extension alone, since there is no content yet. Returns false for an
    // unknown one and leaves out untouched.
    const std::string e = Extension(path);
    if (e == "tif" || e == "tiff") *out = FileFormat::Tiff;
    else if (e == "png") *out = FileFormat::Png;
    else if (e == "jpg" || e == "jpeg") *out = FileFormat::Jpeg;
    else if (e == "ppm" || e == "pnm") *out = FileFormat::Ppm;
    else if (e == "raw") *out = FileFormat::Raw;
    else return false;
    return true;
}

Image ReadImage(const std::string& path, const RawShape& raw) {
    // A nonzero width means that a size was given, which allows the fallback to raw.
    switch (DetectInputFormat(path, raw.width != 0)) {
        case FileFormat::Tiff: return ReadTiff(path);
        case FileFormat::Png: return ReadPng(path);
        case FileFormat::Jpeg: return ReadJpeg(path);
        case FileFormat::Ppm: return ReadPpm(path);
        case FileFormat::Raw: return ReadRaw(path, raw);
    }
    throw Failure("unknown file format: " + path);
}

// Tells whether a format can store a space, and fills why only on refusal. WriteImage does not
// repeat this test, and its PNG and JPEG writers assume three-byte RGB.
bool FormatHolds(FileFormat f, int32_t space, std::string* why) {
    switch (f) {
        case FileFormat::Raw: return true;
        case FileFormat::Tiff:
            if (space == CLRSPACE_RGB || space == CLRSPACE_CMYK || space == CLRSPACE_LAB) return true;
            *why = std::string("a TIFF file holds rgb, cmyk or lab, not ") + SpaceName(space) +
                   " (write a .raw file)";
            return false;
        default:
            if (space == CLRSPACE_RGB) return true;
            *why = std::string("a ") + FormatName(f) + " file holds rgb, not " + SpaceName(space) +
                   " (write a .tif or .raw file)";
            return false;
    }
}

// Expects pixels that fit the format. If a writer throws, the stream is closed first and then
// TempOutput removes the unfinished file.
void WriteImage(const std::string& path, FileFormat format, const Image& img) {
    // Standard output receives the bare pixels whatever the format says, matching OutputFormatFor,
    // which maps "-" to raw. There is no temporary file to fall back on, so a failure can leave
    // part of the data written.
    if (path == "-") {
        size_t done = 0;
        while (done < img.pixels.size()) {
            // A write to a pipe may accept fewer bytes than offered, so the loop continues from
            // where the last one stopped.
            const ssize_t n = write(1, img.pixels.data() + done, img.pixels.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure("cannot write standard output (" + Errno() + "): -");
            done += static_cast<size_t>(n);
        }
        return;
    }
    TempOutput out(path);
    if (format == FileFormat::Tiff) {
        WriteTiff(out.fd(), path, img);
    } else {
        // fclose will close its descriptor, while Commit still needs the original, so the stream
        // gets a duplicate.
        const int dupFd = dup(out.fd());
        FILE* f = dupFd < 0 ? nullptr : fdopen(dupFd, "wb");
        if (!f) {
            if (dupFd >= 0) close(dupFd);
            throw Failure("cannot write output (" + Errno() + "): " + path);
        }
        FileCloser closer{f};
        bool ok = true;
        switch (format) {
            case FileFormat::Png: WritePng(f, path, img); break;
            case FileFormat::Jpeg: WriteJpeg(f, path, img); break;
            case FileFormat::Ppm: {
                // The PPM header separates the numbers with a blank, so "640x480" becomes "640
                // 480". The maximum value 255 means one byte per sample.
                const std::string head = "P6\n" + Dims(img.width, img.height).replace(
                                                       Dims(img.width, img.height).find('x'), 1, " ") +
                                         "\n255\n";
                ok = WriteAllFile(f, reinterpret_cast<const uint8_t*>(head.data()), head.size()) &&
                     WriteAllFile(f, img.pixels.data(), img.pixels.size());
                break;
            }
            default: ok = WriteAllFile(f, img.pixels.data(), img.pixels.size()); break;
        }
        // Takes the stream back from the closer, because it is closed by hand below and a second
        // fclose would be an error.
        closer.f = nullptr;
        // Buffered bytes may fail to reach the disk only now, on a full disk for example, so the
        // results of both the flush and the close count.
        if (std::fflush(f) != 0) ok = false;
        if (std::fclose(f) != 0) ok = false;
        if (!ok) throw Failure("cannot write output (" + Errno() + "): " + path);
    }
    // Comes after the stream or TIFF handle is finished with its data, since the sync inside
    // covers only what has been handed to the system.
    out.Commit();
}

void RemovePendingOutput() {
    // An empty name means that nothing is pending. It uses just the static buffer and unlink,
    // which POSIX allows inside a signal handler.
    if (g_pending[0]) unlink(g_pending);
}

}  // namespace zuclr_cli
