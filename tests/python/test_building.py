"""Systems built from Python: elements that give the system back in every
frame, systems from a State_Vector, and the seed of a map's deviations."""
import os
import subprocess

import numpy as np
import pytest

import orrery

BATCH = os.environ["ORRERY_BATCH"]


def batch(*args):
    return subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, check=True).stdout


# ---- The seed of a map ---------------------------------------------------------------

def star_planet_and_test_body():
    return orrery.from_elements([1.0, 1e-3, 0.0], [[1.0, 0.05, 0.0, 0.0, 0.0, 0.0], [1.5, 0.2, 1.0, 90.0, 30.0, 10.0]],
                                radii=[0.01, 0.01], names=["Star", "Planet", "Rock"], step_size=0.01,
                                steps_per_frame=10, coordinates="heliocentric")


def test_a_maps_seed_is_orrery_batchs(tmp_path):
    work = tmp_path / "system.txt"
    star_planet_and_test_body().write_work_file(str(work))
    axes = dict(x=("a", 1.2, 1.8, 4), y=("e", 0.0, 0.3, 2), frames=150, progress=False)
    maps = {seed: orrery.stability_map(str(work), "Rock", seed=seed, **axes) for seed in (0, 7, 2**63 - 1)}
    for seed, m in maps.items():
        path = tmp_path / f"map-{seed}.csv"
        m.save_csv(path)
        assert path.read_text() == batch("--map", "Rock", "--map-x", "a:1.2:1.8:4", "--map-y", "e:0:0.3:2",
                                         "--seed", seed, "--csv", work, 150)
    # The seed draws the deviations: another seed, other MEGNO bits (the
    # same orbits), and no seed is seed 0.
    assert not np.array_equal(maps[0].values, maps[7].values)
    assert np.array_equal(maps[0].frames, maps[7].frames)
    unseeded = orrery.stability_map(str(work), "Rock", **axes)
    assert np.array_equal(unseeded.values, maps[0].values, equal_nan=True)


@pytest.mark.parametrize("seed, error", [(-1, ValueError), (2**63, ValueError), (1.5, TypeError), (True, TypeError),
                                         ("7", TypeError)])
def test_a_bad_seed_is_refused(seed, error):
    with pytest.raises(error, match="seed"):
        orrery.stability_map(star_planet_and_test_body(), 2, ("a", 1.2, 1.8, 2), None, 5, seed=seed, progress=False)
