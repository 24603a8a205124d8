#!/usr/bin/env bash
# Builds everything and runs the whole test suite: a normal build, then a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threaded tests under ThreadSanitizer, then a short fuzzing run. The four
# builds are the presets of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"
step() { echo "test: $* ($(date -u +%T))"; }

for preset in default sanitize tsan fuzz; do
    step "building the $preset preset"
    cmake --preset "$preset" > /dev/null
    cmake --build --preset "$preset" -j"$jobs"
    if [ "$preset" = default ]; then
        # The web page, whose tests the default build runs; its DE405 table
        # is written by a program of this build rather than a build of its own.
        step "building the web page"
        ORRERY_HOST_BUILD=build ORRERY_WEB_JOBS="$jobs" scripts/build-web.sh
    fi
    step "testing the $preset preset"
    ctest --preset "$preset" -j"$jobs"
done
step "done"
