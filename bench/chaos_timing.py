#!/usr/bin/python3
"""What the chaos indicators and the stability maps cost, from bench_core.

- The indicators' cost: for each size, frames of 10 steps with the
  variational equations against the same frames without them, the two
  benchmarks alone in one run, interleaved at random, REPS repetitions; the
  ratio of their medians is one measurement, ROUNDS such runs give its
  median and range (the machine is shared and its speed drifts; a ratio
  within one run holds better than a time). Goal: under 2.5x.
- The step of 2 and 3 bodies, one Integrator_Step (Step) or one
  Integrator_Step_Variational (Step_Variational) a call, and within whole
  frames (Steps_In_Frames), in ns a step, medians of the rounds. Goal: at
  most 200 ns.
- A 32 x 16 stability map (Map_Of_32_By_16) on 1, 2, 4 and 8 threads: the
  points a second and the speed-up over one thread, medians of the rounds.
  Goal: at least 0.8 times the threads, up to the cores.

Writes every measurement to bench/results/chaos-DATE.csv.
usage: bench/chaos_timing.py [ROUNDS] [REPS]   (from the repository folder;
BENCH_CORE names another bench_core than build/bench/bench_core)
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


def medians(names, items=False):
    """Each benchmark's median time in ns (or its items a second)."""
    pattern = "^(" + "|".join(names) + ")$"
    out = subprocess.run([BENCH, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
                          "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=csv"], capture_output=True, text=True, check=True).stdout
    found = {}
    for row in csv.DictReader(io.StringIO(out[out.index("name,"):])):
        if row["name"].endswith("_median"):
            name = row["name"][:-len("_median")]
            if items:
                found[name] = float(row["items_per_second"])
            else:
                found[name] = float(row["real_time"]) * {"ns": 1.0, "us": 1e3, "ms": 1e6}[row["time_unit"]]
    return found


day = datetime.date.today().isoformat()
path = os.path.join(ROOT, "bench", "results", f"chaos-{day}.csv")
os.makedirs(os.path.dirname(path), exist_ok=True)
sizes = (2, 3, 6, 8, 30, 99)
ratios = {n: [] for n in sizes}
steps = {}
points = {}
with open(path, "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["what", "benchmark", "round", "value", "unit"])
    for r in range(rounds):
        for n in sizes:
            plain, variational = f"Steps_In_Frames<false>/{n}", f"Steps_In_Frames<true>/{n}"
            m = medians([plain, variational])
            ratios[n].append(m[variational] / m[plain])
            for name in (plain, variational):
                w.writerow(["frame of 10 steps", name, r + 1, f"{m[name]:.1f}", "ns"])
                if n <= 3:
                    steps.setdefault(name, []).append(m[name] / 10)
            w.writerow(["indicators' cost", f"{n} bodies", r + 1, f"{ratios[n][-1]:.4f}", "ratio"])
        singles = ["Step/2", "Step/3", "Step_Variational/2", "Step_Variational/3"]
        m = medians(singles)
        for name in singles:
            steps.setdefault(name, []).append(m[name])
            w.writerow(["one step a call", name, r + 1, f"{m[name]:.1f}", "ns"])
        maps = [f"Map_Of_32_By_16/{t}/real_time" for t in (1, 2, 4, 8)]
        m = medians(maps, items=True)
        for t, name in zip((1, 2, 4, 8), maps):
            points.setdefault(t, []).append(m[name])
            w.writerow(["32 x 16 map", f"{t} threads", r + 1, f"{m[name]:.1f}", "points/s"])
        print(f"round {r + 1} of {rounds}", file=sys.stderr)

print(f"the indicators' cost (frames with them / without), median and range of {rounds} rounds:")
for n in sizes:
    print(f"  {n:3d} bodies: {statistics.median(ratios[n]):.2f}x ({min(ratios[n]):.2f}-{max(ratios[n]):.2f})")
print("ns a step (medians of the rounds):")
for name, values in steps.items():
    print(f"  {name:28s} {statistics.median(values):7.1f}")
print("a 32 x 16 map:")
one = statistics.median(points[1])
for t in (1, 2, 4, 8):
    p = statistics.median(points[t])
    print(f"  {t} threads: {p:8.1f} points/s, {p / one:.2f}x one thread ({p / one / t:.2f} of the threads)")
print(f"written to {path}")
