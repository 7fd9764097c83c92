"""Threads: bands give the bytes of one call, the GIL is released during a
conversion, one converter serves several threads, parameter changes and
closing wait for running conversions."""

from __future__ import annotations

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import zuclr
from conftest import make_or_skip, random_image

# Widths that are no multiple of the vector paths' pixel groups, so that a
# band split that moved group boundaries would show.
PIXEL_PAIRS = [("rgb", "yiq"), ("yiq", "bgr"), ("ycck", "rgb"), ("rgb", "lab"),
               ("lab", "rgb"), ("xyz", "rgb"), ("hsi", "cmyk"), ("yuy2", "y41p")]


@pytest.mark.parametrize("src,dst", PIXEL_PAIRS)
@pytest.mark.parametrize("workers", [2, 7, 0])
def test_bands_give_the_bytes_of_one_call(rng, src, dst, workers):
    h, w = 61, 8 * 13 + 8
    img = random_image(rng, src, h, w)
    one = zuclr.convert(img, src, dst)
    np.testing.assert_array_equal(zuclr.convert(img, src, dst, workers=workers), one)
    with zuclr.Converter(src, dst, lab_params=zuclr.LabParams() if "lab" in (src, dst)
                         else None) as conv:
        ref = conv.convert(img)
        np.testing.assert_array_equal(conv.convert(img, workers=workers), ref)


def test_conversion_releases_the_gil():
    img = np.random.default_rng(1).integers(0, 256, (1500, 2000, 3), np.uint8)
    # Iterations per second of a pure-Python loop on this machine.
    t0 = time.perf_counter()
    n = 0
    while time.perf_counter() - t0 < 0.1:
        n += 1
    rate = n / (time.perf_counter() - t0)

    inside = threading.Event()
    done = threading.Event()
    spent = []

    def work():
        inside.set()
        t = time.perf_counter()
        zuclr.convert(img, "rgb", "lab")  # the slow formula path, one call
        spent.append(time.perf_counter() - t)
        done.set()

    th = threading.Thread(target=work)
    th.start()
    inside.wait()
    count = 0
    while not done.is_set():
        count += 1
        time.perf_counter()
    th.join()
    # Holding the GIL, the call would leave this thread a few switch
    # intervals at most.
    assert count > 0.2 * rate * spent[0], (count, rate, spent)


def test_one_converter_many_threads(rng):
    imgs = [random_image(rng, "rgb", 40, 33) for _ in range(16)]
    refs = [zuclr.convert(i, "rgb", "cmyk", gcr=400) for i in imgs]
    with zuclr.Converter("rgb", "cmyk", gcr=400) as conv:
        with ThreadPoolExecutor(8) as pool:
            outs = list(pool.map(lambda i: conv.convert(i, workers=2), imgs * 4))
    for k, out in enumerate(outs):
        np.testing.assert_array_equal(out, refs[k % len(imgs)])


def test_set_params_and_close_wait_for_conversions(rng):
    img = random_image(rng, "rgb", 300, 401)
    a = zuclr.convert(img, "rgb", "cmyk", gcr=0)
    b = zuclr.convert(img, "rgb", "cmyk", gcr=1000)
    conv = zuclr.Converter("rgb", "cmyk", gcr=0)
    stop = threading.Event()
    seen = []

    def loop():
        while not stop.is_set():
            try:
                out = conv.convert(img, workers=3)
            except zuclr.InvalidHandleError:
                return
            seen.append(np.array_equal(out, a) or np.array_equal(out, b))

    threads = [threading.Thread(target=loop) for _ in range(3)]
    for t in threads:
        t.start()
    for k in range(20):
        conv.set_params(gcr=1000 if k % 2 == 0 else 0)
    conv.close()
    stop.set()
    for t in threads:
        t.join()
    assert seen and all(seen)


def test_icc_conversions_through_one_converter_are_serialised(rng):
    conv = make_or_skip("icc", "cmyk", "rgb", method="icc")
    imgs = [random_image(rng, "cmyk", 30, 20) for _ in range(6)]
    with conv:
        refs = [conv.convert(i) for i in imgs]
        with ThreadPoolExecutor(6) as pool:
            outs = list(pool.map(lambda i: conv.convert(i, workers=3), imgs * 3))
    for k, out in enumerate(outs):
        np.testing.assert_array_equal(out, refs[k % len(imgs)])
