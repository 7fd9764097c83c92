"""Shared fixtures: random images of every space and the library's own bytes
for a packed buffer, obtained without the package's array handling."""

from __future__ import annotations

import ctypes

import numpy as np
import pytest

import zuclr

# Error codes of methods whose engine or data are not in this build of the
# library: the ICC methods without built-in profiles or profile support, the
# emulation methods without tables.
NOT_AVAILABLE = {
    "icc": {1812, 1813, 1814, -787},
    "emulation": {-786, 1812, 1813, 1814},
}


def make_or_skip(kind: str, *args, **kwargs) -> zuclr.Converter:
    """A converter, or a skip when the library answers that the method is not available."""
    try:
        return zuclr.Converter(*args, **kwargs)
    except zuclr.ZuclrError as e:
        if e.code in NOT_AVAILABLE[kind]:
            pytest.skip(f"{kind} method not available in this library build: {e}")
        raise


def random_image(rng: np.random.Generator, space, height: int, width: int) -> np.ndarray:
    info = zuclr.space_info(space)
    shape = info.shape(height, width)
    if info.dtype == np.float64:
        return rng.uniform(0.0, 1.1, shape)
    return rng.integers(0, 256, shape, dtype=np.uint8)


@pytest.fixture
def rng() -> np.random.Generator:
    return np.random.default_rng(20261223)


class RawLibrary:
    """The library called on plain byte buffers, packed rows, no pads."""

    def __init__(self) -> None:
        self.lib = ctypes.CDLL(zuclr.library_path)
        f = self.lib.Zu_ClrConvertDirect
        f.argtypes = [ctypes.c_int32] * 2 + [ctypes.c_char_p, ctypes.c_void_p] + [ctypes.c_int32] * 4
        f.restype = ctypes.c_int32

    def direct(self, src: int, dst: int, data: bytes, height: int, width: int,
               out_bytes: int) -> tuple[int, bytes]:
        out = ctypes.create_string_buffer(out_bytes)
        rc = self.lib.Zu_ClrConvertDirect(src, dst, data, out, width, height, 0, 0)
        return rc, out.raw


@pytest.fixture(scope="session")
def raw() -> RawLibrary:
    return RawLibrary()
