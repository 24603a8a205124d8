#!/usr/bin/python3
"""Python threads advancing Simulations of their own: the speed-up with 1, 2, 4 and 8 threads.

    PYTHONPATH=build/python bench/python_threads.py [WORK_FILE] [FRAMES] [CSV]

Each thread advances its own Simulation FRAMES frames (default: Sun, 100000);
with T threads T times the work is done, so the speed-up is T times the
one-thread time over the T-thread time (T, at best, up to the cores). The
states are checked against one Simulation advanced alone: a speed-up of
wrong bits is no speed-up. Figures to CSV (default
bench/results/python-threads-DATE.csv).
"""
import datetime
import os
import statistics
import sys
import threading
import time

import numpy as np

import orrery


def Timed(name, frames, threads):
    sims = [orrery.load(name, history=0) for _ in range(threads)]
    workers = [threading.Thread(target=s.advance, args=(frames,)) for s in sims]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return time.perf_counter() - start, sims


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "Sun"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    csv = sys.argv[3] if len(sys.argv) > 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "results", f"python-threads-{datetime.date.today()}.csv")
    alone = orrery.load(name, history=0)
    alone.advance(frames)
    cores = len(os.sched_getaffinity(0))
    rows = ["work_file,frames,threads,seconds,speedup,cores,date"]
    base = None
    for threads in (1, 2, 4, 8):
        times = []
        for _ in range(3):
            seconds, sims = Timed(name, frames, threads)
            if not all(np.array_equal(s.state, alone.state) for s in sims):
                print("a thread's state differs from the state advanced alone", file=sys.stderr)
                return 1
            times.append(seconds)
        seconds = statistics.median(times)
        base = seconds if base is None else base
        speedup = threads * base / seconds
        print(f"{threads} threads: {seconds:.3f} s for {threads} x {frames} frames, speed-up {speedup:.2f}"
              f" ({cores} cores)")
        rows.append(f"{os.path.basename(name)},{frames},{threads},{seconds:.4f},{speedup:.3f},{cores},"
                    f"{datetime.date.today()}")
    with open(csv, "w") as f:
        f.write("\n".join(rows) + "\n")
    print(f"written to {csv}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
