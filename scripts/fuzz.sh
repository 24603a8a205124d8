#!/usr/bin/env bash
# Runs a fuzz target on a fresh working corpus seeded from the repository.
#   scripts/fuzz.sh FUZZER work_file|tga|session|image [libFuzzer options...]
# For a longer run than the test suite's, for example an hour:
#   scripts/fuzz.sh build-fuzz/tests/fuzz/fuzz_tga tga -max_total_time=3600
# Crashes are written as crash-* files in the current folder.
set -euo pipefail
fuzzer="$1"; kind="$2"; shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
case "$kind" in
  work_file)
    for f in HD106315 kepler-9 gliese876 Sun unstable user_program; do cp "$root/$f.txt" "$corpus/scenario-$f.txt"; done
    for f in "$root"/tests/fixtures/*.txt; do cp "$f" "$corpus/fixture-$(basename "$f")"; done
    for f in "$root"/tests/fuzz/seeds_work_file/*; do cp "$f" "$corpus/seed-$(basename "$f")"; done
    extra=(-max_len=8192) ;;
  tga)
    cp "$root"/tests/fuzz/seeds_tga/* "$corpus"/
    extra=(-max_len=65536) ;;
  session)
    # Real recordings; their Work Files are the built-in ones, found here.
    cp "$root"/tests/fuzz/seeds_session/* "$corpus"/
    export ORRERY_DATA="$root"
    extra=(-max_len=16384) ;;
  image)
    # Real images, as the programs wrote them (tests/fuzz/make_image_seeds.py),
    # and the oldest kind that is still read.
    cp "$root"/tests/fuzz/seeds_image/* "$corpus"/
    cp "$root"/tests/fixtures/user_program.image1 "$corpus"/fixture-user_program.image1
    extra=(-max_len=65536) ;;
  *) echo "fuzz.sh: kind is work_file, tga, session or image" >&2; exit 2 ;;
esac
"$fuzzer" "${extra[@]}" -timeout=2 -rss_limit_mb=2048 -print_final_stats=1 "$@" "$corpus"
