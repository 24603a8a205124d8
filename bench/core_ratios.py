#!/usr/bin/python3
"""The evaluation, the step and the frame against the straightforward code,
as ratios taken in one run: build/bench/bench_core with its benchmarks in
random interleaving, repeated, medians. The machine is shared, so a figure
alone moves from run to run; a ratio within one run holds better.

Writes the medians as bench/results/core-DATE.csv and prints the ratios
with the targets they are held to:
- the evaluation at least 5.5x the straightforward one at 8 bodies and 8x
  at 99 (what 3x and 4x the reference N-body library's direct sum come to,
  that library taking about 0.55x and 0.5x of the straightforward time);
- a step of 8 bodies (the Solar System) within 0.648 us, 2.5x faster than
  that library's Wisdom-Holman step of 1.62 us on the same machine.

usage: bench/core_ratios.py [REPETITIONS]   (from the repository folder)
"""
import csv
import datetime
import io
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.environ.get("BENCH_CORE", os.path.join(ROOT, "build", "bench", "bench_core"))
repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 9

only = "Accelerations<(Reference_Accelerations|Compute_Accelerations)>|Step|Frames"
out = subprocess.run([BENCH, f"--benchmark_filter={only}", f"--benchmark_repetitions={repetitions}",
                      "--benchmark_enable_random_interleaving=true",
                      "--benchmark_report_aggregates_only=true", "--benchmark_format=csv"],
                     capture_output=True, text=True, check=True).stdout
medians = {}
for row in csv.DictReader(io.StringIO(out[out.index("name,"):])):
    if row["name"].endswith("_median"):
        unit = {"ns": 1.0, "us": 1e3, "ms": 1e6}[row["time_unit"]]
        medians[row["name"][:-len("_median")]] = float(row["real_time"]) * unit

day = datetime.date.today().isoformat()
os.makedirs(os.path.join(ROOT, "bench", "results"), exist_ok=True)
path = os.path.join(ROOT, "bench", "results", f"core-{day}.csv")
with open(path, "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["benchmark", "median_ns", "repetitions", "date"])
    for name, ns in sorted(medians.items()):
        w.writerow([name, f"{ns:.4g}", repetitions, day])


def ratio(slow, fast):
    return medians[slow] / medians[fast]


print(f"medians of {repetitions} interleaved repetitions, {day}; written to {os.path.relpath(path, ROOT)}")
print(f"{'bodies':>6}  {'straightforward':>15}  {'fast':>10}  {'ratio':>6}  target")
targets = {8: 5.5, 99: 8.0}
failed = []
for n in (6, 8, 30, 99):
    slow, fast = f"Accelerations<Reference_Accelerations>/{n}", f"Accelerations<Compute_Accelerations>/{n}"
    r = ratio(slow, fast)
    target = targets.get(n)
    mark = "" if target is None else (f">= {target}x " + ("met" if r >= target else "NOT MET"))
    if target is not None and r < target:
        failed.append(n)
    print(f"{n:>6}  {medians[slow]:>12.0f} ns  {medians[fast]:>7.1f} ns  {r:>5.2f}x  {mark}")
for n in (6, 8, 30, 99):
    print(f"step {n:>3}: {medians[f'Step_Reference/{n}']:.0f} ns straightforward, {medians[f'Step/{n}']:.0f} ns fast, "
          f"{ratio(f'Step_Reference/{n}', f'Step/{n}'):.2f}x" + ("  (target: at most 648 ns)" if n == 8 else ""))
for n in (6, 99):
    print(f"frame {n:>2}: {ratio(f'Frames_Reference/{n}', f'Frames/{n}'):.2f}x")
sys.exit(1 if failed or medians["Step/8"] > 648 else 0)
