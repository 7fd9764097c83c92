"""Conversion options: methods, reference whites, CIELab byte encodings and
YUV source layouts, and the library records they become."""

from __future__ import annotations

import ctypes
import enum
import os
from dataclasses import dataclass, fields
from typing import Iterable, Optional, Sequence, Tuple, Union

from . import _errors
from ._native import (NAME_FIELD, ConversionParamsRec, CmykParamsRec, LabParamsRec,
                      WhitePointRec, YuvParamsRec)

__all__ = ["Method", "MethodLike", "WhiteLike", "LabParams", "YuvLayout", "resolve_method",
           "resolve_prepare", "white_record", "encode_file_name"]


class Method(enum.IntEnum):
    """Conversion methods of a handle."""

    BUILTIN = 1
    ICC = 2
    CUSTOM_ICC = 4
    EMULATION = 8
    CUSTOM_EMULATION = 16
    AUTO = 32


MethodLike = Union[str, int, Method]
WhiteLike = Union[None, str, int, Tuple[float, float]]

_METHOD_NAMES = {m.name.lower(): m for m in Method}
_WHITE_NAMES = {"d50": 50, "d55": 55, "d65": 65, "d75": 75, "d93": 93}

# Methods whose transform keeps per-run state: no two conversions through one
# handle may overlap.
SERIAL_METHODS = (Method.ICC, Method.CUSTOM_ICC)


def resolve_method(method: MethodLike) -> int:
    """The value of a method given by name (``"builtin"``, ``"icc"``,
    ``"custom_icc"``, ``"emulation"``, ``"custom_emulation"``, ``"auto"``) or
    value. Other integers are passed to the library unchanged."""
    if isinstance(method, str):
        key = method.strip().lower().replace("-", "_")
        if key.startswith("clrmethod_"):
            key = key[len("clrmethod_"):]
        if key not in _METHOD_NAMES:
            raise ValueError(f"unknown method {method!r}; known: " + ", ".join(_METHOD_NAMES))
        return int(_METHOD_NAMES[key])
    if isinstance(method, bool) or not isinstance(method, int):
        raise TypeError(f"a method is a name or a value, not {type(method).__name__}")
    return int(method)


def resolve_prepare(method: int, prepare: Union[None, int, MethodLike, Iterable[MethodLike]]) -> int:
    """The set of methods a handle prepares: ``prepare`` (one method, several,
    or a bit set) together with ``method`` when that is one of the five
    methods; exactly 32 for the automatic choice."""
    if method == Method.AUTO:
        return int(Method.AUTO)
    if prepare is None:
        return method
    single = method in (1, 2, 4, 8, 16)
    if isinstance(prepare, (str, int)):
        bits = resolve_method(prepare)
    else:
        bits = 0
        for m in prepare:
            bits |= resolve_method(m)
    return bits | method if single else bits


def white_record(white: WhiteLike) -> Optional[WhitePointRec]:
    """A ``WhitePoint`` record: a white-point id (50, 55, 65, 75, 93), a name
    (``"d65"``) or chromaticity ``(x, y)`` of a custom white; None for none."""
    if white is None:
        return None
    rec = WhitePointRec()
    if isinstance(white, str):
        key = white.strip().lower()
        if key not in _WHITE_NAMES:
            raise ValueError(f"unknown white {white!r}; known: " + ", ".join(_WHITE_NAMES)
                             + ", or (x, y)")
        rec.id = _WHITE_NAMES[key]
    elif isinstance(white, int) and not isinstance(white, bool):
        rec.id = white
    else:
        try:
            x, y = white  # type: ignore[misc]
        except (TypeError, ValueError):
            raise TypeError("white is a name, an id or a pair (x, y)") from None
        rec.id = 0
        rec.x = float(x)
        rec.y = float(y)
    return rec


def encode_file_name(name: Union[str, os.PathLike, bytes], what: str) -> bytes:
    """A file name as the bytes of a 260-byte field (NUL-terminated)."""
    raw = os.fsencode(name)
    if b"\0" in raw:
        raise ValueError(f"{what}: a file name cannot hold a NUL character")
    if len(raw) >= NAME_FIELD:
        # The field cannot hold it; the library answers such names with -8.
        raise _errors.error_for(-8, what)
    return raw


@dataclass(frozen=True)
class LabParams:
    """The byte encoding of CIELab pixels on the fixed-point table path.

    Each ``*_offset`` is the byte value that stands for 0, each ``*_range``
    the span of 255 byte steps. At creation every field is used (None takes
    the default); in :meth:`Converter.set_params` only the fields given
    replace the handle's values.
    """

    l_offset: Optional[int] = None
    l_range: Optional[int] = None
    a_offset: Optional[int] = None
    a_range: Optional[int] = None
    b_offset: Optional[int] = None
    b_range: Optional[int] = None

    DEFAULTS = (0, 100, 128, 170, 96, 200)

    @classmethod
    def of(cls, value: Union["LabParams", Sequence[int], dict]) -> "LabParams":
        """A LabParams from itself, a sequence of six ints or a dict of fields."""
        if isinstance(value, LabParams):
            return value
        if isinstance(value, dict):
            return cls(**value)
        vals = tuple(value)
        if len(vals) != 6:
            raise ValueError("lab_params takes six values: l_offset, l_range, a_offset, "
                             "a_range, b_offset, b_range")
        return cls(*(int(v) for v in vals))

    def record(self) -> LabParamsRec:
        rec = LabParamsRec()
        rec.structSize = ctypes.sizeof(LabParamsRec)
        names = ("lOffset", "lRange", "aOffset", "aRange", "bOffset", "bRange")
        for bit, (f, cname, default) in enumerate(zip(fields(self), names, self.DEFAULTS)):
            v = getattr(self, f.name)
            if v is not None:
                rec.mask |= 1 << bit
            setattr(rec, cname, default if v is None else int(v))
        return rec


@dataclass(frozen=True)
class YuvLayout:
    """A byte layout of YUV source pixels, for decoding YUV to RGB or BGR.

    Packed (``planar`` False): the image is one run of macro-pixels of
    ``macro_pixels`` pixels, ``macro_pixels + macro_pixels // u_horz +
    macro_pixels // v_horz`` bytes each; ``offsets`` holds the byte offsets
    of the Y samples (one per pixel), then the U samples, then the V samples.

    Planar (``planar`` True): three planes back to back, Y of H*W bytes, U of
    H*W / (u_horz*u_vert) and V of H*W / (v_horz*v_vert) bytes, in the order
    ``offsets[0]`` gives: 0 YUV, 1 YVU, 2 UYV, 3 UVY, 4 VYU, 5 VUY.

    ``no_offsets`` False reads studio range (Y - 16, U - 128, V - 128).
    """

    offsets: Tuple[int, ...] = (0, 1, 2)
    macro_pixels: int = 1
    u_horz: int = 1
    u_vert: int = 1
    v_horz: int = 1
    v_vert: int = 1
    no_offsets: bool = False
    planar: bool = False

    @classmethod
    def packed(cls, offsets: Sequence[int], macro_pixels: int, u_horz: int = 1,
               v_horz: int = 1, *, no_offsets: bool = False) -> "YuvLayout":
        """A packed layout, e.g. ``YuvLayout.packed((0, 2, 1, 3), 2, 2, 2)`` for YUY2 order."""
        return cls(tuple(int(o) for o in offsets), int(macro_pixels), int(u_horz), 1,
                   int(v_horz), 1, bool(no_offsets), False)

    @classmethod
    def planes(cls, order: int = 0, u_horz: int = 2, u_vert: int = 2, v_horz: int = 2,
               v_vert: int = 2, *, no_offsets: bool = False) -> "YuvLayout":
        """A planar layout; the defaults are 4:2:0 in Y, U, V order (I420)."""
        return cls((int(order),), 1, int(u_horz), int(u_vert), int(v_horz), int(v_vert),
                   bool(no_offsets), True)

    @property
    def macro_bytes(self) -> int:
        """Bytes of one packed macro-pixel."""
        mp = self.macro_pixels
        return mp + mp // self.u_horz + mp // self.v_horz

    def source_size(self, height: int, width: int) -> int:
        """Bytes the decoder reads for an unpadded height x width image."""
        n = height * width
        if self.planar:
            return (n + n // (self.u_horz * self.u_vert) + n // (self.v_horz * self.v_vert))
        return -(-n // self.macro_pixels) * self.macro_bytes

    def check(self, height: int, width: int) -> None:
        """Raises the decoder's error for a layout it cannot follow at this size.

        The decoder reports these through the handle-less entry only, so they
        are found here, in the decoder's order, before anything is converted.
        """
        def fail(code: int) -> None:
            raise _errors.error_for(code, "yuv_layout")

        uh, uv, vh, vv = self.u_horz, self.u_vert, self.v_horz, self.v_vert
        if not self.planar and (uv > 1 or vv > 1):
            fail(-792)

        def multiple(a: int, b: int) -> bool:
            return a == 0 if b == 0 else a % b == 0

        if not multiple(uv, vv) and not multiple(vv, uv):
            fail(-791)
        if not multiple(uh, vh) and not multiple(vh, uh):
            fail(-791)
        if min(uh, uv, vh, vv) < 1 or not self.offsets:
            fail(-13)
        if self.planar:
            if not 0 <= self.offsets[0] <= 5:
                fail(-13)
            bad_w = width % uh != 0 or width % vh != 0
            bad_h = height % uv != 0 or height % vv != 0
            if bad_w and bad_h:
                fail(-797)
            if bad_w:
                fail(-796)
            if bad_h:
                fail(-795)
            return
        mp = self.macro_pixels
        if mp < 1 or mp % uh or mp % vh:
            fail(-13)
        if len(self.offsets) < mp + mp // uh + mp // vh:
            fail(-13)
        if any(not 0 <= o < self.macro_bytes for o in self.offsets):
            fail(-13)

    def entries(self) -> int:
        """Entries of the offset array the decoder reads."""
        if self.planar:
            return 1
        mp = self.macro_pixels
        return mp + mp // self.u_horz + mp // self.v_horz

    def fill(self, array: "ctypes.Array[ctypes.c_int32]") -> None:
        for i, o in enumerate(self.offsets[: self.entries()]):
            array[i] = o

    def record(self, array: "ctypes.Array[ctypes.c_int32]") -> YuvParamsRec:
        rec = YuvParamsRec()
        rec.structSize = ctypes.sizeof(YuvParamsRec)
        rec.uHorzFactor, rec.uVertFactor = self.u_horz, self.u_vert
        rec.vHorzFactor, rec.vVertFactor = self.v_horz, self.v_vert
        rec.layout = ctypes.cast(array, ctypes.POINTER(ctypes.c_int32))
        rec.macroPixels = self.macro_pixels
        rec.noOffsets = int(self.no_offsets)
        rec.planar = int(self.planar)
        return rec


def gcr_record(gcr: int) -> CmykParamsRec:
    """A ``CmykParams`` record for a grey-component replacement of gcr/10 percent."""
    if isinstance(gcr, bool) or not isinstance(gcr, int):
        raise TypeError("gcr is an int, 0..1000 (tenths of a percent)")
    if not 0 <= gcr <= 1000:
        raise ValueError(f"gcr must lie in 0..1000 (tenths of a percent), got {gcr}")
    return CmykParamsRec(ctypes.sizeof(CmykParamsRec), gcr, 1)


def new_block() -> ConversionParamsRec:
    block = ConversionParamsRec()
    block.structSize = ctypes.sizeof(ConversionParamsRec)
    # Required whenever the method is the built-in emulation table.
    block.emulationCheck = 8
    return block
