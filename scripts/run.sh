#!/usr/bin/env bash
# Builds Orrery and starts the viewer; it asks for a Work File on the console
# (for example: Sun) unless one is given: scripts/run.sh Sun. The viewer runs
# in the folder you start it from and finds the built-in Work Files and
# images/ from there too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
    cd "$root"
    scripts/setup.sh
    cmake --preset default > /dev/null
    cmake --build --preset default -j"$(nproc)" --target orrery orrery-batch
)
exec "$root/build/orrery" "$@"
