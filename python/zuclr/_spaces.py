"""The colour spaces, their ids and the NumPy shapes of their images."""

from __future__ import annotations

import enum
from dataclasses import dataclass
from typing import Union

import numpy as np

__all__ = ["Space", "SpaceInfo", "spaces", "space_info", "resolve_space", "image_shape",
           "SpaceLike"]


class Space(enum.IntEnum):
    """Colour-space ids of the library."""

    RGB = 0
    YUV = 1
    CMYK = 2
    HSV = 3
    HLS = 4
    YIQ = 5
    CMY = 6
    LAB = 7
    XYZ = 8
    YUY2 = 9
    YVU9 = 10
    YCCK = 11
    BGR = 12
    Y41P = 13
    UYVY = 14
    YCBCR_SIGNED = 15
    HSI = 128


SpaceLike = Union[str, int, Space]


@dataclass(frozen=True)
class SpaceInfo:
    """How an image of one colour space is held in a NumPy array.

    Attributes:
        name: lower-case name accepted wherever a space is asked for.
        id: the library's colour-space id.
        kind: ``"pixel"`` (H x W x channels), ``"packed"`` (H x W/group x
            group_bytes: groups of pixels sharing chroma) or ``"planar"``
            (one flat array of planes).
        channels: values per pixel (``"pixel"``) or bytes per group.
        group: pixels per group along a row (1 for ``"pixel"``); for the
            planar YVU9 the block edge, 4, which both dimensions must divide.
        dtype: the array's dtype.
        description: the byte order in memory.
    """

    name: str
    id: int
    kind: str
    channels: int
    group: int
    dtype: np.dtype
    description: str

    def shape(self, height: int, width: int) -> tuple[int, ...]:
        """The array shape of a height x width image of this space."""
        return image_shape(self.id, height, width)


_U8 = np.dtype(np.uint8)
_F8 = np.dtype(np.float64)

_TABLE = [
    SpaceInfo("rgb", 0, "pixel", 3, 1, _U8, "R, G, B"),
    SpaceInfo("yuv", 1, "pixel", 3, 1, _U8,
              "Y, U, V (other layouts for decoding: YuvLayout)"),
    SpaceInfo("cmyk", 2, "pixel", 4, 1, _U8, "C, M, Y, K"),
    SpaceInfo("hsv", 3, "pixel", 3, 1, _U8, "H, S, V"),
    SpaceInfo("hls", 4, "pixel", 3, 1, _U8, "H, L, S"),
    SpaceInfo("yiq", 5, "pixel", 3, 1, _U8, "Y, I, Q"),
    SpaceInfo("cmy", 6, "pixel", 3, 1, _U8, "C, M, Y"),
    SpaceInfo("lab", 7, "pixel", 3, 1, _U8, "L*, a*, b* bytes"),
    SpaceInfo("xyz", 8, "pixel", 3, 1, _F8, "X, Y, Z as float64"),
    SpaceInfo("yuy2", 9, "packed", 4, 2, _U8, "Y0, U, Y1, V per 2 pixels"),
    SpaceInfo("yvu9", 10, "planar", 1, 4, _U8,
              "Y plane (H*W), V plane ((H/4)*(W/4)), U plane ((H/4)*(W/4))"),
    SpaceInfo("ycck", 11, "pixel", 4, 1, _U8, "Y, Cb, Cr, K"),
    SpaceInfo("bgr", 12, "pixel", 3, 1, _U8, "B, G, R"),
    SpaceInfo("y41p", 13, "packed", 12, 8, _U8,
              "U0, Y0, V0, Y1, U4, Y2, V4, Y3, Y4, Y5, Y6, Y7 per 8 pixels"),
    SpaceInfo("uyvy", 14, "packed", 4, 2, _U8, "U, Y0, V, Y1 per 2 pixels"),
    SpaceInfo("ycbcr_signed", 15, "pixel", 3, 1, _U8, "Y, Cb, Cr (signed chroma)"),
    SpaceInfo("hsi", 128, "pixel", 3, 1, _U8, "H, S, I"),
]

_BY_ID = {s.id: s for s in _TABLE}
_BY_NAME = {s.name: s for s in _TABLE}
_BY_NAME["ycbcr"] = _BY_ID[15]


def spaces() -> list[SpaceInfo]:
    """All colour spaces of the library, in id order."""
    return list(_TABLE)


def space_info(space: SpaceLike) -> SpaceInfo:
    """The :class:`SpaceInfo` of a space given by name, id or :class:`Space`."""
    return _BY_ID[resolve_space(space)]


def resolve_space(space: SpaceLike) -> int:
    """The id of a space given by name (any case), id or :class:`Space`."""
    if isinstance(space, str):
        key = space.strip().lower().replace("-", "_")
        if key.startswith("clrspace_"):
            key = key[len("clrspace_"):]
        if key in _BY_NAME:
            return _BY_NAME[key].id
        raise ValueError(f"unknown colour space {space!r}; known: "
                         + ", ".join(s.name for s in _TABLE))
    if isinstance(space, (int, np.integer)) and not isinstance(space, bool):
        if int(space) in _BY_ID:
            return int(space)
        raise ValueError(f"unknown colour-space id {int(space)}")
    raise TypeError(f"a colour space is a name or an id, not {type(space).__name__}")


def yvu9_size(height: int, width: int) -> int:
    """Bytes of a height x width YVU9 image: the Y plane and two block planes."""
    return height * width + 2 * ((width // 4) * (height // 4))


def image_shape(space: SpaceLike, height: int, width: int) -> tuple[int, ...]:
    """The array shape of a height x width image of a space.

    ``"pixel"`` spaces: ``(height, width, channels)``; packed spaces:
    ``(height, width // group, group_bytes)``; YVU9: ``(yvu9_size,)``.
    """
    info = _BY_ID[resolve_space(space)]
    if info.kind == "pixel":
        return (height, width, info.channels)
    if info.kind == "packed":
        return (height, width // info.group, info.channels)
    return (yvu9_size(height, width),)
