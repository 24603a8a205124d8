#!/usr/bin/env bash
# Builds Orrery and starts the viewer; it asks for a Work File on the console
# (for example: Sun). Runs in the repository folder, where the Work Files and
# images/ are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$(nproc)" --target orrery orrery-batch
exec build/orrery "$@"
