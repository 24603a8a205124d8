#!/bin/bash
# What the on-screen text costs a frame of 99 bodies with trails:
# build/bench/bench_overlay under Xvfb, its three cases in random
# interleaving, REPS repetitions, medians in milliseconds, also written to
# bench/results/overlay-DATE.csv. Run it from the repository folder:
#   bench/overlay_timing.sh [REPS]
set -eu
reps=${1:-21}
bench=${BENCH:-build/bench/bench_overlay}
results=bench/results/overlay-$(date +%F).csv
mkdir -p bench/results
echo "frame,median_ms,reps,date" > "$results"
xvfb-run -a -s "-screen 0 1400x900x24 -noreset" "$bench" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, -v reps="$reps" -v date="$(date +%F)" '$1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/\/real_time_median$/, "", name)
        printf "%-16s %7.2f ms\n", name, $3
        printf "%s,%.3f,%s,%s\n", name, $3, reps, date >> "'"$results"'"
    }'
