#!/bin/bash
# Frame times with trails, each draw and point count in a process of its own
# (glibc's allocator adapts its thresholds to what a process has freed, so a
# figure depends on what ran before it in the same process), REPS runs each,
# medians in milliseconds, also written to bench/results/trails-DATE.csv.
# Needs Xvfb; run it from the repository folder after a build:
#   bench/trail_timing.sh [REPS]
set -eu
reps=${1:-3}
bench=${BENCH:-build/bench/bench_trails}
display=:$((200 + $$ % 500))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

results=bench/results/trails-$(date +%F).csv
mkdir -p bench/results
echo "draw,points,median_ms,reps,date" > "$results"
printf "%-26s %8s %8s %8s %8s\n" "draw (ms per frame)" 0 10000 100000 800000
for draw in Literal Immediate Arrays_Default_Allocator Arrays; do
    line=$(printf "%-26s" "$draw")
    for points in 0 10000 100000 800000; do
        value=$(for ((r = 0; r < reps; ++r)); do
            DISPLAY=$display "$bench" --benchmark_filter="^$draw/$points/" --benchmark_min_time=1 2>/dev/null |
                awk -v d="$draw/$points/" 'index($1, d) == 1 {print $2}'
        done | median)
        line+=$(printf " %8s" "$value")
        echo "$draw,$points,$value,$reps,$(date +%F)" >> "$results"
    done
    echo "$line"
done
