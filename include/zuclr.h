/*
 * zuclr - colour-space conversion for 8-bit pixel data.
 *
 * Public C interface: nine functions over plain records. Every function
 * returns a signed 32-bit result: CLR_SUCCESS (1), a negative CLR_ERR_* code,
 * 0 where a packed or planar YUV decoder refused a size, or a positive
 * operating-system error code passed through from file and resource access.
 *
 * Record layout: fields and order are fixed. With 32-bit pointers the records
 * are ConversionParams 812, WhitePoint 24, CmykParams 12, YuvParams 40 and
 * LabParams 32 bytes; with 64-bit pointers the pointer fields widen, giving
 * 832, 24, 12, 48 and 32. A record's size field must hold sizeof(record) of
 * the build the caller was compiled for.
 */
#ifndef ZUCLR_H
#define ZUCLR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* The library's own build exports through the .def file and dllexport;
 * callers link the import library and need no declaration attribute. */
#if defined(ZUCLR_BUILDING_DLL)
#define ZUCLR_API __declspec(dllexport)
#else
#define ZUCLR_API
#endif
#elif defined(__GNUC__)
#define ZUCLR_API __attribute__((visibility("default")))
#else
#define ZUCLR_API
#endif

/* Calling convention of the exported functions: __stdcall in 32-bit Windows
 * builds, the platform's default everywhere else. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZUCLR_CALL __stdcall
#else
#define ZUCLR_CALL
#endif

/* The double fields of WhitePoint sit at offset 8 on every target, also where
 * the ABI would align doubles to 4 bytes inside records (i386). */
#if defined(__GNUC__)
#define ZUCLR_ALIGN8 __attribute__((aligned(8)))
#else
#define ZUCLR_ALIGN8
#endif

/* Colour spaces. */
#define CLRSPACE_RGB 0
#define CLRSPACE_YUV 1
#define CLRSPACE_CMYK 2
#define CLRSPACE_HSV 3
#define CLRSPACE_HLS 4
#define CLRSPACE_YIQ 5
#define CLRSPACE_CMY 6
#define CLRSPACE_LAB 7
#define CLRSPACE_XYZ 8
#define CLRSPACE_YUY2 9
#define CLRSPACE_YVU9 10
#define CLRSPACE_YCCK 11
#define CLRSPACE_BGR 12
#define CLRSPACE_Y41P 13
#define CLRSPACE_UYVY 14
#define CLRSPACE_YCBCR_SIGNED 15
#define CLRSPACE_HSI 128

/* Conversion methods (ConversionParams.method; flags at creation). */
#define CLRMETHOD_BUILTIN 1
#define CLRMETHOD_ICC 2
#define CLRMETHOD_CUSTOM_ICC 4
#define CLRMETHOD_EMULATION 8
#define CLRMETHOD_CUSTOM_EMULATION 16
#define CLRMETHOD_AUTO 32

/* Reference whites (WhitePoint.id). Any other id stands for D50. */
#define CLRWHITE_CUSTOM 0
#define CLRWHITE_D50 50
#define CLRWHITE_D55 55
#define CLRWHITE_D65 65
#define CLRWHITE_D75 75
#define CLRWHITE_D93 93

/* Parts applied by Zu_ClrSetConversionParams (ConversionParams.flags). */
#define CLRPARAM_METHOD 1
#define CLRPARAM_PROFILES 2
#define CLRPARAM_WHITEPOINT 4
#define CLRPARAM_EMULATION_FILE 8
#define CLRPARAM_CMYK 16
#define CLRPARAM_YUV 32
#define CLRPARAM_LAB 64

/* Settings dialogs (Zu_ClrDlg). */
#define CLRDLG_CMYK 1
#define CLRDLG_LAB 2

/* Result codes. */
#define CLR_SUCCESS 1
#define CLR_ERR_NO_MEMORY (-3)
#define CLR_ERR_BAD_FILE_NAME (-8)
#define CLR_ERR_INVALID_PARAMETER (-13)
#define CLR_ERR_INVALID_HANDLE (-261)
#define CLR_ERR_NOTHING_TO_DO (-351)
#define CLR_ERR_UNSUPPORTED_SPACES (-785)
#define CLR_ERR_INVALID_METHOD (-786)
#define CLR_ERR_BAD_PROFILE (-787)
#define CLR_ERR_PROFILE_SPACE_MISMATCH (-788)
#define CLR_ERR_BAD_STRUCT_SIZE (-789)
#define CLR_ERR_YUV_FACTORS (-791)
#define CLR_ERR_YUV_NOT_PLANAR (-792)
#define CLR_ERR_YUV_PLANAR_PADDING (-793)
#define CLR_ERR_BAD_HEIGHT (-795)
#define CLR_ERR_BAD_WIDTH (-796)
#define CLR_ERR_BAD_WIDTH_AND_HEIGHT (-797)

typedef struct ClrHandle ClrHandle;
typedef void* ClrWindow;

typedef struct WhitePoint {
    int32_t id;
    double x ZUCLR_ALIGN8;
    double y;
} WhitePoint;

typedef struct CmykParams {
    uint32_t structSize;
    int32_t gcr;
    uint32_t mask;
} CmykParams;

typedef struct YuvParams {
    uint32_t structSize;
    uint32_t mask;
    int32_t uHorzFactor;
    int32_t uVertFactor;
    int32_t vHorzFactor;
    int32_t vVertFactor;
    int32_t* layout;
    int32_t macroPixels;
    int32_t noOffsets;
    int32_t planar;
} YuvParams;

typedef struct LabParams {
    uint32_t structSize;
    uint32_t mask;
    int32_t lOffset;
    int32_t lRange;
    int32_t aOffset;
    int32_t aRange;
    int32_t bOffset;
    int32_t bRange;
} LabParams;

typedef struct ConversionParams {
    uint32_t structSize;
    int32_t method;
    WhitePoint* whitePoint;
    char srcProfileName[260];
    char dstProfileName[260];
    char emulationFileName[260];
    CmykParams* cmykParams;
    YuvParams* yuvParams;
    LabParams* labParams;
    uint32_t flags;
    int32_t emulationCheck;
} ConversionParams;

ZUCLR_API int32_t ZUCLR_CALL Zu_ClrInit(ClrHandle** handle, int32_t srcSpace, int32_t dstSpace,
                                        ConversionParams* params);
ZUCLR_API int32_t ZUCLR_CALL Zu_ClrSetConversionParams(ClrHandle* handle, ConversionParams* params);
ZUCLR_API int32_t ZUCLR_CALL Zu_ClrConvert(ClrHandle* handle, const uint8_t* src, uint8_t* dst,
                                           int32_t width, int32_t height, int32_t srcPad,
                                           int32_t dstPad);
ZUCLR_API int32_t ZUCLR_CALL Zu_ClrConvertDirect(int32_t srcSpace, int32_t dstSpace,
                                                 const uint8_t* src, uint8_t* dst, int32_t width,
                                                 int32_t height, int32_t srcPad, int32_t dstPad);
ZUCLR_API int32_t ZUCLR_CALL Zu_ClrConvertToBitmap(ClrHandle* handle, const uint8_t* src,
                                                   void* bitmap, int32_t width, int32_t height,
                                                   int32_t srcPad, int32_t dstPad);
ZUCLR_API int32_t ZUCLR_CALL Zu_ClrConvertDirectToBitmap(int32_t srcSpace, int32_t dstSpace,
                                                         const uint8_t* src, void* bitmap,
                                                         int32_t width, int32_t height,
                                                         int32_t srcPad, int32_t dstPad);
ZUCLR_API int32_t ZUCLR_CALL Zu_ClrFree(ClrHandle* handle);
ZUCLR_API int32_t ZUCLR_CALL Zu_ClrIsValid(ClrHandle* handle);
ZUCLR_API int32_t ZUCLR_CALL Zu_ClrDlg(int32_t dialog, ClrWindow parent, ClrHandle** handle,
                                       ConversionParams* params);

#ifdef __cplusplus
}
#endif

#endif /* ZUCLR_H */
