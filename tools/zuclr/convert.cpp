/*
 * Converts a whole image from one pixel space to another through the zuclr library and turns its
 * result codes into messages that name the file or option at fault. ConvertImage checks the
 * options and buffer sizes first, then copies, swaps bytes, converts through one handle, or goes
 * through RGB with two handles. Each handle is owned together with the parameter block it was made
 * from, which has to outlive it. BandRun spreads the same library calls over threads when the
 * image gives more than one band; otherwise the conversion runs in one piece on the calling
 * thread.
 */
#include "convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bands.h"
#include "messages.h"

namespace zuclr_cli {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Returns up to n bytes from the start of the file: fewer when the file is shorter, none when it
// cannot be opened. ProfileSpace turns either case into "no signature" by its length test.
std::vector<uint8_t> Head(const std::string& path, size_t n) {
    std::vector<uint8_t> h(n);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    h.resize(std::fread(h.data(), 1, n, f));
    std::fclose(f);
    return h;
}

// The ICC colour-space signature a pixel format of the ICC path needs.
const char* NeededProfileSpace(int32_t space) {
    switch (space) {
        case CLRSPACE_RGB:
        // ICC signatures are four characters long, so a three-letter name carries a trailing
        // space. CreationReason compares the whole string with what ProfileSpace read, space
        // included.
        case CLRSPACE_BGR: return "RGB ";
        case CLRSPACE_CMY: return "CMY ";
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK: return "CMYK";
        case CLRSPACE_LAB: return "Lab ";
        default: return "";
    }
}

// A profile saved from an image file for the library, which opens profiles
// by name; removed again when the conversion is done.
class TempProfile {
public:
    explicit TempProfile(const std::vector<uint8_t>& bytes) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/zuclr-profile-XXXXXX";
        // mkstemp replaces the X characters in place, so it needs a writable buffer that ends in
        // NUL.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) throw Failure("cannot save the embedded profile (" + std::string(std::strerror(errno)) + ")");
        path_ = name.data();
        size_t done = 0;
        while (done < bytes.size()) {
            // write may take only part of the data, so the loop goes on from the bytes already
            // done.
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                close(fd);
                // A constructor that throws gets no destructor call, so the file has to be removed
                // here.
                unlink(path_.c_str());
                throw Failure("cannot save the embedded profile (" + std::string(std::strerror(errno)) + ")");
            }
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~TempProfile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The parameter block and the records it points to.
struct Block {
    // The record pointers in params lead to the sibling members below, and each is set only when
    // its option was given.
    ConversionParams params{};
    WhitePoint white{};
    CmykParams cmyk{};
    YuvParams yuv{};
    LabParams lab{};
    std::vector<int32_t> yuvArray;

    Block(const ConvertOptions& o, Method method, const std::string& srcProfile) {
        params.structSize = sizeof(ConversionParams);
        // For the auto method MakeHandle reads this field back after Zu_ClrInit to learn which
        // method was chosen.
        params.method = MethodFlag(method);
        params.flags = static_cast<uint32_t>(MethodFlag(method));
        params.emulationCheck = CLRMETHOD_EMULATION;
        if (o.white) {
            white = *o.white;
            params.whitePoint = &white;
        }
        if (method == Method::CustomIcc) {
            std::memcpy(params.srcProfileName, srcProfile.c_str(), srcProfile.size() + 1);
            // CheckFileName has limited this name to 259 characters, so the copy with its closing
            // NUL takes at most 260 bytes.
            std::memcpy(params.dstProfileName, o.dstProfile.c_str(), o.dstProfile.size() + 1);
        }
        if (method == Method::CustomEmulation)
            std::memcpy(params.emulationFileName, o.table.c_str(), o.table.size() + 1);
        if (o.gcr) {
            cmyk = {sizeof(CmykParams), *o.gcr, 1};
            params.cmykParams = &cmyk;
        }
        if (o.lab) {
            lab = *o.lab;
            params.labParams = &lab;
        }
        if (o.yuv) {
            const YuvLayout& l = *o.yuv;
            // The record points into this copy, so the layout array lives as long as the block,
            // whatever becomes of the options.
            yuvArray = l.array;
            yuv.structSize = sizeof(YuvParams);
            yuv.mask = 0x7F;
            yuv.uHorzFactor = l.uHorz;
            yuv.uVertFactor = l.uVert;
            yuv.vHorzFactor = l.vHorz;
            yuv.vVertFactor = l.vVert;
            yuv.layout = yuvArray.data();
            yuv.macroPixels = l.macroPixels;
            yuv.noOffsets = l.noOffsets ? 1 : 0;
            yuv.planar = l.planar ? 1 : 0;
            params.yuvParams = &yuv;
        }
    }
    // A copy would still point at the records of the block it was copied from, so blocks are
    // handed on by unique_ptr instead.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

std::string PairText(int32_t from, int32_t to) {
    return std::string(SpaceName(from)) + " to " + SpaceName(to);
}

// The reason for a failed handle creation, naming the file that caused it
// where the code points at one.
std::string CreationReason(int32_t r, Method method, const ConvertOptions& o, int32_t from,
                           int32_t to, const std::string& srcProfile, const std::string& srcLabel,
                           const std::string& path) {
    // The library's code does not say which of the two profiles is wrong, so both files are looked
    // at again, source first. An unreadable header is reported before any mismatch on the same
    // file. When neither file explains the code, the message names both profiles.
    if (method == Method::CustomIcc && (r == CLR_ERR_BAD_PROFILE || r == CLR_ERR_PROFILE_SPACE_MISMATCH)) {
        const std::pair<std::string, int32_t> sides[2] = {{srcProfile, from}, {o.dstProfile, to}};
        for (int i = 0; i < 2; ++i) {
            const std::string& file = sides[i].first;
            // The source label may say that the profile was embedded in the input, which tells the
            // user more than the name of a temporary file.
            const std::string label = i == 0 ? srcLabel : file;
            const std::vector<uint8_t> head = Head(file, 128);
            const std::string sig = ProfileSpace(head.data(), head.size());
            if (sig.empty()) return "not a readable ICC profile: " + label;
            const std::string need = NeededProfileSpace(sides[i].second);
            if (r == CLR_ERR_PROFILE_SPACE_MISMATCH && sig != need)
                return "ICC profile is for '" + sig + "' but " + SpaceName(sides[i].second) +
                       " pixels need '" + need + "': " + label;
        }
        return "cannot make an ICC transform from " + srcLabel + " and " + o.dstProfile + ": " +
               ResultText(r) + ": " + path;
    }
    // This test has to come before the next one, which would also match 2 and give the more
    // general message.
    if (method == Method::CustomEmulation && r == 2) return "emulation table file does not exist: " + o.table;
    if (method == Method::CustomEmulation && r > 1) return "cannot read the emulation table: " + ResultText(r) + ": " + o.table;
    return "cannot convert " + PairText(from, to) + " with the " + MethodName(method) +
           " method: " + ResultText(r) + ": " + path;
}

// A handle with the block it was made from. The block outlives the handle:
// a handle keeps using the YUV layout array that the block's record points
// to.
struct OwnedHandle {
    std::unique_ptr<Block> block;
    ClrHandle* h = nullptr;
    std::string used;         // the method that converts, in words

    OwnedHandle() = default;
    // The source is left with a null handle, so only one object frees it. The block stays at its
    // heap address, so pointers into it remain valid after the move.
    OwnedHandle(OwnedHandle&& o) noexcept
        : block(std::move(o.block)), h(std::exchange(o.h, nullptr)), used(std::move(o.used)) {}
    OwnedHandle& operator=(OwnedHandle&&) = delete;
    ~OwnedHandle() {
        // The destructor body runs before the members are destroyed, so the handle goes while its
        // block still exists.
        if (h) Zu_ClrFree(h);
    }
};

// Makes the handle and its block together, or throws Failure with the reason from CreationReason.
// With the auto method it also finds out which method was settled on, and retries with the builtin
// one when the library reports an invalid method and left the field at auto.
OwnedHandle MakeHandle(int32_t from, int32_t to, Method method, const ConvertOptions& o,
                       const std::string& srcProfile, const std::string& srcLabel,
                       const std::string& path) {
    OwnedHandle handle;
    handle.block = std::make_unique<Block>(o, method, srcProfile);
    handle.used = MethodName(method);
    int32_t r = Zu_ClrInit(&handle.h, from, to, &handle.block->params);
    if (method == Method::Auto) {
        if (r == CLR_SUCCESS) {
            // Matches the flag now in the block against the known methods to name the one in use.
            // If none matches, used keeps the plain name set above.
            for (Method m : {Method::Builtin, Method::Icc, Method::CustomIcc, Method::Emulation,
                             Method::CustomEmulation})
                if (MethodFlag(m) == handle.block->params.method)
                    handle.used = std::string(MethodName(m)) + " (auto)";
        } else if (r == CLR_ERR_INVALID_METHOD && handle.block->params.method == CLRMETHOD_AUTO) {
            // The library chose nothing for this pair: its formulas serve it.
            handle.block = std::make_unique<Block>(o, Method::Builtin, srcProfile);
            // The second try uses the new block, since the handle must match the block stored
            // beside it. The final error check below serves both tries.
            r = Zu_ClrInit(&handle.h, from, to, &handle.block->params);
            handle.used = "builtin (auto)";
        }
    }
    // Messages still name the method that was asked for, even when the builtin retry is what
    // failed.
    if (r != CLR_SUCCESS) throw Failure(CreationReason(r, method, o, from, to, srcProfile, srcLabel, path));
    return handle;
}

std::string ConversionFailure(int32_t from, int32_t to, Method method, int32_t r,
                              const std::string& path) {
    return "cannot convert " + PairText(from, to) + " with the " + MethodName(method) +
           " method: " + ResultText(r) + ": " + path;
}

// One handle conversion of a packed image. Returns the method used.
std::string RunHandle(int32_t from, int32_t to, const uint8_t* src, uint8_t* dst, int32_t w,
                      int32_t h, Method method, const ConvertOptions& o,
                      const std::string& srcProfile, const std::string& srcLabel,
                      const std::string& path) {
    // The handle lives until this function returns or throws, which covers the conversion and
    // frees it on both paths.
    const OwnedHandle handle = MakeHandle(from, to, method, o, srcProfile, srcLabel, path);
    const int32_t r = Zu_ClrConvert(handle.h, src, dst, w, h, 0, 0);
    if (r != CLR_SUCCESS) throw Failure(ConversionFailure(from, to, method, r, path));
    return handle.used;
}

// The pieces of a conversion in bands: the input and output geometry, the
// bands, and the buffers of each thread.
class BandRun {
public:
    // Swap needs no handle, OneStep uses one, and TwoSteps uses a second one that reads the RGB
    // scratch buffer written by the first.
    enum class Kind { Swap, OneStep, TwoSteps };

    // Leaving early keeps bands_ empty, which makes Workers() report 1 and sends the caller down
    // its one-piece path; Run is meant only for the other case.
    BandRun(Kind kind, const Image& in, Image& out, const ConvertOptions& o, int workers)
        : kind_(kind), in_(in), out_(out), w_(in.width),
          gin_(GeometryOf(in.space, in.width, in.height, o.yuv ? &*o.yuv : nullptr)),
          gout_(GeometryOf(out.space, out.width, out.height, nullptr)) {
        // Geometry that does not account for the buffers exactly converts
        // in one piece.
        if (gin_.Bytes() != static_cast<int64_t>(in.pixels.size()) ||
            gout_.Bytes() != static_cast<int64_t>(out.pixels.size()) || workers < 2)
            return;
        // Two steps keep their RGB band in the cache.
        const int32_t maxRows =
            kind == Kind::TwoSteps ? static_cast<int32_t>(std::max<int64_t>(1, (int64_t{1} << 20) / (int64_t{w_} * 3))) : 0;
        // Boundaries have to suit both images, hence the common multiple: alignments 2 and 4 give
        // 4. For two steps the cap holds RGB to about 1 MiB a band: at width 1000 it is 1048576 /
        // 3000 = 349 rows, which alignment 4 then rounds up to 352.
        bands_ = SplitRows(w_, in.height, Lcm(gin_.align, gout_.align), workers, maxRows);
        // More workers than bands would only add scratch buffers that no band uses.
        workers_ = static_cast<int>(std::min<size_t>(static_cast<size_t>(workers), bands_.size()));
    }

    // Threads the bands can use (1: convert in one piece).
    int Workers() const { return bands_.size() > 1 ? workers_ : 1; }

    // Converts every band through `handle` (of two steps: `handle` to RGB,
    // `second` from RGB). Returns the threads that ran; throws Failure with
    // the message of the first band that failed.
    int Run(ClrHandle* handle, ClrHandle* second, Method method, const std::string& path) {
        // Finds the largest band so that one set of buffers per worker fits every band. Only
        // planar images need input or output scratch, because their rows lie in several places; a
        // packed band is contiguous and is read or written in place.
        int64_t inMax = 0, outMax = 0, rows = 0;
        for (const Band& b : bands_) {
            if (gin_.Planar()) inMax = std::max(inMax, gin_.BandBytes(b.r0, b.r1));
            if (gout_.Planar()) outMax = std::max(outMax, gout_.BandBytes(b.r0, b.r1));
            rows = std::max<int64_t>(rows, b.r1 - b.r0);
        }
        // Intermediate RGB takes 3 bytes a pixel, sized for the tallest band; the other kinds need
        // none.
        const int64_t rgbMax = kind_ == Kind::TwoSteps ? rows * w_ * 3 : 0;
        struct Scratch {
            std::unique_ptr<uint8_t[]> in, rgb, out;
        };
        std::vector<Scratch> scratch(static_cast<size_t>(workers_));
        // All buffers are allocated before any thread starts. A maximum of zero leaves the pointer
        // null, and the worker then never uses it. Plain new leaves the bytes unset, which saves
        // clearing memory that is overwritten anyway.
        for (Scratch& s : scratch) {
            if (inMax) s.in.reset(new uint8_t[static_cast<size_t>(inMax)]);
            if (rgbMax) s.rgb.reset(new uint8_t[static_cast<size_t>(rgbMax)]);
            if (outMax) s.out.reset(new uint8_t[static_cast<size_t>(outMax)]);
        }
        struct Result {
            int32_t code = CLR_SUCCESS;
            int step = 0;  // 1 or 2 of two steps
        };
        // One slot per band lets the threads store results without a lock. A band that never
        // starts keeps CLR_SUCCESS and step 0, so the search for a failure passes over it.
        std::vector<Result> results(bands_.size());
        const int ran = RunBands(workers_, bands_.size(), [&](int worker, size_t i) {
            const Band b = bands_[i];
            const int32_t rows = b.r1 - b.r0;
            // A worker number belongs to one thread and RunBands gives that thread one band at a
            // time, so its scratch is never shared.
            Scratch& s = scratch[static_cast<size_t>(worker)];
            // Right for packed input, which has plane 0 alone; planar input replaces it with the
            // gathered copy, laid out as a small image of its own.
            const uint8_t* src = in_.pixels.data() + gin_.PlaneStart(0, b.r0);
            if (gin_.Planar()) {
                gin_.Gather(in_.pixels.data(), b.r0, b.r1, s.in.get());
                src = s.in.get();
            }
            uint8_t* dst = gout_.Planar() ? s.out.get() : out_.pixels.data() + gout_.PlaneStart(0, b.r0);
            Result& r = results[i];
            switch (kind_) {
                case Kind::Swap:
                    r.code = Zu_ClrConvertDirect(in_.space, out_.space, src, dst, w_, rows, 0, 0);
                    break;
                case Kind::OneStep:
                    r.code = Zu_ClrConvert(handle, src, dst, w_, rows, 0, 0);
                    break;
                case Kind::TwoSteps:
                    // The step is stored before the call so that a failure can be traced to the
                    // right handle.
                    r.step = 1;
                    r.code = Zu_ClrConvert(handle, src, s.rgb.get(), w_, rows, 0, 0);
                    if (r.code != CLR_SUCCESS) break;
                    r.step = 2;
                    r.code = Zu_ClrConvert(second, s.rgb.get(), dst, w_, rows, 0, 0);
                    break;
            }
            // Returning false stops the bands not yet started, while those already running on
            // other threads finish and may record failures of their own.
            if (r.code != CLR_SUCCESS) return false;
            // Bands cover separate rows, so threads writing to the shared output at the same time
            // do not overlap.
            if (gout_.Planar()) gout_.Scatter(s.out.get(), b.r0, b.r1, out_.pixels.data());
            return true;
        });
        // The first band that failed, a first step before any second one:
        // on one thread the first step runs over the whole image first.
        std::stable_sort(results.begin(), results.end(),
                         [](const Result& a, const Result& b) { return a.step < b.step; });
        // If band 3 failed in step 2 and band 7 in step 1, band 7 now comes first and the message
        // speaks of the conversion to RGB. The other kinds leave every step at 0, so the stable
        // sort keeps their band order.
        for (const Result& r : results) {
            if (r.code == CLR_SUCCESS) continue;
            const int32_t from = in_.space, to = out_.space;
            if (kind_ == Kind::Swap)
                throw Failure("cannot convert " + PairText(from, to) + ": " + ResultText(r.code) + ": " + path);
            if (kind_ == Kind::OneStep) throw Failure(ConversionFailure(from, to, method, r.code, path));
            if (r.step == 1) throw Failure(ConversionFailure(from, CLRSPACE_RGB, Method::Builtin, r.code, path));
            throw Failure(ConversionFailure(CLRSPACE_RGB, to, Method::Builtin, r.code, path));
        }
        return ran;
    }

private:
    Kind kind_;
    // Both images belong to the caller and must outlive this object. The output must already have
    // its final size, because the constructor compares it with the geometry and the bands write
    // straight into it.
    const Image& in_;
    Image& out_;
    int32_t w_;
    BandGeometry gin_, gout_;
    std::vector<Band> bands_;
    int workers_ = 1;
};

void CheckFileName(const std::string& file, const char* what) {
    // With the closing NUL, an accepted name fills at most 260 bytes.
    if (file.size() >= 260)
        throw UsageError(std::string(what) + " name longer than 259 characters: " + file);
}

}  // namespace

// Names must match exactly, case included. Unset has no name here, so it cannot be asked for by
// text.
std::optional<Method> MethodByName(const std::string& name) {
    static const std::pair<const char*, Method> names[] = {
        {"builtin", Method::Builtin},     {"icc", Method::Icc},
        {"custom-icc", Method::CustomIcc}, {"emulation", Method::Emulation},
        {"custom-emulation", Method::CustomEmulation}, {"auto", Method::Auto}};
    for (const auto& [n, m] : names)
        if (name == n) return m;
    return std::nullopt;
}

const char* MethodName(Method m) {
    switch (m) {
        case Method::Unset:
        // Unset shares the builtin name and flag, in line with EffectiveMethod, which ends at
        // builtin when no option points elsewhere.
        case Method::Builtin: return "builtin";
        case Method::Icc: return "icc";
        case Method::CustomIcc: return "custom-icc";
        case Method::Emulation: return "emulation";
        case Method::CustomEmulation: return "custom-emulation";
        case Method::Auto: return "auto";
    }
    return "?";
}

int32_t MethodFlag(Method m) {
    switch (m) {
        case Method::Unset:
        case Method::Builtin: return CLRMETHOD_BUILTIN;
        case Method::Icc: return CLRMETHOD_ICC;
        case Method::CustomIcc: return CLRMETHOD_CUSTOM_ICC;
        case Method::Emulation: return CLRMETHOD_EMULATION;
        case Method::CustomEmulation: return CLRMETHOD_CUSTOM_EMULATION;
        case Method::Auto: return CLRMETHOD_AUTO;
    }
    return CLRMETHOD_BUILTIN;
}

int32_t OnlineCpus() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when the count is unknown, which becomes one thread; large machines are
    // capped at kMaxThreads.
    return n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : static_cast<int32_t>(n);
}

// An explicit method wins; otherwise the files given imply one, profiles before a table. With both
// a profile and a table the answer is custom-icc, and CheckOptions then rejects the table.
Method EffectiveMethod(const ConvertOptions& o) {
    if (o.method != Method::Unset) return o.method;
    if (!o.srcProfile.empty() || !o.dstProfile.empty()) return Method::CustomIcc;
    if (!o.table.empty()) return Method::CustomEmulation;
    return Method::Builtin;
}

std::string ProfileSpace(const uint8_t* d, size_t n) {
    // The length is tested first, so nothing is read from a short or empty buffer. An ICC header
    // is 128 bytes, with the "acsp" mark at 36 and the colour space at 16.
    if (n < 128 || std::memcmp(d + 36, "acsp", 4) != 0) return "";
    return std::string(reinterpret_cast<const char*>(d + 16), 4);
}

// Rejects combinations of options that cannot take effect together, by throwing UsageError. It
// looks only at the options and the two spaces, not at files or pixels, so ConvertImage can call
// it before any other work.
void CheckOptions(const ConvertOptions& o, int32_t from, int32_t to) {
    const Method m = EffectiveMethod(o);
    const std::string pair = PairText(from, to);
    if ((!o.srcProfile.empty() || !o.dstProfile.empty()) && m != Method::CustomIcc)
        throw UsageError("--src-profile and --dst-profile need --method custom-icc");
    if (!o.table.empty() && m != Method::CustomEmulation)
        throw UsageError("--table needs --method custom-emulation");
    if (m == Method::CustomIcc && o.dstProfile.empty())
        throw UsageError("--method custom-icc needs --dst-profile FILE");
    if (m == Method::CustomEmulation && o.table.empty())
        throw UsageError("--method custom-emulation needs --table FILE");
    CheckFileName(o.srcProfile, "profile file");
    CheckFileName(o.dstProfile, "profile file");
    CheckFileName(o.table, "emulation table file");
    if (o.gcr && from != CLRSPACE_CMYK && to != CLRSPACE_CMYK)
        throw UsageError("--gcr applies to conversions from or to cmyk, not " + pair);
    if (o.lab && from != CLRSPACE_LAB && to != CLRSPACE_LAB)
        throw UsageError("--lab-params applies to conversions from or to lab, not " + pair);
    if (o.yuv && from != CLRSPACE_YUV)
        throw UsageError("--yuv-layout describes yuv input; the library writes yuv as 3 bytes Y, U, V");
    // Without this test equal spaces would be copied byte for byte, keeping the described layout
    // instead of the 3-byte form.
    if (o.yuv && to == CLRSPACE_YUV)
        throw UsageError("--yuv-layout with --to yuv: the library writes yuv only as 3 bytes Y, U, V");
    // The effective method counts here, so --white is accepted without --method when a profile
    // option implies custom-icc.
    if (o.white && m != Method::Icc && m != Method::CustomIcc && m != Method::Auto)
        throw UsageError("--white applies to the icc, custom-icc and auto methods only");
    const bool oneStep = IsRgbSide(from) || IsRgbSide(to);
    // With neither side rgb or bgr the conversion takes two builtin steps, so only builtin and
    // auto may pass. Equal spaces pass as well, since they are merely copied.
    if (!oneStep && from != to && m != Method::Builtin && m != Method::Auto)
        throw UsageError(std::string("the ") + MethodName(m) +
                         " method converts pairs with rgb or bgr on one side; convert " + pair +
                         " in two runs through rgb");
    // A handle of an emulation method converts nothing for a pair without a
    // table, and says it succeeded.
    const bool tabled = (from == CLRSPACE_CMYK && IsRgbSide(to)) || (IsRgbSide(from) && to == CLRSPACE_LAB) ||
                        (from == CLRSPACE_LAB && IsRgbSide(to));
    if ((m == Method::Emulation || m == Method::CustomEmulation) && !tabled && from != to)
        throw UsageError("the emulation tables serve cmyk to rgb or bgr, rgb or bgr to lab and lab to "
                         "rgb or bgr, not " + pair);
    if (IsRgbSide(from) && IsRgbSide(to) && from != to && m != Method::Builtin && m != Method::Auto)
        throw UsageError("rgb and bgr differ only in byte order: only the builtin method swaps them");
}

// Returns a new image of the same size in the space `to`, leaving the input untouched. Bad option
// combinations throw UsageError; wrong sizes, missing files and library errors throw Failure. The
// report, when given, is filled only on success.
Image ConvertImage(const Image& in, int32_t to, const ConvertOptions& o, const std::string& path,
                   ConvertReport* report) {
    const int32_t from = in.space;
    CheckOptions(o, from, to);
    std::string why;
    const int64_t inBytes = ImageBytes(from, in.width, in.height, o.yuv ? &*o.yuv : nullptr, &why);
    if (inBytes < 0) throw Failure(why + ": " + path);
    // The library gets a bare pointer and the dimensions, so the buffer has to hold exactly the
    // bytes they imply.
    if (static_cast<int64_t>(in.pixels.size()) != inBytes)
        throw Failure("input holds " + std::to_string(in.pixels.size()) + " bytes, not the " +
                      std::to_string(inBytes) + " of its size and space: " + path);
    // No layout is passed because --yuv-layout describes input only; yuv output has 3 bytes a
    // pixel.
    const int64_t outBytes = ImageBytes(to, in.width, in.height, nullptr, &why);
    if (outBytes < 0) throw Failure("cannot write " + std::string(SpaceName(to)) + ": " + why + ": " + path);

    Image out;
    out.space = to;
    out.width = in.width;
    out.height = in.height;
    out.pixels.resize(static_cast<size_t>(outBytes));
    Method method = EffectiveMethod(o);

    // Files checked by name before the library sees them, so that the
    // message can say which one is wrong.
    std::string srcProfile = o.srcProfile, srcLabel = o.srcProfile;
    // Declared at function level so that the temporary file lasts until the conversion is over and
    // is removed on an exception too. The handles live in inner scopes and are therefore freed
    // first.
    std::optional<TempProfile> embedded;
    if (method == Method::CustomIcc) {
        // Only the source side can fall back on an embedded profile; CheckOptions has already
        // insisted on a destination profile.
        if (srcProfile.empty()) {
            if (in.icc.empty())
                throw Failure("--method custom-icc needs --src-profile: the input has no embedded "
                              "ICC profile: " + path);
            embedded.emplace(in.icc);
            srcProfile = embedded->path();
            srcLabel = "the profile embedded in " + path;
        } else if (!Exists(srcProfile)) {
            throw Failure("profile file does not exist: " + srcProfile);
        }
        if (!Exists(o.dstProfile)) throw Failure("profile file does not exist: " + o.dstProfile);
    }
    if (method == Method::CustomEmulation && !Exists(o.table))
        throw Failure("emulation table file does not exist: " + o.table);

    // The clock starts after the file checks and the saving of an embedded profile, so the
    // reported time leaves them out.
    const auto start = std::chrono::steady_clock::now();
    const int32_t w = in.width, h = in.height;
    // Zero or a negative count means one thread per online processor.
    const int threads = o.threads > 0 ? o.threads : OnlineCpus();
    int ran = 1;
    std::string used = MethodName(method);
    if (from == to) {
        out.pixels = in.pixels;
        out.icc = in.icc;
        used = "copy";
    } else if (IsRgbSide(from) && IsRgbSide(to)) {
        BandRun run(BandRun::Kind::Swap, in, out, o, threads);
        if (run.Workers() > 1) {
            ran = run.Run(nullptr, nullptr, method, path);
        } else {
            // The swap needs no handle and no parameter records, in one piece as in bands.
            const int32_t r = Zu_ClrConvertDirect(from, to, in.pixels.data(), out.pixels.data(), w, h, 0, 0);
            if (r != CLR_SUCCESS)
                throw Failure("cannot convert " + PairText(from, to) + ": " + ResultText(r) + ": " + path);
        }
        used = "builtin";
    } else if (IsRgbSide(from) || IsRgbSide(to)) {
        // Every method converts through one handle on several threads at
        // once: the built-in and emulation methods only read the handle, and
        // an ICC transform keeps no state of its own run.
        const OwnedHandle handle = MakeHandle(from, to, method, o, srcProfile, srcLabel, path);
        // Taken from the handle because auto may have settled on a different method than the one
        // requested.
        used = handle.used;
        BandRun run(BandRun::Kind::OneStep, in, out, o, threads);
        if (run.Workers() > 1) {
            ran = run.Run(handle.h, nullptr, method, path);
        } else {
            const int32_t r = Zu_ClrConvert(handle.h, in.pixels.data(), out.pixels.data(), w, h, 0, 0);
            if (r != CLR_SUCCESS) throw Failure(ConversionFailure(from, to, method, r, path));
        }
    } else {
        // Two steps through packed RGB, each through a handle carrying the
        // records, so that --gcr, --lab-params and --yuv-layout take effect.
        const Method m = Method::Builtin;
        BandRun run(BandRun::Kind::TwoSteps, in, out, o, threads);
        // Both stay empty unless the bands are worth running, and `two` being set is the sign that
        // both handles exist.
        std::optional<OwnedHandle> one, two;
        if (run.Workers() > 1) {
            // Both handles are made before the first band converts. Should
            // the second one fail, the whole image converts in one piece,
            // step after step, and fails where it fails on one thread.
            one.emplace(MakeHandle(from, CLRSPACE_RGB, m, o, srcProfile, srcLabel, path));
            try {
                two.emplace(MakeHandle(CLRSPACE_RGB, to, m, o, srcProfile, srcLabel, path));
            } catch (const Failure&) {
                // Frees the first handle, since the one-piece path below makes its own. That path
                // runs the first conversion before it makes the second handle, so an error in the
                // first step is the one reported.
                one.reset();
            }
        }
        if (two) {
            ran = run.Run(one->h, two->h, m, path);
        } else {
            // The cast comes first so that the product is computed in size_t and not in 32 bits.
            // This path holds the whole RGB image, while the banded one holds a band per worker.
            std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
            RunHandle(from, CLRSPACE_RGB, in.pixels.data(), rgb.data(), w, h, m, o, srcProfile, srcLabel, path);
            RunHandle(CLRSPACE_RGB, to, rgb.data(), out.pixels.data(), w, h, m, o, srcProfile, srcLabel, path);
        }
        used = "builtin, two steps through rgb";
    }
    // A ycck output calls for a CMYK profile, which does not describe ycck pixels, so none is
    // attached.
    if (method == Method::CustomIcc && to != CLRSPACE_YCCK) {
        // The destination profile describes the written pixels.
        FILE* f = std::fopen(o.dstProfile.c_str(), "rb");
        // Failing to reopen the profile is not an error: the converted pixels are returned without
        // it.
        if (f) {
            std::vector<uint8_t> bytes;
            uint8_t buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
            out.icc = std::move(bytes);
        }
    }
    if (report) {
        report->method = used;
        // Stays 1 for a copy and for every one-piece conversion; otherwise it is the count
        // RunBands returned, which may be below the number requested.
        report->threads = ran;
        // Covers making the handles, converting, and reading the destination profile.
        report->milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return out;
}

}  // namespace zuclr_cli
