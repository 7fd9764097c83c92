"""Colour-space conversion of Dask arrays, block by block.

``zuclr.dask.convert(array, src, dst, ...)`` returns a lazy Dask array; each
block is converted by :func:`zuclr.convert` wherever Dask runs it: in threads
of this process, or on the workers of a ``dask.distributed`` cluster. Blocks
are re-chunked first so that each holds whole pixels and whole pixel groups
(2 pixels of YUY2/UYVY, 8 of Y41P, 4 x 4 blocks of YVU9); every conversion
of the library is independent between such groups, so the bytes equal those
of one call over the whole image.
"""

from __future__ import annotations

import math
import threading
from typing import Any, Dict, Optional, Sequence, Tuple

import numpy as np

import dask.array as da

from . import _core
from ._errors import error_for
from ._params import SERIAL_METHODS, LabParams, Method, resolve_method
from ._spaces import SpaceInfo, SpaceLike, resolve_space, space_info, yvu9_size

__all__ = ["convert", "aligned_chunks"]

_OPTION_NAMES = ("method", "white", "gcr", "src_profile", "dst_profile", "table", "lab_params")


def aligned_chunks(chunks: Sequence[int], unit: int) -> Tuple[int, ...]:
    """Chunk sizes with every boundary moved down to a multiple of ``unit``
    (the total must be a multiple of it); chunks left empty are dropped."""
    total = int(sum(chunks))
    if total % unit:
        raise ValueError(f"{total} is not a multiple of {unit}")
    out = []
    prev = 0
    edge = 0
    for c in chunks[:-1]:
        edge += int(c)
        cut = edge - edge % unit
        if cut > prev:
            out.append(cut - prev)
            prev = cut
    if total > prev or not out:
        out.append(total - prev)
    return tuple(out)


# One converter per process and option set, shared by the threads that
# convert its blocks; with an ICC method one per thread, since conversions
# through one ICC transform run one at a time.
_converters: Dict[Tuple[Any, ...], _core.Converter] = {}
_converters_lock = threading.Lock()
_per_thread = threading.local()


def _options_key(src: int, dst: int, options: Dict[str, Any]) -> Optional[Tuple[Any, ...]]:
    """A hashable key of the options, or None when the defaults serve."""
    items = []
    for name in _OPTION_NAMES:
        v = options.get(name)
        if v is None:
            continue
        if name == "method" and resolve_method(v) == Method.BUILTIN:
            continue
        if name == "lab_params":
            v = LabParams.of(v)
        elif name == "white" and not isinstance(v, (str, int)):
            v = tuple(float(x) for x in v)
        elif name in ("src_profile", "dst_profile", "table"):
            v = str(v)
        items.append((name, v))
    if not items:
        return None
    return (src, dst) + tuple(items)


def _converter(key: Tuple[Any, ...]) -> _core.Converter:
    with _converters_lock:
        conv = _converters.get(key)
    if conv is not None:
        return conv
    mine = getattr(_per_thread, "converters", None)
    if mine is None:
        mine = _per_thread.converters = {}
    conv = mine.get(key)
    if conv is not None:
        return conv
    conv = _core.Converter(key[0], key[1], **dict(key[2:]))
    if conv.method in SERIAL_METHODS:
        mine[key] = conv
        return conv
    with _converters_lock:
        # Another thread may have made one meanwhile: keep the first.
        kept = _converters.setdefault(key, conv)
    if kept is not conv:
        conv.close()
    return kept


def _convert(block: np.ndarray, src: int, dst: int, key: Optional[Tuple[Any, ...]],
             size: Optional[Tuple[int, int]] = None) -> np.ndarray:
    if key is None:
        return _core.convert(block, src, dst, size=size)
    return _converter(key).convert(block, size=size)


def _block(block: np.ndarray, src: int, dst: int, key: Optional[Tuple[Any, ...]]
           ) -> np.ndarray:
    return _convert(block, src, dst, key)


def _planes_block(y: np.ndarray, v: np.ndarray, u: np.ndarray, dst: int,
                  key: Optional[Tuple[Any, ...]]) -> np.ndarray:
    """A YVU9 block given as its three planes, converted to dst."""
    h, w = y.shape
    flat = np.concatenate([y.ravel(), v.ravel(), u.ravel()])
    return _convert(flat, 10, dst, key, (h, w))


def _to_planes_block(block: np.ndarray, src: int, key: Optional[Tuple[Any, ...]],
                     group: int) -> np.ndarray:
    """A block converted to YVU9, arranged by 4 x 4 block: 16 Y bytes, V, U."""
    h = block.shape[0]
    w = block.shape[1] * group
    flat = _convert(block, src, 10, key)
    n, c = h * w, (h // 4) * (w // 4)
    y = flat[:n].reshape(h // 4, 4, w // 4, 4).transpose(0, 2, 1, 3).reshape(h // 4, w // 4, 16)
    v = flat[n:n + c].reshape(h // 4, w // 4, 1)
    u = flat[n + c:n + 2 * c].reshape(h // 4, w // 4, 1)
    return np.concatenate([y, v, u], axis=2)


def _luma_block(bm: np.ndarray) -> np.ndarray:
    bh, bw = bm.shape[:2]
    return bm[..., :16].reshape(bh, bw, 4, 4).transpose(0, 2, 1, 3).reshape(bh * 4, bw * 4)


def _units(info: SpaceInfo) -> int:
    return info.group if info.kind == "packed" else 1


def convert(array: da.Array, src: SpaceLike, dst: SpaceLike, *,
            size: Optional[Sequence[int]] = None,
            method: Any = None, white: Any = None, gcr: Optional[int] = None,
            src_profile: Any = None, dst_profile: Any = None, table: Any = None,
            lab_params: Any = None) -> da.Array:
    """Converts a Dask array of ``src`` images to ``dst``, lazily, block by block.

    ``array`` has the shape :func:`zuclr.convert` takes (H x W x C, H x W/g x
    bytes for packed spaces, a flat array with ``size=(height, width)`` for
    YVU9); the result has the shape it returns. The keywords are those of
    :func:`zuclr.convert`; each worker process makes one converter per
    option set and reuses it for all its blocks. YUV source layouts are not
    offered here (their macro-pixels may run across rows).

    Chunks: whole in the last (channel or group-byte) axis; along the width
    aligned to the pixel groups of both sides; for YVU9 aligned to 4 x 4
    blocks in both dimensions. Existing chunks are kept where they already
    align.
    """
    s_id, d_id = resolve_space(src), resolve_space(dst)
    si, di = space_info(s_id), space_info(d_id)
    key = _options_key(s_id, d_id, dict(method=method, white=white, gcr=gcr,
                                        src_profile=src_profile, dst_profile=dst_profile,
                                        table=table, lab_params=lab_params))
    if key is not None:
        # Fail here, not on a worker, for options the library refuses.
        _converter(key)
    if not isinstance(array, da.Array):
        array = da.asarray(array)
    if array.dtype != si.dtype:
        raise _core.LayoutError(f"source of {si.name} must be {si.dtype}, got {array.dtype}")

    if si.kind == "planar":
        return _from_yvu9(array, size, di, key)

    if array.ndim != 3 or array.shape[2] != si.channels:
        raise _core.LayoutError(f"source of {si.name} must have shape (height, width"
                                f"{'/' + str(si.group) if si.kind == 'packed' else ''}, "
                                f"{si.channels}), got {array.shape}")
    h, units = array.shape[0], array.shape[1]
    width = units * _units(si)
    _core._check_group_fit(si, di, h, width)

    if di.kind == "planar":
        return _to_yvu9(array, si, key)

    align = math.lcm(_units(si), _units(di))
    x_unit = align // _units(si)
    array = array.rechunk({1: aligned_chunks(array.chunks[1], x_unit), 2: -1})
    out_x = tuple(c * _units(si) // _units(di) for c in array.chunks[1])
    return da.map_blocks(_block, array, src=s_id, dst=d_id, key=key, dtype=di.dtype,
                         chunks=(array.chunks[0], out_x, (di.channels,)),
                         name=f"zuclr-{si.name}-{di.name}")


def _to_yvu9(array: da.Array, si: SpaceInfo, key: Optional[Tuple[Any, ...]]) -> da.Array:
    g = _units(si)
    x_unit = math.lcm(4, g) // g
    array = array.rechunk({0: aligned_chunks(array.chunks[0], 4),
                           1: aligned_chunks(array.chunks[1], x_unit), 2: -1})
    rows = tuple(c // 4 for c in array.chunks[0])
    cols = tuple(c * g // 4 for c in array.chunks[1])
    bm = da.map_blocks(_to_planes_block, array, src=si.id, key=key, group=g, dtype=np.uint8,
                       chunks=(rows, cols, (18,)), name=f"zuclr-{si.name}-yvu9")
    y = da.map_blocks(_luma_block, bm, dtype=np.uint8, drop_axis=2,
                      chunks=(tuple(4 * r for r in rows), tuple(4 * c for c in cols)))
    return da.concatenate([y.reshape(-1), bm[..., 16].reshape(-1), bm[..., 17].reshape(-1)])


def _from_yvu9(array: da.Array, size: Optional[Sequence[int]], di: SpaceInfo,
               key: Optional[Tuple[Any, ...]]) -> da.Array:
    if size is None:
        raise _core.LayoutError("source: a YVU9 image is flat; pass size=(height, width)")
    h, w = _core._size(size)
    if array.ndim != 1 or array.shape[0] != yvu9_size(h, w):
        raise _core.LayoutError(f"source: a {h} x {w} YVU9 image is a flat array of "
                                f"{yvu9_size(h, w)} bytes, got shape {array.shape}")
    _core._check_group_fit(space_info(10), di, h, w)
    if di.kind == "planar":
        return array
    n, c = h * w, (h // 4) * (w // 4)
    y = array[:n].reshape(h, w)
    v = array[n:n + c].reshape(h // 4, w // 4)
    u = array[n + c:n + 2 * c].reshape(h // 4, w // 4)
    g = _units(di)
    y = y.rechunk((aligned_chunks(y.chunks[0], 4), aligned_chunks(y.chunks[1], math.lcm(4, g))))
    crows = tuple(r // 4 for r in y.chunks[0])
    ccols = tuple(x // 4 for x in y.chunks[1])
    v = v.rechunk((crows, ccols))
    u = u.rechunk((crows, ccols))
    out = da.blockwise(_planes_block, "ijk", y, "ij", v, "ij", u, "ij", dst=di.id, key=key,
                       dtype=di.dtype, new_axes={"k": di.channels},
                       adjust_chunks={"j": lambda x: x // g}, align_arrays=False,
                       concatenate=True, name=f"zuclr-yvu9-{di.name}")
    return out
