#!/usr/bin/env bash
# Builds everything and runs the whole test suite: a normal build, then a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threaded tests under ThreadSanitizer, then a short fuzzing run. The four
# builds are the presets of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"
# The web page first: the default build's tests load it in Chromium.
scripts/build-web.sh

for preset in default sanitize tsan fuzz; do
    cmake --preset "$preset" > /dev/null
    cmake --build --preset "$preset" -j"$jobs"
    ctest --preset "$preset" -j"$jobs"
done
