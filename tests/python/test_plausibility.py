"""The plausibility check from Python: each typo of the table is a
PlausibilityWarning in the check's words, from_elements refuses what makes
no orbit or no motion with a ValueError in the same words, and a flyby on a
hyperbola runs and reads back its elements."""
import math
import os
import warnings

import numpy as np
import pytest

import orrery

SOURCE = os.environ["ORRERY_SOURCE"]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")


def typo_cases():
    base = open(os.path.join(FIXTURES, "numbered_labels.txt")).read()
    cases = []
    for line in open(os.path.join(FIXTURES, "typos.txt")):
        if not line.strip() or line.startswith("#"):
            continue
        name, old, new, message = line.rstrip("\n").split(" | ")
        old, new = old.replace("\\n", "\n"), new.replace("\\n", "\n")
        assert old in base, name
        cases.append(pytest.param(base.replace(old, new, 1), message, id=name))
    return cases


@pytest.mark.parametrize("text, message", typo_cases())
def test_each_typo_of_the_table_is_a_warning_in_the_checks_words(tmp_path, text, message):
    path = tmp_path / "typo.txt"
    path.write_text(text)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        sim = orrery.load(str(path))
    said = [str(w.message) for w in caught if issubclass(w.category, orrery.PlausibilityWarning)]
    assert message in said, said
    assert issubclass(orrery.PlausibilityWarning, UserWarning)
    assert sim.n == 2  # loaded as the file reads all the same


def test_warnings_made_errors_raise_and_the_systems_that_make_orbits_say_nothing(tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for name in ["HD106315", "kepler-9", "gliese876", "Sun", "unstable", "user_program",
                     os.path.join(SOURCE, "docs", "examples", "flyby.txt")]:
            orrery.load(name)
        still = os.path.join(FIXTURES, "still.txt")
        with pytest.raises(orrery.PlausibilityWarning, match="time will not move"):
            orrery.load(still)


EARTH = [1.0, 0.0167, 0.0, 357.5, 102.9, 0.0]


@pytest.mark.parametrize("change, message", [
    (dict(a=math.nan), "body 1: a is nan, not a finite number"),
    (dict(a=math.inf), "body 1: a is inf, not a finite number"),
    (dict(e=math.nan), "body 1: e is nan, not a finite number"),
    (dict(M=-math.inf), "body 1: the mean anomaly is -inf, not a finite number"),
    (dict(e=1.0), "body 1: e = 1 is a parabola, which a and e cannot give"),
    (dict(e=1.5), "body 1: e = 1.5 with a = 1 gives no orbit (a hyperbola has a below 0)"),
    (dict(a=0.0), "body 1: a = 0 with e = 0.0167 gives no orbit (an ellipse has a above 0)"),
    (dict(a=-2.0), "body 1: a = -2 with e = 0.0167 gives no orbit (an ellipse has a above 0)"),
    (dict(mass0=0.0), "the central mass is 0: nothing holds the bodies on their orbits"),
    (dict(mass0=math.inf), "the central mass is inf, not a finite number: the state will be NaN"),
    (dict(step_size=0.0), "the integration step is 0: time will not move"),
    (dict(step_size=math.nan), "the integration step is nan, not a finite number: the state will be NaN"),
    (dict(steps_per_frame=0), "the steps per frame are 0, not above 0: time will not move"),
])
def test_from_elements_refuses_what_makes_no_orbit_in_the_checks_words(change, message):
    row = dict(zip("a e i M om Om".split(), EARTH))
    row.update({k: v for k, v in change.items() if k in row})
    settings = {k: v for k, v in change.items() if k in ("step_size", "steps_per_frame")}
    masses = [change.get("mass0", 1.0), 3e-6]
    with pytest.raises(ValueError) as caught:
        orrery.from_elements(masses, [[row[k] for k in "a e i M om Om".split()]], **settings)
    assert message in str(caught.value).split("; "), str(caught.value)
    assert not isinstance(caught.value, orrery.WorkFileError)


def test_from_elements_warns_of_what_runs_all_the_same():
    with pytest.warns(orrery.PlausibilityWarning, match=r"^the integration step is -0.001, below 0"):
        backward = orrery.from_elements([1.0, 3e-6], [EARTH], step_size=-0.001)
    backward.advance(10)
    assert backward.time < 0
    with pytest.warns(orrery.PlausibilityWarning, match=r"drawing radius 2 is larger than the smallest orbit \(1\)"):
        orrery.from_elements([1.0, 3e-6], [EARTH], radii=[2.0])


def test_a_flyby_at_e_1_5_runs_finite_and_reads_back_its_elements(tmp_path):
    """A visitor of mass 0 about a star of mass 1 (heliocentric: its motion is
    the two-body problem): a = -1, e = 1.5 from M = -5 radians to +5."""
    M0 = -5.0 / math.pi * 180.0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sim = orrery.from_elements([1.0, 0.0], [[-1.0, 1.5, 30.0, M0, 60.0, 80.0]], radii=[0.02], step_size=0.001,
                                   steps_per_frame=10, coordinates="heliocentric")
    a, e, i, node, peri, M = sim.elements()[0]
    assert (a, e) == pytest.approx((-1.0, 1.5), rel=1e-13) and M == pytest.approx(M0, rel=1e-12)
    def specific_energy():  # of the visitor about the star: mu / (2 |a|) = 0.5 on the hyperbola
        x, v = sim.positions[0], sim.velocities[0]
        return 0.5 * v @ v - 1.0 / np.linalg.norm(x)

    assert specific_energy() == pytest.approx(0.5, rel=1e-14)
    sim.advance(1000)  # t = 10
    assert np.all(np.isfinite(sim.state))
    a, e, i, node, peri, M = sim.elements()[0]
    assert (a, e, i, node, peri) == pytest.approx((-1.0, 1.5, 30.0, 80.0, 60.0), rel=1e-10)
    assert M == pytest.approx(5.0 / math.pi * 180.0, rel=1e-9)  # M grew by n t = 10 radians
    # Its distance from the star as the hyperbola has it at M = 5: e cosh F - 1 = r / |a|.
    F = np.arcsinh((5.0 + 3.0) / 1.5)
    for _ in range(60):
        F = F - (1.5 * np.sinh(F) - F - 5.0) / (1.5 * np.cosh(F) - 1.0)
    r = np.linalg.norm(sim.positions[0])
    assert r == pytest.approx(1.5 * np.cosh(F) - 1.0, rel=1e-10)
    assert specific_energy() == pytest.approx(0.5, rel=1e-11)
    path = tmp_path / "after.txt"
    sim.write_work_file(str(path))
    again = orrery.load(str(path))
    assert again.elements()[0] == pytest.approx(sim.elements()[0], rel=1e-12)


def test_a_state_that_stops_being_finite_is_said_once():
    sim = orrery.load(os.path.join(FIXTURES, "coincident.txt"))  # two bodies in one place
    with pytest.warns(orrery.PlausibilityWarning, match=r"^frame 1: the state is not finite \(NaN or infinite\)"):
        sim.advance(1)
    assert not np.all(np.isfinite(sim.state))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sim.advance(3)  # said once: it was not finite before
