"""The integrator chosen per system from Python: the same word as the Work
File item and orrery-batch's option, the same bits as orrery-batch, a
switch at the next frame, and the adaptive steps keeping the energy where
the fixed ones lose it."""
import os
import subprocess

import numpy as np
import pytest

import orrery

BATCH = os.environ["ORRERY_BATCH"]
SOURCE = os.environ["ORRERY_SOURCE"]
COARSE = os.path.join(SOURCE, "tests", "fixtures", "coarse_encounter.txt")


def batch_last_row(*args):
    out = subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, check=True).stdout
    return np.array([float(v) for v in out.strip().split("\n")[-1].split()[1:]])


def test_load_takes_the_integrator_and_gives_orrery_batch_bits():
    assert orrery.load("Sun").integrator == "yoshida6"
    sim = orrery.load(COARSE, integrator="adaptive")
    assert sim.integrator == "adaptive"
    sim.advance(300)
    expected = batch_last_row("--integrator", "adaptive", COARSE, 300)
    assert np.array_equal(np.concatenate(([sim.time], sim.state[1:])), expected)


def test_the_adaptive_steps_keep_the_energy_through_encounters():
    fixed = orrery.load(COARSE)
    adaptive = orrery.load(COARSE, integrator="adaptive")
    e0 = fixed.energy()
    fixed.advance(3000)
    adaptive.advance(3000)
    assert abs((fixed.energy() - e0) / e0) > 1e-3
    assert abs((adaptive.energy() - e0) / e0) < 1e-12


def test_a_switch_takes_effect_at_the_next_frame():
    sim = orrery.load(COARSE)
    other = orrery.load(COARSE)
    sim.advance(10)
    other.advance(10)
    assert np.array_equal(sim.state, other.state)
    sim.integrator = "adaptive"
    assert sim.integrator == "adaptive"
    sim.advance(1)
    other.advance(1)
    assert sim.time == other.time  # frames end at the same times
    assert not np.array_equal(sim.state, other.state)
    sim.integrator = "yoshida6"
    assert sim.integrator == "yoshida6"


def test_from_elements_and_solar_system_take_it_and_bad_words_are_refused():
    sim = orrery.from_elements([1.0, 1e-3], [[1.0, 0.1, 0, 0, 0, 0]], integrator="adaptive")
    assert sim.integrator == "adaptive"
    assert orrery.from_elements([1.0, 1e-3], [[1.0, 0.1, 0, 0, 0, 0]]).integrator == "yoshida6"
    for bad in ("rk4", "Adaptive", "", 3):
        with pytest.raises(ValueError):
            orrery.load("Sun", integrator=bad)
        with pytest.raises(ValueError):
            sim.integrator = bad
    with pytest.raises(ValueError):
        sim.integrator = None
    assert sim.integrator == "adaptive"
    try:
        sun = orrery.solar_system("2000-01-01", integrator="adaptive")
    except RuntimeError:
        pytest.skip("the ephemeris is not installed")
    assert sun.integrator == "adaptive"


def test_a_pickle_or_copy_goes_on_with_the_same_steps():
    import copy
    import pickle

    sim = orrery.load(COARSE, integrator="adaptive")
    sim.advance(700)
    clone = pickle.loads(pickle.dumps(sim))
    twin = copy.copy(sim)
    assert clone.integrator == twin.integrator == "adaptive"
    for s in (sim, clone, twin):
        s.advance(500)
    assert np.array_equal(sim.state, clone.state)
    assert np.array_equal(sim.state, twin.state)


def test_from_state_and_bodies_added_or_removed_keep_the_adaptive_steps():
    """from_state takes the integrator too; a system of the adaptive steps
    that gains or loses a body goes on with them from the new frame 0, as a
    new system of those bodies would, and its pickle is whole."""
    import pickle
    sim = orrery.load(COARSE, integrator="adaptive")
    sim.advance(20)
    built = orrery.from_state(sim.masses, sim.state, sim.step_size, sim.steps_per_frame, integrator="adaptive")
    assert built.integrator == "adaptive"
    fresh = orrery.from_state(sim.masses, sim.state, sim.step_size, sim.steps_per_frame, integrator="adaptive")
    built.advance(30)
    fresh.advance(30)
    assert np.array_equal(built.state, fresh.state)
    for change in (lambda s: s.add_body(0.0, [3.0, 0.05, 1.0, 10.0, 20.0, 30.0]), lambda s: s.remove_body(1)):
        changed = orrery.load(COARSE, integrator="adaptive")
        changed.advance(20)
        change(changed)
        assert changed.integrator == "adaptive"
        same = orrery.from_state(changed.masses, changed.state, changed.step_size, changed.steps_per_frame,
                                 integrator="adaptive")
        twin = pickle.loads(pickle.dumps(changed))
        for s in (changed, same, twin):
            s.advance(25)
        assert np.isfinite(changed.state).all()
        assert np.array_equal(changed.state, same.state) and np.array_equal(twin.state, changed.state)
