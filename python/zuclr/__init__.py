"""zuclr: colour-space conversion of NumPy arrays, byte-exact.

>>> import numpy as np, zuclr
>>> rgb = np.zeros((2, 4, 3), np.uint8)
>>> zuclr.convert(rgb, "rgb", "cmyk").shape
(2, 4, 4)

``zuclr.spaces()`` lists the colour spaces and their array shapes;
``zuclr.Converter`` holds a conversion handle with a method and parameters;
``zuclr.dask.convert`` maps a conversion over the blocks of a Dask array.
"""

from __future__ import annotations

import numpy as np

from ._core import Converter, convert
from ._errors import (BadFileNameError, BadProfileError, BadSizeError, BadStructSizeError,
                      InvalidHandleError, InvalidMethodError, InvalidParameterError,
                      LayoutError, NoMemoryError, NothingToDoError, ProfileSpaceMismatchError,
                      SystemResultError, UnsupportedSpacesError, YuvLayoutError, ZuclrError,
                      result_meaning, result_name)
from ._native import library_path
from ._params import LabParams, Method, YuvLayout
from ._spaces import Space, SpaceInfo, image_shape, space_info, spaces, yvu9_size

__version__ = "0.1.0"


def yvu9_planes(buffer: np.ndarray, height: int, width: int
                ) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Views of the Y (H x W), V and U ((H/4) x (W/4)) planes of a flat YVU9 buffer."""
    n = height * width
    c = (height // 4) * (width // 4)
    y = buffer[:n].reshape(height, width)
    v = buffer[n:n + c].reshape(height // 4, width // 4)
    u = buffer[n + c:n + 2 * c].reshape(height // 4, width // 4)
    return y, v, u


__all__ = [
    "convert", "Converter", "spaces", "space_info", "image_shape", "yvu9_size", "yvu9_planes",
    "Space", "SpaceInfo", "Method", "LabParams", "YuvLayout", "library_path",
    "result_name", "result_meaning",
    "ZuclrError", "NoMemoryError", "BadFileNameError", "InvalidParameterError",
    "InvalidHandleError", "NothingToDoError", "UnsupportedSpacesError", "InvalidMethodError",
    "BadProfileError", "ProfileSpaceMismatchError", "BadStructSizeError", "YuvLayoutError",
    "BadSizeError", "SystemResultError", "LayoutError",
]
