// Conversions of every pair, at sizes that fit and sizes that do not fit the
// pixel groups and blocks, read and write nothing past the end of buffers of
// exactly the image's size: each buffer ends at an inaccessible page.
#include <gtest/gtest.h>

#include <random>

#include "support/guarded_rows.h"
#include "zuclr.h"

namespace {

const int32_t kSpaces[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 128};

// Bytes of a width x height image of the space with pad bytes after each
// row (the planar YVU9 layout has no pads).
size_t ImageBytes(int32_t space, int32_t w, int32_t h, int32_t pad) {
    size_t row;
    switch (space) {
        case CLRSPACE_CMYK:
        case CLRSPACE_YCCK: row = 4u * w; break;
        case CLRSPACE_XYZ: row = 24u * w; break;
        case CLRSPACE_YUY2:
        case CLRSPACE_UYVY: row = (w / 2) * 4u; break;
        case CLRSPACE_Y41P: row = (w / 8) * 12u; break;
        case CLRSPACE_YVU9: {
            const size_t n = static_cast<size_t>(w) * h;
            return n + n / 16 + static_cast<size_t>(w / 4) * (h / 4);
        }
        default: row = 3u * w;
    }
    return (row + pad) * h;
}

TEST(Bounds, NoAccessPastTheImageForAnyPairOrSize) {
    std::mt19937 rng(2024);
    for (int32_t src : kSpaces) {
        for (int32_t dst : kSpaces) {
            for (int i = 0; i < 24; ++i) {
                const int32_t w = static_cast<int32_t>(rng() % 19), h = static_cast<int32_t>(rng() % 6);
                const int32_t ps = static_cast<int32_t>(rng() % 4), pd = static_cast<int32_t>(rng() % 4);
                SCOPED_TRACE(testing::Message() << src << " -> " << dst << " " << w << "x" << h
                                                << " pads " << ps << "," << pd);
                zuclr::test::GuardPage in(ImageBytes(src, w, h, ps), 0);
                uint8_t* p = in.Data();
                const size_t n = ImageBytes(src, w, h, ps);
                for (size_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(rng());
                if (src == CLRSPACE_XYZ)  // keep the doubles in a plausible range
                    for (size_t k = 7; k < n; k += 8) p[k] = 0x3F;
                const size_t m = ImageBytes(dst, w, h, pd);
                zuclr::test::GuardPage direct(m, 0xEE), viaHandle(m, 0xEE);
                const int32_t r = Zu_ClrConvertDirect(src, dst, p, direct.Data(), w, h, ps, pd);
                // Success, a decoder's 0, an encoder's size report, or -13 for
                // a width below 1 (not for a copy).
                const bool known = r == CLR_SUCCESS || r == 0 || r == CLR_ERR_BAD_WIDTH ||
                                   r == CLR_ERR_BAD_HEIGHT || r == CLR_ERR_BAD_WIDTH_AND_HEIGHT ||
                                   (r == CLR_ERR_INVALID_PARAMETER && w < 1 && src != dst);
                EXPECT_TRUE(known) << r;
                ClrHandle* handle = nullptr;
                const bool rgbPair = (src == 0 || src == 12) && (dst == 0 || dst == 12) && src != dst;
                ASSERT_EQ(Zu_ClrInit(&handle, src, dst, nullptr),
                          rgbPair ? CLR_ERR_UNSUPPORTED_SPACES : CLR_SUCCESS);
                if (handle) {
                    // The handle reports what the conversion gave; an empty
                    // image converts nothing and succeeds.
                    const int32_t want = w >= 1 && h >= 1 ? r : CLR_SUCCESS;
                    EXPECT_EQ(Zu_ClrConvert(handle, p, viaHandle.Data(), w, h, ps, pd),
                              want);
                    Zu_ClrFree(handle);
                    // The same bytes through both entries.
                    if (w >= 1) {
                        EXPECT_EQ(viaHandle.Packed(), direct.Packed());
                    }
                }
            }
        }
    }
}

}  // namespace
