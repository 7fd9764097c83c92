"""zuclr.Converter: parameters reach the library, result codes become
exceptions, YUV source layouts, the ICC and emulation methods passed through."""

from __future__ import annotations

from pathlib import Path

import numpy as np
import pytest

import zuclr
from conftest import make_or_skip, random_image


def test_result_codes_become_exceptions_with_code_and_meaning():
    with pytest.raises(zuclr.UnsupportedSpacesError) as e:
        zuclr.Converter("rgb", "bgr")
    err = e.value
    assert (err.code, err.name) == (-785, "CLR_ERR_UNSUPPORTED_SPACES")
    assert "unsupported colour spaces" in err.meaning and "-785" in str(err)
    assert isinstance(err, zuclr.ZuclrError)
    assert zuclr.result_name(-13) == "CLR_ERR_INVALID_PARAMETER"
    assert "operating-system error 2" in zuclr.result_meaning(2)


def test_creation_failures():
    cases = [
        # (keywords, exception, code)
        ({"src": "rgb", "dst": "hsv", "method": "builtin", "prepare": []},
         None, None),  # prepare defaults to the method itself: succeeds
        ({"src": "rgb", "dst": "hsv", "method": "icc", "prepare": ["builtin", "icc"]},
         zuclr.UnsupportedSpacesError, -785),
        ({"src": "rgb", "dst": "cmyk", "src_profile": "/nonexistent/a.icc",
          "dst_profile": "/nonexistent/b.icc"}, zuclr.BadProfileError, -787),
        ({"src": "rgb", "dst": "cmyk", "src_profile": "x" * 300, "dst_profile": "y"},
         zuclr.BadFileNameError, -8),
        ({"src": "rgb", "dst": "cmyk", "method": 64}, zuclr.InvalidMethodError, -786),
        ({"src": "rgb", "dst": "cmyk", "src_profile": "/a.icc"}, ValueError, None),
        ({"src": "rgb", "dst": "lab", "lab_params": (0, 100, 0, 170, 96, 200)},
         zuclr.InvalidParameterError, -13),
    ]
    for kw, exc, code in cases:
        kw = dict(kw)
        src, dst = kw.pop("src"), kw.pop("dst")
        if exc is None:
            zuclr.Converter(src, dst, **kw).close()
            continue
        with pytest.raises(exc) as e:
            zuclr.Converter(src, dst, **kw)
        if code is not None:
            assert e.value.code == code, kw


def test_conversion_result_codes_are_raised():
    # A method that shares a bit with the prepared set but is not one method:
    # the handle is made, its conversions fail.
    with zuclr.Converter("rgb", "hsv", method=3, prepare="builtin") as conv:
        with pytest.raises(zuclr.InvalidMethodError) as e:
            conv.convert(np.zeros((1, 2, 3), np.uint8))
        assert e.value.code == -786
    img = np.zeros((2, 4, 3), np.uint8)
    with zuclr.Converter("rgb", "rgb") as copy:
        with pytest.raises(zuclr.NothingToDoError):
            copy.convert(img, out=img)
    conv = zuclr.Converter("rgb", "hsv")
    conv.close()
    conv.close()
    with pytest.raises(zuclr.InvalidHandleError) as e:
        conv.convert(img)
    assert e.value.code == -261 and conv.closed


def test_set_params(rng):
    img = rng.integers(0, 256, (6, 7, 3), np.uint8)
    with zuclr.Converter("rgb", "cmyk") as conv:
        default = conv.convert(img)
        np.testing.assert_array_equal(default, zuclr.convert(img, "rgb", "cmyk"))
        conv.set_params(gcr=800)
        np.testing.assert_array_equal(conv.convert(img), zuclr.convert(img, "rgb", "cmyk",
                                                                       gcr=800))
        with pytest.raises(zuclr.InvalidMethodError):
            conv.set_params(method="icc")  # not prepared
        assert conv.method == zuclr.Method.BUILTIN
    with zuclr.Converter("rgb", "lab", lab_params=zuclr.LabParams()) as conv:
        with pytest.raises(zuclr.InvalidMethodError):
            conv.set_params(gcr=500)  # not a CMYK pair
    # LabParams fields given in set_params replace only those values.
    lab = zuclr.convert(img, "rgb", "lab", lab_params=(0, 100, 128, 255, 128, 255))
    with zuclr.Converter("lab", "rgb", lab_params=(0, 100, 128, 170, 96, 200)) as conv:
        conv.set_params(lab_params=zuclr.LabParams(a_range=255, b_offset=128, b_range=255))
        np.testing.assert_array_equal(
            conv.convert(lab), zuclr.convert(lab, "lab", "rgb",
                                             lab_params=(0, 100, 128, 255, 128, 255)))


def test_gcr_only_on_one_step_pairs():
    # Two-step pairs convert with the formulas and their defaults (GCR 175).
    px = np.array([[[10, 20, 30, 200]]], np.uint8)
    np.testing.assert_array_equal(zuclr.convert(px, "cmyk", "hsv", gcr=1000),
                                  zuclr.convert(px, "cmyk", "hsv"))
    assert not np.array_equal(zuclr.convert(px, "cmyk", "rgb", gcr=1000),
                              zuclr.convert(px, "cmyk", "rgb"))


def studio_reference(y, u, v, order):
    """Decoded RGB of layout-described YUV samples (studio range, floor shifts)."""
    y, u, v = (np.asarray(a, np.int64) for a in (y, u, v))
    y, u, v = y - 16, u - 128, v - 128
    b = (1192 * y + 2066 * u) >> 10
    g = (1192 * y - 400 * u - 833 * v) >> 10
    r = (1192 * y + 1634 * v) >> 10
    rgb = np.stack([r, g, b], -1) if order == "rgb" else np.stack([b, g, r], -1)
    return np.clip(rgb, 0, 255).astype(np.uint8)


@pytest.mark.parametrize("order,planes", [(0, "yuv"), (1, "yvu"), (2, "uyv"), (5, "vuy")])
def test_planar_yuv_layout(rng, order, planes):
    h, w = 4, 6
    y = rng.integers(0, 256, (h, w), np.uint8)
    u = rng.integers(0, 256, (h // 2, w // 2), np.uint8)
    v = rng.integers(0, 256, (h // 2, w // 2), np.uint8)
    flat = np.concatenate([{"y": y, "u": u, "v": v}[p].ravel() for p in planes])
    layout = zuclr.YuvLayout.planes(order)
    got = zuclr.convert(flat, "yuv", "bgr", yuv_layout=layout, size=(h, w))
    up = lambda c: c.repeat(2, 0).repeat(2, 1)  # noqa: E731
    np.testing.assert_array_equal(got, studio_reference(y, up(u), up(v), "bgr"))


def test_packed_yuv_layout_and_update(rng):
    yuy2 = rng.integers(0, 256, (3, 4, 4), np.uint8)  # Y0 U Y1 V groups
    y = yuy2[..., [0, 2]].reshape(3, 8)
    u = yuy2[..., 1].repeat(2, 1)
    v = yuy2[..., 3].repeat(2, 1)
    want = studio_reference(y, u, v, "rgb")
    yuy2_order = zuclr.YuvLayout.packed((0, 2, 1, 3), 2, 2, 2)
    with zuclr.Converter("yuv", "rgb", yuv_layout=yuy2_order) as conv:
        np.testing.assert_array_equal(conv.convert(yuy2, workers=2), want)
        # The same bytes read as UYVY order swap the roles of the bytes.
        conv.set_params(yuv_layout=zuclr.YuvLayout.packed((1, 3, 0, 2), 2, 2, 2))
        uy = studio_reference(yuy2[..., [1, 3]].reshape(3, 8), yuy2[..., 0].repeat(2, 1),
                              yuy2[..., 2].repeat(2, 1), "rgb")
        np.testing.assert_array_equal(conv.convert(yuy2), uy)
        with pytest.raises(ValueError):
            conv.set_params(yuv_layout=zuclr.YuvLayout.planes())
    px = np.array([[[235, 128, 128]]], np.uint8)
    assert zuclr.convert(px, "yuv", "rgb", yuv_layout=zuclr.YuvLayout()).tolist() == \
        [[[254, 254, 254]]]
    assert zuclr.convert(px, "yuv", "rgb").tolist() == [[[255, 255, 255]]]


@pytest.mark.parametrize("layout,code", [
    (zuclr.YuvLayout(u_vert=2), -792),
    (zuclr.YuvLayout.packed((0, 1, 2, 3, 4, 5, 6, 7), 6, 2, 3), -791),
    (zuclr.YuvLayout.packed((0, 1, 9), 1), -13),
    (zuclr.YuvLayout.packed((0, 1), 1), -13),
    (zuclr.YuvLayout.planes(6), -13),
])
def test_yuv_layout_refusals(layout, code):
    with pytest.raises(zuclr.ZuclrError) as e:
        zuclr.convert(np.zeros(64, np.uint8), "yuv", "rgb", yuv_layout=layout,
                      size=(4, 4))
    assert e.value.code == code


def test_yuv_layout_needs_a_decoding_pair():
    with pytest.raises(ValueError):
        zuclr.Converter("yuv", "hsv", yuv_layout=zuclr.YuvLayout())
    with pytest.raises(ValueError):
        zuclr.Converter("rgb", "yuv", yuv_layout=zuclr.YuvLayout())


# -- the ICC and emulation methods: passed through, real once the library has them


@pytest.mark.parametrize("src,dst", [("rgb", "cmyk"), ("cmyk", "bgr"), ("rgb", "lab"),
                                      ("ycck", "rgb")])
def test_builtin_icc_method(rng, src, dst):
    conv = make_or_skip("icc", src, dst, method="icc", white="d65")
    with conv:
        img = random_image(rng, src, 5, 9)
        one = conv.convert(img)
        assert one.shape == zuclr.image_shape(dst, 5, 9)
        np.testing.assert_array_equal(conv.convert(img, workers=4), one)
        conv.set_params(white=(0.3127, 0.329))
        conv.convert(img)


def _profile_files():
    """Profile files listed among the library's resources, by the colour space
    their header names (bytes 16 to 19)."""
    root = Path(__file__).resolve().parents[2] / "resources"
    found = {}
    listing = root / "resources.txt"
    if not listing.is_file():
        return found
    for line in listing.read_text().splitlines():
        parts = line.split()
        if len(parts) != 3 or parts[0] != "ICM":
            continue
        path = root / parts[2]
        if path.is_file():
            with open(path, "rb") as f:
                head = f.read(20)
            if len(head) == 20:
                found.setdefault(head[16:20].decode("latin-1").strip(), str(path))
    return found


def test_profile_files_pass_through(rng):
    files = _profile_files()
    if not {"RGB", "CMYK"} <= files.keys():
        pytest.skip("no RGB and CMYK profile files among the library's resources")
    conv = make_or_skip("icc", "rgb", "cmyk", src_profile=files["RGB"],
                        dst_profile=files["CMYK"])
    with conv:
        assert conv.method == zuclr.Method.CUSTOM_ICC
        img = random_image(rng, "rgb", 7, 5)
        np.testing.assert_array_equal(conv.convert(img, workers=3), conv.convert(img))
        conv.set_params(src_profile=files["RGB"], dst_profile=files["CMYK"])
        conv.convert(img)
    # The source profile describes the source side: swapped, they do not fit.
    with pytest.raises(zuclr.ProfileSpaceMismatchError):
        zuclr.Converter("rgb", "cmyk", src_profile=files["CMYK"], dst_profile=files["RGB"])


def test_auto_method_chooses_icc_for_cmyk():
    conv = make_or_skip("icc", "rgb", "cmyk", method="auto")
    with conv:
        assert conv.method == zuclr.Method.ICC and conv.prepared == zuclr.Method.ICC
    with zuclr.Converter("lab", "bgr", method="auto") as conv:
        assert conv.method == zuclr.Method.BUILTIN


def test_emulation_methods(rng):
    conv = make_or_skip("emulation", "cmyk", "rgb", method="emulation")
    with conv:
        img = random_image(rng, "cmyk", 4, 6)
        np.testing.assert_array_equal(conv.convert(img, workers=2), conv.convert(img))
    # A pair without a table would be left unwritten: refused.
    with make_or_skip("emulation", "rgb", "hsv", method="emulation") as conv:
        with pytest.raises(zuclr.InvalidMethodError):
            conv.convert(random_image(rng, "rgb", 2, 2))


def test_missing_emulation_table_file():
    with pytest.raises(zuclr.ZuclrError) as e:
        zuclr.Converter("cmyk", "rgb", table="/nonexistent/table.tif")
    assert e.value.code != 1
