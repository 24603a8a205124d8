#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: a normal build, then
# a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRERY_SANITIZE=ON -DORRERY_BENCH=OFF > /dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs")

# A short fuzz run of each libFuzzer target (clang, address + undefined).
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRERY_FUZZ=ON \
  -DORRERY_TESTS=OFF -DORRERY_BENCH=OFF > /dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_work_file fuzz_tga
(cd build-fuzz && ctest --output-on-failure -j"$jobs")
