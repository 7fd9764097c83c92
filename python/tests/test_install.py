"""The package installs offline with pip and carries the library with it."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import zuclr

ROOT = Path(__file__).resolve().parent.parent


def test_pip_install_offline_bundles_the_library(tmp_path):
    src = tmp_path / "src"
    shutil.copytree(ROOT, src, ignore=shutil.ignore_patterns(
        "tests", "bench", "build", "*.egg-info", "__pycache__", "*.so"))
    venv = tmp_path / "venv"
    try:
        subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                       check=True, capture_output=True)
    except subprocess.CalledProcessError as e:  # python3-venv missing
        pytest.skip(f"cannot make a virtual environment: {e.stderr.decode()[-200:]}")
    py = venv / "bin" / "python"
    env = dict(os.environ, ZUCLR_LIBRARY=zuclr.library_path, PIP_NO_INPUT="1")
    env.pop("PYTHONPATH", None)
    r = subprocess.run([str(py), "-m", "pip", "install", "--no-index", "--no-build-isolation",
                        "--disable-pip-version-check", str(src)],
                       env=env, capture_output=True, text=True)
    assert r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:]

    env.pop("ZUCLR_LIBRARY")
    probe = ("import numpy as np, zuclr; "
             "print(zuclr.library_path); "
             "print(zuclr.convert(np.array([[[255, 0, 0]]], np.uint8), 'rgb', 'yuv').tolist())")
    r = subprocess.run([str(py), "-c", probe], env=env, cwd=tmp_path, capture_output=True,
                       text=True)
    assert r.returncode == 0, r.stderr
    path, pixels = r.stdout.splitlines()
    assert Path(path).resolve().is_relative_to(venv.resolve())
    assert pixels == "[[[76, 0, 157]]]"
