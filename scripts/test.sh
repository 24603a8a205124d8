#!/usr/bin/env bash
# Builds everything and runs the whole test suite: a normal build, then a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threaded tests under ThreadSanitizer, then a short fuzzing run. The four
# builds are the presets of CMakePresets.json.
#
# Each build after the first is made while the tests before it run: the
# real-window and page tests spend much of their time waiting (for an X
# server's frames, a page's displays, a program's output), so the compiler
# has the processors then. Such a build's output is shown when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"
step() { echo "test: $* ($(date -u +%T))"; }
background=""
logs=$(mktemp -d)
# A build still running when the tests fail ends with them, compilers and all.
kill_tree() {
    local child
    for child in $(pgrep -P "$1"); do kill_tree "$child"; done
    kill "$1" 2> /dev/null || true
}
trap '[ -n "$background" ] && kill_tree "$background"; rm -rf "$logs"' EXIT

# Builds the presets named, in order, into their logs; false at the first
# that fails.
build_quietly() {
    local preset
    for preset in "$@"; do
        cmake --build --preset "$preset" -j"$jobs" > "$logs/$preset" 2>&1 || { echo "$preset" > "$logs/failed"; return 1; }
    done
}
# Waits for the builds begun in the background; their log if one failed.
wait_for_builds() {
    if ! wait "$background"; then
        local failed
        failed=$(cat "$logs/failed")
        echo "test: building the $failed preset failed:" >&2
        tail -n 60 "$logs/$failed" >&2
        exit 1
    fi
    background=""
}

for preset in default sanitize tsan fuzz; do cmake --preset "$preset" > /dev/null; done

step "building the default preset"
cmake --build --preset default -j"$jobs"
# The web page, whose tests the default build runs; its DE405 table is
# written by a program of this build rather than a build of its own.
step "building the web page"
ORRERY_HOST_BUILD=build ORRERY_WEB_JOBS="$jobs" scripts/build-web.sh

step "testing the default preset, building the sanitize preset beside it"
build_quietly sanitize & background=$!
ctest --preset default -j"$jobs"
wait_for_builds

step "testing the sanitize preset, building the tsan and fuzz presets beside it"
build_quietly tsan fuzz & background=$!
ctest --preset sanitize -j"$jobs"
wait_for_builds

step "testing the tsan preset"
ctest --preset tsan -j"$jobs"
step "testing the fuzz preset"
ctest --preset fuzz -j"$jobs"
step "done"
