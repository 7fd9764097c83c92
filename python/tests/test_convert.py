"""zuclr.convert: every space against the library's bytes, array layouts,
known pixel values and the refusals of bad input."""

from __future__ import annotations

import itertools

import numpy as np
import pytest

import zuclr
from conftest import random_image

SPACES = [s.name for s in zuclr.spaces()]
PAIRS = [(a, b) for a, b in itertools.permutations(SPACES, 2)
         if {a, b} != {"rgb", "bgr"}] + [("rgb", "bgr"), ("bgr", "rgb")]
H, W = 8, 16  # fits every group: 2 and 8 pixels, 4 x 4 blocks


def padded(arr: np.ndarray, extra: int) -> np.ndarray:
    """The same image as a view of wider rows (extra trailing units per row)."""
    if arr.ndim == 1:
        return arr
    big = np.zeros((arr.shape[0], arr.shape[1] + extra) + arr.shape[2:], arr.dtype)
    view = big[:, : arr.shape[1]]
    view[...] = arr
    return view


@pytest.mark.parametrize("src,dst", PAIRS, ids=[f"{a}-{b}" for a, b in PAIRS])
def test_every_pair_gives_the_library_bytes(rng, raw, src, dst):
    image = random_image(rng, src, H, W)
    size = (H, W) if src == "yvu9" else None
    expect_shape = zuclr.image_shape(dst, H, W)
    info = zuclr.space_info(dst)
    nbytes = int(np.prod(expect_shape)) * info.dtype.itemsize
    rc, ref = raw.direct(zuclr.space_info(src).id, info.id, image.tobytes(), H, W, nbytes)
    assert rc == 1
    ref = np.frombuffer(ref, info.dtype).reshape(expect_shape)

    got = zuclr.convert(image, src, dst, size=size)
    assert got.shape == expect_shape and got.dtype == info.dtype
    np.testing.assert_array_equal(got, ref)

    # Padded rows on both sides map to the library's pads; bands on threads
    # give the same bytes.
    out = padded(np.zeros(expect_shape, info.dtype), 3)
    res = zuclr.convert(padded(image, 5), src, dst, size=size, out=out, workers=3)
    assert res is out
    np.testing.assert_array_equal(out, ref)

    # A handle with the built-in method converts the same bytes.
    with zuclr.Converter(src, dst, method="builtin") if {src, dst} != {"rgb", "bgr"} \
            else _nullcontext() as conv:
        if conv is not None:
            np.testing.assert_array_equal(conv.convert(image, size=size, workers=2), ref)


class _nullcontext:
    def __enter__(self):
        return None

    def __exit__(self, *exc):
        return False


def _px(*values):
    return np.array([[values]], np.uint8) if np.ndim(values[0]) == 0 else \
        np.array([values], np.uint8)


KNOWN = [
    # (source space, source pixels, destination, options, expected pixels)
    ("rgb", [[255, 0, 0], [0, 0, 255], [200, 100, 50]], "yuv", {},
     [[76, 0, 157], [29, 110, 0], [124, 0, 66]]),
    ("bgr", [[0, 0, 255], [255, 0, 0]], "yuv", {}, [[76, 0, 157], [29, 110, 0]]),
    ("rgb", [[200, 100, 50]], "cmyk", {"gcr": 500}, [[55, 155, 205, 27]]),
    ("bgr", [[50, 100, 200]], "cmyk", {"gcr": 500}, [[55, 155, 205, 27]]),
    ("cmyk", [[55, 155, 205, 27]], "rgb", {"gcr": 500}, [[150, 50, 0]]),
    ("rgb", [[128, 128, 128]], "cmyk", {"gcr": 1000}, [[0, 0, 0, 127]]),
    ("rgb", [[255, 255, 255], [0, 0, 0], [128, 128, 128], [255, 0, 0]], "lab",
     {"lab_params": (0, 100, 128, 255, 128, 255)},
     [[255, 128, 128], [0, 128, 128], [137, 128, 128], [136, 208, 195]]),
    ("rgb", [[0, 255, 0], [0, 0, 255]], "lab", {"lab_params": zuclr.LabParams()},
     [[224, 0, 202], [82, 175, 0]]),
]


@pytest.mark.parametrize("src,pixels,dst,options,expected", KNOWN)
def test_known_pixels(src, pixels, dst, options, expected):
    got = zuclr.convert(np.array([pixels], np.uint8), src, dst, **options)
    np.testing.assert_array_equal(got[0], np.array(expected, np.uint8))


def test_packed_and_planar_shapes_hold_the_groups():
    red = np.array([[[255, 0, 0]] * 8], np.uint8)
    assert zuclr.convert(red[:, :2], "rgb", "yuy2").tolist() == [[[81, 90, 81, 240]]]
    assert zuclr.convert(red[:, :2], "rgb", "uyvy").tolist() == [[[90, 81, 240, 81]]]
    rb = np.concatenate([red[:, :4], np.array([[[0, 0, 255]] * 4], np.uint8)], axis=1)
    g = zuclr.convert(rb, "rgb", "y41p")
    assert g.shape == (1, 1, 12) and g[0, 0, [0, 2, 4, 6]].tolist() == [90, 240, 240, 109]
    # YVU9: white 4 x 8 image; Y plane, then one V and one U byte per block.
    white = np.full((4, 8, 3), 255, np.uint8)
    flat = zuclr.convert(white, "rgb", "yvu9")
    assert flat.shape == (zuclr.yvu9_size(4, 8),) == (36,)
    y, v, u = zuclr.yvu9_planes(flat, 4, 8)
    assert (y == 234).all() and v.tolist() == [[128, 128]] and u.tolist() == [[128, 128]]
    back = zuclr.convert(flat, "yvu9", "rgb", size=(4, 8))
    assert (back == 254).all()
    # XYZ is float64, three values per pixel.
    xyz = zuclr.convert(white, "rgb", "xyz")
    assert xyz.dtype == np.float64 and xyz.shape == (4, 8, 3)


def test_in_place_conversion(rng):
    img = rng.integers(0, 256, (9, 11, 3), np.uint8)
    ref = zuclr.convert(img, "rgb", "hsv")
    view = padded(img, 2)
    assert zuclr.convert(view, "rgb", "hsv", out=view, workers=2) is view
    np.testing.assert_array_equal(view, ref)
    with pytest.raises(zuclr.NothingToDoError) as e:
        zuclr.convert(img, "rgb", "rgb", out=img)
    assert e.value.code == -351


def test_empty_image_converts_nothing():
    out = zuclr.convert(np.zeros((0, 5, 3), np.uint8), "rgb", "cmyk")
    assert out.shape == (0, 5, 4)


BAD = [
    # (image, src, dst, keywords, exception, code or None)
    (np.zeros((2, 4, 3), np.float32), "rgb", "hsv", {}, zuclr.LayoutError, None),
    (np.zeros((2, 4, 3)), "rgb", "hsv", {}, zuclr.LayoutError, None),
    (np.zeros((2, 4, 4), np.uint8), "rgb", "hsv", {}, zuclr.LayoutError, None),
    (np.zeros((8, 3), np.uint8), "rgb", "hsv", {}, zuclr.LayoutError, None),
    (np.zeros((2, 8, 3), np.uint8)[:, ::2], "rgb", "hsv", {}, zuclr.LayoutError, None),
    (np.zeros((2, 4, 3), np.uint8)[:, :, ::-1], "rgb", "hsv", {}, zuclr.LayoutError, None),
    (np.zeros((4, 4, 3), np.uint8)[::-1], "rgb", "hsv", {}, zuclr.LayoutError, None),
    (np.broadcast_to(np.zeros((1, 4, 3), np.uint8), (3, 4, 3)), "rgb", "hsv", {},
     zuclr.LayoutError, None),
    (np.zeros((2, 4, 3), np.uint8), "rgb", "hsv", {"out": np.zeros((2, 4, 4), np.uint8)},
     zuclr.LayoutError, None),
    (np.zeros((2, 4, 3), np.uint8), "rgb", "hsv",
     {"out": np.zeros((2, 4, 3), np.uint8)[:, :, ::-1]}, zuclr.LayoutError, None),
    (np.zeros(36, np.uint8), "yvu9", "rgb", {}, zuclr.LayoutError, None),
    (np.zeros(30, np.uint8), "yvu9", "rgb", {"size": (4, 8)}, zuclr.LayoutError, None),
    (np.zeros((2, 5, 3), np.uint8), "rgb", "yuy2", {}, zuclr.BadSizeError, -796),
    (np.zeros((2, 12, 3), np.uint8), "rgb", "y41p", {}, zuclr.BadSizeError, -796),
    (np.zeros((6, 8, 3), np.uint8), "rgb", "yvu9", {}, zuclr.BadSizeError, -795),
    (np.zeros((6, 6, 3), np.uint8), "rgb", "yvu9", {}, zuclr.BadSizeError, -797),
    (np.zeros(64, np.uint8), "yvu9", "rgb", {"size": (6, 8)}, zuclr.BadSizeError, 0),
    (np.zeros((2, 4, 3), np.uint8), "rgb", "nope", {}, ValueError, None),
    (np.zeros((2, 4, 3), np.uint8), "rgb", 99, {}, ValueError, None),
    (np.zeros((2, 4, 3), np.uint8), "rgb", "cmyk", {"gcr": 1001}, ValueError, None),
    (np.zeros((2, 4, 3), np.uint8), "rgb", "hsv", {"workers": -1}, ValueError, None),
    ([[[1, 2, 3]]], "rgb", "hsv", {}, TypeError, None),
]


@pytest.mark.parametrize("image,src,dst,kw,exc,code", BAD)
def test_bad_input_is_refused(image, src, dst, kw, exc, code):
    with pytest.raises(exc) as e:
        zuclr.convert(image, src, dst, **kw)
    if code is not None:
        assert e.value.code == code


def test_out_must_be_writable_and_separate():
    img = np.zeros((2, 4, 3), np.uint8)
    ro = np.zeros((2, 4, 3), np.uint8)
    ro.flags.writeable = False
    with pytest.raises(zuclr.LayoutError, match="read-only"):
        zuclr.convert(img, "rgb", "hsv", out=ro)
    big = np.zeros((2, 5, 3), np.uint8)
    with pytest.raises(zuclr.LayoutError, match="overlaps"):
        zuclr.convert(big[:, :4], "rgb", "hsv", out=big[:, 1:])


def test_spaces_list_every_space_with_its_shape():
    infos = zuclr.spaces()
    assert [s.id for s in infos] == [int(s) for s in zuclr.Space]
    by = {s.name: s for s in infos}
    assert by["cmyk"].shape(5, 6) == (5, 6, 4)
    assert by["xyz"].dtype == np.float64
    assert by["y41p"].shape(3, 16) == (3, 2, 12)
    assert by["yvu9"].shape(8, 8) == (8 * 8 + 2 * 4,)
    assert zuclr.space_info("CLRSPACE_YCBCR_SIGNED").id == 15
    assert zuclr.space_info(zuclr.Space.HSI).name == "hsi"
