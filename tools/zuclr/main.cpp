// zuclr: convert image files between colour spaces with libzuclr.
//
//   zuclr convert IN OUT [options]
//   zuclr convert IN... -o DIR [--format EXT] [options]
//   zuclr spaces
//   zuclr info FILE... [--size WxH --from SPACE]
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "convert.h"
#include "image_io.h"
#include "messages.h"
#include "spaces.h"
#include "text.h"
#include "zuclr.h"

namespace zuclr_cli {
namespace {

// Turns a command line into conversions, listings or file summaries, and the outcome into an exit
// status: 0 for success, 1 when some file failed, 2 for a usage mistake. main installs the signal
// handlers, then Parse gathers the options into one CommandLine that Convert or Info reads.
// Convert builds its full job list before ConvertOne touches the first file, and ConvertOne reads,
// reinterprets, converts and writes one image. Failures are caught per file, so a batch goes on
// after a bad input. The messages share g_progress, which tells them whether a progress line has
// to be wiped first.
const char kUsage[] =
    "usage: zuclr convert IN OUT [options]\n"
    "       zuclr convert IN... -o DIR [--format tif|png|jpg|ppm|raw] [options]\n"
    "       zuclr spaces\n"
    "       zuclr info FILE... [--size WxH --from SPACE [--yuv-layout L]]\n"
    "\n"
    "Files: .tif/.tiff (rgb, cmyk, lab), .png, .jpg (rgb; CMYK and YCCK JPEGs are read),\n"
    ".ppm (binary, rgb), .raw or - (any space, needs --size and, for input, --from).\n"
    "\n"
    "Options of convert:\n"
    "  --from SPACE          source space (default: what the input declares)\n"
    "  --to SPACE            destination space (default: rgb; required for raw output)\n"
    "  --method M            builtin, icc, custom-icc, emulation, custom-emulation or auto\n"
    "  --white W             reference white of the ICC methods: D50, D55, D65, D75, D93 or x,y\n"
    "  --gcr N               grey-component replacement for cmyk, 0..1000 tenths of a percent\n"
    "  --src-profile FILE    ICC profile of the source (custom-icc; default: the input's own)\n"
    "  --dst-profile FILE    ICC profile of the destination (custom-icc)\n"
    "  --table FILE          emulation table TIFF (custom-emulation)\n"
    "  --lab-params L,LR,A,AR,B,BR   byte encoding of lab: offsets and ranges of L, a, b\n"
    "  --yuv-layout L        layout of yuv input: a name from `zuclr spaces`, or\n"
    "                        packed:PIXELS:UH,VH:OFFSETS or planar:UH,UV,VH,VV:ORDER\n"
    "  --yuv-no-offsets      yuv input bytes without the studio offsets 16 and 128\n"
    "  --size WxH            size of raw input\n"
    "  -o DIR                write each input to DIR under its own name\n"
    "  --format EXT          file type of the outputs of -o (default: the input's)\n"
    "  --threads N           threads converting one image in bands of rows (default: the\n"
    "                        online CPUs; 1: the whole image in one piece)\n"
    "  -v, --verbose         print what was converted, with timings\n"
    "Spaces: rgb bgr cmyk cmy lab xyz yuv yuy2 yvu9 ycck y41p uyvy ycbcr-signed hsv hls hsi yiq\n";

// The LabParams record whose bytes are those of an ICC Lab TIFF.
bool IccLabEncoding(const LabParams& p) {
    // ConvertOne lets --lab-params meet a lab TIFF, as input or as output, just when this holds.
    // The record must match in all six numbers; an lRange of 255 instead of 100 is enough to be
    // refused.
    return p.lOffset == 0 && p.lRange == 100 && p.aOffset == 128 && p.aRange == 255 &&
           p.bOffset == 128 && p.bRange == 255;
}

const char kLabTiff[] =
    "a TIFF file holds lab with a and b signed, or offset by 128 (--lab-params "
    "0,100,128,255,128,255); other --lab-params encodings need a .raw file";

// Accepts an optional minus and decimal digits, then checks lo..hi with both ends included. *out
// is written on success alone, so a caller's default survives a rejected text.
bool ParseInt(const std::string& s, long lo, long hi, long* out) {
    // Ten characters are enough for 2147483647, the largest bound a caller passes, and keep
    // absurdly long digit strings away from strtol.
    if (s.empty() || s.size() > 10) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    // A lone "-" has no digits and would otherwise pass the loop below without a single test and
    // come out as 0.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    // strtol by itself would skip leading blanks, take a plus sign and stop at trailing letters;
    // the digit check above has already ruled these out.
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Unlike ParseInt, this stores into *out even when it returns false, so the value counts only
// after a true result. It checks no range and lets through what strtod knows, including "nan" and
// "inf"; the caller has to bound the number.
bool ParseDouble(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    // strtod leaves end at the first character it could not use, so anything but the terminating
    // zero means trailing text: "0.3x" stops at the x and is refused.
    return end && *end == 0;
}

// opt is there for the error message alone, since --from and --to share this lookup.
int32_t ParseSpace(const std::string& opt, const std::string& v) {
    const auto id = SpaceByName(v);
    if (!id)
        throw UsageError("unknown colour space for " + opt + ": " + v +
                         " (see zuclr spaces for the names)");
    return *id;
}

// Tries the names first, in any letter case, and reads the text as a chromaticity pair only when
// none matches. For a named white, x and y stay zero and the id alone carries the choice.
WhitePoint ParseWhite(const std::string& v) {
    static const std::map<std::string, int32_t> named = {{"d50", CLRWHITE_D50}, {"d55", CLRWHITE_D55},
                                                         {"d65", CLRWHITE_D65}, {"d75", CLRWHITE_D75},
                                                         {"d93", CLRWHITE_D93}};
    WhitePoint w{};
    const auto it = named.find(Lower(v));
    if (it != named.end()) {
        w.id = it->second;
        return w;
    }
    const std::vector<std::string> xy = Split(v, ',');
    double x = 0, y = 0;
    // The bounds are written as !(x > 0 && x < 1) so that a NaN, for which every comparison is
    // false, is refused too. x + y must stay below 1 because the third chromaticity coordinate is
    // 1 - x - y: 0.3127,0.329 sums to 0.6417 and leaves 0.3583, while 0.6,0.4 leaves nothing.
    if (xy.size() != 2 || !ParseDouble(xy[0], &x) || !ParseDouble(xy[1], &y) || !(x > 0 && x < 1) ||
        !(y > 0 && y < 1) || x + y >= 1)
        throw UsageError("bad --white " + v +
                         " (expected D50, D55, D65, D75, D93 or chromaticity x,y such as 0.3127,0.329)");
    w.id = CLRWHITE_CUSTOM;
    w.x = x;
    w.y = y;
    return w;
}

// Reads the six numbers in the order offset, range for L, then a, then b, so the even indexes of n
// are offsets and the odd ones ranges. "0,100,128,255,128,255" gives lOffset 0, lRange 100, and
// offset 128 with range 255 for both a and b.
LabParams ParseLab(const std::string& v) {
    const std::vector<std::string> f = Split(v, ',');
    long n[6] = {};
    bool ok = f.size() == 6;
    // ok stands in the loop condition, so a wrong field count skips the loop entirely and f[i] is
    // never read past its end; the first bad number also ends it.
    for (size_t i = 0; ok && i < 6; ++i) ok = ParseInt(f[i], -100000, 100000, &n[i]);
    if (!ok)
        throw UsageError("bad --lab-params " + v +
                         " (expected six integers lOffset,lRange,aOffset,aRange,bOffset,bRange)");
    if (n[1] <= 0 || n[3] <= 0 || n[5] <= 0)
        throw UsageError("bad --lab-params " + v + ": the three ranges must be positive");
    // The L offset, n[0], has no such limit beyond the range ParseInt was given.
    if (n[2] < 1 || n[2] > 254 || n[4] < 1 || n[4] > 254)
        throw UsageError("bad --lab-params " + v + ": the a and b offsets must lie in 1..254");
    LabParams p{};
    p.structSize = sizeof(LabParams);
    p.mask = 0x3F;
    p.lOffset = static_cast<int32_t>(n[0]);
    p.lRange = static_cast<int32_t>(n[1]);
    p.aOffset = static_cast<int32_t>(n[2]);
    p.aRange = static_cast<int32_t>(n[3]);
    p.bOffset = static_cast<int32_t>(n[4]);
    p.bRange = static_cast<int32_t>(n[5]);
    return p;
}

// Splits at the first x of either case. "640X480" gives 640 and 480, and "640x480x2" fails because
// "480x2" is not all digits. Zero is refused, which keeps 0 free to mean "no --size given" in
// RawShape; *w and *h change only when both halves are good.
void ParseSize(const std::string& v, int32_t* w, int32_t* h) {
    const size_t x = Lower(v).find('x');
    long a = 0, b = 0;
    if (x == std::string::npos || !ParseInt(v.substr(0, x), 1, 0x7FFFFFFF, &a) ||
        !ParseInt(v.substr(x + 1), 1, 0x7FFFFFFF, &b))
        throw UsageError("bad --size " + v + " (expected WIDTHxHEIGHT such as 640x480)");
    *w = static_cast<int32_t>(a);
    *h = static_cast<int32_t>(b);
}

struct CommandLine {
    std::vector<std::string> positional;
    ConvertOptions convert;
    RawShape raw;
    std::string outDir;
    // Kept as lower-case extension text rather than a FileFormat because WithExtension puts it
    // into the output names; empty when --format was not given.
    std::string format;
    bool verbose = false;
    // Held here until the whole line is read, because --yuv-no-offsets may come before the
    // --yuv-layout it modifies.
    bool noOffsets = false;
    std::string yuvText;
};

// Walks the arguments from index first, sorting them into positional names and options. Each
// option is checked as it is met, so the first mistake from the left is the one reported; rules
// that tie two options together wait until the loop is over.
CommandLine Parse(int argc, char** argv, int first) {
    CommandLine c;
    // Options that need a value. A new option with a value must be added here as well as to the
    // chain below, or its value would be read as a positional argument and the --name=value form
    // refused.
    static const std::set<std::string> valued = {"--from", "--to", "--method", "--white", "--gcr",
                                                 "--src-profile", "--dst-profile", "--table",
                                                 "--lab-params", "--yuv-layout", "--size", "-o",
                                                 "--format", "--output-dir", "--threads"};
    std::set<std::string> seen;
    bool optionsDone = false;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // A bare "-" is a file name, standing for standard input or output, and after "--"
        // everything is a name, even one that starts with a dash. The empty test must come before
        // a[0] is looked at.
        if (optionsDone || a == "-" || a.empty() || a[0] != '-') {
            c.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t eq = a.find('=');
        // Only long options split at the equals sign, at the first one, so "--table=a=b.tif"
        // yields the value "a=b.tif". "-o=DIR" is left whole and ends up as an unknown option.
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        if (valued.count(a)) {
            if (!hasValue) {
                if (i + 1 >= argc) throw UsageError("option " + a + " needs a value");
                // The next argument is taken whatever it looks like, so a value may begin with a
                // dash; advancing i keeps it from being seen again as an argument of its own.
                value = argv[++i];
            }
            if (!seen.insert(a).second) throw UsageError("option " + a + " given twice");
        } else if (hasValue) {
            throw UsageError("option " + a + " takes no value");
        }
        if (a == "--from") c.convert.from = ParseSpace(a, value);
        else if (a == "--to") c.convert.to = ParseSpace(a, value);
        else if (a == "--method") {
            const auto m = MethodByName(Lower(value));
            if (!m)
                throw UsageError("unknown method " + value +
                                 " (builtin, icc, custom-icc, emulation, custom-emulation or auto)");
            c.convert.method = *m;
        } else if (a == "--white") c.convert.white = ParseWhite(value);
        else if (a == "--gcr") {
            long g = 0;
            if (!ParseInt(value, 0, 1000, &g))
                throw UsageError("bad --gcr " + value + " (expected 0..1000 tenths of a percent)");
            c.convert.gcr = static_cast<int32_t>(g);
        } else if (a == "--src-profile") c.convert.srcProfile = value;
        else if (a == "--dst-profile") c.convert.dstProfile = value;
        else if (a == "--table") c.convert.table = value;
        else if (a == "--lab-params") c.convert.lab = ParseLab(value);
        else if (a == "--yuv-layout") {
            std::string why;
            const auto l = ParseYuvLayout(value, &why);
            if (!l) throw UsageError("bad --yuv-layout " + value + ": " + why);
            c.convert.yuv = *l;
            c.yuvText = value;
        } else if (a == "--yuv-no-offsets") c.noOffsets = true;
        else if (a == "--size") ParseSize(value, &c.raw.width, &c.raw.height);
        else if (a == "-o" || a == "--output-dir") c.outDir = value;
        else if (a == "--format") {
            FileFormat f;
            // The value gets a dummy name in front so that the same extension lookup that judges
            // real output names decides here too: "png" is tested as "x.png".
            if (!OutputFormatFor("x." + value, &f))
                throw UsageError("unknown --format " + value + " (tif, png, jpg, ppm or raw)");
            c.format = Lower(value);
        } else if (a == "--threads") {
            long n = 0;
            if (!ParseInt(value, 1, kMaxThreads, &n))
                throw UsageError("bad --threads " + value + " (expected a number of threads, 1.." +
                                 std::to_string(kMaxThreads) + ")");
            c.convert.threads = static_cast<int32_t>(n);
        } else if (a == "-v" || a == "--verbose") c.verbose = true;
        else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            // Help ends the program while parsing, so options to its right are not looked at, but
            // a mistake to its left is still reported instead.
            std::exit(0);
        }
        else throw UsageError("unknown option " + a + " (zuclr --help lists them)");
    }
    // Runs after the loop so that the two yuv options work in either order; without a layout there
    // would be no object to hold the flag.
    if (c.noOffsets) {
        if (!c.convert.yuv) throw UsageError("--yuv-no-offsets needs --yuv-layout");
        c.convert.yuv->noOffsets = true;
    }
    // A raw file declares no space, so --from also goes into the shape passed to ReadImage;
    // without it raw.space stays at -1.
    if (c.convert.from) c.raw.space = *c.convert.from;
    if (c.convert.yuv) c.raw.yuv = &*c.convert.yuv;
    return c;
}

// ---- progress and signals --------------------------------------------------

bool g_progress = false;

// Returns the cursor to the start of the line and erases to its end, so the next message does not
// land behind a leftover file name. Does nothing when no progress line is in use.
void ClearProgress() {
    if (g_progress) std::fputs("\r\033[K", stderr);
}

void Report(const std::string& message) {
    ClearProgress();
    std::fprintf(stderr, "zuclr: %s\n", message.c_str());
}

// Runs inside a signal handler, so it may call only what is allowed there; RemovePendingOutput is
// declared signal-safe for this use. Restoring the default action and raising the signal again
// makes the process end by that signal, which a calling shell can tell from an ordinary exit.
void OnSignal(int sig) {
    RemovePendingOutput();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// ---- convert ---------------------------------------------------------------

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces what follows the last dot, or appends when there is none: "a.b.tif" with png becomes
// "a.b.png" and "scan" becomes "scan.png". A dot in first place belongs to the name, so ".scan"
// becomes ".scan.png" and not ".png".
std::string WithExtension(const std::string& name, const std::string& ext) {
    const size_t dot = name.find_last_of('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." + ext;
}

// Converts one file; returns false after reporting a failure.
bool ConvertOne(const CommandLine& c, const std::string& in, const std::string& out) {
    try {
        FileFormat outFormat;
        // Judged from the name alone and before reading, so a mistyped output extension costs no
        // decoding.
        if (!OutputFormatFor(out, &outFormat))
            throw Failure("unknown output file type (use .tif, .png, .jpg, .ppm, .raw or -): " + out);
        Image img = ReadImage(in, c.raw);
        const std::string inLabel = in == "-" ? "standard input" : in;
        if (c.convert.from && *c.convert.from != img.space) {
            // Another reading of the same bytes, such as bgr for an rgb file.
            std::string why;
            const int64_t bytes = ImageBytes(*c.convert.from, img.width, img.height,
                                             c.convert.yuv ? &*c.convert.yuv : nullptr, &why);
            // Relabelling changes no pixels, so the byte counts must agree. A 640x480 rgb file
            // holds 921600 bytes, which also fits bgr; cmyk at four bytes a pixel needs 1228800
            // and is refused.
            if (bytes != static_cast<int64_t>(img.pixels.size()))
                throw Failure(std::string("the file holds ") + SpaceName(img.space) + ", which --from " +
                              SpaceName(*c.convert.from) + " does not fit: " + inLabel);
            img.space = *c.convert.from;
        }
        // An explicit --to wins. Otherwise image files get rgb, but a raw file has no header to
        // record the space, so there the user has to name it.
        int32_t to;
        if (c.convert.to) {
            to = *c.convert.to;
        } else if (outFormat == FileFormat::Raw) {
            throw UsageError("raw output needs --to SPACE");
        } else {
            to = CLRSPACE_RGB;
        }
        std::string why;
        // This test and the lab ones below come before ConvertImage, so an impossible target is
        // refused before any conversion work and before an output is begun.
        if (!FormatHolds(outFormat, to, &why)) throw Failure(why + ": " + out);
        const LabParams* lab = c.convert.lab ? &*c.convert.lab : nullptr;
        if (lab && outFormat == FileFormat::Tiff && to == CLRSPACE_LAB && !IccLabEncoding(*lab))
            throw Failure(std::string(kLabTiff) + ": " + out);
        if (lab && img.format == FileFormat::Tiff && img.space == CLRSPACE_LAB) {
            // The file's signed a and b, re-encoded for the record's tables.
            if (!IccLabEncoding(*lab)) throw Failure(std::string(kLabTiff) + ": " + inLabel);
            // Each pixel is three bytes, L first, and L is left alone. Adding 128 and keeping the
            // low byte moves the signed zero to the middle: 0 becomes 128, and -1, stored as 255,
            // becomes 383 and is cut to 127.
            for (size_t i = 0; i < img.pixels.size(); i += 3) {
                img.pixels[i + 1] = static_cast<uint8_t>(img.pixels[i + 1] + 128);
                img.pixels[i + 2] = static_cast<uint8_t>(img.pixels[i + 2] + 128);
            }
        }
        ConvertReport report;
        Image result = ConvertImage(img, to, c.convert, inLabel, &report);
        // Tells WriteImage how a and b are encoded. For a TIFF output the check above has made
        // sure that a given record is the one with offsets of 128.
        result.labOffset = lab && to == CLRSPACE_LAB;
        WriteImage(out, outFormat, result);
        if (c.verbose) {
            ClearProgress();
            const std::string threads =
                report.threads > 1 ? ", " + std::to_string(report.threads) + " threads" : "";
            // When the pixels go to standard output, the message must go to stderr or it would be
            // mixed into the image data.
            std::fprintf(out == "-" ? stderr : stdout, "%s -> %s: %s to %s, %dx%d, %s%s, %.2f ms\n",
                         inLabel.c_str(), out == "-" ? "standard output" : out.c_str(),
                         SpaceName(img.space), SpaceName(to), img.width, img.height,
                         report.method.c_str(), threads.c_str(), report.milliseconds);
        }
        return true;
    } catch (const Failure& f) {
        // Returning false instead of rethrowing lets Convert count the file and carry on with the
        // next; running out of memory on one large image is treated the same way. Other exception
        // types pass through and end the whole run.
        Report(f.what());
        return false;
    } catch (const std::bad_alloc&) {
        Report("out of memory: " + in);
        return false;
    }
}

// Has two forms, chosen by -o: exactly one input and one output, or a list of inputs that each
// keep their base name in the target folder. Both become (input, output) pairs, so the loop below
// does not need to know which form was used.
int Convert(const CommandLine& c) {
    std::vector<std::pair<std::string, std::string>> jobs;
    if (c.outDir.empty()) {
        if (c.positional.size() != 2)
            throw UsageError("convert takes IN OUT, or several inputs with -o DIR");
        if (!c.format.empty()) throw UsageError("--format goes with -o DIR");
        jobs.emplace_back(c.positional[0], c.positional[1]);
    } else {
        if (c.positional.empty()) throw UsageError("convert -o DIR needs at least one input");
        std::set<std::string> outputs;
        for (const std::string& in : c.positional) {
            if (in == "-") throw UsageError("standard input cannot be part of a batch with -o");
            std::string name = BaseName(in);
            if (!c.format.empty()) name = WithExtension(name, c.format);
            const std::string out = c.outDir + "/" + name;
            // Inputs from different folders can share a name, and --format can make names equal:
            // a.tif and a.png with --format jpg both become a.jpg. Refusing here, while the list
            // is being built, stops the run before one result could overwrite another.
            if (!outputs.insert(out).second)
                throw UsageError("two inputs would both be written to " + out);
            jobs.emplace_back(in, out);
        }
    }
    // Progress is for batches on a terminal; in a log file or a pipe the control characters would
    // be clutter. Must be set before the first ConvertOne, whose messages depend on it.
    g_progress = jobs.size() > 1 && isatty(2);
    int failed = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (g_progress) {
            std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", i + 1, jobs.size(), jobs[i].first.c_str());
            std::fflush(stderr);
        }
        if (!ConvertOne(c, jobs[i].first, jobs[i].second)) ++failed;
    }
    ClearProgress();
    if (g_progress) std::fprintf(stderr, "%zu of %zu converted\n", jobs.size() - failed, jobs.size());
    // One failed file is enough for status 1, even if the others were written: three jobs with one
    // failure show "2 of 3 converted" on a terminal and return 1.
    return failed ? 1 : 0;
}

// ---- spaces ----------------------------------------------------------------

bool IccServes(int32_t s) {
    // Expects the side of a pair that is not on the rgb side; PairMethods picks that side before
    // asking.
    return s == CLRSPACE_CMYK || s == CLRSPACE_CMY || s == CLRSPACE_LAB || s == CLRSPACE_YCCK;
}

// Builds one cell of the table, using the letters of the legend that SpacesCommand prints. The
// order of tests matters: after the first three returns exactly one side is on the rgb side, which
// the rest relies on.
std::string PairMethods(int32_t from, int32_t to) {
    if (from == to) return "=";
    if (IsRgbSide(from) && IsRgbSide(to)) return "B";
    if (!IsRgbSide(from) && !IsRgbSide(to)) return "b";
    std::string m = "B";
    if (IccServes(IsRgbSide(from) ? to : from)) m += "I";
    // Emulation depends on direction: lab is served both ways, but cmyk only as the source. So
    // cmyk to rgb shows "BIE", while rgb to cmyk stops at "BI".
    if ((from == CLRSPACE_CMYK && IsRgbSide(to)) || (IsRgbSide(from) && to == CLRSPACE_LAB) ||
        (from == CLRSPACE_LAB && IsRgbSide(to)))
        m += "E";
    return m;
}

// Whether this library can make a handle for the method right now.
std::string Availability(Method m) {
    ConversionParams p{};
    p.structSize = sizeof p;
    p.method = MethodFlag(m);
    p.flags = static_cast<uint32_t>(MethodFlag(m));
    p.emulationCheck = CLRMETHOD_EMULATION;
    ClrHandle* h = nullptr;
    const int32_t r = Zu_ClrInit(&h, CLRSPACE_CMYK, CLRSPACE_RGB, &p);
    if (r == CLR_SUCCESS) {
        Zu_ClrFree(h);
        return "available";
    }
    return "not available in this library: " + ResultText(r);
}

int SpacesCommand() {
    std::printf("Colour spaces (pixel layouts; every image is packed, rows without padding):\n");
    for (const SpaceInfo& s : Spaces()) std::printf("  %-13s %3d  %s\n", s.name, s.id, s.layout);
    std::printf("\nMethods by pair (row: from, column: to):\n"
                "  B builtin, one step   b builtin, two steps through rgb   = copy\n"
                "  I icc and custom-icc (custom-icc: the pair must match the two profiles)\n"
                "  E emulation and custom-emulation\n"
                "  auto picks icc when a side is cmyk or the source is ycck, builtin otherwise\n\n");
    std::printf("%-13s", "");
    // Headings are cut to four characters to match the four-wide cells below, so ycbcr-signed
    // appears as "ycbc"; the full names stand at the start of the rows.
    for (const SpaceInfo& t : Spaces()) std::printf(" %4.4s", t.name);
    std::printf("\n");
    for (const SpaceInfo& s : Spaces()) {
        std::printf("%-13s", s.name);
        for (const SpaceInfo& t : Spaces()) std::printf(" %4s", PairMethods(s.id, t.id).c_str());
        std::printf("\n");
    }
    std::printf("\nIn this library (tried on cmyk to rgb):\n");
    std::printf("  icc                %s\n", Availability(Method::Icc).c_str());
    std::printf("  emulation          %s\n", Availability(Method::Emulation).c_str());
    std::printf("\nYUV input layouts (--yuv-layout):\n");
    for (const auto& [name, text] : YuvLayoutPresets()) std::printf("  %-9s %s\n", name.c_str(), text.c_str());
    std::printf("  packed:PIXELS:UH,VH:OFFSETS   PIXELS per macro-pixel, chroma factors, byte offsets\n"
                "                                of each Y, then the U and V samples\n"
                "  planar:UH,UV,VH,VV:ORDER      chroma factors; plane order 0 YUV, 1 YVU, 2 UYV,\n"
                "                                3 UVY, 4 VYU, 5 VUY\n");
    return 0;
}

// ---- info ------------------------------------------------------------------

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Four-character profile fields are padded at the end, so "Lab " prints as "Lab"; a field of
// nothing but padding gives "".
std::string Trimmed(const std::string& s) {
    size_t e = s.size();
    while (e && (s[e - 1] == ' ' || s[e - 1] == 0)) --e;
    return s.substr(0, e);
}

// The profile's description tag, plain ASCII, or "".
std::string ProfileDescription(const std::vector<uint8_t>& p) {
    // The tag count sits at byte 128, after the 128-byte header, and the 12-byte entries start at
    // 132; anything shorter has no tag table.
    if (p.size() < 132) return "";
    const uint32_t count = Be32(&p[128]);
    // The count comes from the file, so the real size limits the walk too: 156 bytes have room for
    // two entries, whatever count says.
    for (uint32_t i = 0; i < count && 132 + (i + 1) * 12 <= p.size(); ++i) {
        const uint8_t* e = &p[132 + i * 12];
        if (std::memcmp(e, "desc", 4) != 0) continue;
        const uint32_t off = Be32(e + 4), size = Be32(e + 8);
        // Comparing size with what is left after off avoids the sum off + size, which could wrap
        // around in 32 bits. The minimum of 12 covers the type, the reserved bytes and the text
        // length read next.
        if (off > p.size() || size > p.size() - off || size < 12) return "";
        const uint8_t* t = &p[off];
        std::string out;
        if (std::memcmp(t, "desc", 4) == 0) {
            const uint32_t n = Be32(t + 8);
            // Stops at the declared length, the end of the tag or a zero byte, whichever comes
            // first.
            for (uint32_t k = 0; k < n && 12 + k < size && t[12 + k]; ++k) out += static_cast<char>(t[12 + k]);
        } else if (std::memcmp(t, "mluc", 4) == 0 && size >= 28) {
            const uint32_t len = Be32(t + 20), at = Be32(t + 24);
            // The first record's text is UTF-16 with the high byte first, so only the second byte
            // of each pair is kept: 00 41 gives "A". Characters beyond Latin-1 lose their high
            // byte and do not come out as written.
            for (uint32_t k = 0; k + 1 < len && at + k + 1 < size; k += 2) out += static_cast<char>(t[at + k + 1]);
        }
        std::string clean;
        // The text comes from the file and goes to a terminal, so control characters and other
        // unprintable bytes are replaced.
        for (char ch : out) clean += std::isprint(static_cast<unsigned char>(ch)) ? ch : '?';
        return clean;
    }
    return "";
}

// The ProfileSpace test has to stay first, because the fixed header positions up to byte 23 are
// read without a size check of their own. The minor version is the high half of byte 9: bytes 2
// and 0x40 print as "2.4".
std::string ProfileSummary(const std::vector<uint8_t>& p) {
    const std::string space = ProfileSpace(p.data(), p.size());
    if (space.empty()) return std::to_string(p.size()) + " bytes, not a valid ICC profile";
    std::string s = std::to_string(p.size()) + " bytes, " + Trimmed(space) + " to " +
                    Trimmed(std::string(reinterpret_cast<const char*>(&p[20]), 4)) + ", class " +
                    std::string(reinterpret_cast<const char*>(&p[12]), 4) + ", version " +
                    std::to_string(p[8]) + "." + std::to_string(p[9] >> 4);
    const std::string d = ProfileDescription(p);
    if (!d.empty()) s += ", \"" + d + "\"";
    return s;
}

// Prints one block per file. The shape options apply to all the files named, and an unreadable
// file is reported and counted while the rest are still shown.
int Info(const CommandLine& c) {
    if (c.positional.empty()) throw UsageError("info needs at least one FILE");
    int failed = 0;
    for (const std::string& path : c.positional) {
        try {
            const Image img = ReadImage(path, c.raw);
            std::printf("%s\n", path == "-" ? "standard input" : path.c_str());
            std::printf("  format: %s\n", FormatName(img.format));
            std::printf("  size: %dx%d\n", img.width, img.height);
            std::printf("  space: %s\n", SpaceName(img.space));
            for (const auto& [k, v] : img.details) std::printf("  %s: %s\n", k.c_str(), v.c_str());
            std::printf("  embedded profile: %s\n",
                        img.icc.empty() ? "none" : ProfileSummary(img.icc).c_str());
        } catch (const Failure& f) {
            Report(f.what());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace
}  // namespace zuclr_cli

int main(int argc, char** argv) {
    using namespace zuclr_cli;
    // Installed before any command runs, so an interrupt during a write already finds the handler
    // that removes the temporary output.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, OnSignal);
    if (argc < 2) {
        // Without a command the usage text is an error message, on stderr with status 2; when
        // asked for, below, it is the result, on standard output with status 0.
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("zuclr 0.1.0\n");
        return 0;
    }
    try {
        // Options are parsed before the command name is checked, so a bad option is reported ahead
        // of an unknown command. Index 2 skips the program name and the command.
        const CommandLine c = Parse(argc, argv, 2);
        if (command == "convert") return Convert(c);
        if (command == "info") return Info(c);
        if (command == "spaces") {
            if (!c.positional.empty()) throw UsageError("spaces takes no arguments");
            return SpacesCommand();
        }
        throw UsageError("unknown command " + command + " (convert, spaces or info)");
    } catch (const UsageError& e) {
        Report(e.what());
        return 2;
    } catch (const Failure& f) {
        Report(f.what());
        // Status 1 is also what a partly failed batch returns, so scripts can tell a failed run
        // from a wrongly written command, which gives 2.
        return 1;
    } catch (const std::exception& e) {
        Report(std::string("unexpected failure: ") + e.what());
        return 1;
    }
}
