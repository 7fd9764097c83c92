"""Result codes of the library and the exceptions they become."""

from __future__ import annotations

import os

__all__ = [
    "ZuclrError",
    "NoMemoryError",
    "BadFileNameError",
    "InvalidParameterError",
    "InvalidHandleError",
    "NothingToDoError",
    "UnsupportedSpacesError",
    "InvalidMethodError",
    "BadProfileError",
    "ProfileSpaceMismatchError",
    "BadStructSizeError",
    "YuvLayoutError",
    "BadSizeError",
    "SystemResultError",
    "LayoutError",
    "error_for",
    "result_name",
    "result_meaning",
]

SUCCESS = 1


class ZuclrError(Exception):
    """A result code of the library other than success.

    Attributes:
        code: the signed 32-bit result the library returned.
        name: the code's constant name (``CLR_ERR_...``), or ``""``.
        meaning: what the code means.
    """

    def __init__(self, code: int, context: str = "") -> None:
        self.code = int(code)
        self.name = result_name(self.code)
        self.meaning = result_meaning(self.code)
        self.context = context
        label = f"{self.name} " if self.name else ""
        where = f"{context}: " if context else ""
        super().__init__(f"{where}{label}({self.code}): {self.meaning}")


class NoMemoryError(ZuclrError, MemoryError):
    """-3: an allocation failed."""


class BadFileNameError(ZuclrError, ValueError):
    """-8: a file name is empty or does not fit its 260-byte field."""


class InvalidParameterError(ZuclrError, ValueError):
    """-13: a null buffer or record, a bad size or pad, or bad record values."""


class InvalidHandleError(ZuclrError):
    """-261: the handle is not live (freed, or never made)."""


class NothingToDoError(ZuclrError):
    """-351: an in-place conversion between identical spaces."""


class UnsupportedSpacesError(ZuclrError, ValueError):
    """-785: an invalid space, or a pair the method does not serve."""


class InvalidMethodError(ZuclrError, ValueError):
    """-786: no usable method, or a record for a space the handle does not convert."""


class BadProfileError(ZuclrError):
    """-787: an ICC profile could not be opened or read."""


class ProfileSpaceMismatchError(ZuclrError, ValueError):
    """-788: a profile's colour space does not match the pixel format."""


class BadStructSizeError(ZuclrError):
    """-789: a record's size field is wrong."""


class YuvLayoutError(ZuclrError, ValueError):
    """-791 to -793: a YUV layout the decoder cannot follow."""


class BadSizeError(ZuclrError, ValueError):
    """-795 to -797, or 0: a width or height that does not fit the pixel groups."""


class SystemResultError(ZuclrError, OSError):
    """A positive operating-system code: a file or resource could not be opened.

    ``errno`` holds the code as well.
    """

    def __init__(self, code: int, context: str = "") -> None:
        super().__init__(code, context)
        self.errno = self.code


class LayoutError(ValueError):
    """An array whose dtype, shape or strides the library cannot address."""


_CODES: dict[int, tuple[str, str, type[ZuclrError]]] = {
    0: ("", "a packed or planar YUV decoder refused a width or height that does "
        "not fit its pixel group and converted nothing", BadSizeError),
    -3: ("CLR_ERR_NO_MEMORY", "an allocation failed", NoMemoryError),
    -8: ("CLR_ERR_BAD_FILE_NAME", "file name empty, or 260 bytes or longer",
         BadFileNameError),
    -13: ("CLR_ERR_INVALID_PARAMETER", "invalid parameter (null buffer or record, "
          "in-place call with different pads, width below 1, bad record values)",
          InvalidParameterError),
    -261: ("CLR_ERR_INVALID_HANDLE", "the handle is not live", InvalidHandleError),
    -351: ("CLR_ERR_NOTHING_TO_DO", "nothing to do (in-place conversion between "
           "identical spaces, or no parameter block)", NothingToDoError),
    -785: ("CLR_ERR_UNSUPPORTED_SPACES", "unsupported colour spaces (invalid id, the "
           "RGB-BGR pair on a handle, or a pair the method does not serve)",
           UnsupportedSpacesError),
    -786: ("CLR_ERR_INVALID_METHOD", "invalid method (none prepared, not among those "
           "prepared, or a record for a space the handle does not convert)",
           InvalidMethodError),
    -787: ("CLR_ERR_BAD_PROFILE", "an ICC profile could not be opened or read",
           BadProfileError),
    -788: ("CLR_ERR_PROFILE_SPACE_MISMATCH", "a profile's colour space does not match "
           "the pixel format", ProfileSpaceMismatchError),
    -789: ("CLR_ERR_BAD_STRUCT_SIZE", "a record's size field is wrong",
           BadStructSizeError),
    -791: ("CLR_ERR_YUV_FACTORS", "YUV subsampling factors are not multiples of one "
           "another", YuvLayoutError),
    -792: ("CLR_ERR_YUV_NOT_PLANAR", "vertical subsampling asked of a packed YUV "
           "layout", YuvLayoutError),
    -793: ("CLR_ERR_YUV_PLANAR_PADDING", "row padding with a planar YUV layout",
           YuvLayoutError),
    -795: ("CLR_ERR_BAD_HEIGHT", "height not a multiple of the block height",
           BadSizeError),
    -796: ("CLR_ERR_BAD_WIDTH", "width not a multiple of the pixel group",
           BadSizeError),
    -797: ("CLR_ERR_BAD_WIDTH_AND_HEIGHT", "neither width nor height is a multiple "
           "of the block size", BadSizeError),
}

# Positive codes that are not C library errno values: the resource lookups
# number their failures as the operating system does.
_SYSTEM = {
    1812: "the library module holds no resources",
    1813: "resource type not found in the library module",
    1814: "resource not found in the library module",
}


def result_name(code: int) -> str:
    """The constant name of a result code (``"CLR_SUCCESS"``, ``"CLR_ERR_..."``), or ``""``."""
    if code == SUCCESS:
        return "CLR_SUCCESS"
    entry = _CODES.get(code)
    return entry[0] if entry else ""


def result_meaning(code: int) -> str:
    """A sentence saying what a result code means."""
    if code == SUCCESS:
        return "success"
    if code in _CODES:
        return _CODES[code][1]
    if code > 1:
        text = _SYSTEM.get(code) or os.strerror(code)
        return f"operating-system error {code}: {text}"
    return "unknown result code"


def error_for(code: int, context: str = "") -> ZuclrError:
    """The exception for a result code other than success."""
    if code in _CODES:
        cls = _CODES[code][2]
    elif code > 1:
        cls = SystemResultError
    else:
        cls = ZuclrError
    return cls(code, context)


def check(code: int, context: str = "") -> None:
    """Raises the exception of a result code other than success."""
    if code != SUCCESS:
        raise error_for(code, context)
