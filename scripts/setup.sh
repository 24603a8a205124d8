#!/usr/bin/env bash
# Installs every system package that building, testing and running Orrery
# needs (Debian names). Does nothing when they are all present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev libpng-dev dpkg-dev
  libegl-dev libegl-mesa0 libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg
  libgtest-dev libbenchmark-dev
  xvfb xdotool x11-utils imagemagick
  python3 python3-pil time locales procps
  python3-dev pybind11-dev python3-numpy python3-pytest python3-matplotlib python3-distributed
  clang libclang-rt-14-dev gnuplot-nox
  liberfa-dev casacore-dev casacore-data-jpl-de405
  emscripten nodejs chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The web page's npm: Debian's package, unless the nodejs installed brings
# its own (NodeSource's does, and conflicts with Debian's).
command -v npm > /dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second terminal) holds apt's
# locks for a while: wait up to ten minutes for it rather than fail at once.
# dpkg's lock has apt's own timeout; the package lists' lock has none, so
# the update is tried again while its failure is that lock.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
for attempt in $(seq 60); do
  if log=$($SUDO apt-get "${wait_for_lock[@]}" update -qq 2>&1); then break; fi
  if ! grep -q "Could not get lock" <<<"$log" || [ "$attempt" -eq 60 ]; then
    echo "$log" >&2
    exit 1
  fi
  [ "$attempt" -eq 1 ] && echo "setup: waiting for another apt run to finish"
  sleep 10
done
$SUDO apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
