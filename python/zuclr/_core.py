"""Conversions of NumPy arrays through the library."""

from __future__ import annotations

import ctypes
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from typing import Callable, Iterable, Optional, Sequence, Tuple, Union

import numpy as np

from . import _errors
from ._errors import LayoutError, check, error_for
from ._native import ConversionParamsRec, lib
from ._params import (SERIAL_METHODS, LabParams, Method, MethodLike, WhiteLike, YuvLayout,
                      encode_file_name, gcr_record, new_block, resolve_method,
                      resolve_prepare, white_record)
from ._spaces import Space, SpaceInfo, SpaceLike, image_shape, resolve_space, space_info

__all__ = ["convert", "Converter"]

PathLike = Union[str, bytes, os.PathLike]
Size = Tuple[int, int]

_INT32_MAX = 2**31 - 1
_RGB_SIDE = (Space.RGB, Space.BGR)

# The ICC reference white is one process-wide value set just before a
# transform is made: handle creation and parameter updates never overlap.
_making_lock = threading.Lock()


# ---------------------------------------------------------------------------
# Array geometry


@dataclass
class _Geom:
    """A buffer as the library addresses it."""

    array: np.ndarray
    height: int
    width: int
    pad: int  # bytes between the end of one row's pixels and the next row
    row_stride: int  # bytes from one row start to the next; 0 for planar buffers

    @property
    def ptr(self) -> int:
        return self.array.ctypes.data


def _fit32(value: int, what: str) -> int:
    if value > _INT32_MAX:
        raise LayoutError(f"{what} {value} does not fit the library's 32-bit sizes")
    return value


def _rows_geom(arr: np.ndarray, info: SpaceInfo, role: str, group: int,
               channels: int) -> _Geom:
    """An H x N x C array of rows, N units of C values each."""
    if arr.ndim != 3 or arr.shape[2] != channels:
        if info.kind == "packed":
            want = f"(height, width/{info.group}, {channels})"
        else:
            want = f"(height, width, {channels})"
        raise LayoutError(f"{role} of {info.name} must have shape {want}, got {arr.shape}")
    h, n, c = arr.shape
    if h == 0 or n == 0:
        return _Geom(arr, h, n * group, 0, 0)
    item = arr.dtype.itemsize
    s0, s1, s2 = arr.strides
    row_bytes = n * c * item
    if (c > 1 and s2 != item) or (n > 1 and s1 != c * item):
        raise LayoutError(
            f"{role}: the values of each row must be contiguous (strides {arr.strides}); "
            "use numpy.ascontiguousarray")
    if h > 1 and s0 < row_bytes:
        raise LayoutError(f"{role}: rows overlap or run backwards (row stride {s0}); "
                          "use numpy.ascontiguousarray")
    pad = s0 - row_bytes if h > 1 else 0
    _fit32(pad, f"{role} row pad")
    _fit32(h, f"{role} height")
    width = _fit32(n * group, f"{role} width")
    return _Geom(arr, h, width, pad, row_bytes + pad)


def _flat_geom(arr: np.ndarray, role: str, need: int, height: int, width: int) -> _Geom:
    if arr.ndim != 1 or (arr.size > 1 and arr.strides[0] != 1):
        raise LayoutError(f"{role}: a planar image is a contiguous one-dimensional uint8 "
                          f"array, got shape {arr.shape} strides {arr.strides}")
    if arr.size < need:
        raise LayoutError(f"{role}: {height} x {width} needs {need} bytes, got {arr.size}")
    _fit32(height, f"{role} height")
    _fit32(width, f"{role} width")
    return _Geom(arr, height, width, 0, 0)


def _check_dtype(arr: np.ndarray, info: SpaceInfo, role: str) -> None:
    if not isinstance(arr, np.ndarray):
        raise TypeError(f"{role} must be a numpy.ndarray, got {type(arr).__name__}")
    if arr.dtype != info.dtype:
        raise LayoutError(f"{role} of {info.name} must be {info.dtype}, got {arr.dtype}")


def _source_geom(arr: np.ndarray, info: SpaceInfo, size: Optional[Size],
                 yuv: Optional[YuvLayout]) -> _Geom:
    _check_dtype(arr, info, "source")
    if yuv is not None:
        if yuv.planar or size is not None:
            if size is None:
                raise LayoutError("source: a planar YUV layout needs size=(height, width)")
            h, w = _size(size)
            return _flat_geom(arr, "source", yuv.source_size(h, w), h, w)
        return _rows_geom(arr, info, "source", yuv.macro_pixels, yuv.macro_bytes)
    if info.kind == "planar":
        if size is None:
            raise LayoutError("source: a YVU9 image is flat; pass size=(height, width)")
        h, w = _size(size)
        return _flat_geom(arr, "source", image_shape(info.id, h, w)[0], h, w)
    if size is not None and tuple(size) != (arr.shape[0], arr.shape[1] * info.group):
        raise LayoutError(f"size={tuple(size)} does not match the source shape {arr.shape}")
    return _rows_geom(arr, info, "source", info.group, info.channels)


def _dest_geom(arr: np.ndarray, info: SpaceInfo, height: int, width: int) -> _Geom:
    _check_dtype(arr, info, "out")
    if not arr.flags.writeable:
        raise LayoutError("out is read-only")
    shape = image_shape(info.id, height, width)
    if arr.shape != shape:
        raise LayoutError(f"out of {info.name} for {height} x {width} must have shape "
                          f"{shape}, got {arr.shape}")
    if info.kind == "planar":
        return _flat_geom(arr, "out", shape[0], height, width)
    return _rows_geom(arr, info, "out", info.group, info.channels)


def _size(size: Sequence[int]) -> Size:
    try:
        h, w = (int(v) for v in size)
    except (TypeError, ValueError):
        raise TypeError("size is (height, width)") from None
    if h < 0 or w < 0:
        raise ValueError(f"size must not be negative, got {(h, w)}")
    return h, w


def _check_group_fit(src: SpaceInfo, dst: SpaceInfo, height: int, width: int) -> None:
    """Raises the library's code for a size the packed or planar side cannot hold.

    A conversion through a handle reports success whatever its converter
    said, so a size the groups do not fit is refused here, with the code the
    converter itself gives: the encoders' -796/-795/-797, the decoders' 0.
    """
    for info, encoder in ((src, False), (dst, True)):
        if info.kind == "pixel":
            continue
        if info.kind == "packed":
            if width % info.group:
                raise error_for(-796 if encoder else 0, f"{info.name} width {width}")
            continue
        bad_w, bad_h = width % 4 != 0, height % 4 != 0
        if bad_w or bad_h:
            code = (-797 if bad_w and bad_h else -796 if bad_w else -795) if encoder else 0
            raise error_for(code, f"{info.name} size {height} x {width}")


# ---------------------------------------------------------------------------
# Bands on a thread pool

_pool_lock = threading.Lock()
_pool: Optional[ThreadPoolExecutor] = None
_pool_size = 0


def _map_on_pool(fn: Callable[[Tuple[int, int]], int], spans: list) -> list:
    """Runs fn over spans on the shared pool (grown when more threads are
    asked for than it has) and returns the results in order."""
    global _pool, _pool_size
    with _pool_lock:
        if _pool is None or _pool_size < len(spans):
            old = _pool
            _pool = ThreadPoolExecutor(max_workers=len(spans), thread_name_prefix="zuclr")
            _pool_size = len(spans)
            if old is not None:
                # Bands already handed to it still run.
                old.shutdown(wait=False)
        # Handed over under the lock, so the pool cannot be shut down between
        # choosing it and submitting to it.
        futures = [_pool.submit(fn, span) for span in spans]
    return [f.result() for f in futures]


def _resolve_workers(workers: Optional[int]) -> int:
    if workers is None:
        return 1
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 0:
        raise ValueError("workers is a count of threads, 1 or more (0: one per CPU)")
    return workers if workers > 0 else (os.cpu_count() or 1)


_Call = Callable[[int, int, int, int, int, int], int]


def _run(call: _Call, s: _Geom, d: _Geom, workers: int, bandable: bool, what: str) -> None:
    h, w = s.height, s.width
    bands = min(workers, h) if bandable else 1
    if bands <= 1:
        check(call(s.ptr, d.ptr, w, h, s.pad, d.pad), what)
        return
    # Whole rows per band, the remainder spread over the first bands.
    step, extra = divmod(h, bands)
    spans = []
    y = 0
    for i in range(bands):
        n = step + (1 if i < extra else 0)
        spans.append((y, n))
        y += n
    sp, dp = s.ptr, d.ptr

    def band(span: Tuple[int, int]) -> int:
        y0, n = span
        return call(sp + y0 * s.row_stride, dp + y0 * d.row_stride, w, n, s.pad, d.pad)

    results = _map_on_pool(band, spans)
    for r in results:
        check(r, what)


def _in_place(src: np.ndarray, out: np.ndarray) -> bool:
    """True when out is the source itself; raises for any other overlap."""
    if not np.may_share_memory(src, out):
        return False
    same = (src.ctypes.data == out.ctypes.data and src.shape == out.shape
            and src.strides == out.strides and src.dtype == out.dtype)
    if not same:
        raise LayoutError("out overlaps the source: pass the source array itself for an "
                          "in-place conversion, or a separate array")
    return True


def _prepare_buffers(image: np.ndarray, si: SpaceInfo, di: SpaceInfo, size: Optional[Size],
                     yuv: Optional[YuvLayout], out: Optional[np.ndarray]
                     ) -> Tuple[_Geom, Optional[_Geom], np.ndarray]:
    s = _source_geom(image, si, size, yuv)
    if yuv is not None:
        yuv.check(s.height, s.width)
    _check_group_fit(si, di, s.height, s.width)
    if out is None:
        out = np.empty(image_shape(di.id, s.height, s.width), di.dtype)
    d = _dest_geom(out, di, s.height, s.width)
    _in_place(image, out)
    if s.height == 0 or s.width == 0:
        return s, None, out
    return s, d, out


def _bandable(si: SpaceInfo, di: SpaceInfo, s: _Geom) -> bool:
    return si.kind != "planar" and di.kind != "planar" and s.row_stride > 0


# ---------------------------------------------------------------------------
# Public entries


def _direct(image: np.ndarray, src: int, dst: int, size: Optional[Size],
            out: Optional[np.ndarray], workers: int) -> np.ndarray:
    si, di = space_info(src), space_info(dst)
    s, d, out = _prepare_buffers(image, si, di, size, None, out)
    if d is None:
        return out

    def call(sp: int, dp: int, w: int, h: int, spad: int, dpad: int) -> int:
        return lib.Zu_ClrConvertDirect(src, dst, sp, dp, w, h, spad, dpad)

    _run(call, s, d, workers, _bandable(si, di, s), "Zu_ClrConvertDirect")
    return out


def convert(image: np.ndarray, src: SpaceLike, dst: SpaceLike, *,
            method: Optional[MethodLike] = None,
            white: WhiteLike = None,
            gcr: Optional[int] = None,
            src_profile: Optional[PathLike] = None,
            dst_profile: Optional[PathLike] = None,
            table: Optional[PathLike] = None,
            lab_params: Union[None, LabParams, Sequence[int]] = None,
            yuv_layout: Optional[YuvLayout] = None,
            size: Optional[Sequence[int]] = None,
            out: Optional[np.ndarray] = None,
            workers: Optional[int] = 1) -> np.ndarray:
    """Converts an image from one colour space to another.

    Args:
        image: the source pixels in the shape of ``src`` (see
            :func:`zuclr.spaces`): H x W x 3 or H x W x 4 uint8, H x W x 3
            float64 for ``"xyz"``, H x W/2 x 4 for ``"yuy2"``/``"uyvy"``,
            H x W/8 x 12 for ``"y41p"``, a flat uint8 array with ``size`` for
            ``"yvu9"`` (and for a planar ``yuv_layout``). Rows may be padded
            (any row stride at least the row's bytes) and are used in place;
            the values within a row must be contiguous.
        src, dst: colour spaces by name (``"rgb"``, ``"hsv"``, ...), id or
            :class:`zuclr.Space`.
        method: ``"builtin"`` (default), ``"icc"``, ``"custom_icc"`` (default
            when profiles are given), ``"emulation"``, ``"custom_emulation"``
            (default when ``table`` is given) or ``"auto"``.
        white: reference white for the ICC methods: ``"d50"`` ... ``"d93"``,
            an id, or ``(x, y)``.
        gcr: CMYK grey-component replacement in tenths of a percent, 0..1000
            (without it: 175).
        src_profile, dst_profile: ICC profile files of the source and the
            destination side (``"custom_icc"``).
        table: emulation-table TIFF file (``"custom_emulation"``).
        lab_params: CIELab byte encoding (:class:`zuclr.LabParams` or six ints).
        yuv_layout: layout of a YUV source decoded to RGB or BGR.
        size: ``(height, width)`` of a flat source (YVU9, planar YUV).
        out: destination array of the ``dst`` shape, written in place; may be
            ``image`` itself when both have the same shape and dtype.
        workers: threads converting bands of rows at once (0: one per CPU);
            the bytes are those of one call.

    Returns:
        ``out``, or a new array in the shape of ``dst``.

    Raises:
        ZuclrError: (a subclass of) for every result code other than success.
        LayoutError: for an array of the wrong dtype, shape or strides.

    Without any option the conversion runs through the handle-less entry
    with the built-in formulas and their defaults; with options it runs
    through a :class:`Converter` made for the call.
    """
    s_id, d_id = resolve_space(src), resolve_space(dst)
    n = _resolve_workers(workers)
    plain = (method is None or resolve_method(method) == Method.BUILTIN) and all(
        v is None for v in (white, gcr, src_profile, dst_profile, table, lab_params,
                            yuv_layout))
    if plain:
        return _direct(image, s_id, d_id, size, out, n)
    with Converter(s_id, d_id, method=method, white=white, gcr=gcr, src_profile=src_profile,
                   dst_profile=dst_profile, table=table, lab_params=lab_params,
                   yuv_layout=yuv_layout) as conv:
        return conv.convert(image, out=out, size=size, workers=n)


class _SharedLock:
    """Many shared holders or one exclusive holder; a waiting exclusive
    holder goes before new shared ones, so it is never starved."""

    def __init__(self) -> None:
        self._cond = threading.Condition()
        self._shared = 0
        self._exclusive = False
        self._waiting = 0

    def acquire(self, exclusive: bool) -> None:
        with self._cond:
            if exclusive:
                self._waiting += 1
                try:
                    while self._exclusive or self._shared:
                        self._cond.wait()
                finally:
                    self._waiting -= 1
                self._exclusive = True
            else:
                while self._exclusive or self._waiting:
                    self._cond.wait()
                self._shared += 1

    def release(self, exclusive: bool) -> None:
        with self._cond:
            if exclusive:
                self._exclusive = False
            else:
                self._shared -= 1
            self._cond.notify_all()


class _Held:
    def __init__(self, lock: _SharedLock, exclusive: bool) -> None:
        self._lock, self._exclusive = lock, exclusive

    def __enter__(self) -> None:
        self._lock.acquire(self._exclusive)

    def __exit__(self, *exc: object) -> None:
        self._lock.release(self._exclusive)


class Converter:
    """A conversion handle of the library for one pair of colour spaces.

    ``Converter(src, dst, method=..., ...)`` prepares the method and the
    parameters (the keywords of :func:`convert`, plus ``prepare``: further
    methods to prepare so that :meth:`set_params` can switch to them).
    Use it as a context manager or call :meth:`close`.

    Threads: conversions by the built-in and emulation methods run at once,
    also through one converter; conversions by the ICC methods are
    serialised per converter, as their transforms require. :meth:`set_params`
    and :meth:`close` wait for running conversions and hold the rest off.

    A pair with neither side RGB/BGR converts in two steps through RGB with
    the built-in formulas and their defaults, whatever the method.
    """

    def __init__(self, src: SpaceLike, dst: SpaceLike, *,
                 method: Optional[MethodLike] = None,
                 prepare: Union[None, MethodLike, Iterable[MethodLike]] = None,
                 white: WhiteLike = None,
                 gcr: Optional[int] = None,
                 src_profile: Optional[PathLike] = None,
                 dst_profile: Optional[PathLike] = None,
                 table: Optional[PathLike] = None,
                 lab_params: Union[None, LabParams, Sequence[int]] = None,
                 yuv_layout: Optional[YuvLayout] = None) -> None:
        self._handle: Optional[int] = None
        self._lock = _SharedLock()
        self.src = Space(resolve_space(src))
        self.dst = Space(resolve_space(dst))
        if method is None:
            if src_profile is not None or dst_profile is not None:
                method = Method.CUSTOM_ICC
            elif table is not None:
                method = Method.CUSTOM_EMULATION
            else:
                method = Method.BUILTIN
        if (src_profile is None) != (dst_profile is None):
            # With one name the library makes no transform to convert with.
            raise ValueError("profile files come in pairs: give src_profile and dst_profile")
        m = resolve_method(method)
        block = new_block()
        block.method = m
        block.flags = resolve_prepare(m, prepare)
        keep: list = []
        self._fill_white(block, white, keep)
        self._fill_profiles(block, src_profile, dst_profile)
        if table is not None:
            block.emulationFileName = encode_file_name(table, "table")
        if gcr is not None:
            rec = gcr_record(gcr)
            keep.append(rec)
            block.cmykParams = ctypes.pointer(rec)
        if lab_params is not None:
            rec = LabParams.of(lab_params).record()
            keep.append(rec)
            block.labParams = ctypes.pointer(rec)
        self._yuv: Optional[YuvLayout] = None
        self._yuv_array: Optional[ctypes.Array] = None
        if yuv_layout is not None:
            self._check_yuv_pair(yuv_layout)
            self._yuv_array = (ctypes.c_int32 * max(yuv_layout.entries(), 256))()
            yuv_layout.fill(self._yuv_array)
            rec = yuv_layout.record(self._yuv_array)
            keep.append(rec)
            block.yuvParams = ctypes.pointer(rec)
            self._yuv = yuv_layout
        handle = ctypes.c_void_p()
        with _making_lock:
            rc = lib.Zu_ClrInit(ctypes.byref(handle), int(self.src), int(self.dst),
                                ctypes.byref(block))
        check(rc, f"Zu_ClrInit({self.src.name}, {self.dst.name})")
        self._handle = handle.value
        # The automatic choice writes the method it chose into the block.
        self._method = int(block.method)
        self._prepared = int(block.flags)

    # -- parameters -----------------------------------------------------

    @staticmethod
    def _fill_white(block: ConversionParamsRec, white: WhiteLike, keep: list) -> None:
        rec = white_record(white)
        if rec is not None:
            keep.append(rec)
            block.whitePoint = ctypes.pointer(rec)

    @staticmethod
    def _fill_profiles(block: ConversionParamsRec, src_profile: Optional[PathLike],
                       dst_profile: Optional[PathLike]) -> None:
        if src_profile is not None:
            block.srcProfileName = encode_file_name(src_profile, "src_profile")
        if dst_profile is not None:
            block.dstProfileName = encode_file_name(dst_profile, "dst_profile")

    def _check_yuv_pair(self, layout: YuvLayout) -> None:
        if not isinstance(layout, YuvLayout):
            raise TypeError("yuv_layout is a zuclr.YuvLayout")
        if self.src != Space.YUV or self.dst not in _RGB_SIDE:
            raise ValueError("a YUV layout is read when decoding YUV to RGB or BGR only; "
                             "convert to RGB first for other destinations")

    @property
    def method(self) -> int:
        """The method in use (a :class:`Method` value, or what was stored)."""
        return self._method

    @property
    def prepared(self) -> int:
        """The bit set of the methods prepared at creation."""
        return self._prepared

    @property
    def yuv_layout(self) -> Optional[YuvLayout]:
        """The YUV layout the converter decodes, if any."""
        return self._yuv

    @property
    def closed(self) -> bool:
        return self._handle is None

    def set_params(self, *, method: Optional[MethodLike] = None,
                   white: WhiteLike = None,
                   gcr: Optional[int] = None,
                   src_profile: Optional[PathLike] = None,
                   dst_profile: Optional[PathLike] = None,
                   table: Optional[PathLike] = None,
                   lab_params: Union[None, LabParams, Sequence[int]] = None,
                   yuv_layout: Optional[YuvLayout] = None) -> None:
        """Changes parts of the live handle: each keyword given is applied.

        ``method`` must be among those prepared; ``white`` remakes the ICC
        transform of the method in use; the two profiles (both needed) remake
        the profile-file transform; ``table`` reads a new emulation table;
        ``lab_params`` replaces the CIELab values given (on a handle made
        without them, the library starts from its defaults and the values
        given are not applied); ``yuv_layout`` replaces the decoded layout
        (packed stays packed, planar stays planar).
        """
        if yuv_layout is not None:
            self._check_yuv_pair(yuv_layout)
            if self._yuv is not None:
                if yuv_layout.planar != self._yuv.planar:
                    raise ValueError("a packed YUV layout stays packed, a planar one planar")
                if yuv_layout.entries() > len(self._yuv_array):
                    raise ValueError("the new YUV layout has more offsets than the handle's "
                                     f"array holds ({len(self._yuv_array)})")
        rest = new_block()
        keep: list = []
        bits = 0
        if src_profile is not None or dst_profile is not None:
            if src_profile is None or dst_profile is None:
                raise ValueError("set_params takes both src_profile and dst_profile")
            bits |= 2
            self._fill_profiles(rest, src_profile, dst_profile)
        if white is not None:
            bits |= 4
            self._fill_white(rest, white, keep)
        if table is not None:
            bits |= 8
            rest.emulationFileName = encode_file_name(table, "table")
        if gcr is not None:
            bits |= 16
            rec = gcr_record(gcr)
            keep.append(rec)
            rest.cmykParams = ctypes.pointer(rec)
        if lab_params is not None:
            bits |= 64
            rec = LabParams.of(lab_params).record()
            keep.append(rec)
            rest.labParams = ctypes.pointer(rec)
        rest.flags = bits
        with _Held(self._lock, True):
            h = self._live()
            # The method and the YUV layout each go in a call of their own, so
            # that what the converter knows of the handle follows exactly what
            # took effect.
            if method is not None:
                block = new_block()
                block.flags = 1
                block.method = resolve_method(method)
                self._update(h, block)
                self._method = int(block.method)
            if yuv_layout is not None:
                self._update_yuv(h, yuv_layout)
            if bits:
                self._update(h, rest)

    @staticmethod
    def _update(handle: int, block: ConversionParamsRec) -> None:
        with _making_lock:
            rc = lib.Zu_ClrSetConversionParams(handle, ctypes.byref(block))
        check(rc, "Zu_ClrSetConversionParams")

    def _update_yuv(self, handle: int, layout: YuvLayout) -> None:
        block = new_block()
        block.flags = 32
        if self._yuv is None:
            # The handle makes its copy from the record; the array it points
            # to must outlive the handle.
            array = (ctypes.c_int32 * max(layout.entries(), 256))()
            layout.fill(array)
            rec = layout.record(array)
            block.yuvParams = ctypes.pointer(rec)
            self._update(handle, block)
            self._yuv_array = array
        else:
            # The handle keeps reading the array named at creation: the fields
            # go through the library, the offsets straight into that array.
            rec = layout.record(self._yuv_array)
            rec.mask = 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | 0x40
            block.yuvParams = ctypes.pointer(rec)
            self._update(handle, block)
            layout.fill(self._yuv_array)
        self._yuv = layout

    # -- conversions ----------------------------------------------------

    def _live(self) -> int:
        if self._handle is None:
            raise error_for(-261, "the converter is closed")
        return self._handle

    def convert(self, image: np.ndarray, out: Optional[np.ndarray] = None, *,
                size: Optional[Sequence[int]] = None,
                workers: Optional[int] = 1) -> np.ndarray:
        """Converts ``image`` (shape of the source space) into ``out`` or a new
        array; ``size`` and ``workers`` as in :func:`zuclr.convert`."""
        n = _resolve_workers(workers)
        # The ICC transforms keep the state of the run in progress: their
        # conversions hold the converter alone. The method can only change
        # under the exclusive lock, so it is checked again once held.
        while True:
            serial = self._method in SERIAL_METHODS
            self._lock.acquire(serial)
            if (self._method in SERIAL_METHODS) == serial:
                break
            self._lock.release(serial)
        try:
            h = self._live()
            self._check_emulation_pair()
            yuv = self._yuv if self.dst in _RGB_SIDE else None
            si, di = space_info(self.src), space_info(self.dst)
            s, d, out = _prepare_buffers(image, si, di, size, yuv, out)
            if d is None:
                return out

            def call(sp: int, dp: int, w: int, hh: int, spad: int, dpad: int) -> int:
                return lib.Zu_ClrConvert(h, sp, dp, w, hh, spad, dpad)

            bandable = _bandable(si, di, s) and not (yuv is not None and yuv.planar)
            _run(call, s, d, 1 if serial else n, bandable, "Zu_ClrConvert")
        finally:
            self._lock.release(serial)
        return out

    __call__ = convert

    def _check_emulation_pair(self) -> None:
        # The emulation methods have tables for three kinds of one-step pair;
        # on any other one-step pair the library converts nothing and reports
        # success, which would hand back an unwritten array.
        if self._method not in (Method.EMULATION, Method.CUSTOM_EMULATION):
            return
        s, d = self.src, self.dst
        if s == d or (s not in _RGB_SIDE and d not in _RGB_SIDE):
            return  # a copy, or two formula steps through RGB
        if (s == Space.CMYK or d == Space.LAB or s == Space.LAB):
            return
        raise error_for(-786, f"no emulation table converts {s.name} to {d.name}")

    # -- lifetime -------------------------------------------------------

    def close(self) -> None:
        """Frees the handle; later conversions raise :class:`InvalidHandleError`."""
        with _Held(self._lock, True):
            if self._handle is not None:
                rc = lib.Zu_ClrFree(self._handle)
                self._handle = None
                check(rc, "Zu_ClrFree")

    def __enter__(self) -> "Converter":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle is not None:
            self._handle = None
            try:
                lib.Zu_ClrFree(handle)
            except Exception:  # interpreter shutting down
                pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"method={self._method}"
        return f"Converter({self.src.name.lower()!r}, {self.dst.name.lower()!r}, {state})"
