#!/bin/bash
# Whole-process timings of orrery-batch against the straightforward
# transcriptions of the same run, on the 6- and 99-body Work Files in bench/:
# orrery-transcription (history rows 1000 values wide, built with the fast
# code's options) and orrery-transcription-compact (compact rows, as a
# system records them, built with -O2; orrery-batch itself records none). Each pair of runs is taken back
# to back, REPS times, and the medians are compared; the last lines of the
# outputs must be identical, bit for bit, or the timing is void. The medians
# go to bench/results/batch-DATE.csv.
# Run it from the repository folder after a build:
#   bench/batch_timing.sh [REPS]
set -eu
reps=${1:-7}
batch=${BATCH:-build/orrery-batch}
transcription=${TRANSCRIPTION:-build/bench/orrery-transcription}
compact=${COMPACT:-build/bench/orrery-transcription-compact}
results=bench/results/batch-$(date +%F).csv
mkdir -p bench/results
echo "work_file,frames,baseline,orrery_batch_s,baseline_s,ratio,reps,date" > "$results"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall-clock seconds of one run of "$@", its standard output kept in $out/last.
run() {
    local start=$EPOCHREALTIME
    "$@" > "$out/last" 2>/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {print b - a}'
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for case in "planets6 100000 $transcription" "planets99 500 $transcription" "planets6 60000 $compact"; do
    set -- $case
    file=bench/$1.txt frames=$2 baseline=$3
    : > "$out/fast"
    : > "$out/plain"
    for ((r = 0; r < reps; ++r)); do
        run "$batch" "$file" "$frames" >> "$out/fast"
        tail -n 1 "$out/last" > "$out/fast.last"
        run "$baseline" "$file" "$frames" >> "$out/plain"
        if ! cmp -s "$out/fast.last" "$out/last"; then
            echo "batch_timing: $file: orrery-batch and $(basename "$baseline") disagree" >&2
            exit 1
        fi
    done
    fast=$(median < "$out/fast")
    plain=$(median < "$out/plain")
    ratio=$(awk -v a="$plain" -v b="$fast" 'BEGIN {print a / b}')
    printf "%-10s %6d frames  orrery-batch %7.3f s  %-28s %7.3f s  ratio %.2fx  (same final state)\n" \
        "$1" "$frames" "$fast" "$(basename "$baseline")" "$plain" "$ratio"
    echo "$1,$frames,$(basename "$baseline"),$fast,$plain,$ratio,$reps,$(date +%F)" >> "$results"
done
