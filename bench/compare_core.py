#!/usr/bin/python3
"""Two builds of bench_core side by side: which is faster, benchmark by benchmark.

    bench/compare_core.py OLD_BENCH_CORE NEW_BENCH_CORE [ROUNDS] [CSV]

The two binaries run in turns, ROUNDS times each (default 5), so that the
machine's load falls on both alike; each benchmark's median time of each
build is compared, new / old (below 1: the new build is faster). The
figures go to CSV (default bench/results/core-compare-DATE.csv).
"""
import datetime
import json
import os
import statistics
import subprocess
import sys


def Times(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.2"], capture_output=True,
                         text=True, check=True).stdout
    return {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"}


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    old, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    csv = sys.argv[4] if len(sys.argv) > 4 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "results", f"core-compare-{datetime.date.today()}.csv")
    runs = {old: [], new: []}
    for r in range(rounds):
        for binary in (old, new) if r % 2 == 0 else (new, old):
            runs[binary].append(Times(binary))
            print(f"round {r + 1} of {rounds}: {os.path.basename(os.path.dirname(binary)) or binary}", file=sys.stderr)
    names = [n for n in runs[old][0] if n in runs[new][0]]
    lines = ["benchmark,old_ns,new_ns,new_over_old,rounds"]
    for name in names:
        o = statistics.median(run[name] for run in runs[old])
        n = statistics.median(run[name] for run in runs[new])
        lines.append(f"{name},{o:.1f},{n:.1f},{n / o:.4f},{rounds}")
        print(f"{name:50s} {o:12.1f} {n:12.1f}  {n / o:6.3f}")
    with open(csv, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"written to {csv}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
