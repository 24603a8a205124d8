#!/usr/bin/python3
"""The evaluation, the step and the frame against the straightforward code,
as ratios taken within one run: for each pair (straightforward and fast at
one size), build/bench/bench_core runs just the two, interleaved at random,
REPS repetitions, and the ratio of their medians is one measurement. ROUNDS
such runs give the median and the range of the ratio. The machine is shared
and its speed drifts (other work on the same core changes the caches' and
the memory's share), so a time alone moves from run to run; a ratio within
one run holds better, and its range says how much.

The targets (the reference N-body library's direct sum took about 0.55x
and 0.5x the straightforward time on this machine, so 3x and 4x it are):
- the evaluation at least 5.5x the straightforward one at 8 bodies and 8x
  at 99;
- a step of 8 bodies (the Solar System) within 0.648 us, 2.5x faster than
  that library's Wisdom-Holman step of 1.62 us.

Writes every run as bench/results/core-DATE.csv.
usage: bench/core_ratios.py [ROUNDS] [REPS]   (from the repository folder)
"""
import csv
import datetime
import io
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.environ.get("BENCH_CORE", os.path.join(ROOT, "build", "bench", "bench_core"))
rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5

# (what, straightforward benchmark, fast benchmark, target ratio or None)
pairs = [("evaluation", f"Accelerations<Reference_Accelerations>/{n}", f"Accelerations<Compute_Accelerations>/{n}",
          {8: 5.5, 99: 8.0}.get(n)) for n in (6, 8, 30, 99)]
pairs += [("step", f"Step_Reference/{n}", f"Step/{n}", None) for n in (6, 8, 30, 99)]
pairs += [("frame", f"Frames_Reference/{n}", f"Frames/{n}", None) for n in (6, 99)]


def medians(names):
    pattern = "^(" + "|".join(names) + ")$"
    out = subprocess.run([BENCH, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
                          "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=csv"], capture_output=True, text=True, check=True).stdout
    found = {}
    for row in csv.DictReader(io.StringIO(out[out.index("name,"):])):
        if row["name"].endswith("_median"):
            unit = {"ns": 1.0, "us": 1e3, "ms": 1e6}[row["time_unit"]]
            found[row["name"][:-len("_median")]] = float(row["real_time"]) * unit
    return found


day = datetime.date.today().isoformat()
path = os.path.join(ROOT, "bench", "results", f"core-{day}.csv")
os.makedirs(os.path.dirname(path), exist_ok=True)
results = {}
with open(path, "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["what", "straightforward", "fast", "round", "straightforward_ns", "fast_ns", "ratio", "repetitions",
                "date"])
    for r in range(rounds):
        for what, slow, fast, _ in pairs:
            m = medians([slow, fast])
            results.setdefault(fast, []).append((m[slow], m[fast]))
            w.writerow([what, slow, fast, r + 1, f"{m[slow]:.4g}", f"{m[fast]:.4g}", f"{m[slow] / m[fast]:.3f}",
                        repetitions, day])

print(f"{rounds} runs of {repetitions} interleaved repetitions each, {day}; every run in {os.path.relpath(path, ROOT)}")
print(f"{'':22} {'straightforward':>15} {'fast':>10} {'ratio':>7} {'range':>13}  target")
missed = False
for what, slow, fast, target in pairs:
    runs = results[fast]
    ratios = [s / q for s, q in runs]
    ratio = statistics.median(ratios)
    mark = ""
    if target is not None:
        mark = f">= {target}x " + ("met" if ratio >= target else "NOT MET")
        missed |= ratio < target
    if fast == "Step/8":
        step = statistics.median(q for _, q in runs)
        mark = "at most 648 ns " + ("met" if step <= 648 else "NOT MET")
        missed |= step > 648
    print(f"{what + ' ' + fast.rsplit('/', 1)[1]:22} {statistics.median(s for s, _ in runs):12.0f} ns "
          f"{statistics.median(q for _, q in runs):7.1f} ns {ratio:6.2f}x  {min(ratios):5.2f}-{max(ratios):5.2f}x  {mark}")
sys.exit(1 if missed else 0)
