#!/usr/bin/env bash
# Builds Orrery and starts the viewer; it asks for a Work File on the console
# (for example: Sun) unless one is given: scripts/run.sh Sun. The viewer
# finds the Work Files and images/ from any folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default > /dev/null
cmake --build --preset default -j"$(nproc)" --target orrery orrery-batch
exec build/orrery "$@"
