"""The pace of --rate in a real window: a session recorded at --rate 10 holds
every display's time on the display clock, the frame it showed and the rate
its text gave. The rate shown is the simulated time of the frames shown over
the display time they took, to rounding; the frames never run ahead of the
rate asked; the session replays offscreen to the same frames and steps; and
a render's rate is days a second of its video."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
DAYS_PER_FRAME = 4 * 0.001 * 58.1324409  # Sun.txt: 4 steps of 0.001 time units of 58.13 days
RATE = 10.0
METER_SECONDS = 1.0


def displays_of(path):
    """(frame, steps, seconds, days a second shown) of each display line at a pace."""
    rows = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and words[0] == "display" and len(words) == 6:
                rows.append((int(words[1]), int(words[2]), float(words[4]), float(words[5])))
    return rows


display = Display()
folder = scratch_folder()
session = os.path.join(folder, "paced.session")
app = Orrery(display, ORRERY, args=["--rate", str(RATE), "--record-session", session, "Sun"])
app.press("t")
# Frames are made as the display clock runs: wait for some 3 s of them.
wait_until(lambda: os.path.exists(session) and displays_of(session) and displays_of(session)[-1][0] >= 130,
           "130 frames at the pace")
status, out, err = app.exit_from_menu()
check(status == 0, f"exit ({err.strip()})")
rows = displays_of(session)
check(len(rows) > 10, f"the displays at a pace carry their time and rate ({len(rows)})")

# The meter, as the window runs it: from the first display, a measure each
# time a second or more of displays has passed since the last one.
since = rows[0]
worst = 0.0
measures = 0
for frame, steps, seconds, shown in rows[1:]:
    if seconds - since[2] >= METER_SECONDS:
        expected = abs(frame - since[0]) * DAYS_PER_FRAME / (seconds - since[2])
        worst = max(worst, abs(shown - expected) / expected)
        measures += 1
        since = (frame, steps, seconds, shown)
check(measures >= 2, f"the rate was measured ({measures} times)")
check(worst < 1e-6, f"the rate shown is the frames shown over the display time they took (worst {worst:.2e})")

# Never ahead of the rate asked: the frames due by the display clock, at most.
first, last = rows[0], rows[-1]
elapsed = last[2] - first[2]
made = last[0] - first[0]
check(made <= RATE / DAYS_PER_FRAME * elapsed + 1,
      f"{made} frames in {elapsed:.2f} s of displays: not ahead of {RATE} days a second")
print(f"--rate {RATE} under Xvfb: {made * DAYS_PER_FRAME / elapsed:.2f} days a second over {elapsed:.2f} s "
      f"of {len(rows)} displays")

# The session replays offscreen to the very frames and steps it recorded.
rendered = scratch_folder()
r = subprocess.run([ORRERY, "--replay-session", session, "--render", rendered + "/"], capture_output=True, text=True,
                   cwd=folder)
check(r.returncode == 0 and "departs" not in r.stderr, f"the paced session replays as recorded ({r.stderr.strip()})")

# A render's rate is days a second of its video: 31 frames at 30 a second are
# a second of video, 10 days; the first display starts the count.
rendered = scratch_folder()
r = subprocess.run([ORRERY, "--render", rendered + "/", "--frames", "31", "--rate", "10", "Sun"], capture_output=True,
                   text=True, cwd=folder)
due = int(RATE / DAYS_PER_FRAME * 30 / 30)
check(r.returncode == 0 and f"up to frame {due}\n" in r.stdout, f"a second of video is {RATE} days ({r.stdout.strip()})")
display.close()
finish_checks()
