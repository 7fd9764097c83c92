"""zuclr.dask: block conversion with aligned chunks, and a run on a
dask.distributed LocalCluster over an image larger than a worker's memory."""

from __future__ import annotations

import hashlib
import os
from pathlib import Path

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

import dask  # noqa: E402

import zuclr  # noqa: E402
import zuclr.dask  # noqa: E402
from conftest import make_or_skip, random_image  # noqa: E402


@pytest.mark.parametrize("chunks,unit,expected", [
    ((5, 5, 5, 1), 4, (4, 4, 4, 4)),
    ((5, 2, 5, 4), 4, (4, 8, 4)),
    ((16,), 4, (16,)),
    ((1, 1, 1, 1), 4, (4,)),
    ((3, 9, 4), 8, (8, 8)),
    ((8, 8), 8, (8, 8)),
])
def test_aligned_chunks(chunks, unit, expected):
    assert zuclr.dask.aligned_chunks(chunks, unit) == expected


H, W = 36, 48
CASES = [
    # (src, dst, chunks of the source array, options)
    ("rgb", "hsv", (7, 5, 3), {}),
    ("bgr", "yuy2", (10, 7, 2), {}),
    ("rgb", "y41p", (9, 11, 3), {}),
    ("yuy2", "y41p", (9, 3, 4), {}),
    ("y41p", "uyvy", (5, 1, 12), {}),
    ("rgb", "yvu9", (5, 6, 3), {}),
    ("uyvy", "yvu9", (7, 5, 4), {}),
    ("yvu9", "bgr", (100,), {}),
    ("yvu9", "y41p", (333,), {}),
    ("rgb", "cmyk", (8, 9, 3), {"gcr": 600}),
    ("lab", "rgb", (11, 13, 3), {"lab_params": (0, 100, 128, 255, 128, 255)}),
    ("xyz", "lab", (6, 20, 3), {}),
]


@pytest.mark.parametrize("src,dst,chunks,options", CASES)
def test_blocks_give_the_bytes_of_one_call(rng, src, dst, chunks, options):
    img = random_image(rng, src, H, W)
    size = (H, W) if src == "yvu9" else None
    ref = zuclr.convert(img, src, dst, size=size, **options)
    lazy = zuclr.dask.convert(da.from_array(img, chunks=chunks), src, dst, size=size,
                              **options)
    assert lazy.shape == ref.shape and lazy.dtype == ref.dtype
    if ref.ndim == 3:
        group = zuclr.space_info(dst).group
        assert lazy.chunks[2] == (ref.shape[2],)
        assert all((c * group) % zuclr.space_info(src).group == 0 for c in lazy.chunks[1])
    np.testing.assert_array_equal(lazy.compute(scheduler="threads"), ref)


def test_icc_blocks_on_threads(rng):
    make_or_skip("icc", "rgb", "cmyk", method="icc").close()
    img = random_image(rng, "rgb", 40, 30)
    lazy = zuclr.dask.convert(da.from_array(img, chunks=(7, 9, 3)), "rgb", "cmyk",
                              method="icc")
    np.testing.assert_array_equal(lazy.compute(scheduler="threads", num_workers=4),
                                  zuclr.convert(img, "rgb", "cmyk", method="icc"))


def test_refusals_come_before_any_block_runs():
    rgb = da.zeros((4, 6, 3), dtype=np.uint8)
    with pytest.raises(zuclr.BadSizeError):
        zuclr.dask.convert(rgb[:, :5], "rgb", "yuy2")
    with pytest.raises(zuclr.BadSizeError):
        zuclr.dask.convert(rgb, "rgb", "yvu9")
    with pytest.raises(zuclr.LayoutError):
        zuclr.dask.convert(rgb.astype(np.float64), "rgb", "hsv")
    with pytest.raises(zuclr.LayoutError):
        zuclr.dask.convert(rgb, "cmyk", "rgb")
    with pytest.raises(zuclr.LayoutError):
        zuclr.dask.convert(da.zeros(36, dtype=np.uint8), "yvu9", "rgb")
    with pytest.raises(zuclr.BadProfileError):
        zuclr.dask.convert(rgb, "rgb", "cmyk", src_profile="/nonexistent/a.icc",
                           dst_profile="/nonexistent/b.icc")


# -- on a cluster of worker processes

WORKER_MEMORY = 256 * 2**20
BIG = (4096, 24001 - 1, 3)  # 281 MiB of RGB: more than one worker may hold


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # Worker processes import the package and the library this test uses.
    package_root = str(Path(zuclr.__file__).resolve().parent.parent)
    old = {k: os.environ.get(k) for k in ("PYTHONPATH", "ZUCLR_LIBRARY")}
    os.environ["PYTHONPATH"] = os.pathsep.join(
        p for p in (package_root, old["PYTHONPATH"]) if p)
    os.environ["ZUCLR_LIBRARY"] = zuclr.library_path
    cluster = distributed.LocalCluster(
        n_workers=3, threads_per_worker=1, processes=True, memory_limit=WORKER_MEMORY,
        dashboard_address=None, local_directory=str(tmp_path_factory.mktemp("dask")),
        silence_logs=40)
    c = distributed.Client(cluster)
    try:
        yield c
    finally:
        c.close()
        cluster.close()
        for k, v in old.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


def _digest(block):
    import distributed as _d
    data = np.ascontiguousarray(block).tobytes()
    return hashlib.blake2b(data, digest_size=16).hexdigest(), _d.get_worker().address


@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")
def test_local_cluster_converts_an_image_larger_than_a_worker(client):
    assert np.prod(BIG) > WORKER_MEMORY
    # The source is made on the workers, block by block; the same graph run in
    # this process gives the same bytes for the reference.
    src = da.random.RandomState(16).randint(0, 256, size=BIG, chunks=(512, 3001, 3),
                                            dtype=np.uint8)
    lazy = zuclr.dask.convert(src, "rgb", "yuy2")
    blocks = lazy.to_delayed().ravel()
    results = dask.compute(*[dask.delayed(_digest)(b) for b in blocks])
    assert len({addr for _, addr in results}) > 1  # the work was spread

    image = src.compute(scheduler="synchronous")
    ref = zuclr.convert(image, "rgb", "yuy2", workers=0)
    del image
    rows = np.cumsum((0,) + lazy.chunks[0])
    cols = np.cumsum((0,) + lazy.chunks[1])
    expected = [hashlib.blake2b(np.ascontiguousarray(ref[r0:r1, c0:c1]).tobytes(),
                                digest_size=16).hexdigest()
                for r0, r1 in zip(rows[:-1], rows[1:]) for c0, c1 in zip(cols[:-1], cols[1:])]
    assert [d for d, _ in results] == expected


def test_local_cluster_options_reach_the_workers(client, rng):
    img = random_image(rng, "rgb", 64, 80)
    lazy = zuclr.dask.convert(da.from_array(img, chunks=(16, 24, 3)), "rgb", "cmyk", gcr=900)
    np.testing.assert_array_equal(lazy.compute(), zuclr.convert(img, "rgb", "cmyk", gcr=900))
