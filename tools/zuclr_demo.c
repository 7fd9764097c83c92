/* Converts a generated test image between RGB, BGR and CMYK through the
 * public interface and prints what it did. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zuclr.h"

enum { W = 256, H = 64 };

/* Depends on byte order as well as values: the single byte 1 gives 5381 * 33 + 1 = 177574.
   Overflow wraps at the width of unsigned long, so the printed sums can differ between platforms. */
static unsigned long Checksum(const uint8_t* p, size_t n) {
    unsigned long s = 5381;
    for (size_t i = 0; i < n; ++i) s = s * 33u + p[i];
    return s;
}

/* Counts bytes, not pixels: a pixel with all three channels changed adds 3. */
static size_t Differences(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t d = 0;
    for (size_t i = 0; i < n; ++i) d += a[i] != b[i];
    return d;
}

/* Ends the program with status 1 on any other result, 0 included, so the steps after a call can
   rely on its output. */
static int Check(const char* what, int32_t r) {
    if (r != CLR_SUCCESS) {
        fprintf(stderr, "%s failed with result %d\n", what, (int)r);
        exit(1);
    }
    return r;
}

/* If the file cannot be opened it returns without a message and the demo goes on; the "wrote" line
   is the sign of success. Binary mode keeps pixel bytes equal to a newline from being translated. */
static void WritePpm(const char* path, const uint8_t* rgb) {
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fprintf(f, "P6\n%d %d\n255\n", W, H);
    fwrite(rgb, 3, (size_t)W * H, f);
    fclose(f);
    printf("  wrote %s\n", path);
}

int main(int argc, char** argv) {
    const char* outDir = argc > 1 ? argv[1] : NULL;
    /* Static storage keeps these 212992 bytes off the stack. */
    static uint8_t rgb[W * H * 3], bgr[W * H * 3], back[W * H * 3], cmyk[W * H * 4];
    /* Hue ramp across, darkening downwards, a grey ramp in the last rows. */
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &rgb[(y * W + x) * 3];
            /* Falls from 255 in row 0 to 145 in row 55, the last coloured row. */
            const int shade = 255 - y * 2;
            if (y >= H - 8) {
                p[0] = p[1] = p[2] = (uint8_t)x;
                continue;
            }
            /* x / 43 runs 0..5 and f stays within 0..252, so every channel fits a byte. At x = 200
               the sector is 4 and f is 28 * 6 = 168, giving (168, 0, 255) in row 0. */
            const int sector = x / 43, f = (x % 43) * 6;
            int r = 0, g = 0, b = 0;
            switch (sector) {
                case 0: r = 255; g = f; break;
                case 1: r = 255 - f; g = 255; break;
                case 2: g = 255; b = f; break;
                case 3: g = 255 - f; b = 255; break;
                case 4: r = f; b = 255; break;
                default: r = 255; b = 255 - f; break;
            }
            /* Multiplying before dividing matters: r / 255 alone would be 0 for every r below 255. */
            p[0] = (uint8_t)(r * shade / 255);
            p[1] = (uint8_t)(g * shade / 255);
            p[2] = (uint8_t)(b * shade / 255);
        }
    const size_t n3 = sizeof(rgb), n4 = sizeof(cmyk);
    printf("test image: %d x %d RGB, checksum %lu\n", W, H, Checksum(rgb, n3));

    Check("RGB to BGR", Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_BGR, rgb, bgr, W, H, 0, 0));
    printf("RGB -> BGR: first pixel (%u, %u, %u) -> (%u, %u, %u)\n", rgb[0], rgb[1], rgb[2],
           bgr[0], bgr[1], bgr[2]);
    /* back is reused by each round trip, so its differences must be counted before the next one. */
    Check("BGR to RGB", Zu_ClrConvertDirect(CLRSPACE_BGR, CLRSPACE_RGB, bgr, back, W, H, 0, 0));
    printf("BGR -> RGB: %zu bytes differ from the original\n", Differences(rgb, back, n3));

    Check("RGB to CMYK", Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_CMYK, rgb, cmyk, W, H, 0, 0));
    printf("RGB -> CMYK (grey-component replacement 17.5%%): checksum %lu, pixel (200, 0) -> "
           "CMYK (%u, %u, %u, %u)\n",
           Checksum(cmyk, n4), cmyk[200 * 4], cmyk[200 * 4 + 1], cmyk[200 * 4 + 2],
           cmyk[200 * 4 + 3]);
    Check("CMYK to RGB", Zu_ClrConvertDirect(CLRSPACE_CMYK, CLRSPACE_RGB, cmyk, back, W, H, 0, 0));
    printf("CMYK -> RGB: %zu bytes differ from the original (lossless at the default level)\n",
           Differences(rgb, back, n3));
    if (outDir) {
        char path[1024];
        snprintf(path, sizeof path, "%s/original.ppm", outDir);
        WritePpm(path, rgb);
    }

    /* Through a handle with a stronger grey-component replacement. */
    CmykParams cmykParams = {sizeof(CmykParams), 1000, 1};
    ConversionParams params;
    /* Clears the fields not set below, so none holds an indeterminate value. */
    memset(&params, 0, sizeof params);
    params.structSize = sizeof params;
    params.method = params.flags = CLRMETHOD_BUILTIN;
    /* Points at a local of main, which outlives both handles. */
    params.cmykParams = &cmykParams;
    ClrHandle* toCmyk = NULL;
    ClrHandle* toBgr = NULL;
    Check("handle RGB to CMYK", Zu_ClrInit(&toCmyk, CLRSPACE_RGB, CLRSPACE_CMYK, &params));
    Check("handle CMYK to BGR", Zu_ClrInit(&toBgr, CLRSPACE_CMYK, CLRSPACE_BGR, &params));
    Check("convert", Zu_ClrConvert(toCmyk, rgb, cmyk, W, H, 0, 0));
    size_t black = 0;
    /* K is the fourth byte of each pixel, hence the start at 3 and the step of 4. */
    for (size_t i = 3; i < n4; i += 4) black += cmyk[i];
    printf("RGB -> CMYK through a handle at 100%%: mean K %.1f, grey ramp pixel (128, 63) -> CMYK "
           "(%u, %u, %u, %u)\n",
           (double)black / (W * H), cmyk[((H - 1) * W + 128) * 4], cmyk[((H - 1) * W + 128) * 4 + 1],
           cmyk[((H - 1) * W + 128) * 4 + 2], cmyk[((H - 1) * W + 128) * 4 + 3]);
    Check("convert", Zu_ClrConvert(toBgr, cmyk, bgr, W, H, 0, 0));
    /* Brings the result back to R, G, B order, since Differences compares byte by byte with rgb. */
    Check("BGR to RGB", Zu_ClrConvertDirect(CLRSPACE_BGR, CLRSPACE_RGB, bgr, back, W, H, 0, 0));
    printf("CMYK -> BGR through a handle at 100%%: %zu of %zu bytes differ from the original\n",
           Differences(rgb, back, n3), n3);
    if (outDir) {
        char path[1024];
        snprintf(path, sizeof path, "%s/cmyk_gcr1000_roundtrip.ppm", outDir);
        WritePpm(path, back);
    }
    Zu_ClrFree(toCmyk);
    Zu_ClrFree(toBgr);
    /* Must follow the frees: "yes" appears when the library no longer accepts toCmyk as a handle. */
    printf("handles freed: %s\n",
           Zu_ClrIsValid(toCmyk) == CLR_ERR_INVALID_HANDLE ? "yes" : "no");
    return 0;
}
