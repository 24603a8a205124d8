#!/bin/bash
# Peak memory of the real viewer after a number of frames of a Work File
# (default: 100000 frames of Sun, the length of the recorded history), with
# trails on, under Xvfb. It polls the frame count with gdb, then chooses
# "exit" from the right-button menu and prints /usr/bin/time -v's figures.
# Run it from the repository folder after a build; it takes as long as the
# frames take to draw (about 40 minutes for 100000 Sun frames under llvmpipe).
#   bench/viewer_memory.sh [FRAMES] [WORK_FILE]
set -eu
frames=${1:-100000}
work_file=${2:-Sun}
orrery=${ORRERY:-build/orrery}
for tool in Xvfb xdotool gdb /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "viewer_memory: $tool is needed" >&2; exit 2; }
done

display=:$((200 + $$ % 500))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
log=$(mktemp)
trap 'kill $xvfb 2>/dev/null; rm -f "$log"' EXIT
sleep 1

echo "$work_file" | DISPLAY=$display /usr/bin/time -v "$orrery" >/dev/null 2>"$log" &
timer=$!
sleep 2
viewer=$(pgrep -P "$timer" -x orrery)
start=$(date +%s)
while :; do
    rows=$(gdb -batch -p "$viewer" /proc/"$viewer"/exe -ex 'print (int) history_rows' 2>/dev/null | sed -n 's/^\$1 = //p')
    echo "$(($(date +%s) - start)) s: ${rows:-?} frames recorded, RSS $(awk '/VmRSS/ {print $2, $3}' /proc/"$viewer"/status)"
    if [ -n "$rows" ] && [ "$rows" -ge "$frames" ]; then break; fi
    sleep 30
done

# "exit" is the seventh entry of the menu.
DISPLAY=$display xdotool mousemove 200 200 click 3
sleep 0.5
DISPLAY=$display xdotool mousemove 230 362
sleep 0.2
DISPLAY=$display xdotool mousemove 232 363
sleep 0.3
DISPLAY=$display xdotool click 3
wait "$timer" || true
grep -E "Maximum resident|Elapsed|Exit status" "$log"
