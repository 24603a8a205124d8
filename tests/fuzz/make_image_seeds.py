"""Writes the image fuzz target's seeds, tests/fuzz/seeds_image/: system
images as the Python module pickles its Simulations, of the kinds programs
make. Run with the built module, from the source folder:

    PYTHONPATH=build/python /usr/bin/python3 tests/fuzz/make_image_seeds.py

Each seed is the image alone (what __getstate__ holds), kept small: a few
recorded rows at most."""
import os
import signal
import sys
import threading
import time

import numpy as np

import orrery

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def interrupted_inside_a_frame(sim):
    """An advance stopped by Ctrl-C part way through a frame of many steps,
    as a user stops one: the frame in progress stays in the image."""
    clock = time.pthread_getcpuclockid(threading.main_thread().ident)
    begun = time.clock_gettime(clock)

    def interrupt():
        while time.clock_gettime(clock) < begun + 0.05:
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=interrupt, daemon=True).start()
    try:
        sim.advance(10 ** 9)
    except KeyboardInterrupt:
        pass
    return sim


def seeds():
    sim = orrery.load(os.path.join(ROOT, "user_program.txt"), history=8)
    sim.advance(5)
    yield "user_program", sim

    sim = orrery.load(os.path.join(ROOT, "Sun.txt"), history=2)
    sim.advance(3)
    yield "sun_rows_full", sim

    sim = orrery.load(os.path.join(ROOT, "gliese876.txt"))
    sim.advance(4)
    yield "gliese876_map_base", sim._map_base()

    sim = orrery.load(os.path.join(ROOT, "kepler-9.txt"), history=0)
    sim.start_megno(3)
    sim.advance(6)
    yield "kepler9_megno", sim

    pair = ([1.0, 1e-3], [[1.0, 0.05, 2.0, 30.0, 40.0, 50.0]])
    sim = orrery.from_elements(*pair, steps_per_frame=10 ** 6, history=4, coordinates="jacobi",
                               time_unit_days=58.1324409, epoch=2451545.0, names=["star", "planet"])
    sim.advance(1)
    sim.start_megno(5)
    yield "pair_megno_inside_a_frame", interrupted_inside_a_frame(sim)

    yield "no_bodies", orrery.from_elements([1.0], np.zeros((0, 6)), history=3)

    sim = orrery.from_elements([1.0, 1e-3], [[float("nan"), 0.1, 0, 0, 0, 0]], history=3)
    sim.advance(2)
    yield "not_a_number", sim

    sim = orrery.load(os.path.join(ROOT, "bench", "planets99.txt"), history=1)
    sim.advance(1)
    yield "planets99", sim


def main():
    folder = os.path.join(HERE, "seeds_image")
    os.makedirs(folder, exist_ok=True)
    for name, sim in seeds():
        (image,) = sim.__getstate__()
        with open(os.path.join(folder, name + ".image"), "wb") as f:
            f.write(image)
        print(f"{name}: {len(image)} bytes, frame {sim.frame}, {sim.n} bodies", file=sys.stderr)


if __name__ == "__main__":
    main()
