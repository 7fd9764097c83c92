// Round-trip error per colour space on a photograph: RGB -> space -> RGB
// through the public interface, with the largest and mean difference per
// channel and the share of pixels that come back unchanged. Prints a
// Markdown table (the one docs/roundtrip.md shows).
//
//   zuclr_roundtrip PHOTO.png
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zuclr.h"

namespace {

// Rows are packed, three bytes per pixel in R, G, B order with no padding, so rgb holds width *
// height * 3 bytes. Crop indexes by this rule and RoundTrip passes zero pads because of it.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Reads in libpng's two steps: the first call takes in the header and the second decodes the
// pixels. On failure out may already hold the dimensions and a sized buffer, so its content counts
// only when the result is true.
bool ReadPng(const char* path, Image* out) {
    png_image image;
    // libpng expects a cleared structure with the version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    // Has to come before PNG_IMAGE_SIZE, which works out the buffer size from the chosen format.
    // It also makes libpng deliver 8-bit RGB whatever the file stores.
    image.format = PNG_FORMAT_RGB;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// The photo cropped to whole 8-pixel groups across and 4-row blocks down,
// so that every packed and planar layout takes it whole.
Image Crop(const Image& in) {
    Image out;
    // Integer division rounds down: a 1003 x 667 photo becomes 1000 x 664.
    out.width = in.width / 8 * 8;
    out.height = in.height / 4 * 4;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    // Each offset uses its own image's width, so the surplus columns drop off at the right and the
    // surplus rows at the bottom.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.rgb[static_cast<size_t>(y) * out.width * 3],
                    &in.rgb[static_cast<size_t>(y) * in.width * 3],
                    static_cast<size_t>(out.width) * 3);
    return out;
}

// Exact only for the sizes Crop yields, as the divisions below then leave no remainder. For 16 x 8
// pixels n is 128, which gives 192 bytes for Y41P and 128 + 2 * 8 = 144 for YVU9.
size_t ImageBytes(int32_t space, int w, int h) {
    const size_t n = static_cast<size_t>(w) * h;
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK: return n * 4;
        case CLRSPACE_XYZ: return n * 24;
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY: return n * 2;
        case CLRSPACE_Y41P: return n / 8 * 12;
        case CLRSPACE_YVU9: return n + 2 * (n / 16);
        // A space without its own case gets three bytes per pixel. One that needs more must be
        // added above, or the converter would write past the buffer sized from this.
        default: return n * 3;
    }
}

struct Case {
    const char* space;
    const char* setting;
    int32_t id;
    // With 0, RoundTrip returns before it looks at gcr or lab, so a row that sets either needs a
    // non-zero method.
    int32_t method;         // 0: the handle-less entry
    int32_t gcr;            // CMYK record when >= 0
    const LabParams* lab;   // CIELab record or null
};

struct Stats {
    double mean[3] = {};
    int max[3] = {};
    // Held as a percentage from 0 to 100.
    double exact = 0;  // share of pixels equal in all three channels
};

// The length of a sets the pixel count, so b must be at least as long.
Stats Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Stats s;
    const size_t n = a.size() / 3;
    uint64_t sum[3] = {};
    size_t same = 0;
    for (size_t i = 0; i < n; ++i) {
        bool eq = true;
        for (int c = 0; c < 3; ++c) {
            // Absolute differences keep opposite errors from cancelling: +2 and -2 give a mean of
            // 2, not 0.
            const int d = std::abs(int(a[i * 3 + c]) - int(b[i * 3 + c]));
            sum[c] += static_cast<uint64_t>(d);
            if (d > s.max[c]) s.max[c] = d;
            eq = eq && d == 0;
        }
        same += eq;
    }
    // Without pixels the means and the share stay 0 instead of dividing by zero.
    for (int c = 0; c < 3; ++c) s.mean[c] = n ? double(sum[c]) / double(n) : 0;
    s.exact = n ? 100.0 * double(same) / double(n) : 0;
    return s;
}

// One round trip; false (with the result) when the library refused a step.
bool RoundTrip(const Case& c, const Image& img, std::vector<uint8_t>* back, int32_t* result) {
    std::vector<uint8_t> mid(ImageBytes(c.id, img.width, img.height));
    // Sized like the source, as Compare requires.
    back->assign(img.rgb.size(), 0);
    if (c.method == 0) {
        *result = Zu_ClrConvertDirect(CLRSPACE_RGB, c.id, img.rgb.data(), mid.data(), img.width,
                                      img.height, 0, 0);
        if (*result != CLR_SUCCESS) return false;
        *result = Zu_ClrConvertDirect(c.id, CLRSPACE_RGB, mid.data(), back->data(), img.width,
                                      img.height, 0, 0);
        return *result == CLR_SUCCESS;
    }
    // This record and lab below are locals that p points to, and they outlive both handles, which
    // are freed before the function returns.
    CmykParams cmyk = {sizeof(CmykParams), c.gcr, 1};
    LabParams lab = c.lab ? *c.lab : LabParams{};
    ConversionParams p;
    // Clears the fields not set below, so a record the case does not ask for stays a null pointer.
    std::memset(&p, 0, sizeof p);
    p.structSize = sizeof p;
    p.method = c.method;
    p.flags = static_cast<uint32_t>(c.method);
    p.emulationCheck = CLRMETHOD_EMULATION;
    if (c.gcr >= 0) p.cmykParams = &cmyk;
    if (c.lab) p.labParams = &lab;
    // One handle per direction, both built from the same p, so the way back uses the same settings
    // as the way there.
    ClrHandle* there = nullptr;
    ClrHandle* home = nullptr;
    *result = Zu_ClrInit(&there, CLRSPACE_RGB, c.id, &p);
    if (*result != CLR_SUCCESS) return false;
    *result = Zu_ClrInit(&home, c.id, CLRSPACE_RGB, &p);
    // Each step runs only if the one before succeeded, so *result keeps the code of the first
    // failure. The free calls do not touch it.
    if (*result == CLR_SUCCESS) {
        *result = Zu_ClrConvert(there, img.rgb.data(), mid.data(), img.width, img.height, 0, 0);
        if (*result == CLR_SUCCESS)
            *result = Zu_ClrConvert(home, mid.data(), back->data(), img.width, img.height, 0, 0);
        Zu_ClrFree(home);
    }
    // Reached also when the second handle could not be created, so the first is released on every
    // path that created it.
    Zu_ClrFree(there);
    return *result == CLR_SUCCESS;
}

}  // namespace

// Returns 2 for wrong usage, 1 for an unreadable photo and otherwise 0, even if the library
// refused some of the cases.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PHOTO.png\n", argv[0]);
        return 2;
    }
    Image photo;
    if (!ReadPng(argv[1], &photo)) {
        std::fprintf(stderr, "%s: cannot read as PNG\n", argv[1]);
        return 1;
    }
    const Image img = Crop(photo);
    // The last six numbers of this record and the next are repeated in the setting text of their
    // table rows, so change both together.
    static const LabParams kFull = {sizeof(LabParams), 0x3F, 0, 100, 128, 255, 128, 255};
    static const LabParams kDefault = {sizeof(LabParams), 0x3F, 0, 100, 128, 170, 96, 200};
    // One table row per entry, printed in this order.
    const Case cases[] = {
        {"CMY", "", CLRSPACE_CMY, 0, -1, nullptr},
        {"CMYK", "GCR 0", CLRSPACE_CMYK, CLRMETHOD_BUILTIN, 0, nullptr},
        {"CMYK", "GCR 175 (default)", CLRSPACE_CMYK, 0, -1, nullptr},
        {"CMYK", "GCR 250", CLRSPACE_CMYK, CLRMETHOD_BUILTIN, 250, nullptr},
        {"CMYK", "GCR 500", CLRSPACE_CMYK, CLRMETHOD_BUILTIN, 500, nullptr},
        {"CMYK", "GCR 1000", CLRSPACE_CMYK, CLRMETHOD_BUILTIN, 1000, nullptr},
        {"YUV", "3-byte layout", CLRSPACE_YUV, 0, -1, nullptr},
        {"YUY2", "", CLRSPACE_YUY2, 0, -1, nullptr},
        {"UYVY", "", CLRSPACE_UYVY, 0, -1, nullptr},
        {"Y41P", "", CLRSPACE_Y41P, 0, -1, nullptr},
        {"YVU9", "", CLRSPACE_YVU9, 0, -1, nullptr},
        {"YIQ", "", CLRSPACE_YIQ, 0, -1, nullptr},
        {"YCCK", "", CLRSPACE_YCCK, 0, -1, nullptr},
        {"signed YCbCr", "", CLRSPACE_YCBCR_SIGNED, 0, -1, nullptr},
        {"HSV", "", CLRSPACE_HSV, 0, -1, nullptr},
        {"HLS", "", CLRSPACE_HLS, 0, -1, nullptr},
        {"HSI", "", CLRSPACE_HSI, 0, -1, nullptr},
        {"CIELab", "formulas", CLRSPACE_LAB, 0, -1, nullptr},
        {"CIELab", "tables 0,100,128,255,128,255", CLRSPACE_LAB, CLRMETHOD_BUILTIN, -1, &kFull},
        {"CIELab", "tables 0,100,128,170,96,200", CLRSPACE_LAB, CLRMETHOD_BUILTIN, -1, &kDefault},
        {"XYZ", "", CLRSPACE_XYZ, 0, -1, nullptr},
        {"CMYK", "built-in ICC profiles", CLRSPACE_CMYK, CLRMETHOD_ICC, -1, nullptr},
        {"CMY", "built-in ICC profiles", CLRSPACE_CMY, CLRMETHOD_ICC, -1, nullptr},
        {"CIELab", "built-in ICC profiles", CLRSPACE_LAB, CLRMETHOD_ICC, -1, nullptr},
        {"CIELab", "built-in emulation tables", CLRSPACE_LAB, CLRMETHOD_EMULATION, -1, nullptr},
    };
    std::printf("Photo: %d x %d pixels (cropped to %d x %d)\n\n", photo.width, photo.height,
                img.width, img.height);
    std::printf("| Space | Setting | unchanged pixels | max dR | max dG | max dB | mean dR | "
                "mean dG | mean dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::vector<uint8_t> back;
        int32_t r = 0;
        if (!RoundTrip(c, img, &back, &r)) {
            // Two labels, the message and six empty cells fill the nine columns of the header.
            std::printf("| %s | %s | not available (result %d) | | | | | | |\n", c.space,
                        c.setting, static_cast<int>(r));
            continue;
        }
        const Stats s = Compare(img.rgb, back);
        // The share is rounded to one decimal, so 99.96 prints as 100.0 %; a non-zero maximum
        // still shows that some pixel changed.
        std::printf("| %s | %s | %.1f %% | %d | %d | %d | %.2f | %.2f | %.2f |\n", c.space,
                    c.setting, s.exact, s.max[0], s.max[1], s.max[2], s.mean[0], s.mean[1],
                    s.mean[2]);
    }
    return 0;
}
