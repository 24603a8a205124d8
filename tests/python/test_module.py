"""The orrery Python module: orrery-batch's numbers to the last bit, its
errors as Python exceptions, any number of independent Simulations."""
import copy
import errno
import os
import pickle
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest

import orrery

BATCH = os.environ["ORRERY_BATCH"]
SOURCE = os.environ["ORRERY_SOURCE"]
PLANETS99 = os.path.join(SOURCE, "bench", "planets99.txt")


def batch(*args):
    """orrery-batch's rows as float64 arrays by frame (its %.17g reads back exactly)."""
    out = subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, check=True).stdout
    header, *lines = out.strip().split("\n")
    return header.split()[2:], {int(line.split()[0]): np.array([float(v) for v in line.split()[1:]]) for line in lines}


@pytest.mark.parametrize("name, frames, every", [("Sun", 3000, 1000), (PLANETS99, 40, 10)])
def test_advance_gives_orrery_batch_bits(name, frames, every):
    _, rows = batch("--every", every, name, frames)
    sim = orrery.load(name)
    assert np.array_equal(sim.state, rows[0])
    for frame in range(every, frames + 1, every):
        sim.advance(every)
        assert sim.frame == frame
        assert np.array_equal(sim.state, rows[frame]), frame
    n = sim.n
    assert np.array_equal(sim.positions, rows[frames][1:1 + 3 * n].reshape(n, 3))
    assert np.array_equal(sim.velocities, rows[frames][1 + 3 * n:].reshape(n, 3))


def test_energy_momentum_and_elements_are_orrery_batchs():
    columns, rows = batch("--elements", "--energy", "--every", "50", "gliese876", 200)
    sim = orrery.load("gliese876")
    for frame in (0, 50, 200):
        sim.advance(frame - sim.frame)
        row = rows[frame]
        assert row[columns.index("E")] == sim.energy()
        elements = sim.elements()
        assert elements.shape == (4, 6)
        assert np.array_equal(elements.ravel(), row[columns.index("a1"):columns.index("E")])
    # The angular momentum orrery-batch measures its change by: its own
    # change over the run is as small as batch reports.
    L0 = orrery.load("gliese876").angular_momentum()
    columns, rows = batch("--momentum", "gliese876", 200)
    sim = orrery.load("gliese876")
    sim.advance(200)
    L = sim.angular_momentum()
    assert L.shape == (3,) and np.linalg.norm(L0) > 0
    assert abs(np.linalg.norm(L - L0) / np.linalg.norm(L0) - rows[200][columns.index("dL_rel")]) < 1e-15


def test_history_is_a_copy_that_stays_valid():
    sim = orrery.load("kepler-9")
    sim.advance(30)
    first = sim.history()
    kept = first.copy()
    assert first.shape == (30, 6 * 3 + 1)
    sim.advance(20)
    assert np.array_equal(first, kept), "the earlier copy is untouched"
    later = sim.history()
    assert later.shape == (50, 19)
    assert np.array_equal(later[:30], first)
    _, rows = batch("--every", 1, "kepler-9", 49)
    assert all(np.array_equal(later[r], rows[r]) for r in range(50))
    sim.restart()
    assert sim.frame == 0 and sim.history().shape == (0, 19) and np.array_equal(sim.state, rows[0])


def test_properties_from_the_work_file():
    sim = orrery.load("Sun.txt")
    assert (sim.n, sim.step_size, sim.steps_per_frame, sim.name) == (8, 0.001, 4, "Sun")
    assert sim.names[0] == "Sun" and sim.names[3] == "Earth" and len(sim.names) == 9
    assert sim.time_unit_days == 58.1324409
    assert sim.masses.shape == (9,) and sim.masses[0] == 1.0 and sim.masses[3] == 3.0404326333266026e-6
    assert sim.radii.shape == (8,) and sim.radii[4] == 0.120
    plain = orrery.from_elements([1.0], np.zeros((0, 6)))
    assert plain.names is None and plain.time_unit_days is None and plain.n == 0


def test_from_elements_is_the_work_file_it_stands_for(tmp_path):
    text = """n = 2
h = 0.001
k = 10
m0 = 1.0
bodies =
1e-3   1.0    0.02   0.0    100   103    0.0    0.05
3e-4   1.52   0.09   1.85   19.4  287    49.6   0.03
p = 365
e = 500
"""
    path = tmp_path / "pair.txt"
    path.write_text(text)
    loaded = orrery.load(str(path))
    loaded.advance(100)
    want = loaded.state
    built = orrery.from_elements([1.0, 1e-3, 3e-4], [[1.0, 0.02, 0.0, 100, 103, 0.0], [1.52, 0.09, 1.85, 19.4, 287, 49.6]],
                                 radii=[0.05, 0.03], step_size=0.001, steps_per_frame=10, names=["Star", "b", "c"])
    built.advance(100)
    assert np.array_equal(built.state, want)
    assert built.names == ["Star", "b", "c"] and np.array_equal(built.radii, [0.05, 0.03])

    # Written out and read back: the same state, to rounding, from frame 0.
    built.write_work_file(str(tmp_path / "after.txt"))
    positions, velocities = built.positions, built.velocities
    again = orrery.load(str(tmp_path / "after.txt"))
    assert (tmp_path / "after.txt").read_text().startswith("Work File written by orrery's Python module:")
    assert again.names == ["Star", "b", "c"] and again.frame == 0
    assert np.allclose(again.positions, positions, rtol=0, atol=1e-13)
    assert np.allclose(again.velocities, velocities, rtol=0, atol=1e-13)


@pytest.mark.parametrize("where, error, number", [
    ("missing/after.txt", FileNotFoundError, errno.ENOENT),
    ("folder", IsADirectoryError, errno.EISDIR),
    ("file/after.txt", NotADirectoryError, errno.ENOTDIR),
])
def test_a_work_file_that_cannot_be_written_raises_oserror(tmp_path, where, error, number):
    """A file that cannot be written is an OSError with its errno and the
    path, as open() would raise it, and nothing is left behind."""
    (tmp_path / "folder").mkdir()
    (tmp_path / "file").write_text("")
    path = str(tmp_path / where)
    with pytest.raises(error) as caught:
        orrery.load("kepler-9").write_work_file(path)
    assert caught.value.errno == number and caught.value.filename == path, caught.value
    assert "no Work File written" in str(caught.value) and not isinstance(caught.value, ValueError)
    assert sorted(os.listdir(tmp_path)) == ["file", "folder"] and os.listdir(tmp_path / "folder") == []


def test_a_state_no_work_file_can_hold_raises_valueerror(tmp_path):
    sim = orrery.load(os.path.join(SOURCE, "tests", "fixtures", "coincident.txt"))
    sim.advance(1)  # two bodies in one place: the state is NaN, on no orbit
    with pytest.raises(ValueError, match="body 1 is on neither an ellipse nor a hyperbola") as caught:
        sim.write_work_file(str(tmp_path / "open.txt"))
    assert not isinstance(caught.value, OSError) and os.listdir(tmp_path) == []


def test_simulations_are_independent():
    """Any number live side by side: loading, advancing or failing to load
    one leaves every other's state bit for bit as it was."""
    first = orrery.load("Sun")
    first.advance(3)
    kept = first.state
    with pytest.raises(orrery.WorkFileError):
        orrery.load("no-such-system")
    second = orrery.load("HD106315")
    same = orrery.load("Sun")
    second.advance(40)
    same.advance(3)
    assert first.frame == 3 and np.array_equal(first.state, kept)
    assert np.array_equal(same.state, kept) and same.history().shape == (3, 49)
    assert second.n == 2 and second.frame == 40 and first.n == 8
    assert not hasattr(orrery, "ReplacedError")


@pytest.mark.parametrize("how", ["copy", "deepcopy", "pickle"])
def test_a_copy_has_the_exact_state_and_goes_on_identically(how):
    """A copy (copy.copy, copy.deepcopy, pickle) is a Simulation of its own
    with the same bits: states, recorded rows, frame, items; advanced on, it
    stays equal to the original advanced alike, and neither moves the other."""
    make = {"copy": copy.copy, "deepcopy": copy.deepcopy, "pickle": lambda s: pickle.loads(pickle.dumps(s))}[how]
    sim = orrery.load("gliese876")
    sim.advance(37)
    twin = make(sim)
    assert twin is not sim and twin.frame == 37 and twin.history_rows == sim.history_rows
    assert np.array_equal(twin.state, sim.state) and np.array_equal(twin.history(), sim.history())
    assert (twin.names, twin.name, twin.coordinates, twin.epoch, twin.time_unit_days) == \
        (sim.names, sim.name, sim.coordinates, sim.epoch, sim.time_unit_days)
    twin.advance(25)
    assert sim.frame == 37, "advancing the copy leaves the original"
    sim.advance(25)
    assert np.array_equal(twin.state, sim.state) and np.array_equal(twin.history(), sim.history())
    twin.restart()
    sim.restart()
    assert np.array_equal(twin.state, sim.state), "the elements came along: the same start again"


def test_a_pickled_simulation_goes_on_in_another_process():
    sim = orrery.solar_system("2001-02-03", history=0)
    sim.advance(10)
    script = """
import pickle, sys
sim = pickle.loads(sys.stdin.buffer.read())
sim.advance(90)
sys.stdout.buffer.write(pickle.dumps((sim.frame, sim.state, sim.date)))
"""
    out = subprocess.run([sys.executable, "-c", script], input=pickle.dumps(sim), capture_output=True, check=True,
                         timeout=120).stdout
    frame, state, date = pickle.loads(out)
    sim.advance(90)
    assert frame == 100 and np.array_equal(state, sim.state) and date == sim.date


@pytest.mark.parametrize("damage", ["empty", "foreign", "truncated", "longer"])
def test_bytes_that_are_no_simulation_are_refused(damage):
    (image,) = orrery.load("kepler-9").__getstate__()
    bad = {"empty": b"", "foreign": b"not a system image at all", "truncated": image[:len(image) // 2],
           "longer": image + b"\0"}[damage]
    blank = orrery.Simulation.__new__(orrery.Simulation)
    with pytest.raises(ValueError, match="no Simulation can be made from these bytes"):
        blank.__setstate__((bad,))


def image_fields(image):
    """A system image's leading fields, as Write_System_Image lays them out
    (little-endian): the model, the frame in progress, the step, the three
    states, the history's counts and rows; then the rest as bytes."""
    at = 8
    def take(form):
        nonlocal at
        values = struct.unpack_from("<" + form, image, at)
        at += struct.calcsize("<" + form)
        return values
    ready, n = take("ii")
    fields = {"ready": ready, "n": n, "masses": take(f"{n + 1}d") if ready else ()}
    fields["part"], fields["integrator"] = take("qi")
    fields["work"] = take(f"{fields['integrator']}d") if ready and fields["part"] >= 0 else ()
    fields["step"], fields["steps"] = take("di")
    fields["states"] = [take(f"{6 * n + 1}d") if take("i")[0] else None for _ in range(3)]
    fields["history"] = take("iiiqq")
    fields["rows"] = take(f"{fields['history'][1] * fields['history'][2]}d")
    fields["rest"] = image[at:]
    return fields


def image_of(fields):
    def put(form, values):
        return struct.pack(f"<{len(values)}{form}", *values)
    out = b"ORRERYS2" + put("i", (fields["ready"], fields["n"])) + put("d", fields["masses"])
    out += struct.pack("<qi", fields["part"], fields["integrator"]) + put("d", fields["work"])
    out += struct.pack("<di", fields["step"], fields["steps"])
    for state in fields["states"]:
        out += put("i", (0,)) if state is None else put("i", (1,)) + put("d", state)
    return out + struct.pack("<iiiqq", *fields["history"]) + put("d", fields["rows"]) + fields["rest"]


def pickle_with_image(sim, image):
    """A real pickle of `sim` (protocol 3: no frames) with its image swapped for `image`."""
    (real,) = sim.__getstate__()
    data = pickle.dumps(sim, protocol=3)
    held = b"B" + struct.pack("<I", len(real)) + real
    assert data.count(held) == 1
    return data.replace(held, b"B" + struct.pack("<I", len(image)) + image)


def no_model(f):
    # What a system into which nothing was loaded writes: no bodies, states of one slot.
    f.update(ready=0, n=0, masses=(), part=-1, integrator=0, work=(), states=[(0.0,)] * 3, rows=(),
             history=(f["history"][0], 0, 0, 1, 0))


def no_current_state(f):
    f["states"][1] = None


def rows_of_another_length(f):
    capacity, rows, width, generation, frames = f["history"]
    f.update(history=(capacity, rows, width - 6, generation, frames), rows=f["rows"][:rows * (width - 6)])


@pytest.mark.parametrize("craft, reason", [
    (no_model, "the system image holds no model"),
    (lambda f: (no_model(f), f.update(states=[None] * 3)), "the system image holds no model"),
    (no_current_state, "the system image holds no current state"),
    (lambda f: f["states"].__setitem__(0, None), "the system image holds no initial state"),
    (lambda f: f["states"].__setitem__(2, None), "the system image holds no next state"),
    (rows_of_another_length, "history rows are not as long as its states"),
    (lambda f: f.update(history=f["history"][:4] + (1,)), "more rows than frames"),
], ids=["no model", "no model or states", "no current state", "no initial state", "no next state",
        "rows of another length", "more rows than frames"])
def test_a_crafted_image_in_a_real_pickle_is_refused_in_words(craft, reason):
    """A pickle whose image is of no system a program writes (no model; a
    model without its states; rows of another width) is a ValueError that
    says why, never a Simulation whose masses, energy or time crash."""
    sim = orrery.load("user_program", history=10)
    sim.advance(3)
    fields = image_fields(sim.__getstate__()[0])
    assert image_of(fields) == sim.__getstate__()[0]
    craft(fields)
    with pytest.raises(ValueError, match="no Simulation can be made from these bytes: .*" + reason):
        pickle.loads(pickle_with_image(sim, image_of(fields)))


def odd_but_real(kind):
    """Simulations that programs do make, however unusual."""
    if kind == "no bodies":
        return orrery.from_elements([1.0], np.zeros((0, 6)))
    if kind == "no history":
        sim = orrery.load("kepler-9", history=0)
        sim.advance(5)
        return sim
    if kind == "map base":
        sim = orrery.load("gliese876")
        sim.advance(5)
        return sim._map_base()
    if kind == "not a number":
        # Two bodies in one place: the state turns NaN in the first frame
        # (with a warning). from_elements refuses elements that give none.
        sim = orrery.load(os.path.join(SOURCE, "tests", "fixtures", "coincident.txt"))
        with pytest.warns(orrery.PlausibilityWarning):
            sim.advance(1)
        assert np.isnan(sim.state).any()
        return sim
    raise AssertionError(kind)


@pytest.mark.parametrize("kind", ["no bodies", "no history", "map base", "not a number"])
def test_unusual_simulations_still_pickle(kind):
    """What programs do make is read back: a system of no bodies, one that
    records no history (history=0, a map's base), a state of NaN."""
    sim = odd_but_real(kind)
    twin = pickle.loads(pickle.dumps(sim))
    assert twin.n == sim.n and twin.history_rows == sim.history_rows and twin.frame == sim.frame
    assert np.array_equal(twin.state, sim.state, equal_nan=True)
    assert np.array_equal(twin.masses, sim.masses) and twin.time == sim.time
    twin.advance(2)
    sim.advance(2)
    assert np.array_equal(twin.state, sim.state, equal_nan=True)
    assert np.array_equal(twin.history(), sim.history(), equal_nan=True)


def test_the_history_kept_is_a_choice():
    """history= caps the rows recorded (0: none, for ensembles); the states
    are those of the whole record."""
    whole, short, none = orrery.load("kepler-9"), orrery.load("kepler-9", history=10), orrery.load("kepler-9", history=0)
    for sim in (whole, short, none):
        sim.advance(30)
    assert (whole.history_rows, short.history_rows, none.history_rows) == (100000, 10, 0)
    assert whole.history().shape == (30, 19) and none.history().shape == (0, 19)
    assert np.array_equal(short.history(), whole.history()[:10])
    assert np.array_equal(short.state, whole.state) and np.array_equal(none.state, whole.state)
    for bad in (-1, 100001):
        with pytest.raises(ValueError, match="history must be 0 to 100000"):
            orrery.load("kepler-9", history=bad)


def test_threads_advancing_their_own_simulations_give_the_serial_bits():
    names = ["Sun", "gliese876", "kepler-9", "HD106315", "unstable", PLANETS99]
    frames = {name: 60 if name == PLANETS99 else 3000 for name in names}
    serial = {}
    for name in names:
        sim = orrery.load(name, history=0)
        sim.advance(frames[name])
        serial[name] = sim.state
    sims = {name: orrery.load(name, history=0) for name in names}
    threads = [threading.Thread(target=sims[name].advance, args=(frames[name],)) for name in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for name in names:
        assert np.array_equal(sims[name].state, serial[name]), name


def test_one_simulation_shared_by_threads_takes_them_in_turn():
    """Two threads advancing the same Simulation and a third reading it make
    200 whole frames between them: the bits of 200 frames in one thread."""
    alone = orrery.load("gliese876")
    alone.advance(200)
    shared = orrery.load("gliese876")
    seen = []
    def read():
        for _ in range(200):
            seen.append(shared.frame)
    threads = [threading.Thread(target=shared.advance, args=(100,)) for _ in range(2)]
    threads.append(threading.Thread(target=read))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert shared.frame == 200 and np.array_equal(shared.state, alone.state)
    assert np.array_equal(shared.history(), alone.history())
    assert seen == sorted(seen) and all(f in (0, 100, 200) or 0 < f < 200 for f in seen)


@pytest.mark.parametrize("what, call, error, code", [
    ("masses of two dimensions", lambda: orrery.from_elements([[1.0, 0.1]], np.zeros((1, 6))), ValueError, None),
    ("elements of five columns", lambda: orrery.from_elements([1.0, 0.1], np.zeros((1, 5))), ValueError, None),
    ("elements for another N", lambda: orrery.from_elements([1.0, 0.1], np.zeros((2, 6))), ValueError, None),
    ("radii for another N", lambda: orrery.from_elements([1.0, 0.1], np.ones((1, 6)), radii=[1, 2]), ValueError, None),
    ("no masses at all", lambda: orrery.from_elements([], np.zeros((0, 6))), ValueError, None),
    ("masses that are words", lambda: orrery.from_elements(["sun", "b"], np.ones((1, 6))), ValueError, None),
    ("a NaN mass", lambda: orrery.from_elements([1.0, float("nan")], np.ones((1, 6))), ValueError, None),
    ("a NaN central mass", lambda: orrery.from_elements([float("nan")], np.zeros((0, 6))), ValueError, None),
    ("a negative mass", lambda: orrery.from_elements([1.0, -1e-3], np.ones((1, 6))), orrery.WorkFileError, -102),
    ("100 bodies", lambda: orrery.from_elements(np.ones(101), np.ones((100, 6))), orrery.WorkFileError, -104),
    ("names for another N", lambda: orrery.from_elements([1.0, 0.1], np.ones((1, 6)), names=["a"]), ValueError, None),
    ("a missing Work File", lambda: orrery.load("/no/such/file.txt"), orrery.WorkFileError, -100),
    ("a folder as the Work File", lambda: orrery.load(SOURCE), orrery.WorkFileError, -100),
    ("an empty name", lambda: orrery.load(""), ValueError, None),
    ("a count beyond an int", lambda: orrery.load(os.path.join(SOURCE, "tests", "python", "huge_count.txt")),
     orrery.WorkFileError, -104),
])
def test_bad_input_raises(what, call, error, code):
    with pytest.raises(error) as caught:
        call()
    if code is not None:
        assert caught.value.code == code, what
        assert caught.value.explanation in str(caught.value)


def test_frames_below_zero_and_a_broken_file(tmp_path):
    sim = orrery.load("Sun")
    with pytest.raises(ValueError, match="frames must be 0 or more"):
        sim.advance(-1)
    sim.advance(0)
    assert sim.frame == 0
    broken = tmp_path / "broken.txt"
    broken.write_text("n = 2\nh = 0.01\nk = 1\nm0 = 1\nbodies =\n1 2 3\n")
    with pytest.raises(orrery.WorkFileError) as caught:
        orrery.load(str(broken))
    assert caught.value.code == -10 and "body line 1 does not hold eight numbers" in caught.value.explanation
    assert sim.frame == 0 and sim.n == 8, "and the Sun goes on"


def test_the_data_folders(tmp_path, monkeypatch):
    (tmp_path / "mine.txt").write_text(open(os.path.join(SOURCE, "user_program.txt")).read())
    monkeypatch.setenv("ORRERY_DATA", str(tmp_path))
    monkeypatch.chdir("/")
    assert orrery.load("mine").n == 2  # from ORRERY_DATA
    assert orrery.load("gliese876").n == 4  # from the module's data folder


def test_the_readme_example_plots(tmp_path):
    out = tmp_path / "orbits.png"
    env = dict(os.environ, PYTHONPATH=os.path.dirname(orrery.__file__))
    subprocess.run([sys.executable, os.path.join(SOURCE, "python", "examples", "plot_orbit.py"), str(out)],
                   check=True, env=env, cwd=tmp_path)
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and out.stat().st_size > 10000


def run_script(script, timeout=120):
    """Runs `script` in an interpreter of its own; a hang ends at the timeout,
    which only a broken module reaches."""
    try:
        return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as hang:
        pytest.fail(f"the interpreter hung: {hang.stdout!r} {hang.stderr!r}")


HUGE_STEPS = os.path.join(SOURCE, "tests", "fixtures", "huge_steps.txt")
# A script's start: a thread advancing a frame that takes hours, known to be
# under way from its processor time (`clock`).
ADVANCING = f"""
import os, signal, threading, time
import orrery
sim = orrery.load({HUGE_STEPS!r})
worker = threading.Thread(target=sim.advance, args=(1,), daemon=True)
worker.start()
clock = time.pthread_getcpuclockid(worker.ident)
while time.clock_gettime(clock) < 0.2:
    time.sleep(0.001)
"""


def test_advance_lets_other_threads_run():
    """While one thread advances a frame that takes hours, this one runs
    Python: between two of its looks the advance's thread has gone on
    working (its processor time grew) and is still in the advance. Were the
    GIL held, this thread would stand still until the advance ended, and
    the script would hang."""
    script = ADVANCING + """
first = time.clock_gettime(clock)
while time.clock_gettime(clock) < first + 0.2:
    sum(range(1000))  # Python running here while the advance goes on
print("ran while advancing", worker.is_alive(), sim is not None, flush=True)
os._exit(0)
"""
    result = run_script(script)
    assert result.stdout == "ran while advancing True True\n", result.stderr


def test_a_thread_waiting_for_an_advance_leaves_the_interpreter_running():
    """One thread advances a frame that takes hours, a second reads sim.time
    over and over, each time waiting for its turn between two pieces of the
    advance: this thread still runs Python meanwhile and gets its Ctrl-C.
    The advance is known to be under way from its thread's processor time."""
    script = ADVANCING + """
reads = [0]
def read():
    while True:
        sim.time
        reads[0] += 1
reader = threading.Thread(target=read, daemon=True)
reader.start()
while reads[0] < 10:
    time.sleep(0.001)  # the reader takes the GIL here, if it can
print("running", reader.is_alive(), worker.is_alive(), flush=True)
try:
    os.kill(os.getpid(), signal.SIGINT)
    for _ in range(1000):
        time.sleep(0.001)
    print("no interrupt", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
os._exit(0)
"""
    result = run_script(script)
    assert result.stdout == "running True True\ninterrupted\n", result.stderr


def test_other_threads_get_their_turn_inside_a_long_frame():
    """While one thread advances a frame that takes hours, this one reads the
    Simulation twenty times, each time after the advance has worked on since
    the read before (its processor time grew): every read gets in between two
    pieces of the one frame, which is still being advanced at the end. Were
    the system held for whole frames, the first read would wait for hours."""
    script = ADVANCING + """
seen = set()
for _ in range(20):
    seen.add((sim.frame, sim.time))
    read_at = time.clock_gettime(clock)
    while time.clock_gettime(clock) <= read_at + 0.01:
        time.sleep(0.001)
print(sorted(seen), worker.is_alive(), flush=True)
os._exit(0)
"""
    result = run_script(script)
    assert result.stdout == "[(0, 0.0)] True\n", result.stderr


def test_ctrl_c_stops_an_advance_inside_its_frame():
    """Ctrl-C while this thread advances a frame that takes hours raises
    KeyboardInterrupt from the advance, inside the frame: the Simulation is
    left at frame 0, its state untouched, and goes on being used."""
    script = f"""
import os, signal, threading, time
import numpy as np
import orrery
sim = orrery.load({HUGE_STEPS!r})
start = sim.state
clock = time.pthread_getcpuclockid(threading.main_thread().ident)
begun = time.clock_gettime(clock)
def interrupt():
    # Only the advance makes this thread work 0.2 s more.
    while time.clock_gettime(clock) < begun + 0.2:
        time.sleep(0.001)
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt, daemon=True).start()
try:
    sim.advance(1)
    print("not interrupted", flush=True)
except KeyboardInterrupt:
    print("interrupted", sim.frame, np.array_equal(sim.state, start), sim.n, flush=True)
os._exit(0)
"""
    result = run_script(script)
    assert result.stdout == "interrupted 0 True 2\n", result.stderr


def test_an_advance_stopped_inside_a_frame_goes_on_with_the_same_bits():
    """Frames of 100,000 steps, an advance stopped by Ctrl-C wherever it is
    (most likely part way through a frame): the Simulation is at its last
    whole frame, and advanced on it gives the bits of the same frames
    advanced in one go, history included."""
    script = f"""
import os, pickle, signal, sys, threading, time
import orrery
pair = {PAIR!r}
sim = orrery.from_elements(*pair, steps_per_frame=100000)
clock = time.pthread_getcpuclockid(threading.main_thread().ident)
begun = time.clock_gettime(clock)
def interrupt():
    while time.clock_gettime(clock) < begun + 0.3:
        time.sleep(0.001)
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt, daemon=True).start()
try:
    sim.advance(10**9)
except KeyboardInterrupt:
    pass
stopped = (sim.frame, sim.state)
sim.advance(3)
sys.stdout.buffer.write(pickle.dumps((stopped, sim.frame, sim.state, sim.history())))
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, timeout=300)
    assert result.returncode == 0, result.stderr
    (frame, state), frames, last, history = pickle.loads(result.stdout)
    assert frames == frame + 3
    alone = orrery.from_elements(*PAIR, steps_per_frame=100000)
    alone.advance(frame)
    assert np.array_equal(alone.state, state)
    alone.advance(3)
    assert np.array_equal(alone.state, last) and np.array_equal(alone.history(), history)


@pytest.mark.parametrize("what, use", [
    ("a failed load raising its error", "orrery.load('no-such-system')"),
    ("the names building their list", "sim.names"),
])
def test_a_finaliser_may_use_the_simulation_while_a_result_is_built(what, use):
    """A collection runs Python (a gc callback here, as a finaliser would) at
    any allocation; one that lets a thread in to read the Simulation while the
    module builds a result must not hang the process."""
    # The callback acts only at a collection that starts on the line of the
    # use. With a threshold of 1 a new object starts one, but one taken from
    # the interpreter's free lists does not: the lists held empty them.
    script = f"""
import gc, sys, threading
import orrery
sim = orrery.load("user_program")
armed = [False]
seen = []
def callback(phase, info):
    if armed[0] and phase == "start" and sys._getframe(1).f_lineno == USE_LINE:
        armed[0] = False
        reader = threading.Thread(target=lambda: seen.append(sim.n))
        reader.start()
        reader.join()
gc.callbacks.append(callback)
USE_LINE = sys._getframe().f_lineno + 6
for attempt in range(64):
    held = [[] for _ in range(200)]
    gc.set_threshold(1)
    armed[0] = True
    try:
        {use}
    except orrery.WorkFileError:
        pass
    armed[0] = False
    gc.set_threshold(700)
    if seen:
        break
print("done", seen, flush=True)
"""
    result = run_script(script, timeout=60)
    assert result.stdout == "done [2]\n", what + ": " + result.stderr


def test_advance_0_on_an_earlier_simulation_changes_nothing():
    first = orrery.load("Sun")
    orrery.load("user_program").advance(5)
    kept = first.state
    first.advance(0)
    assert first.frame == 0 and np.array_equal(first.state, kept)


@pytest.mark.parametrize("what, call", [
    ("names that are no strings", lambda: orrery.from_elements([1.0, 0.1], np.ones((1, 6)), names=["a", 3])),
    ("names as one string", lambda: orrery.from_elements([1.0, 0.1], np.ones((1, 6)), names="ab")),
    ("a time unit that is a word", lambda: orrery.from_elements([1.0, 0.1], np.ones((1, 6)), time_unit_days="x")),
    ("a step that is a word", lambda: orrery.from_elements([1.0, 0.1], np.ones((1, 6)), step_size="x")),
    ("frames that are a word", lambda: orrery.load("Sun").advance("x")),
])
def test_wrong_types_raise_type_error(what, call):
    with pytest.raises(TypeError):
        call()


PAIR = ([1.0, 1e-3, 3e-4], [[1.0, 0.02, 0, 100, 103, 0], [1.52, 0.09, 1.85, 19.4, 287, 49.6]])


def test_names_read_back_as_written(tmp_path):
    names = ["Sun", "x" * 31, "Holiday 2 (made-up): a+b"]
    path = tmp_path / "named.txt"
    orrery.from_elements(*PAIR, names=names).write_work_file(str(path))
    assert orrery.load(str(path)).names == names


@pytest.mark.parametrize("name, problem", [
    ("Holiday=2", "'='"), ("", "empty"), (" padded", "blank"), ("padded ", "blank"), ("x" * 32, "31 characters"),
    ("tab\there", "cannot be shown"), ("caf\u00e9", "cannot be shown"),
])
def test_names_that_would_not_read_back_are_refused(name, problem):
    with pytest.raises(ValueError, match=problem):
        orrery.from_elements(*PAIR, names=["Sun", name, "b"])


def test_a_work_file_name_of_32_characters_ignores_the_list(tmp_path, capfd):
    path = tmp_path / "long.txt"
    orrery.from_elements(*PAIR).write_work_file(str(path))
    path.write_text(path.read_text() + "names =\nSun\n" + "x" * 32 + "\nb\n")
    assert orrery.load(str(path)).names is None
    assert "the names are ignored: a name is longer than 31 characters" in capfd.readouterr().err


def test_numbers_ignore_a_comma_decimal_locale(tmp_path):
    """A program that sets a locale with a decimal comma reads and writes Work
    Files as in the C locale: the same state, the same bytes."""
    folder = tmp_path / "locales"
    folder.mkdir()
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(folder / "de_DE.UTF-8")],
                          capture_output=True, text=True)
    if made.returncode not in (0, 1) or not (folder / "de_DE.UTF-8").exists():
        pytest.skip("no de_DE locale can be made here: " + made.stderr)
    script = f"""
import locale
import orrery
plain = orrery.load("Sun")
state = list(plain.state)
plain.write_work_file({str(tmp_path / "c.txt")!r})
locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
assert locale.localeconv()["decimal_point"] == ","
sim = orrery.load("Sun")
print(list(sim.state) == state, sim.step_size, sim.time_unit_days)
sim.write_work_file({str(tmp_path / "de.txt")!r})
"""
    env = dict(os.environ, LOCPATH=str(folder))
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    sun = orrery.load("Sun")
    assert result.stdout == f"True {sun.step_size} {sun.time_unit_days}\n", result.stderr
    assert (tmp_path / "de.txt").read_bytes() == (tmp_path / "c.txt").read_bytes()


@pytest.mark.parametrize("coordinates", ["heliocentric", "jacobi", "barycentric"])
def test_from_elements_in_each_frame_is_the_work_file(tmp_path, coordinates):
    """coordinates= is the Work File's Coordinates item: the same bits, the
    elements given back in that frame, and a written file in it again."""
    elements = [[0.35, 0.2, 3.0, 355, 234, 10], [2.16, 0.25, 1.5, 294.6, 48.8, 20], [3.47, 0.03, 2.0, 325.7, 50.3, 30]]
    masses = [0.32, 2.05e-5, 6.82e-4, 2.17e-3]
    body = "".join(f"{m} {' '.join(map(str, e))} 0.05\n" for m, e in zip(masses[1:], elements))
    path = tmp_path / "framed.txt"
    path.write_text(f"n = 3\nh = 0.0015\nk = 5\nm0 = 0.32\nbodies =\n{body}p = 1\ne = 1\n"
                    f"Coordinates =\n{coordinates}\nEpoch =\n2450602.093\n")
    loaded = orrery.load(str(path))
    want = loaded.state
    built = orrery.from_elements(masses, elements, step_size=0.0015, steps_per_frame=5, coordinates=coordinates,
                                 epoch=2450602.093)
    assert np.array_equal(built.state, want)
    assert built.coordinates == coordinates and built.epoch == 2450602.093
    if coordinates != "barycentric":
        got = built.elements()
        assert np.allclose(got[:, 0], [e[0] for e in elements], rtol=1e-12, atol=0)
        assert np.allclose(got[:, 1], [e[1] for e in elements], rtol=1e-11, atol=0)
    built.advance(50)
    positions = built.positions
    built.write_work_file(str(tmp_path / "after.txt"))
    again = orrery.load(str(tmp_path / "after.txt"))
    assert again.coordinates == coordinates
    assert np.allclose(again.positions, positions, rtol=0, atol=1e-12)
    with pytest.raises(ValueError, match="coordinates"):
        orrery.from_elements(masses, elements, coordinates="astrocentric")
