#!/usr/bin/env python3
"""Speed of zuclr.convert against OpenCV's cvtColor on the same arrays.

Usage: python3 python/bench/bench_cvtcolor.py [--size 1920x1080] [--repeat 20]
       [--workers 4]

Prints Mpixel/s (best of the repeats) for zuclr on one thread and with
``workers`` band threads, and for cvtColor with one thread and with OpenCV's
own thread pool. The formulas differ between the two libraries (zuclr's are
its own byte-exact definitions; OpenCV's HSV hue is 0..179, its XYZ output
is uint8, ...): this compares speed on equal inputs, not results.
Needs python3-opencv; not part of the test suite.
"""

from __future__ import annotations

import argparse
import os
import time

import numpy as np

import zuclr

try:
    import cv2
except ImportError:  # pragma: no cover
    raise SystemExit("needs OpenCV for Python (Debian: python3-opencv)")


def best(fn, repeat: int) -> float:
    fn()
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", default="1920x1080", help="WIDTHxHEIGHT")
    ap.add_argument("--repeat", type=int, default=20)
    ap.add_argument("--workers", type=int, default=min(8, os.cpu_count() or 1))
    args = ap.parse_args()
    w, h = (int(v) for v in args.size.lower().split("x"))
    rng = np.random.default_rng(0)
    rgb = rng.integers(0, 256, (h, w, 3), np.uint8)
    yuy2 = zuclr.convert(rgb, "rgb", "yuy2")  # H x W/2 x 4
    uyvy = zuclr.convert(rgb, "rgb", "uyvy")
    cases = [
        # (label, zuclr source, src, dst, OpenCV source, OpenCV code)
        ("RGB -> BGR", rgb, "rgb", "bgr", rgb, cv2.COLOR_RGB2BGR),
        ("RGB -> HSV", rgb, "rgb", "hsv", rgb, cv2.COLOR_RGB2HSV),
        ("RGB -> HLS", rgb, "rgb", "hls", rgb, cv2.COLOR_RGB2HLS),
        ("RGB -> YUV", rgb, "rgb", "yuv", rgb, cv2.COLOR_RGB2YUV),
        ("RGB -> Lab", rgb, "rgb", "lab", rgb, cv2.COLOR_RGB2Lab),
        ("RGB -> XYZ", rgb, "rgb", "xyz", rgb, cv2.COLOR_RGB2XYZ),
        ("HSV -> RGB", rgb, "hsv", "rgb", rgb, cv2.COLOR_HSV2RGB),
        ("YUV -> RGB", rgb, "yuv", "rgb", rgb, cv2.COLOR_YUV2RGB),
        ("Lab -> RGB", rgb, "lab", "rgb", rgb, cv2.COLOR_Lab2RGB),
        ("YUY2 -> RGB", yuy2, "yuy2", "rgb", yuy2.reshape(h, w, 2), cv2.COLOR_YUV2RGB_YUY2),
        ("UYVY -> RGB", uyvy, "uyvy", "rgb", uyvy.reshape(h, w, 2), cv2.COLOR_YUV2RGB_UYVY),
    ]
    mpx = w * h / 1e6
    cv_threads = cv2.getNumThreads()
    print(f"{w} x {h}, best of {args.repeat}; Mpixel/s; zuclr {zuclr.library_path}; "
          f"OpenCV {cv2.__version__} ({cv_threads} threads)")
    head = (f"{'conversion':<12} {'zuclr 1':>9} {'zuclr ' + str(args.workers):>9} "
            f"{'cv2 1':>9} {'cv2 ' + str(cv_threads):>9}")
    print(head)
    print("-" * len(head))
    for label, src_arr, s, d, cv_arr, code in cases:
        out = np.empty(zuclr.image_shape(d, h, w), zuclr.space_info(d).dtype)
        z1 = best(lambda: zuclr.convert(src_arr, s, d, out=out), args.repeat)
        zn = best(lambda: zuclr.convert(src_arr, s, d, out=out, workers=args.workers),
                  args.repeat)
        cv2.setNumThreads(1)
        c1 = best(lambda: cv2.cvtColor(cv_arr, code), args.repeat)
        cv2.setNumThreads(cv_threads)
        cn = best(lambda: cv2.cvtColor(cv_arr, code), args.repeat)
        print(f"{label:<12} {mpx / z1:9.0f} {mpx / zn:9.0f} {mpx / c1:9.0f} {mpx / cn:9.0f}")


if __name__ == "__main__":
    main()
