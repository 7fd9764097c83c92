"""ctypes binding of libzuclr.so: the records and the nine entry points."""

from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path

__all__ = [
    "WhitePointRec",
    "CmykParamsRec",
    "YuvParamsRec",
    "LabParamsRec",
    "ConversionParamsRec",
    "lib",
    "library_path",
]

NAME_FIELD = 260


class WhitePointRec(ctypes.Structure):
    # The doubles sit at offset 8 on every target; the gap is never read.
    _fields_ = [
        ("id", ctypes.c_int32),
        ("_gap", ctypes.c_int32),
        ("x", ctypes.c_double),
        ("y", ctypes.c_double),
    ]


class CmykParamsRec(ctypes.Structure):
    _fields_ = [
        ("structSize", ctypes.c_uint32),
        ("gcr", ctypes.c_int32),
        ("mask", ctypes.c_uint32),
    ]


class YuvParamsRec(ctypes.Structure):
    _fields_ = [
        ("structSize", ctypes.c_uint32),
        ("mask", ctypes.c_uint32),
        ("uHorzFactor", ctypes.c_int32),
        ("uVertFactor", ctypes.c_int32),
        ("vHorzFactor", ctypes.c_int32),
        ("vVertFactor", ctypes.c_int32),
        ("layout", ctypes.POINTER(ctypes.c_int32)),
        ("macroPixels", ctypes.c_int32),
        ("noOffsets", ctypes.c_int32),
        ("planar", ctypes.c_int32),
    ]


class LabParamsRec(ctypes.Structure):
    _fields_ = [
        ("structSize", ctypes.c_uint32),
        ("mask", ctypes.c_uint32),
        ("lOffset", ctypes.c_int32),
        ("lRange", ctypes.c_int32),
        ("aOffset", ctypes.c_int32),
        ("aRange", ctypes.c_int32),
        ("bOffset", ctypes.c_int32),
        ("bRange", ctypes.c_int32),
    ]


class ConversionParamsRec(ctypes.Structure):
    _fields_ = [
        ("structSize", ctypes.c_uint32),
        ("method", ctypes.c_int32),
        ("whitePoint", ctypes.POINTER(WhitePointRec)),
        ("srcProfileName", ctypes.c_char * NAME_FIELD),
        ("dstProfileName", ctypes.c_char * NAME_FIELD),
        ("emulationFileName", ctypes.c_char * NAME_FIELD),
        ("cmykParams", ctypes.POINTER(CmykParamsRec)),
        ("yuvParams", ctypes.POINTER(YuvParamsRec)),
        ("labParams", ctypes.POINTER(LabParamsRec)),
        ("flags", ctypes.c_uint32),
        ("emulationCheck", ctypes.c_int32),
    ]


def _candidates() -> list[Path]:
    """Where the library is looked for, in order."""
    found: list[Path] = []
    env = os.environ.get("ZUCLR_LIBRARY")
    if env:
        found.append(Path(env))
    here = Path(__file__).resolve().parent
    found.append(here / "libzuclr.so")
    # A source checkout: python/zuclr beside build/lib.
    found.append(here.parent.parent / "build" / "lib" / "libzuclr.so")
    return found


def _load() -> tuple[ctypes.CDLL, str]:
    env = os.environ.get("ZUCLR_LIBRARY")
    if env and not Path(env).is_file():
        raise OSError(f"ZUCLR_LIBRARY names {env!r}, which is not a file")
    for path in _candidates():
        if not path.is_file():
            continue
        # The imaging kernel is a dependency of the library; when it lies
        # beside it (bundled copy), load it first so the loader finds it by
        # its soname whatever the library's run path says.
        kernel = path.with_name("libzukernel.so")
        if kernel.is_file():
            ctypes.CDLL(str(kernel), mode=ctypes.RTLD_GLOBAL)
        return ctypes.CDLL(str(path)), str(path)
    try:
        return ctypes.CDLL("libzuclr.so"), "libzuclr.so"
    except OSError:
        pass
    tried = ", ".join(str(p) for p in _candidates())
    raise OSError(
        f"libzuclr.so not found (tried {tried} and the system search path); "
        "set ZUCLR_LIBRARY to its path"
    )


def _declare(cdll: ctypes.CDLL) -> None:
    i32 = ctypes.c_int32
    vp = ctypes.c_void_p
    handle_p = ctypes.POINTER(vp)
    params_p = ctypes.POINTER(ConversionParamsRec)
    table = {
        "Zu_ClrInit": [handle_p, i32, i32, params_p],
        "Zu_ClrSetConversionParams": [vp, params_p],
        "Zu_ClrConvert": [vp, vp, vp, i32, i32, i32, i32],
        "Zu_ClrConvertDirect": [i32, i32, vp, vp, i32, i32, i32, i32],
        "Zu_ClrConvertToBitmap": [vp, vp, vp, i32, i32, i32, i32],
        "Zu_ClrConvertDirectToBitmap": [i32, i32, vp, vp, i32, i32, i32, i32],
        "Zu_ClrFree": [vp],
        "Zu_ClrIsValid": [vp],
        "Zu_ClrDlg": [i32, vp, handle_p, params_p],
    }
    for name, args in table.items():
        fn = getattr(cdll, name)
        fn.argtypes = args
        fn.restype = i32


# A CDLL (not a PyDLL): every foreign call releases the GIL.
lib, library_path = _load()
_declare(lib)

if sys.maxsize <= 2**32:  # pragma: no cover - 32-bit interpreters
    assert ctypes.sizeof(ConversionParamsRec) == 812
