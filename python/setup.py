"""Bundles libzuclr.so (and the imaging kernel it links) into the package.

The library is taken from $ZUCLR_LIBRARY or from the source tree's build
directory (../build/lib); without either the package is installed without
it and finds the library at run time ($ZUCLR_LIBRARY or the system path).
"""

from __future__ import annotations

import os
import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent


def _library() -> Path | None:
    env = os.environ.get("ZUCLR_LIBRARY")
    for candidate in ([Path(env)] if env else []) + [HERE.parent / "build" / "lib" / "libzuclr.so"]:
        if candidate.is_file():
            return candidate
    return None


class BuildPyWithLibrary(build_py):
    def run(self) -> None:
        super().run()
        lib = _library()
        if lib is None:
            self.announce("libzuclr.so not found: not bundled", level=3)
            return
        target = Path(self.build_lib) / "zuclr"
        target.mkdir(parents=True, exist_ok=True)
        shutil.copy2(lib, target / "libzuclr.so")
        kernel = lib.with_name("libzukernel.so")
        if kernel.is_file():
            shutil.copy2(kernel, target / "libzukernel.so")


class BinaryDistribution(Distribution):
    """The package carries a native library: the wheel is platform-specific."""

    def has_ext_modules(self) -> bool:
        return True


setup(cmdclass={"build_py": BuildPyWithLibrary}, distclass=BinaryDistribution)
