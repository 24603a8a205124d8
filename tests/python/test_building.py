"""Systems built from Python: elements that give the system back in every
frame, systems from a State_Vector, and the seed of a map's deviations."""
import os
import subprocess
import sys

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
                                         "--seed", seed, "--csv", "--ends", work, 150)
    # The seed draws the deviations: another seed, other MEGNO bits (the
    # same orbits), and no seed is seed 0.
    assert not np.array_equal(maps[0].last_megno, maps[7].last_megno)
    assert np.array_equal(maps[0].frames, maps[7].frames)
    unseeded = orrery.stability_map(str(work), "Rock", **axes)
    assert np.array_equal(unseeded.values, maps[0].values, equal_nan=True)
    assert np.array_equal(unseeded.last_megno, maps[0].last_megno, equal_nan=True)


@pytest.mark.parametrize("seed, error", [(-1, ValueError), (2**63, ValueError), (1.5, TypeError), (True, TypeError),
                                         ("7", TypeError)])
def test_a_bad_seed_is_refused(seed, error):
    with pytest.raises(error, match="seed"):
        orrery.stability_map(star_planet_and_test_body(), 2, ("a", 1.2, 1.8, 2), None, 5, seed=seed, progress=False)


# ---- Elements that give the system back --------------------------------------------

MASSES = [0.32, 2.05e-5, 6.82e-4, 2.17e-3]
WORK_FILE_ELEMENTS = [[0.35, 0.2, 3.0, 355, 234, 10], [2.16, 0.25, 1.5, 294.6, 48.8, 20], [3.47, 0.03, 2.0, 325.7, 50.3, 30]]
HYPERBOLA = [-4.0, 1.8, 12.0, -40.0, 70.0, 110.0]  # a < 0, e > 1, M = e sinh F - F in degrees


def framed_work_file(tmp_path, coordinates, hyperbola=False):
    """A Work File in `coordinates`, loaded: the reference state comes from the reader, not from the
    elements' code path under test."""
    rows = WORK_FILE_ELEMENTS + ([HYPERBOLA] if hyperbola else [])
    masses = MASSES + ([1e-6] if hyperbola else [])
    body = "".join(f"{m} {' '.join(map(str, e))} 0.01\n" for m, e in zip(masses[1:], rows))
    path = tmp_path / f"framed-{coordinates}-{hyperbola}.txt"
    path.write_text(f"n = {len(rows)}\nh = 0.0015\nk = 5\nm0 = 0.32\nbodies =\n{body}p = 1\ne = 1\n"
                    f"Coordinates =\n{coordinates}\n")
    return orrery.load(str(path))


def assert_same_state(built, sim):
    """Positions and velocities to 1e-12 of their scale, the time aside (a built system starts at 0)."""
    n = sim.n
    for got, want in ((built.positions, sim.positions), (built.velocities, sim.velocities)):
        scale = np.abs(want).max(axis=1, keepdims=True)
        assert np.all(np.abs(got - want) <= 1e-12 * scale), np.abs(got - want) / scale
    assert built.coordinates == sim.coordinates and built.n == n


@pytest.mark.parametrize("coordinates", ["heliocentric", "jacobi", "barycentric"])
@pytest.mark.parametrize("hyperbola", [False, True])
@pytest.mark.parametrize("frames", [0, 300])
def test_elements_give_the_system_back_in_every_frame(tmp_path, coordinates, hyperbola, frames):
    sim = framed_work_file(tmp_path, coordinates, hyperbola)
    sim.advance(frames)
    el = sim.elements()
    assert isinstance(el, orrery.Elements) and el.shape == (sim.n, 6)
    assert el.columns == ("a", "e", "i", "node", "peri", "M")
    built = orrery.from_elements(sim.masses, el, coordinates=sim.coordinates, step_size=sim.step_size,
                                 steps_per_frame=sim.steps_per_frame, radii=sim.radii)
    assert_same_state(built, sim)
    if hyperbola:
        assert el.a[-1] < 0 and el.e[-1] > 1
    # Elements asked for in any frame give it back in any other.
    for asked in ("heliocentric", "jacobi", "barycentric"):
        other = sim.elements(coordinates=asked)
        assert other.coordinates == asked
        assert_same_state(orrery.from_elements(sim.masses, other, coordinates=sim.coordinates,
                                               step_size=sim.step_size, radii=sim.radii), sim)


def test_elements_keep_their_columns_and_plain_arrays_keep_a_work_files_order(tmp_path):
    sim = framed_work_file(tmp_path, "heliocentric")
    el = sim.elements()
    # The order elements() always gave, and orrery-batch's numbers.
    assert np.array_equal(el[:, 3], el.node) and np.array_equal(el["M"], el[:, 5])
    assert type(el[:, 0]) is np.ndarray and type(el[:, [0, 1, 2, 5, 4, 3]]) is np.ndarray
    assert isinstance(el[1:], orrery.Elements) and type(el[0]) is np.ndarray
    # A plain array is a Work File's order: the old way of passing columns
    # reordered by hand still builds the same system.
    work_file_order = np.asarray(el)[:, [0, 1, 2, 5, 4, 3]]
    built = orrery.from_elements(sim.masses, work_file_order, coordinates="heliocentric", step_size=0.0015,
                                 radii=sim.radii)
    assert_same_state(built, sim)
    assert_same_state(orrery.from_elements(sim.masses, el[:, [0, 1, 2, 5, 4, 3]], coordinates="heliocentric",
                                           step_size=0.0015, radii=sim.radii), sim)
    # Rows picked keep their names; a pickled one too.
    import pickle
    again = pickle.loads(pickle.dumps(el[1:]))
    assert isinstance(again, orrery.Elements) and again.coordinates == "heliocentric"
    with pytest.raises(KeyError, match="columns"):
        el["incl"]
    with pytest.raises(ValueError, match="coordinates"):
        sim.elements(coordinates="astrocentric")
    with pytest.raises(ValueError, match="coordinates"):
        orrery.Elements(np.asarray(el), "astrocentric")
    with pytest.raises(ValueError, match="no frame"):
        orrery.from_elements(sim.masses, np.asarray(el).view(orrery.Elements))
    # Named by hand: the same system.
    assert_same_state(orrery.from_elements(sim.masses, orrery.Elements(np.asarray(el), "heliocentric"),
                                           coordinates="heliocentric", radii=sim.radii), sim)


# ---- A system from its state ---------------------------------------------------------

@pytest.mark.parametrize("work_file, frames", [("Sun", 0), ("Sun", 37), ("gliese876", 120), ("kepler-9", 5)])
def test_a_state_fed_back_gives_the_same_frames_bit_for_bit(work_file, frames):
    sim = orrery.load(work_file)
    sim.advance(frames)
    built = orrery.from_state(sim.masses, sim.state, sim.step_size, sim.steps_per_frame, radii=sim.radii,
                              names=sim.names, time_unit_days=sim.time_unit_days, name=sim.name,
                              coordinates=sim.coordinates, epoch=sim.epoch)
    assert np.array_equal(built.state, sim.state) and built.frame == 0
    assert built.names == sim.names and built.coordinates == sim.coordinates and built.name == sim.name
    assert built.time_unit_days == sim.time_unit_days and built.date == sim.date
    assert np.array_equal(built.radii, sim.radii)
    sim.advance(60)
    built.advance(60)
    assert np.array_equal(built.state, sim.state)
    assert np.array_equal(built.history(), sim.history()[frames:frames + 61])
    # Its elements are the state's, its restart the given state, its pickle whole.
    assert np.allclose(built.elements(), sim.elements(), rtol=1e-13, atol=1e-13)
    import pickle
    again = pickle.loads(pickle.dumps(built))
    assert np.array_equal(again.state, built.state)
    built.restart()
    assert np.array_equal(built.state, sim.history()[frames]) and built.frame == 0


def test_a_state_made_by_hand_is_the_two_body_orbit():
    """A planet of mass 0 started on a circle of radius 1 about a star of mass 1 (G = 1): one period
    later, 2 pi, it is back where it began (a conserved quantity and an analytic orbit, not our own
    element code)."""
    state = [0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    sim = orrery.from_state([1.0, 0.0], state, 2 * np.pi / 1000, 100, coordinates="heliocentric")
    assert np.array_equal(sim.state, state)
    assert sim.elements()[0, :2] == pytest.approx([1.0, 0.0], abs=1e-14)
    sim.advance(10)
    assert np.allclose(sim.positions[0], [1.0, 0.0, 0.0], atol=1e-9)
    assert sim.energy() == pytest.approx(0.0)  # a test body carries no energy; the star is at rest


@pytest.mark.parametrize("masses, state, step, steps, words", [
    ([1.0, 1e-3], [0.0, 1, 0, 0, 0, 1], 0.01, 10, "6N \\+ 1 = 7"),
    ([1.0, 1e-3], [[0.0, 1, 0, 0, 0, 1, 0]], 0.01, 10, "1-d"),
    ([1.0, 1e-3], [0.0, np.nan, 0, 0, 0, 1, 0], 0.01, 10, "body 1: its position or velocity is not finite"),
    ([1.0, 1e-3], [0.0, 1, 0, 0, 0, np.inf, 0], 0.01, 10, "body 1: its position or velocity is not finite"),
    ([1.0, 1e-3], [np.nan, 1, 0, 0, 0, 1, 0], 0.01, 10, "the time is nan"),
    ([0.0, 1e-3], [0.0, 1, 0, 0, 0, 1, 0], 0.01, 10, "the central mass is 0: nothing holds the bodies"),
    ([-1.0, 1e-3], [0.0, 1, 0, 0, 0, 1, 0], 0.01, 10, "a mass is negative"),
    ([1.0, 1e-3], [0.0, 1, 0, 0, 0, 1, 0], 0.0, 10, "the integration step is 0: time will not move"),
    ([1.0, 1e-3], [0.0, 1, 0, 0, 0, 1, 0], np.nan, 10, "the integration step is nan, not a finite number"),
    ([1.0, 1e-3], [0.0, 1, 0, 0, 0, 1, 0], 0.01, 0, "the steps per frame are 0, not above 0"),
    ([1.0, 1e-3], [0.0, 1, 0, 0, 0, 0, 0], 0.01, 10, "body 1 is on neither an ellipse nor a hyperbola"),
    ([1.0, 1e-3], "state", 0.01, 10, "state must be an array of numbers"),
])
def test_a_state_that_makes_no_motion_is_refused(masses, state, step, steps, words):
    with pytest.raises(ValueError, match=words):
        orrery.from_state(masses, state, step, steps)


def test_a_state_of_too_many_bodies_is_refused():
    with pytest.raises(orrery.WorkFileError):
        orrery.from_state(np.ones(101), np.zeros(601), 0.01, 10)


# ---- Bodies added and removed between frames ---------------------------------------------

def central_body(sim):
    """The central body where the barycentre condition puts it, computed here from the state alone."""
    m = sim.masses
    return (-(m[1:, None] * sim.positions).sum(axis=0) / m[0], -(m[1:, None] * sim.velocities).sum(axis=0) / m[0])


@pytest.mark.parametrize("mass", [0.0, 3e-4])
def test_a_body_added_keeps_the_others_bits_and_has_its_orbit(mass):
    sim = orrery.load("gliese876")
    sim.advance(40)
    before = sim.state
    n = sim.n
    # A circle of radius 0.5 about the star, in the plane: speed sqrt((m0 + m) / r).
    sim.add_body(mass, [0.5, 0.0, 0.0, 0.0, 0.0, 0.0], radius=0.01, name="Visitor", coordinates="heliocentric")
    assert sim.n == n + 1 and sim.frame == 0 and len(sim.history()) == 0
    assert sim.names[-1] == "Visitor" and sim.radii[-1] == 0.01 and sim.masses[-1] == mass
    state = sim.state
    assert state[0] == before[0]
    assert np.array_equal(sim.positions[:n].ravel(), before[1:1 + 3 * n])
    assert np.array_equal(sim.velocities[:n].ravel(), before[1 + 3 * n:])
    x0, v0 = central_body(sim)
    r, v = sim.positions[n] - x0, sim.velocities[n] - v0
    assert np.linalg.norm(r) == pytest.approx(0.5, rel=1e-13)
    assert np.linalg.norm(v) == pytest.approx(np.sqrt((sim.masses[0] + mass) / 0.5), rel=1e-13)
    assert abs(r @ v) < 1e-13
    # It runs, restarts to here, and pickles whole.
    sim.advance(20)
    import pickle
    again = pickle.loads(pickle.dumps(sim))
    assert np.array_equal(again.state, sim.state) and again.names == sim.names
    again.advance(5)
    sim.advance(5)
    assert np.array_equal(again.state, sim.state)
    sim.restart()
    assert np.array_equal(sim.state, state)


def test_a_body_added_by_its_named_elements_in_every_frame(tmp_path):
    for coordinates in ("heliocentric", "jacobi", "barycentric"):
        sim = framed_work_file(tmp_path, coordinates)
        whole = framed_work_file(tmp_path, coordinates)
        # Body 3 taken out and put back by its elements in the system's frame:
        # the system's state again (the outermost body, so no other moves).
        el = whole.elements(coordinates=coordinates)
        sim.remove_body(3)
        assert sim.n == 2 and np.array_equal(sim.positions, whole.positions[:2])
        sim.add_body(whole.masses[3], el[2:3], radius=0.01)
        assert_same_state(sim, whole)


def test_a_body_removed_keeps_the_others_bits(tmp_path):
    sim = orrery.load("Sun")
    sim.advance(30)
    before_p, before_v, names, radii = sim.positions, sim.velocities, sim.names, sim.radii
    sim.start_megno()
    sim.remove_body(3)  # the Earth
    assert sim.n == 7 and sim.names == names[:3] + names[4:] and np.array_equal(sim.radii, np.delete(radii, 2))
    assert np.array_equal(sim.positions, np.delete(before_p, 2, axis=0))
    assert np.array_equal(sim.velocities, np.delete(before_v, 2, axis=0))
    assert sim.megno_time is None and sim.frame == 0
    import pickle
    assert np.array_equal(pickle.loads(pickle.dumps(sim)).state, sim.state)
    sim.advance(10)
    assert np.all(np.isfinite(sim.state))
    sim.write_work_file(str(tmp_path / "seven.txt"))
    assert orrery.load(str(tmp_path / "seven.txt")).names == sim.names
    while sim.n:
        sim.remove_body(sim.n)
    assert sim.state.shape == (1,)
    sim.advance(3)


def test_bodies_added_and_removed_are_refused_as_they_should_be():
    sim = orrery.load("Sun")
    with pytest.raises(ValueError, match="e = 1 is a parabola"):
        sim.add_body(0.0, [1.0, 1.0, 0, 0, 0, 0], name="Comet")
    with pytest.raises(ValueError, match="gives no orbit"):
        sim.add_body(0.0, [1.0, 1.5, 0, 0, 0, 0], name="Comet")
    with pytest.raises(ValueError, match="name the new body"):
        sim.add_body(0.0, [1.0, 0.1, 0, 0, 0, 0])
    with pytest.raises(ValueError, match="mass"):
        sim.add_body(-1.0, [1.0, 0.1, 0, 0, 0, 0], name="Comet")
    with pytest.raises(ValueError, match="6 numbers"):
        sim.add_body(0.0, [1.0, 0.1, 0, 0, 0], name="Comet")
    with pytest.raises(ValueError, match="no body 9"):
        sim.remove_body(9)
    with pytest.raises(ValueError, match="no body 0"):
        sim.remove_body(0)
    assert sim.n == 8
    many = orrery.from_elements(np.full(100, 1e-9), np.tile([1.0, 0.0, 0.0, 0.0, 0.0, 0.0], (99, 1)) *
                                np.arange(1, 100)[:, None] ** [1, 0, 0, 0, 0, 0], step_size=0.01, history=0)
    with pytest.raises(ValueError, match="at most 99"):
        many.add_body(0.0, [200.0, 0.0, 0, 0, 0, 0])


# ---- The manual's examples run as they stand ---------------------------------------------

def manual_block(section):
    """The first ```python block of `section` in docs/python.md."""
    text = open(os.path.join(os.environ["ORRERY_SOURCE"], "docs", "python.md")).read()
    body = text.split(f"## {section}\n", 1)[1].split("\n## ", 1)[0]
    return body.split("```python\n", 1)[1].split("```", 1)[0]


def test_the_manuals_map_of_test_bodies_runs(tmp_path):
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=os.path.dirname(os.path.abspath(orrery.__file__)))
    out = subprocess.run([sys.executable, "-c", manual_block("A map of test bodies")],
                         cwd=tmp_path, env=env, capture_output=True, text=True, check=True).stdout
    assert "<StabilityMap of Asteroid" in out and "points regular" in out
    assert (tmp_path / "belt.png").stat().st_size > 10000
    assert len((tmp_path / "belt.csv").read_text().splitlines()) == 1 + 41 * 4


def test_the_manuals_round_trip_and_state_examples_run():
    space = {"orrery": orrery, "sim": orrery.load("Sun")}
    space["sim"].advance(250)
    exec(manual_block("Elements that give the system back"), space)
    assert_same_state(space["again"], space["sim"])
    exec(manual_block("A system from its state; bodies added and removed"), space)
    assert np.array_equal(space["twin"].state, space["sun"].state)
