// Helpers for running the zuclr program in tests: a scratch folder, running
// a program without a shell, and the library's own conversion of a block.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>

#include "zuclr.h"

extern char** environ;

namespace cli_test {

using Bytes = std::vector<uint8_t>;

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs argv[0] (found on PATH when it has no slash) with the arguments as
// they are, standard input from `in` (or /dev/null), in the folder `cwd`.
inline RunResult Run(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& in = "/dev/null") {
    const std::string outFile = cwd + "/.stdout", errFile = cwd + "/.stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child starts in cwd: relative names in the arguments resolve there.
    char old[4096];
    if (!getcwd(old, sizeof old)) old[0] = 0;
    RunResult r;
    if (chdir(cwd.c_str()) != 0) return r;
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    if (chdir(old) != 0) {
    }
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(outFile);
    r.err = ReadText(errFile);
    std::remove(outFile.c_str());
    std::remove(errFile.c_str());
    return r;
}

inline bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// A parameter block with its records, filled the way a caller of the
// library would fill it.
struct Params {
    ConversionParams p{};
    WhitePoint white{};
    CmykParams cmyk{};
    YuvParams yuv{};
    LabParams lab{};
    std::vector<int32_t> layout;

    explicit Params(int32_t method = CLRMETHOD_BUILTIN) {
        p.structSize = sizeof p;
        p.method = method;
        p.flags = static_cast<uint32_t>(method);
        p.emulationCheck = 8;
    }
    Params& Gcr(int32_t g) {
        cmyk = {sizeof cmyk, g, 1};
        p.cmykParams = &cmyk;
        return *this;
    }
    Params& Lab(std::vector<int32_t> v) {
        lab = {sizeof lab, 0x3F, v[0], v[1], v[2], v[3], v[4], v[5]};
        p.labParams = &lab;
        return *this;
    }
    Params& Yuv(bool planar, int32_t uh, int32_t uv, int32_t vh, int32_t vv, int32_t mp,
                std::vector<int32_t> array) {
        layout = std::move(array);
        yuv = {};
        yuv.structSize = sizeof yuv;
        yuv.uHorzFactor = uh;
        yuv.uVertFactor = uv;
        yuv.vHorzFactor = vh;
        yuv.vVertFactor = vv;
        yuv.layout = layout.data();
        yuv.macroPixels = mp;
        yuv.planar = planar;
        p.yuvParams = &yuv;
        return *this;
    }
    Params& Profiles(const std::string& src, const std::string& dst) {
        std::snprintf(p.srcProfileName, sizeof p.srcProfileName, "%s", src.c_str());
        std::snprintf(p.dstProfileName, sizeof p.dstProfileName, "%s", dst.c_str());
        return *this;
    }
    Params& Table(const std::string& file) {
        std::snprintf(p.emulationFileName, sizeof p.emulationFileName, "%s", file.c_str());
        return *this;
    }
    Params& White(int32_t id) {
        white.id = id;
        p.whitePoint = &white;
        return *this;
    }
};

// The library's conversion of a packed image through a handle made from the
// block. *result is the creation's or the conversion's result.
inline Bytes LibraryConvert(int32_t from, int32_t to, const Bytes& src, int32_t w, int32_t h,
                            size_t outBytes, Params& params, int32_t* result) {
    Bytes out(outBytes);
    ClrHandle* handle = nullptr;
    *result = Zu_ClrInit(&handle, from, to, &params.p);
    if (*result != CLR_SUCCESS) return {};
    *result = Zu_ClrConvert(handle, src.data(), out.data(), w, h, 0, 0);
    Zu_ClrFree(handle);
    return out;
}

// Codes with which a library refuses a method it does not carry yet: a
// built-in profile or table missing from its resources, or no such method.
inline bool MethodUnavailable(int32_t r) {
    return r == 1813 || r == 1814 || r == CLR_ERR_INVALID_METHOD;
}

inline Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// A custom emulation table of random nodes: a little-endian one-strip TIFF
// of 289 x 289 RGB pixels.
inline bool WriteTableTiff(const std::string& path, uint32_t seed) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    const uint32_t side = 289;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, side);
    Bytes nodes = RandomBytes(side * side * 3, seed);
    bool ok = true;
    for (uint32_t y = 0; y < side && ok; ++y) ok = TIFFWriteScanline(t, &nodes[y * side * 3], y, 0) >= 0;
    TIFFClose(t);
    return ok;
}

inline int MaxDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 1 << 20;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

}  // namespace cli_test
