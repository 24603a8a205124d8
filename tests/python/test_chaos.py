"""The chaos indicators and the stability maps from Python: MEGNO beside a
state whose bits it leaves alone, bodies of mass 0, maps whose points end
early with their status, and one map whatever runs it: threads, a Dask
LocalCluster of worker processes, a scheduler and a worker started apart."""
import copy
import csv
import io
import json
import os
import pickle
import pty
import re
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import types

import numpy as np
import pytest

import orrery

BATCH = os.environ["ORRERY_BATCH"]
SOURCE = os.environ["ORRERY_SOURCE"]


def batch(*args):
    out = subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, check=True)
    return out.stdout, out.stderr


def rows_of(text):
    header, *lines = text.strip().split("\n")
    columns = header.lstrip("# ").split()
    return columns, {int(line.split()[0]): np.array([float(v) for v in line.split()[1:]]) for line in lines}


# A star, a planet of a hundredth of its mass and a test body: the map's
# system, small enough to be quick.
def planet_and_test_body(test_a=1.6, test_e=0.0, history=0, steps=20):
    return orrery.from_elements([1.0, 0.01, 0.0], [[1.0, 0.0, 0.0, 0.0, 0.0, 0.0], [test_a, test_e, 0.0, 180.0, 0.0, 0.0]],
                                step_size=2 * np.pi / 200, steps_per_frame=steps, names=["Star", "Planet", "Rock"],
                                coordinates="heliocentric", history=history)


# ---- The indicators --------------------------------------------------------------

def test_megno_leaves_the_state_its_bits_and_is_orrery_batchs():
    """With the indicators running the state and the recorded rows are those
    without them, and the indicators are orrery-batch --megno's, bit for bit."""
    out, err = batch("--megno", "--every", 500, "unstable", 3000)
    columns, rows = rows_of(out)
    assert columns[-2:] == ["megno", "lyapunov"]
    plain, sim = orrery.load("unstable"), orrery.load("unstable")
    sim.start_megno()
    assert np.isnan(sim.megno()) and np.isnan(sim.lyapunov()) and sim.megno_time == 0.0
    for frame in range(500, 3001, 500):
        sim.advance(500)
        plain.advance(500)
        assert np.array_equal(sim.state, plain.state)
        assert sim.megno() == rows[frame][-2] and sim.lyapunov() == rows[frame][-1], frame
    assert np.array_equal(sim.history(), plain.history())
    assert f"MEGNO <Y> = {sim.megno():.6g}" in err
    assert sim.megno() > 3, "unstable.txt is chaotic"


def test_megno_is_started_stopped_and_restarted():
    sim = orrery.load("gliese876")
    with pytest.raises(RuntimeError, match="start_megno"):
        sim.megno()
    assert sim.megno_time is None
    sim.start_megno(seed=7)
    sim.advance(40000)
    first = sim.megno()
    again = orrery.load("gliese876")
    again.start_megno(seed=7)
    again.advance(40000)
    assert again.megno() == first, "the same seed, the same indicators"
    other = orrery.load("gliese876")
    other.start_megno(seed=8)
    other.advance(40000)
    assert other.megno() != first and abs(other.megno() - first) < 0.05, "another direction, about the same MEGNO"
    assert abs(first - 2) < 0.05 and sim.megno_time == pytest.approx(40000 * sim.steps_per_frame * sim.step_size)
    sim.start_megno(seed=7)  # afresh, from frame 40000
    assert sim.megno_time == 0.0
    sim.restart()
    with pytest.raises(RuntimeError):
        sim.lyapunov()
    sim.start_megno()
    sim.stop_megno()
    assert sim.megno_time is None


@pytest.mark.parametrize("how", ["copy", "deepcopy", "pickle"])
def test_a_copy_with_megno_goes_on_identically(how):
    sim = orrery.load("kepler-9")
    sim.start_megno(seed=3)
    sim.advance(300)
    twin = {"copy": copy.copy, "deepcopy": copy.deepcopy,
            "pickle": lambda s: pickle.loads(pickle.dumps(s))}[how](sim)
    sim.advance(400)
    twin.advance(400)
    assert np.array_equal(twin.state, sim.state)
    assert twin.megno() == sim.megno() and twin.lyapunov() == sim.lyapunov()


def test_a_pickled_simulation_with_megno_goes_on_in_another_process():
    sim = orrery.load("HD106315")
    sim.start_megno(seed=5)
    sim.advance(250)
    image = pickle.dumps(sim)
    sim.advance(250)
    script = ("import pickle, sys; sim = pickle.loads(sys.stdin.buffer.read()); sim.advance(250); "
              "print(repr(sim.megno()), repr(sim.lyapunov()), repr(float(sim.state.sum())))")
    out = subprocess.run([sys.executable, "-c", script], input=image, capture_output=True, check=True).stdout
    assert out.decode().split() == [repr(sim.megno()), repr(sim.lyapunov()), repr(float(sim.state.sum()))]


def test_threads_advancing_simulations_with_megno_give_the_serial_bits():
    """Simulations with their indicators, advanced on Python threads at once,
    give what each gives alone."""
    names = ["Sun", "gliese876", "kepler-9", "unstable"]

    def run(name):
        sim = orrery.load(name, history=0)
        sim.start_megno(seed=1)
        sim.advance(600)
        return sim.state, sim.megno()

    alone = [run(n) for n in names]
    results = [None] * len(names)
    threads = [threading.Thread(target=lambda k=k: results.__setitem__(k, run(names[k]))) for k in range(len(names))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for (state, megno), (want_state, want_megno) in zip(results, alone):
        assert np.array_equal(state, want_state) and megno == want_megno


# ---- Bodies of mass 0 ------------------------------------------------------------

def test_a_test_body_in_a_work_file_pulls_nothing_and_is_pulled(tmp_path):
    """A body of mass 0 in a Work File: the planet beside it keeps the bits it
    has alone; the test body itself is pulled by the planet (its orbit is
    not the Kepler orbit it would follow with the planet's mass 0)."""
    def system(with_test_body, planet_mass="1e-2"):
        lines = [f"{planet_mass} 1.0 0.05 0 0 0 0 0.05"] + (["0 1.3 0.1 2 90 0 0 0.02"] if with_test_body else [])
        text = (f"bodies =\n{len(lines)}\nstep =\n0.01\nsteps per frame =\n10\nstar =\n1.0\nbody lines =\n" +
                "\n".join(lines) + "\nperiod =\n1\nframes =\n1\nCoordinates =\nheliocentric\n")
        path = tmp_path / f"system-{with_test_body}-{planet_mass}.txt"
        path.write_text(text)
        return orrery.load(str(path))

    alone, both, unpulled = system(False), system(True), system(True, planet_mass="0")
    assert list(both.masses) == [1.0, 0.01, 0.0]
    for s in (alone, both, unpulled):
        s.advance(2000)
    assert np.array_equal(both.positions[0], alone.positions[0])
    assert np.array_equal(both.velocities[0], alone.velocities[0])
    # The test body's semi-major axis stays the Kepler orbit's when nothing
    # pulls it, and moves when the planet does.
    kepler_a = unpulled.elements()[1, 0]
    assert abs(kepler_a - 1.3) < 1e-9
    assert abs(both.elements()[1, 0] - 1.3) > 1e-5
    # from_elements gives the same system.
    built = orrery.from_elements([1.0, 0.01, 0.0], [[1.0, 0.05, 0, 0, 0, 0], [1.3, 0.1, 2, 90, 0, 0]], radii=[0.05, 0.02],
                                 step_size=0.01, steps_per_frame=10, coordinates="heliocentric")
    built.advance(2000)
    assert np.array_equal(built.state, both.state)


# ---- Maps -------------------------------------------------------------------------

def test_a_map_has_its_grid_its_statuses_and_its_table(tmp_path):
    sim = planet_and_test_body()
    m = orrery.stability_map(sim, "Rock", ("a", 1.4, 2.2, 5), ("e", 0.0, 0.4, 3), 200, progress=False)
    assert m.values.shape == m.status.shape == m.frames.shape == (3, 5)
    assert np.array_equal(m.x, np.linspace(1.4, 2.2, 5)) and np.array_equal(m.y, np.linspace(0.0, 0.4, 3))
    assert set(m.status.ravel()) <= {"complete", "escape", "encounter", "time", "invalid"}
    assert (m.frames[m.status == "complete"] == 200).all()
    assert m.body == 2 and m.body_name == "Rock" and m.indicator == "megno"
    # Far from the planet, on a circle: regular.
    assert abs(m.values[0, -1] - 2) < 0.3 and m.status[0, -1] == "complete"
    # The table: every number read back exactly, and orrery-batch --map's.
    path = tmp_path / "map.csv"
    m.save_csv(path)
    with open(path) as f:
        table = list(csv.reader(f))
    assert table[0] == ["a", "e", "megno", "status", "frames", "last_megno", "time"]
    assert (m.status != "complete").any(), "points that end early, whose MEGNO is NaN"
    def same(text, value):
        return (np.isnan(value) and text == "nan") or float(text) == value
    for k, row in enumerate(table[1:]):
        iy, ix = divmod(k, 5)
        assert float(row[0]) == m.x[ix] and float(row[1]) == m.y[iy]
        assert same(row[2], m.values[iy, ix]) and same(row[5], m.last_megno[iy, ix])
        assert row[3] == m.status[iy, ix] and int(row[4]) == m.frames[iy, ix] and same(row[6], m.end_time[iy, ix])
        assert np.isnan(m.values[iy, ix]) == (row[3] != "complete")
    work = tmp_path / "system.txt"
    sim.write_work_file(str(work))
    from_file = orrery.stability_map(str(work), "Rock", ("a", 1.4, 2.2, 5), ("e", 0.0, 0.4, 3), 200, progress=False)
    from_file.save_csv(path)
    out, _ = batch("--map", "Rock", "--map-x", "a:1.4:2.2:5", "--map-y", "e:0:0.4:3", "--jobs", 2, "--csv", "--ends",
                   work, 200)
    assert out == path.read_text()
    # Without --ends, the table's columns as they always were: the MEGNO of every point at its end.
    out, _ = batch("--map", "Rock", "--map-x", "a:1.4:2.2:5", "--map-y", "e:0:0.4:3", "--jobs", 2, "--csv", work, 200)
    header, *rows = [line.split(",") for line in out.strip().split("\n")]
    assert header == ["a", "e", "megno", "status", "frames"]
    assert [float(row[2]) for row in rows] == list(from_file.last_megno.ravel())
    # A scan along one axis.
    scan = orrery.stability_map(sim, 2, ("a", 1.4, 2.2, 5), None, 200, progress=False)
    assert scan.values.shape == (5,) and scan.y is None
    assert np.array_equal(scan.values, m.values[0]) and np.array_equal(scan.status, m.status[0])


@pytest.mark.parametrize("write, starts", [
    (lambda sim, m, path: sim.write_work_file(path), b"Work File written by orrery's Python module"),
    (lambda sim, m, path: m.save_csv(path), b"a,e,megno,status,frames,last_megno,time\n"),
    (lambda sim, m, path: m.save_png(path), b"\x89PNG\r\n\x1a\n"),
], ids=["work file", "csv", "png"])
def test_files_that_are_no_regular_files_are_written_in_place(tmp_path, write, starts):
    """A FIFO's reader gets the whole file and the FIFO stays; a device stays
    the device, /dev/null too; no temporary file is made beside them."""
    sim = planet_and_test_body()
    m = orrery.stability_map(sim, "Rock", ("a", 1.4, 2.2, 3), ("e", 0.0, 0.4, 2), 20, progress=False)
    regular = tmp_path / "regular"
    write(sim, m, str(regular))
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with open(tmp_path / "got", "wb") as out, subprocess.Popen(["cat", str(fifo)], stdout=out) as reader:
        try:
            write(sim, m, str(fifo))
        finally:
            if not stat.S_ISFIFO(os.lstat(fifo).st_mode):
                reader.kill()  # it waits for a writer of a FIFO that is gone
    got = (tmp_path / "got").read_bytes()
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO stays"
    assert got.startswith(starts) and len(got) == regular.stat().st_size
    try:
        os.mknod(tmp_path / "null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # /dev/null's twin: root only
        devices = [str(tmp_path / "null"), "/dev/null"]
    except PermissionError:
        devices = []
    for device in devices:
        write(sim, m, device)
        assert stat.S_ISCHR(os.lstat(device).st_mode), device
    assert sorted(os.listdir(tmp_path)) == ["fifo", "got"] + (["null"] if devices else []) + ["regular"]


def test_the_pictures_are_drawn(tmp_path):
    sim = planet_and_test_body()
    for y, indicator in ((("e", 0.0, 0.5, 6), "megno"), (None, "megno"), (("e", 0.0, 0.5, 6), "survival")):
        m = orrery.stability_map(sim, "Rock", ("a", 0.8, 1.6, 9), y, 100, indicator=indicator, progress=False)
        assert (m.status != "complete").any(), "the planet's neighbourhood ends points early"
        out = tmp_path / f"map-{indicator}-{y is None}.png"
        m.save_png(out)
        assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and out.stat().st_size > 10000
        from matplotlib.image import imread
        pixels = imread(str(out))
        assert pixels.shape[0] > 500 and pixels.shape[1] > 700


def test_points_end_early_with_their_status():
    """An encounter and an escape end a point at the frame a loop of one's
    own, advancing the same system frame by frame, finds them; elements that
    give no orbit are "invalid"; max_seconds ends points that would run for
    ages ("time"), and the map returns."""
    sim = planet_and_test_body()
    hill = (0.01 / 3) ** (1 / 3)
    m = orrery.stability_map(sim, "Rock", ("a", 0.6, 1.6, 11), None, 400, indicator="survival", encounter=2.0,
                             escape=2.0, progress=False)
    for k, a in enumerate(m.x):
        one = planet_and_test_body(test_a=a)
        status, frames = "complete", 400
        for frame in range(1, 401):
            one.advance(1)
            x = one.positions
            star = -(0.01 * x[0]) / 1.0
            if (np.linalg.norm(x - star, axis=1) > 2.0).any():
                status, frames = "escape", frame
                break
            if np.linalg.norm(x[0] - x[1]) < 2.0 * hill * (1.0 + a) / 2:
                status, frames = "encounter", frame
                break
        assert (m.status[k], m.frames[k], m.values[k]) == (status, frames, frames), a
    assert set(m.status) >= {"complete", "encounter"}
    invalid = orrery.stability_map(sim, "Rock", ("e", 0.5, 1.5, 3), None, 10, progress=False)
    assert list(invalid.status) == ["complete", "invalid", "invalid"] and np.isnan(invalid.values[1:]).all()
    timed = orrery.stability_map(sim, "Rock", ("a", 3.0, 4.0, 3), None, 10 ** 12, max_seconds=0.1, jobs=2,
                                 progress=False)
    assert list(timed.status) == ["time"] * 3 and (timed.frames > 0).all()


def test_an_encounter_inside_a_frame_is_seen():
    """10 steps of P/200 a frame (P/20): a test body passes through the planet's Hill sphere between two
    frames. Looked for only between frames (checks=1) it is scattered unseen and reported as an escape;
    looked for after every step (the default) the encounter ends it in the frame it happened in, at its
    time. The reference: the same body in steps 20 times smaller, its distance to the planet after each."""
    sim = planet_and_test_body(steps=10)
    axes = (("a", 0.66, 0.66, 1), ("e", 0.66, 0.66, 1))
    between = orrery.stability_map(sim, "Rock", *axes, 400, indicator="survival", checks=1, progress=False)
    inside = orrery.stability_map(sim, "Rock", *axes, 400, indicator="survival", progress=False)
    assert between.status[0, 0] == "escape" and inside.status[0, 0] == "encounter"
    frame, end = inside.frames[0, 0], inside.end_time[0, 0]
    frame_time = 10 * 2 * np.pi / 200
    assert frame < between.frames[0, 0] and (frame - 1) * frame_time < end <= frame * frame_time + 1e-12
    hill = (0.01 / 3) ** (1 / 3) * (1.0 + 0.66) / 2
    fine = orrery.from_elements([1.0, 0.01, 0.0], [[1.0, 0, 0, 0, 0, 0], [0.66, 0.66, 0, 180, 0, 0]],
                                step_size=2 * np.pi / 4000, steps_per_frame=1, coordinates="heliocentric", history=0)
    for step in range(1, 200 * frame + 1):
        fine.advance(1)
        x = fine.positions
        if np.linalg.norm(x[0] - x[1]) < hill:
            break
    assert np.linalg.norm(x[0] - x[1]) < hill, "the reference comes within the Hill radius"
    assert -(-step // 200) == frame and abs(fine.time - end) < 2 * np.pi / 200
    # MEGNO: the point ended early, so values says NaN; its last MEGNO is kept beside it.
    megno = orrery.stability_map(sim, "Rock", *axes, 400, progress=False)
    assert megno.status[0, 0] == "encounter" and np.isnan(megno.values[0, 0])
    assert np.isfinite(megno.last_megno[0, 0]) and megno.end_time[0, 0] == end
    with pytest.raises(ValueError, match="checks"):
        orrery.stability_map(sim, "Rock", *axes, 10, checks=-1, progress=False)


def test_the_picture_speaks_the_files_units():
    """A file whose time unit is known: survival in days or years, the title the span of a point in them;
    lengths in au where the length unit is known."""
    sim = orrery.from_elements([1.0, 0.01, 0.0], [[1.0, 0, 0, 0, 0, 0], [1.6, 0, 0, 180, 0, 0]],
                               step_size=2 * np.pi / 200, steps_per_frame=20, names=["Star", "Planet", "Rock"],
                               coordinates="heliocentric", history=0, time_unit_days=58.1324409, name="twin")
    short = orrery.stability_map(sim, "Rock", ("a", 0.8, 1.6, 5), ("e", 0, 0.3, 2), 10, indicator="survival",
                                 progress=False)
    axes = short.figure().axes[0]
    assert axes.get_title() == "twin: survival of Rock, 10 frames a point (365.3 days)", axes.get_title()
    assert axes.get_xlabel() == "a (au)" and axes.get_ylabel() == "e"
    assert short.figure().axes[1].get_ylabel() == "time survived (days)"
    scan = orrery.stability_map(sim, "Rock", ("a", 0.8, 1.6, 5), None, 100, indicator="survival", progress=False)
    axes = scan.figure().axes[0]
    assert axes.get_title().endswith("100 frames a point (10 years)") and axes.get_ylabel() == "time survived (years)"
    megno = orrery.stability_map(sim, "Rock", ("a", 0.8, 1.6, 5), None, 100, progress=False)
    assert (megno.status != "complete").any()
    assert megno.figure().axes[0].get_legend().get_title().get_text() == "ended early: no MEGNO (drawn at 0)"
    plain = orrery.stability_map(planet_and_test_body(), "Rock", ("a", 0.8, 1.6, 3), None, 10, indicator="survival",
                                 progress=False)
    axes = plain.figure().axes[0]
    assert axes.get_title().endswith("10 frames a point (6.283 time units)") and axes.get_ylabel() == "frames survived"
    assert axes.get_xlabel() == "a (Work File length unit)"


def test_a_map_on_threads_gives_the_bits_of_one_thread():
    sim = planet_and_test_body()
    one = orrery.stability_map(sim, "Rock", ("a", 0.7, 1.5, 12), ("M", 0, 300, 4), 150, jobs=1, progress=False)
    many = orrery.stability_map(sim, "Rock", ("a", 0.7, 1.5, 12), ("M", 0, 300, 4), 150, jobs=5, progress=False)
    every = orrery.stability_map(sim, "Rock", ("a", 0.7, 1.5, 12), ("M", 0, 300, 4), 150, progress=False)
    for m in (many, every):
        assert m.values.tobytes() == one.values.tobytes()
        assert np.array_equal(m.status, one.status) and np.array_equal(m.frames, one.frames)


def test_a_map_of_a_work_file_and_of_a_mass():
    m = orrery.stability_map("user_program", "Mars", ("mass", 0.0, 1e-3, 3), ("a", 1.4, 1.6, 2), 50, progress=False)
    assert m.values.shape == (2, 3) and (m.status == "complete").all()
    assert m.x_label == "mass (solar masses)" and m.y_label == "a (au)"


@pytest.mark.parametrize("call, error", [
    (lambda s: orrery.stability_map(s, 3, ("a", 1, 2, 3), None, 10), ValueError),
    (lambda s: orrery.stability_map(s, "Moon", ("a", 1, 2, 3), None, 10), ValueError),
    (lambda s: orrery.stability_map(s, 1.5, ("a", 1, 2, 3), None, 10), TypeError),
    (lambda s: orrery.stability_map(s, 2, ("q", 1, 2, 3), None, 10), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 0), None, 10), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2), None, 10), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 3), ("a", 0, 1, 2), 10), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 3), None, 0), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 3), None, 10, indicator="lyapunov"), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 3), None, 10, jobs=0), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 3), None, 10, jobs=4097), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 3), None, 10, jobs=2, client=object()), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 3), None, 10, max_seconds=-1), ValueError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, 3), None, 10, escape="far"), TypeError),
    (lambda s: orrery.stability_map(s, 2, ("a", 1, 2, float("nan")), None, 10), ValueError),
    (lambda s: orrery.stability_map("no such file", 2, ("a", 1, 2, 3), None, 10), orrery.WorkFileError),
])
def test_bad_map_arguments_raise(call, error):
    with pytest.raises(error):
        call(planet_and_test_body())


def test_a_map_of_too_many_points_is_refused_before_memory_is_taken():
    """Each axis within its 100000 values, their product beyond the map's
    10 million points: a ValueError that says the limit, from stability_map
    and from the points a cluster's worker is sent, not a MemoryError."""
    sim = planet_and_test_body()
    for x, y in ((("a", 1, 2, 100000), ("e", 0, 0.5, 100000)), (("a", 1, 2, 3163), ("e", 0, 0.5, 3162))):
        with pytest.raises(ValueError, match=r"at most 10 million points .*, not \d+ by \d+"):
            orrery.stability_map(sim, 2, x, y, 10, progress=False)
    grid = orrery._map_grid(0.0, 0.5, 100000)
    with pytest.raises(ValueError, match="at most 10 million points"):
        orrery._map_points(sim._map_base(), body=2, x_element="a", x_values=grid, y_element="e", y_values=grid,
                           indicator="megno", frames=1, max_seconds=0.0, escape=0.0, encounter=1.0, seed=0, first=0,
                           count=1, jobs=1, progress=None)


def test_the_points_run_on_a_base_as_it_is_and_on_any_system_through_a_base_of_its_own():
    """A map's base (_map_base) is run on without another copy; a system with its history and indicators
    through a base made of it: the same bits, and the system left as it was."""
    sim = planet_and_test_body(history=50)
    sim.start_megno(seed=3)
    sim.advance(7)
    before = sim.positions.copy()
    grid = orrery._map_grid(1.4, 2.0, 4)
    kw = dict(body=2, x_element="a", x_values=grid, y_element=None, y_values=None, indicator="megno", frames=40,
              max_seconds=0.0, escape=0.0, encounter=1.0, seed=0, first=0, count=4, jobs=2, progress=None,
              with_times=True)
    from_base = orrery._map_points(sim._map_base(), **kw)
    from_sim = orrery._map_points(sim, **kw)
    for a, b in zip(from_base, from_sim):
        assert a.tobytes() == b.tobytes()
    assert np.array_equal(sim.positions, before) and sim.frame == 7


def test_the_points_a_worker_is_sent_must_lie_in_the_grid():
    """What a Dask worker runs takes first and count from the client:
    beyond the grid (2**63 - 1 would overflow a sum) is a ValueError, in a
    process of its own so that a read past the grid cannot end this one."""
    script = '''
import orrery
base = orrery.from_elements([1.0, 1e-3], [[1.0, 0.0, 0.0, 0.0, 0.0, 0.0]], step_size=0.01, steps_per_frame=2,
                            coordinates="heliocentric", history=0)._map_base()
grid = orrery._map_grid(1.0, 2.0, 3)
for first, count in [(2**63 - 1, 1), (2**63 - 1, 2**63 - 1), (1, 2**63 - 1), (-1, 1), (0, -1), (0, 4), (3, 1),
                     (4, 0), (3, 0), (2, 1), (0, 3)]:
    try:
        values, status, frames = orrery._map_points(base, body=1, x_element="a", x_values=grid, y_element=None,
                                                    y_values=None, indicator="megno", frames=1, max_seconds=0.0,
                                                    escape=0.0, encounter=1.0, seed=0, first=first, count=count,
                                                    jobs=1, progress=None)
        print(first, count, "ran", len(values))
    except ValueError as error:
        print(first, count, "refused", "not all in the map's 3 (0 to 2)" in str(error))
'''
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    refused = [line for line in result.stdout.split("\n") if "refused" in line]
    assert len(refused) == 8 and all(line.endswith("True") for line in refused), result.stdout
    assert result.stdout.endswith("3 0 ran 0\n2 1 ran 1\n0 3 ran 3\n"), result.stdout


# The sanitizers' runtimes, preloaded into Python, need far more address space.
SANITIZED = any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libtsan"))


@pytest.mark.skipif(SANITIZED, reason="the sanitizers' shadow memory does not fit in 4 GB of address space")
def test_threads_that_cannot_be_made_leave_the_map_to_those_made(tmp_path):
    """In 4 GB of address space 1000 threads cannot be made (each reserves
    its stack): orrery-batch and stability_map run on the threads made, say
    so and give the values of one thread, bit for bit."""
    sim = planet_and_test_body()
    work = tmp_path / "system.txt"
    sim.write_work_file(str(work))
    limit = ["prlimit", "--as=4000000000", "--stack=8388608"]  # 8 MB a thread: 1000 cannot fit
    args = ["--map", "Rock", "--map-x", "a:1.4:2.2:50", "--map-y", "e:0:0.4:30", "--csv", work, "5"]
    one = subprocess.run([BATCH, "--jobs", "1", *map(str, args)], capture_output=True, text=True, check=True)
    many = subprocess.run([*limit, BATCH, "--jobs", "1000", *map(str, args)], capture_output=True, text=True)
    assert many.returncode == 0, many.stderr
    assert many.stdout == one.stdout
    assert "threads asked for could be made (too little memory or too many threads)" in many.stderr, many.stderr
    script = f'''
import warnings
import orrery
sim = orrery.load({str(work)!r}, history=0)
one = orrery.stability_map(sim, "Rock", ("a", 1.4, 2.2, 50), ("e", 0, 0.4, 30), 5, jobs=1, progress=False)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    many = orrery.stability_map(sim, "Rock", ("a", 1.4, 2.2, 50), ("e", 0, 0.4, 30), 5, jobs=1000, progress=False)
print(many.values.tobytes() == one.values.tobytes() and (many.status == one.status).all())
print(*[str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)])
'''
    # NumPy's BLAS makes a thread a core when imported, which on a machine of
    # many cores does not fit in the limit before the map begins: one will do.
    blas = {**os.environ, "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"}
    python = subprocess.run([*limit, sys.executable, "-c", script], capture_output=True, text=True, env=blas)
    assert python.returncode == 0, python.stderr
    same, warned = python.stdout.split("\n")[:2]
    assert same == "True" and "of the 1000 threads asked for could be made" in warned, python.stdout


@pytest.mark.parametrize("args, message", [
    (["--map", "Mars", "user_program", 10], "--map needs --map-x"),
    (["--map", "Mars", "--map-x", "q:1:2:3", "user_program", 10], "--map-x needs ELEMENT:START:STOP:COUNT"),
    (["--map", "Mars", "--map-x", "a:1:2", "user_program", 10], "--map-x needs ELEMENT:START:STOP:COUNT"),
    (["--map", "Mars", "--map-x", "a:1:2:0", "user_program", 10], "--map-x needs ELEMENT:START:STOP:COUNT"),
    (["--map", "Pluto", "--map-x", "a:1:2:3", "user_program", 10], "--map Pluto: no such body (1 to 2"),
    (["--map", "3", "--map-x", "a:1:2:3", "user_program", 10], "no such body"),
    (["--map", "2", "--map-x", "a:1:2:3", "--map-y", "a:1:2:3", "user_program", 10], "different elements"),
    (["--map", "2", "--map-x", "a:1:2:3", "--energy", "user_program", 10], "--map goes without"),
    (["--map", "2", "--map-x", "a:1:2:3", "user_program", 0], "FRAMES >= 1"),
    (["--map", "2", "--map-x", "a:1:2:3", "--indicator", "fast", "user_program", 1], "megno or survival"),
    (["--map", "2", "--map-x", "a:1:2:3", "--jobs", "0", "user_program", 1], "--jobs needs"),
    (["--map", "2", "--map-x", "a:1:2:3", "--jobs", "4097", "user_program", 1], "1 to 4096"),
    (["--map", "2", "--map-x", "a::2:3", "user_program", 1], "--map-x needs ELEMENT:START:STOP:COUNT"),
    (["--map", "2", "--map-x", "a:1::3", "user_program", 1], "--map-x needs ELEMENT:START:STOP:COUNT"),
    (["--map", "2", "--map-x", "a:1:2:3", "--map-y", "e::0.5:3", "user_program", 1], "--map-y needs"),
    (["--map", "2", "--map-x", "a:1:2:100000", "--map-y", "e:0:0.5:100000", "user_program", 1],
     "a map has at most 10 million points (such as 1000 by 10000, or 3162 by 3162), not 100000 by 100000"),
    (["--map", "2", "--map-x", "a:1:2:3", "--escape", "-1", "user_program", 1], "--escape needs"),
    (["--map-x", "a:1:2:3", "user_program", 1], "go with --map BODY"),
    (["--jobs", "2", "user_program", 1], "go with --map BODY"),
])
def test_orrery_batch_map_usage_errors(args, message):
    result = subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True)
    assert result.returncode == 2 and message in result.stderr and result.stdout == "", result.stderr


def test_orrery_batch_map_draws_its_picture_and_counts_its_statuses(tmp_path):
    sim = planet_and_test_body()
    work = tmp_path / "system.txt"
    sim.write_work_file(str(work))
    result = subprocess.run([BATCH, "--map", "Rock", "--map-x", "a:0.8:1.6:9", "--map-y", "e:0:0.3:4",
                             "--indicator", "survival", "--plot", tmp_path / "plots", work, "100"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    columns, *rows = [line.split() for line in result.stdout.strip().split("\n")]
    assert columns == ["#", "a", "e", "survival", "status", "frames"] and len(rows) == 36
    counts = {s: sum(row[3] == s for row in rows) for s in ("complete", "escape", "encounter", "time", "invalid")}
    assert counts["encounter"] > 0 and counts["complete"] > 0
    summary = ", ".join(f"{n} {s}" for s, n in counts.items())
    assert f"orrery-batch: map of body 2 (Rock): 36 points ({summary})" in result.stderr
    picture = tmp_path / "plots" / "map.png"
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and picture.stat().st_size > 10000
    # A map of the same numbers from Python.
    m = orrery.stability_map(str(work), "Rock", ("a", 0.8, 1.6, 9), ("e", 0, 0.3, 4), 100, indicator="survival",
                             progress=False)
    assert [row[3] for row in rows] == list(m.status.ravel())
    assert [float(row[2]) for row in rows] == list(m.values.ravel())


@pytest.mark.parametrize("y", [None, "a:1:2:3"])
def test_orrery_batch_map_draws_a_map_of_no_orbits(tmp_path, y):
    """Elements that give no orbit at any point (e from 1.5 to 2): the map is
    drawn all the same, its points marked as no orbit, and says so."""
    plots = tmp_path / "plots"
    result = subprocess.run([BATCH, "--map", "Mars", "--map-x", "e:1.5:2:5", *(["--map-y", y] if y else []),
                             "--plot", plots, "user_program", "10"], capture_output=True, text=True)
    points = 5 * (3 if y else 1)
    assert result.returncode == 0, result.stderr
    assert f"{points} points (0 complete, 0 escape, 0 encounter, 0 time, {points} invalid)" in result.stderr
    assert f"map picture in {plots}/map.png" in result.stderr
    picture = (plots / "map.png").read_bytes()
    assert picture[:8] == b"\x89PNG\r\n\x1a\n" and len(picture) > 10000


def test_orrery_batch_map_shows_its_progress_on_a_terminal():
    master, slave = pty.openpty()
    with subprocess.Popen([BATCH, "--map", "Mars", "--map-x", "a:1.3:1.7:3", "user_program", "20000"],
                          stdin=slave, stdout=subprocess.PIPE, stderr=slave) as process:
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        out = process.stdout.read().decode()
        assert process.wait(timeout=120) == 0
    assert len(out.strip().split("\n")) == 4
    text = seen.decode()
    assert "map: " in text and "of 3 points" in text and "orrery-batch: map of body 2 (Mars): 3 points" in text, text
    # The progress line's last state stays on the terminal: the points, their ends and the time taken.
    assert re.search(r"\rmap: 3 points \(3 complete\) in \d+\.\d\d s\r?\norrery-batch: map of body 2", text), text


# ---- The progress bar ---------------------------------------------------------------

MAP_SCRIPT = """
import orrery
sim = orrery.from_elements([1.0, 0.01, 0.0], [[1, 0, 0, 0, 0, 0], [1.6, 0, 0, 180, 0, 0]], step_size=0.03,
                           steps_per_frame=20)
orrery.stability_map(sim, 2, ("a", 1.4, 2.0, {count}), None, {frames}, jobs=2, progress={progress})
print("done", flush=True)
"""


@pytest.mark.parametrize("progress, shown", [("None", True), ("False", False)])
def test_the_progress_bar_on_a_terminal(progress, shown):
    """On a terminal the points done (and the time left while some remain)
    rewrite one line of standard error, which is cleared at the end."""
    master, slave = pty.openpty()
    with subprocess.Popen([sys.executable, "-c", MAP_SCRIPT.format(count=6, frames=50, progress=progress)],
                          stdin=slave, stdout=subprocess.PIPE, stderr=slave) as process:
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the other end closed
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        assert process.wait(timeout=120) == 0 and process.stdout.read() == b"done\n"
    text = seen.decode()
    assert ("stability map: 6 of 6 points (100%)" in text) == shown, text
    if shown:
        assert text.endswith("\r" + " " * 79 + "\r")


def test_the_progress_bar_is_off_without_a_terminal():
    result = subprocess.run([sys.executable, "-c", MAP_SCRIPT.format(count=3, frames=20, progress="None")],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0 and result.stderr == "" and result.stdout == "done\n"


def test_the_progress_bar_in_a_notebook(monkeypatch):
    """In a Jupyter kernel the bar is an HTML progress element, updated in
    place through IPython's display handle."""
    shown = []

    class ZMQInteractiveShell:
        pass

    class HTML:
        def __init__(self, data):
            self.data = data

    class Handle:
        def update(self, html):
            shown.append(("update", html.data))

    def display(html, display_id=False):
        shown.append(("display", html.data))
        assert display_id is True
        return Handle()

    ipython = types.ModuleType("IPython")
    ipython.get_ipython = lambda: ZMQInteractiveShell()
    display_module = types.ModuleType("IPython.display")
    display_module.HTML, display_module.display = HTML, display
    monkeypatch.setitem(sys.modules, "IPython", ipython)
    monkeypatch.setitem(sys.modules, "IPython.display", display_module)
    orrery.stability_map(planet_and_test_body(), 2, ("a", 1.4, 2.0, 4), None, 30, progress=None)
    assert shown and shown[0][0] == "display" and all(kind == "update" for kind, _ in shown[1:])
    assert '<progress value="4" max="4"' in shown[-1][1] and "4 of 4 points (100%)" in shown[-1][1]
    shown.clear()
    orrery.stability_map(planet_and_test_body(), 2, ("a", 1.4, 2.0, 4), None, 30, progress=False)
    assert shown == []


def test_ctrl_c_stops_a_map():
    """Ctrl-C stops a map whose points would run for ages: every point stops
    at its next frame and stability_map raises KeyboardInterrupt."""
    script = MAP_SCRIPT.format(count=4, frames=10 ** 12, progress="True").replace('print("done"', 'print("not stopped"')
    script = "try:\n" + "".join("    " + line + "\n" for line in script.strip().split("\n")) + \
             "except KeyboardInterrupt:\n    print('interrupted', flush=True)\n"
    with subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
        # The bar's first line says the map is under way.
        seen = b""
        while b"stability map:" not in seen:
            chunk = process.stderr.read1(4096)
            assert chunk, seen
            seen += chunk
        process.send_signal(signal.SIGINT)
        out, _ = process.communicate(timeout=120)
    assert out == b"interrupted\n"


# ---- Dask -----------------------------------------------------------------------------

distributed = pytest.importorskip("distributed")


def dask_map(**engine):
    return orrery.stability_map(planet_and_test_body(), "Rock", ("a", 0.75, 1.45, 10), ("e", 0.0, 0.3, 3), 120,
                                progress=False, **engine)


def same_map(a, b):
    return (a.values.tobytes() == b.values.tobytes() and np.array_equal(a.status, b.status) and
            np.array_equal(a.frames, b.frames))


def test_a_map_on_a_local_cluster_of_two_processes_gives_the_bits_of_one_thread():
    one = dask_map(jobs=1)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            client.wait_for_workers(2)
            on_cluster = dask_map(client=client)
            pids = set(client.run(os.getpid).values())
    assert same_map(on_cluster, one)
    assert len(pids) == 2 and os.getpid() not in pids, "two worker processes"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_map_on_a_scheduler_and_a_worker_started_apart_gives_the_bits_of_one_thread(tmp_path):
    """`dask scheduler` and `dask worker`, started as programs on localhost as
    on machines of their own, the worker importing orrery from PYTHONPATH."""
    one = dask_map(jobs=1)
    scheduler_file = tmp_path / "scheduler.json"
    started = []
    try:
        with open(tmp_path / "scheduler.log", "w") as log:
            started.append(subprocess.Popen(["dask", "scheduler", "--host", "127.0.0.1", "--port", str(free_port()),
                                             "--no-dashboard", "--scheduler-file", str(scheduler_file)],
                                            stdout=log, stderr=subprocess.STDOUT))
        # The scheduler writes its file once it listens: wait for it (or for
        # the scheduler to fail), however long it takes.
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            assert started[0].poll() is None, (tmp_path / "scheduler.log").read_text()
            time.sleep(0.01)
        address = json.loads(scheduler_file.read_text())["address"]
        with open(tmp_path / "worker.log", "w") as log:
            started.append(subprocess.Popen(["dask", "worker", address, "--nthreads", "1", "--no-dashboard",
                                             "--host", "127.0.0.1"], stdout=log, stderr=subprocess.STDOUT))
        with distributed.Client(address) as client:
            client.wait_for_workers(1)
            apart = dask_map(client=client)
            assert set(client.run(lambda: __import__("orrery").__file__).values()) == {orrery.__file__}
    finally:
        for process in reversed(started):
            process.terminate()
            process.wait(timeout=60)
    assert same_map(apart, one)


# ---- Dask: workers lost, Ctrl-C ------------------------------------------------------------

def chunk_killer(folder, at, once=True):
    """A worker plugin that kills its worker's process (SIGKILL, as the kernel's OOM killer does) when a map's
    chunk starts to run there: the `at`-th chunk to start on the cluster, counted in files in `folder` so
    that the count goes on across the workers the nannies start again; with `once`, only the first time."""
    from distributed.diagnostics.plugin import WorkerPlugin

    class Chunk_Killer(WorkerPlugin):
        def transition(self, key, start, finish, **kwargs):
            if finish != "executing" or not str(key).startswith("_map_chunk"):
                return
            started = len([name for name in os.listdir(folder) if name.startswith("started")])
            with open(os.path.join(folder, f"started-{started}-{os.getpid()}-{key}"), "w"):
                pass
            if started + 1 >= at and not (once and os.path.exists(os.path.join(folder, "killed"))):
                with open(os.path.join(folder, "killed"), "w") as f:
                    f.write(str(os.getpid()))
                os.kill(os.getpid(), signal.SIGKILL)

    return Chunk_Killer()


@pytest.mark.parametrize("workers", [1, 2])
def test_a_worker_lost_mid_map_leaves_its_chunks_to_the_others(tmp_path, workers):
    """The worker running the map's third chunk dies: its chunks run again on the other worker, or, on a
    cluster of one, on the worker its nanny starts again, which holds nothing of the map (the system goes
    with every task): the map has the bits of one thread."""
    one = dask_map(jobs=1)
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            client.wait_for_workers(workers)
            before = set(client.run(os.getpid).values())
            client.register_worker_plugin(chunk_killer(str(tmp_path), at=3), name="chunk-killer")
            on_cluster = dask_map(client=client)
    killed = int((tmp_path / "killed").read_text())
    assert killed in before, "a worker of the cluster was killed"
    assert len([name for name in os.listdir(tmp_path) if name.startswith("started")]) > 3, "and the map went on"
    assert same_map(on_cluster, one)


def test_a_chunk_that_kills_every_worker_it_runs_on_ends_the_map_naming_the_worker(tmp_path):
    """With no failures allowed, the first worker lost with a chunk ends the map: a RuntimeError that names
    the worker and says the map is not finished (not a TypeError about a CancelledError)."""
    import dask

    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
        with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster:
            with distributed.Client(cluster) as client:
                client.wait_for_workers(1)
                (address,) = client.scheduler_info()["workers"]
                client.register_worker_plugin(chunk_killer(str(tmp_path), at=1), name="chunk-killer")
                with pytest.raises(RuntimeError) as error:
                    dask_map(client=client)
    assert f"lost with worker {address}" in str(error.value) and "not finished" in str(error.value), error.value


def test_ctrl_c_cancels_a_maps_tasks_on_a_cluster():
    """Ctrl-C while a map's chunks run on a worker of one thread: stability_map raises KeyboardInterrupt,
    the chunk running stops (its points at their next step) and frees the worker's thread, and the next
    map runs at once, with its own bits."""
    one = dask_map(jobs=1)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            client.wait_for_workers(1)

            def running():
                return sum(client.run(lambda dask_worker: len(dask_worker.active_threads)).values())

            def interrupt_once_running():
                while running() == 0:
                    time.sleep(0.01)
                os.kill(os.getpid(), signal.SIGINT)

            interrupter = threading.Thread(target=interrupt_once_running)
            interrupter.start()
            try:
                with pytest.raises(KeyboardInterrupt):
                    orrery.stability_map(planet_and_test_body(), "Rock", ("a", 3.0, 4.0, 8), None, 10 ** 12,
                                         progress=False, client=client)
            finally:
                interrupter.join()
            # The chunk stops within a step of its points; a chunk left running would hold the thread for ages.
            deadline = time.monotonic() + 120
            while running() > 0:
                assert time.monotonic() < deadline, "the cancelled chunk still runs"
                time.sleep(0.01)
            after = dask_map(client=client)
    assert same_map(after, one)
