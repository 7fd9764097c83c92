/*
 * zukernel - the imaging kernel's bitmap service used by the bitmap entries
 * of zuclr. It fills a bitmap record from a 24-bit top-down pixel buffer
 * described by a 44-byte bitmap-information block.
 */
#ifndef ZUKERNEL_H
#define ZUKERNEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(ZUKERNEL_BUILDING_DLL)
#define ZUKERNEL_API __declspec(dllexport)
#else
#define ZUKERNEL_API
#endif
#elif defined(__GNUC__)
#define ZUKERNEL_API __attribute__((visibility("default")))
#else
#define ZUKERNEL_API
#endif

/* __stdcall in 32-bit Windows builds, the default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZUKERNEL_CALL __stdcall
#else
#define ZUKERNEL_CALL
#endif

typedef struct ZuKernelBitmap {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t bytesPerLine;
    uint8_t* pixels;
    size_t size;
} ZuKernelBitmap;

/* Copies the rows described by bitmapInfo out of pixels into storage owned by
 * bitmap (releasing what it held before). Returns 1, or -13 with nothing
 * changed for a null argument or a block it does not take. */
ZUKERNEL_API int32_t ZUKERNEL_CALL ZuKernel_FillBitmap(ZuKernelBitmap* bitmap,
                                                       const void* bitmapInfo,
                                                       const uint8_t* pixels);

/* Releases the bitmap's storage and clears the record. Null is ignored. */
ZUKERNEL_API void ZUKERNEL_CALL ZuKernel_FreeBitmap(ZuKernelBitmap* bitmap);

#ifdef __cplusplus
}
#endif

#endif /* ZUKERNEL_H */
