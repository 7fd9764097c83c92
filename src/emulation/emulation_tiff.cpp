// Custom emulation tables from TIFF files, read with libtiff.
//
// The table receives the image's width x height x samples bytes in file
// order (rows top to bottom, samples interleaved), at most the table's
// size. Images of 8-bit interleaved samples in strips are read whatever
// their byte order, strip count and compression. A file that opens but does
// not hold such an image is not refused: the table then keeps the bytes
// that could be read and zero for the rest. Uncompressed strips are copied
// straight from the file, so that a file cut short still gives the bytes it
// holds.
#include <tiffio.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "emulation/emulation.h"

namespace zuclr {
namespace {

// libtiff reports through the handlers of each open; the library prints
// nothing, so both drop the message.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff refuses allocations above this size for a single file, which
// keeps a hostile header from asking for gigabytes.
constexpr tmsize_t kMaxAllocation = tmsize_t{64} << 20;

#if !defined(_WIN32)
// The system's code for a file that cannot be opened, kept apart from the
// library's success value 1.
int32_t SystemCode(int code) {
    if (code == EPERM) return EACCES;
    return code > 1 ? code : EIO;
}
#endif

// The file a table is read from: opened only if it exists, shared for
// reading by others, handed to libtiff as its descriptor (on Windows the
// file handle, which libtiff's Windows I/O takes in that form).
#if defined(_WIN32)
struct TableFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // 1, or the system's code for a file that cannot be opened (2: no such
    // file).
    int32_t Open(const char* name) {
        handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return CLR_SUCCESS;
        const DWORD code = GetLastError();
        return code > 1 ? static_cast<int32_t>(code) : static_cast<int32_t>(ERROR_OPEN_FAILED);
    }
    int Descriptor() const { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
    void Close() { CloseHandle(handle); }
};

// Reads up to n bytes at offset; returns the count read (short at the end
// of the file).
size_t ReadAt(int descriptor, uint64_t offset, uint8_t* out, size_t n) {
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor));
    size_t done = 0;
    while (done < n) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(h, out + done, chunk, &got, &at) || got == 0) break;
        done += got;
    }
    return done;
}
#else
struct TableFile {
    int fd = -1;
    int32_t Open(const char* name) {
        fd = open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return SystemCode(errno);
        struct stat st {};
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
            close(fd);
            return SystemCode(code);
        }
        return CLR_SUCCESS;
    }
    int Descriptor() const { return fd; }
    void Close() { close(fd); }
};

// Reads up to n bytes at offset; returns the count read (short at the end
// of the file).
size_t ReadAt(int fd, uint64_t offset, uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}
#endif

// Reads the strips into the table. False only when libtiff ran out of
// memory on the way.
bool ReadStrips(TIFF* tif, uint8_t* table, size_t want) {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    // Table files hold bytes: a file that does not say how wide its samples
    // are is taken as 8-bit.
    uint16_t samples = 1, bits = 8, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (bits != 8 || TIFFIsTiled(tif) || (planar != PLANARCONFIG_CONTIG && samples > 1))
        return true;
    const uint64_t rowBytes = uint64_t{width} * samples;
    const uint64_t image = rowBytes * height;
    if (image < want) want = static_cast<size_t>(image);
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;

    uint64_t* offsets = nullptr;
    const bool raw = compression == COMPRESSION_NONE &&
                     TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets;
    const uint32_t strips = TIFFNumberOfStrips(tif);
    size_t at = 0;
    for (uint32_t s = 0; s < strips && at < want; ++s) {
        const uint64_t stripBytes = rowBytes * rowsPerStrip;
        const size_t n = stripBytes < want - at ? static_cast<size_t>(stripBytes) : want - at;
        if (raw) {
            if (ReadAt(TIFFFileno(tif), offsets[s], table + at, n) < n) return true;
        } else if (n == stripBytes) {
            errno = 0;
            const tmsize_t got = TIFFReadEncodedStrip(tif, s, table + at, static_cast<tmsize_t>(n));
            if (got < static_cast<tmsize_t>(n)) return errno != ENOMEM;
        } else {
            // The last strip needed, in part: decoders undo differencing
            // only on whole rows, so the rows that hold the part are decoded
            // into a buffer of their own.
            const uint64_t rows = (n + rowBytes - 1) / rowBytes;
            if (rows * rowBytes > static_cast<uint64_t>(kMaxAllocation)) return true;
            auto* part = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rows * rowBytes)));
            if (!part) return false;
            errno = 0;
            const tmsize_t got =
                TIFFReadEncodedStrip(tif, s, part, static_cast<tmsize_t>(rows * rowBytes));
            const bool noMemory = got < 0 && errno == ENOMEM;
            if (got > 0) std::memcpy(table + at, part, std::min(n, static_cast<size_t>(got)));
            std::free(part);
            return !noMemory;
        }
        at += n;
    }
    return true;
}

}  // namespace

int32_t ReadEmulationTiff(const char* fileName, uint8_t* table, size_t size) {
    std::memset(table, 0, size);
    TableFile file;
    const int32_t opened = file.Open(fileName);
    if (opened != CLR_SUCCESS) return opened;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        file.Close();
        return CLR_ERR_NO_MEMORY;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxAllocation);
    // "m": no memory mapping, so a file cut short reads as short, not as a
    // fault; "c": strips as the file stores them, not cut into pieces whose
    // offsets libtiff would derive from the sample width it assumes.
    // A failed allocation inside libtiff shows as ENOMEM; any other failure
    // to read the file is not reported.
    errno = 0;
    TIFF* tif = TIFFFdOpenExt(file.Descriptor(), fileName, "rmc", options);
    const bool noMemory = !tif && errno == ENOMEM;
    TIFFOpenOptionsFree(options);
    if (!tif) {
        file.Close();  // a failed open leaves the descriptor to its owner
        return noMemory ? CLR_ERR_NO_MEMORY : CLR_SUCCESS;
    }
    const bool read = ReadStrips(tif, table, size);
    TIFFClose(tif);  // closes the file
    return read ? CLR_SUCCESS : CLR_ERR_NO_MEMORY;
}

}  // namespace zuclr
