#!/usr/bin/env python3
"""Compares the library's built-in formulas with the conventions users know.

For each space the photograph is converted by the library and by a peer tool
(ffmpeg, OpenCV, ImageMagick) and the per-channel largest and mean absolute
differences are printed as a Markdown table (the one docs/conventions.md
shows). Both sides are brought to one encoding first (for instance the
library's signed a*, b* bytes get the 128 offset OpenCV writes).

    compare_peers.py LIBZUCLR PHOTO.png
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy as np

# Decoding with ffmpeg: each chroma sample repeated over the pixels it serves,
# as the library does, so that only the arithmetic is compared.
DECODE = ("-sws_flags", "neighbor+accurate_rnd+full_chroma_int")

SPACE = dict(RGB=0, YUV=1, HSV=3, HLS=4, YIQ=5, LAB=7, XYZ=8, YUY2=9, YVU9=10, Y41P=13,
             UYVY=14, YCBCR_SIGNED=15, HSI=128)


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        f = self.lib.Zu_ClrConvertDirect
        f.restype = ctypes.c_int32
        f.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                      ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]

    def convert(self, src_space, dst_space, src, out_shape, out_dtype, width, height):
        src = np.ascontiguousarray(src)
        out = np.zeros(out_shape, dtype=out_dtype)
        r = self.lib.Zu_ClrConvertDirect(SPACE[src_space], SPACE[dst_space], src.ctypes.data,
                                         out.ctypes.data, width, height, 0, 0)
        if r != 1:
            raise RuntimeError(f"{src_space} -> {dst_space}: result {r}")
        return out


def ffmpeg(raw, width, height, src_fmt, dst_fmt, extra=()):
    """Converts raw frames with ffmpeg's default scaler (BT.601, studio range)."""
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.raw"), os.path.join(d, "out.raw")
        with open(src, "wb") as f:
            f.write(np.ascontiguousarray(raw).tobytes())
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", src_fmt,
                        "-s", f"{width}x{height}", "-i", src, *extra, "-f", "rawvideo",
                        "-pix_fmt", dst_fmt, dst], check=True)
        with open(dst, "rb") as f:
            return np.frombuffer(f.read(), dtype=np.uint8)


def magick(rgb, colorspace):
    """ImageMagick's -colorspace of an 8-bit RGB image, read back as 8-bit channels."""
    h, w, _ = rgb.shape
    tool = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.rgb"), os.path.join(d, "out.rgb")
        with open(src, "wb") as f:
            f.write(rgb.tobytes())
        subprocess.run([tool, "-size", f"{w}x{h}", "-depth", "8", f"rgb:{src}", "-set",
                        "colorspace", "sRGB", "-colorspace", colorspace, "-set", "colorspace", "sRGB",
                        "-depth", "8",
                        f"rgb:{dst}"], check=True)
        with open(dst, "rb") as f:
            return np.frombuffer(f.read(), dtype=np.uint8).reshape(h, w, 3)


def circular(d, period):
    """Hue differences taken the short way round the circle."""
    d = np.abs(d)
    return np.minimum(d, period - d)


def row(name, peer, ours, theirs, channels, hue=None):
    """One table row: largest and mean |difference| per channel."""
    ours = ours.reshape(-1, len(channels)).astype(np.float64)
    theirs = theirs.reshape(-1, len(channels)).astype(np.float64)
    cells = []
    for c in range(len(channels)):
        d = np.abs(ours[:, c] - theirs[:, c])
        if hue is not None and c == hue[0]:
            d = circular(ours[:, c] - theirs[:, c], hue[1])
        cells.append(f"{channels[c]} {d.max():.4g} / {d.mean():.3g}")
    return f"| {name} | {peer} | " + " · ".join(cells) + " |"


def main():
    lib = Library(sys.argv[1])
    bgr = cv2.imread(sys.argv[2], cv2.IMREAD_COLOR)
    h, w = bgr.shape[0] // 4 * 4, bgr.shape[1] // 8 * 8
    rgb = np.ascontiguousarray(cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB)[:h, :w])
    n = w * h
    rows = []
    print(f"Photo: {w} x {h} pixels; OpenCV {cv2.__version__}, "
          f"{subprocess.run(['ffmpeg', '-version'], capture_output=True, text=True).stdout.split()[2]}"
          " ffmpeg, ImageMagick "
          + subprocess.run(["/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert",
                            "-version"], capture_output=True, text=True).stdout.split()[2]
          + "\n")
    print("| Space | Peer | largest / mean absolute difference per channel |")
    print("|---|---|---|")

    # Packed and planar video: the encoders against ffmpeg's, and the
    # decoders on ffmpeg's own bytes against ffmpeg's RGB.
    for name, fmt in (("YUY2", "yuyv422"), ("UYVY", "uyvy422")):
        ours = lib.convert("RGB", name, rgb, (n * 2,), np.uint8, w, h)
        theirs = ffmpeg(rgb, w, h, "rgb24", fmt)
        if name == "YUY2":
            luma = lambda a: a.reshape(-1, 2)[:, 0]
            chroma = lambda a: a.reshape(-1, 4)[:, [1, 3]]
        else:
            luma = lambda a: a.reshape(-1, 2)[:, 1]
            chroma = lambda a: a.reshape(-1, 4)[:, [0, 2]]
        rows.append(row(f"RGB → {name}", f"ffmpeg `{fmt}`",
                        np.concatenate([luma(ours)[: n // 2 * 2].reshape(-1, 2),
                                        chroma(ours)], axis=1),
                        np.concatenate([luma(theirs)[: n // 2 * 2].reshape(-1, 2),
                                        chroma(theirs)], axis=1),
                        ["Y0", "Y1", "U", "V"]))
        back = lib.convert(name, "RGB", theirs, (h, w, 3), np.uint8, w, h)
        ref = ffmpeg(theirs, w, h, fmt, "rgb24", DECODE).reshape(h, w, 3)
        rows.append(row(f"{name} → RGB", f"ffmpeg `{fmt}`", back, ref, "RGB"))

    # Y41P has no ffmpeg format: its samples are handed over as 4:1:1 planes.
    y41p = lib.convert("RGB", "Y41P", rgb, (n // 8 * 12,), np.uint8, w, h).reshape(-1, 12)
    y = y41p[:, [1, 3, 5, 7, 8, 9, 10, 11]].reshape(h, w)
    u = y41p[:, [0, 4]].reshape(h, w // 4)
    v = y41p[:, [2, 6]].reshape(h, w // 4)
    planes = np.concatenate([y.ravel(), u.ravel(), v.ravel()])
    back = lib.convert("Y41P", "RGB", y41p, (h, w, 3), np.uint8, w, h)
    ref = ffmpeg(planes, w, h, "yuv411p", "rgb24", DECODE).reshape(h, w, 3)
    rows.append(row("Y41P → RGB", "ffmpeg `yuv411p` (same samples)", back, ref, "RGB"))

    # YVU9: ffmpeg's yuv410p is the same subsampling with U before V.
    yvu9 = lib.convert("RGB", "YVU9", rgb, (n + 2 * (n // 16),), np.uint8, w, h)
    theirs = ffmpeg(rgb, w, h, "rgb24", "yuv410p")
    q = n // 16
    rows.append(row("RGB → YVU9", "ffmpeg `yuv410p`",
                    np.stack([yvu9[:n][: q * 16].reshape(-1, 16)[:, 0], yvu9[n + q:n + 2 * q],
                              yvu9[n:n + q]], axis=1)[:q],
                    np.stack([theirs[:n][: q * 16].reshape(-1, 16)[:, 0], theirs[n:n + q],
                              theirs[n + q:n + 2 * q]], axis=1)[:q],
                    ["Y (every 16th)", "U", "V"]))
    ours_y = yvu9[:n].astype(np.int32) - theirs[:n].astype(np.int32)
    rows[-1] = rows[-1][:-2] + f" · Y all {np.abs(ours_y).max()} / {np.abs(ours_y).mean():.3g} |"
    mine = np.concatenate([theirs[:n], theirs[n + q:n + 2 * q], theirs[n:n + q]])
    back = lib.convert("YVU9", "RGB", mine, (h, w, 3), np.uint8, w, h)
    ref = ffmpeg(theirs, w, h, "yuv410p", "rgb24", DECODE).reshape(h, w, 3)
    rows.append(row("YVU9 → RGB", "ffmpeg `yuv410p` (same samples)", back, ref, "RGB"))

    # YUV (3 bytes): OpenCV's full-range BT.601 with a 128 chroma offset.
    ours = lib.convert("RGB", "YUV", rgb, (h, w, 3), np.uint8, w, h)
    theirs = cv2.cvtColor(rgb, cv2.COLOR_RGB2YUV)
    rows.append(row("RGB → YUV", "OpenCV `COLOR_RGB2YUV`", ours, theirs, "YUV"))

    # HSV and HLS: OpenCV's _FULL forms use a 0..255 hue circle as well.
    for name, fwd, inv in (("HSV", cv2.COLOR_RGB2HSV_FULL, cv2.COLOR_HSV2RGB_FULL),
                           ("HLS", cv2.COLOR_RGB2HLS_FULL, cv2.COLOR_HLS2RGB_FULL)):
        ours = lib.convert("RGB", name, rgb, (h, w, 3), np.uint8, w, h)
        theirs = cv2.cvtColor(rgb, fwd)
        # Greys have no hue: OpenCV writes 0 as the library does.
        rows.append(row(f"RGB → {name}", f"OpenCV `{'COLOR_RGB2' + name + '_FULL'}`", ours,
                        theirs, name, hue=(0, 256)))
        back = lib.convert(name, "RGB", ours, (h, w, 3), np.uint8, w, h)
        ref = cv2.cvtColor(ours, inv)
        rows.append(row(f"{name} → RGB", f"OpenCV `{'COLOR_' + name + '2RGB_FULL'}`", back, ref,
                        "RGB"))

    # CIELab: OpenCV's 8-bit Lab is L*255/100 and a*, b* + 128 (sRGB, D65).
    ours = lib.convert("RGB", "LAB", rgb, (h, w, 3), np.uint8, w, h)
    offset = ours.copy()
    offset[..., 1:] = (ours[..., 1:].astype(np.int16) + 256 + 128) % 256
    theirs = cv2.cvtColor(rgb, cv2.COLOR_RGB2Lab)
    rows.append(row("RGB → CIELab", "OpenCV `COLOR_RGB2Lab` (a, b + 128)", offset, theirs, "Lab"))
    back = lib.convert("LAB", "RGB", ours, (h, w, 3), np.uint8, w, h)
    ref = cv2.cvtColor(offset, cv2.COLOR_Lab2RGB)
    rows.append(row("CIELab → RGB", "OpenCV `COLOR_Lab2RGB`", back, ref, "RGB"))

    # XYZ: OpenCV's float RGB2XYZ (linear, no gamma) on values 0..1.
    ours = lib.convert("RGB", "XYZ", rgb, (h, w, 3), np.float64, w, h)
    theirs = cv2.cvtColor(rgb.astype(np.float32) / 255.0, cv2.COLOR_RGB2XYZ).astype(np.float64)
    rows.append(row("RGB → XYZ", "OpenCV `COLOR_RGB2XYZ` 32F, library ÷ 100", ours / 100.0,
                    theirs, "XYZ"))
    xyz = np.ascontiguousarray(theirs)
    back = lib.convert("XYZ", "RGB", xyz, (h, w, 3), np.uint8, w, h)
    ref = np.clip(cv2.cvtColor(theirs.astype(np.float32), cv2.COLOR_XYZ2RGB) * 255.0, 0, 255)
    rows.append(row("XYZ → RGB", "OpenCV `COLOR_XYZ2RGB` 32F × 255, truncated", back,
                    ref.astype(np.uint8), "RGB"))

    # Signed YCbCr: OpenCV's YCrCb is the same full-range matrix, Cr first, +128.
    ours = lib.convert("RGB", "YCBCR_SIGNED", rgb, (h, w, 3), np.uint8, w, h)
    theirs = cv2.cvtColor(rgb, cv2.COLOR_RGB2YCrCb)[..., [0, 2, 1]]
    offset = ours.copy()
    offset[..., 1:] = (ours[..., 1:].astype(np.int16) + 256 + 128) % 256
    rows.append(row("RGB → signed YCbCr", "OpenCV `COLOR_RGB2YCrCb` (Cb, Cr − 128)", offset,
                    theirs, ["Y", "Cb", "Cr"]))
    back = lib.convert("YCBCR_SIGNED", "RGB", ours, (h, w, 3), np.uint8, w, h)
    ref = cv2.cvtColor(np.ascontiguousarray(offset[..., [0, 2, 1]]), cv2.COLOR_YCrCb2RGB)
    rows.append(row("signed YCbCr → RGB", "OpenCV `COLOR_YCrCb2RGB`", back, ref, "RGB"))

    # YIQ and HSI: ImageMagick's colour spaces, 8 bits per channel.
    ours = lib.convert("RGB", "YIQ", rgb, (h, w, 3), np.uint8, w, h)
    rows.append(row("RGB → YIQ", "ImageMagick `-colorspace YIQ`", ours, magick(rgb, "YIQ"),
                    "YIQ"))
    ours = lib.convert("RGB", "HSI", rgb, (h, w, 3), np.uint8, w, h)[..., [1, 2, 0]]
    theirs = magick(rgb, "HSI")
    grey = (rgb[..., 0] == rgb[..., 1]) & (rgb[..., 1] == rgb[..., 2])
    ours = ours.copy()
    ours[grey, 0] = theirs[grey, 0]  # greys: 255 here, 0 there; no hue either way
    rows.append(row("RGB → HSI", "ImageMagick `-colorspace HSI` (H, S, I order)", ours, theirs,
                    "HSI", hue=(0, 256)))
    print("\n".join(rows))


if __name__ == "__main__":
    main()
