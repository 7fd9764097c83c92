/*
 * Works out where the rows of a packed or planar image lie in its buffer, cuts the image into
 * bands of whole rows and runs work on those bands over several threads. GeometryOf describes a
 * space as planes; the start and length arithmetic built on that also drives the copies that
 * collect a planar band into one small image and put it back. SplitRows must be given the
 * alignment the geometry reports, because the offsets divide row numbers by the rows per plane
 * row. RunBands knows nothing of images and hands out band numbers alone.
 */
#include "bands.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "zuclr.h"

namespace zuclr_cli {

// Dividing before multiplying keeps the intermediate value no larger than the result: 4 and 6 give
// 4 / 2 * 6 = 12.
int32_t Lcm(int32_t a, int32_t b) { return a / std::gcd(a, b) * b; }

int64_t BandGeometry::Bytes() const {
    int64_t n = 0;
    for (const Plane& p : planes) n += p.bytes;
    return n;
}

int64_t BandGeometry::PlaneStart(size_t p, int32_t r0) const {
    const Plane& pl = planes[p];
    // The division counts whole plane rows, so r0 must be a multiple of rowsPer. In a chroma plane
    // with 4-byte rows and rowsPer 4, image row 8 starts 8 / 4 * 4 = 8 bytes into the plane.
    return pl.offset + r0 / pl.rowsPer * pl.rowBytes;
}

int64_t BandGeometry::PlaneLength(size_t p, int32_t r0, int32_t r1) const {
    const Plane& pl = planes[p];
    // The last band takes the rest of the plane: a packed macro-pixel run
    // may end inside a plane row.
    const int64_t end = r1 >= height ? pl.offset + pl.bytes : pl.offset + r1 / pl.rowsPer * pl.rowBytes;
    return end - PlaneStart(p, r0);
}

int64_t BandGeometry::BandBytes(int32_t r0, int32_t r1) const {
    int64_t n = 0;
    for (size_t p = 0; p < planes.size(); ++p) n += PlaneLength(p, r0, r1);
    return n;
}

void BandGeometry::Gather(const uint8_t* image, int32_t r0, int32_t r1, uint8_t* band) const {
    for (size_t p = 0; p < planes.size(); ++p) {
        const int64_t n = PlaneLength(p, r0, r1);
        std::memcpy(band, image + PlaneStart(p, r0), static_cast<size_t>(n));
        band += n;
    }
}

void BandGeometry::Scatter(const uint8_t* band, int32_t r0, int32_t r1, uint8_t* image) const {
    for (size_t p = 0; p < planes.size(); ++p) {
        const int64_t n = PlaneLength(p, r0, r1);
        std::memcpy(image + PlaneStart(p, r0), band, static_cast<size_t>(n));
        band += n;
    }
}

BandGeometry GeometryOf(int32_t space, int32_t width, int32_t height, const YuvLayout* layout) {
    BandGeometry g;
    g.height = height;
    const int64_t w = width, h = height;
    auto rows = [&](int64_t rowBytes) { g.planes.push_back({0, rowBytes * h, rowBytes, 1}); };
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK: rows(w * 4); break;
        case CLRSPACE_XYZ: rows(w * 24); break;
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY: rows(w / 2 * 4); break;
        case CLRSPACE_Y41P: rows(w / 8 * 12); break;
        case CLRSPACE_YVU9: {
            // Y, then one V and one U byte per 4 x 4 block.
            const int64_t chroma = (w / 4) * (h / 4);
            // A 16 x 8 image has 128 Y bytes at 0, 4 * 2 = 8 V bytes at 128 and 8 U bytes at 136.
            g.planes.push_back({0, w * h, w, 1});
            g.planes.push_back({w * h, chroma, w / 4, 4});
            g.planes.push_back({w * h + chroma, chroma, w / 4, 4});
            g.align = 4;
            break;
        }
        case CLRSPACE_YUV:
            if (!layout) {
                rows(w * 3);
            } else if (layout->planar) {
                const BandGeometry::Plane y{0, w * h, w, 1};
                const BandGeometry::Plane u{0, w * h / (int64_t{layout->uHorz} * layout->uVert),
                                            w / layout->uHorz, layout->uVert};
                const BandGeometry::Plane v{0, w * h / (int64_t{layout->vHorz} * layout->vVert),
                                            w / layout->vHorz, layout->vVert};
                static const char kOrders[6][4] = {"yuv", "yvu", "uyv", "uvy", "vyu", "vuy"};
                const int32_t code = layout->array.empty() ? 0 : layout->array[0];
                int64_t offset = 0;
                // An empty array or a code outside 0 to 5 falls back on yuv order. Offsets add up
                // in storage order, so they can only be set here.
                for (const char* c = kOrders[code >= 0 && code < 6 ? code : 0]; *c; ++c) {
                    BandGeometry::Plane p = *c == 'y' ? y : *c == 'u' ? u : v;
                    p.offset = offset;
                    offset += p.bytes;
                    g.planes.push_back(p);
                }
                g.align = Lcm(layout->uVert, layout->vVert);
            } else {
                // Macro-pixels run on across row ends: a band starts where a
                // macro-pixel starts.
                const int32_t mp = layout->macroPixels;
                const int32_t per = mp / std::gcd(width, mp);
                const int64_t macroBytes = layout->MacroBytes();
                // per is the fewest rows that fill whole macro-pixels. Width 6 with 4-pixel
                // macro-pixels gives 4 / 2 = 2 rows holding 3 macro-pixels; at height 3 the plane
                // rounds 18 pixels up to 5 macro-pixels, leaving 2 for the last row.
                g.planes.push_back({0, (w * h + mp - 1) / mp * macroBytes, per * w / mp * macroBytes, per});
                g.align = per;
            }
            break;
        default: rows(w * 3); break;
    }
    return g;
}

std::vector<Band> SplitRows(int32_t width, int32_t height, int32_t align, int32_t threads,
                            int32_t maxRows) {
    const int64_t bands = int64_t{threads} * 16;
    // For 1000 x 1000 pixels, 4 threads and align 4, 64 bands ask for 16 rows each; the pixel
    // minimum raises that to 17 and the alignment to 20, giving 50 bands.
    int64_t rows = (height + bands - 1) / bands;
    rows = std::max(rows, (kMinBandPixels + width - 1) / width);
    if (maxRows > 0) rows = std::min<int64_t>(rows, maxRows);
    rows = std::max<int64_t>(rows, 1);
    // Rounding up comes last, so the alignment wins over maxRows.
    rows = (rows + align - 1) / align * align;
    std::vector<Band> out;
    for (int64_t r0 = 0; r0 < height; r0 += rows)
        out.push_back({static_cast<int32_t>(r0), static_cast<int32_t>(std::min<int64_t>(height, r0 + rows))});
    return out;
}

int RunBands(int workers, size_t bands, const std::function<bool(int, size_t)>& work) {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex errorLock;
    std::exception_ptr error;
    auto loop = [&](int worker) {
        while (!stop.load(std::memory_order_relaxed)) {
            // Each number goes to one worker only. Relaxed order is enough, as the joins below
            // make the workers' results visible to the caller.
            const size_t b = next.fetch_add(1, std::memory_order_relaxed);
            if (b >= bands) return;
            try {
                if (!work(worker, b)) stop = true;
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorLock);
                if (!error) error = std::current_exception();
                stop = true;
            }
        }
    };
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(workers, 1)), std::max<size_t>(bands, 1)));
    std::vector<std::thread> threads;
    // With the space reserved, emplace_back cannot reallocate while started threads wait to be
    // joined.
    threads.reserve(static_cast<size_t>(n - 1));
    for (int i = 1; i < n; ++i) {
        try {
            threads.emplace_back(loop, i);
        } catch (const std::system_error&) {
            break;  // fewer threads: the ones running take the remaining bands
        }
    }
    loop(0);
    for (std::thread& t : threads) t.join();
    if (error) std::rethrow_exception(error);
    return static_cast<int>(threads.size()) + 1;
}

}  // namespace zuclr_cli
