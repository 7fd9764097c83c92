// Splitting an image into bands of whole rows that convert independently,
// and running the bands on several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "spaces.h"

namespace zuclr_cli {

// Where the bytes of a packed image of one space lie: one or more planes
// stored back to back, each made of plane rows that cover `rowsPer` image
// rows. Most spaces are one plane of one row per image row; planar YUV and
// YVU9 have subsampled chroma planes; packed YUV macro-pixels run on across
// row ends, so a plane row there is the smallest run of image rows that
// ends on a macro-pixel boundary.
struct BandGeometry {
    struct Plane {
        int64_t offset = 0;    // in the image buffer
        int64_t bytes = 0;     // the whole plane
        int64_t rowBytes = 0;  // one plane row
        int32_t rowsPer = 1;   // image rows per plane row
    };
    std::vector<Plane> planes;
    int32_t height = 0;
    int32_t align = 1;  // band boundaries fall on multiples of this many rows

    int64_t Bytes() const;
    bool Planar() const { return planes.size() > 1; }
    // Bytes of the rows [r0, r1) in all planes (r0 and r1 on band boundaries,
    // or r1 the image height).
    int64_t BandBytes(int32_t r0, int32_t r1) const;
    // Offset and length of the rows [r0, r1) within one plane.
    int64_t PlaneStart(size_t p, int32_t r0) const;
    int64_t PlaneLength(size_t p, int32_t r0, int32_t r1) const;
    // Copies the rows [r0, r1) of every plane out of the image into `band`,
    // making the buffer of an image of r1 - r0 rows; Scatter is the reverse.
    void Gather(const uint8_t* image, int32_t r0, int32_t r1, uint8_t* band) const;
    void Scatter(const uint8_t* band, int32_t r0, int32_t r1, uint8_t* image) const;
};

// The geometry of a width x height image of the space (YUV input in
// `layout` when given). The size must be one ImageBytes accepts.
BandGeometry GeometryOf(int32_t space, int32_t width, int32_t height, const YuvLayout* layout);

struct Band {
    int32_t r0 = 0, r1 = 0;  // rows [r0, r1)
};

// Bands of an image of `height` rows and `width` pixels for `threads`
// threads: boundaries on multiples of `align`, at least kMinBandPixels
// pixels each where the image allows, about sixteen bands per thread (a
// thread the system holds back then delays only a small band), and at
// most `maxRows` rows each when maxRows > 0 (kept at `align` or more).
std::vector<Band> SplitRows(int32_t width, int32_t height, int32_t align, int32_t threads,
                            int32_t maxRows);

constexpr int64_t kMinBandPixels = 16384;

// Runs work(worker, band index) for every band on up to `workers` threads;
// the calling thread is worker 0. A band whose work returns false stops the
// bands not yet started. An exception thrown by a band's work stops them as
// well and is rethrown here once every thread has finished. Returns the
// number of threads that ran.
int RunBands(int workers, size_t bands, const std::function<bool(int, size_t)>& work);

// The least common multiple of two positive numbers.
int32_t Lcm(int32_t a, int32_t b);

}  // namespace zuclr_cli
