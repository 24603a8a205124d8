#!/usr/bin/python3
"""The Solar System on a date in the real viewer: orrery --solar-system DATE
opens on the DE405 system of that date, t shows the date under the time and
it moves on with the frames; a bad date, a date outside the ephemeris and a
missing ephemeris are answered as the README says.

usage: test_dates.py ORRERY SOURCE_DIR
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
display = Display()
INFO_BOX = (0, 0, 420, 200)  # where the state's text goes, top left


def text_bands(bare, shown):
    """The rows of the info box where t's bright letters stand (pixels
    white in the picture with the text, not in the bare one), grouped into
    lines: [(top, bottom)]."""
    rows = []
    width = INFO_BOX[2] - INFO_BOX[0]
    for y in range(INFO_BOX[1], INFO_BOX[3]):
        box = (INFO_BOX[0], y, INFO_BOX[2], y + 1)
        with_text, without = list(shown.crop(box).getdata()), list(bare.crop(box).getdata())
        if any(min(with_text[x]) > 180 and with_text[x] != without[x] for x in range(width)):
            rows.append(y)
    bands = []
    for y in rows:
        if bands and y == bands[-1][1] + 1:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    return [tuple(b) for b in bands]


def info_lines(app, name):
    """Paused: the bare picture, then with t: the bands of text lines."""
    bare = app.settled_shot(f"{name}-bare")
    shown = app.press_and_shot("t", name=f"{name}-t")
    return bare, shown, text_bands(bare, shown)


# ---- the Solar System on 2026-12-17: the date under the time, moving on -------------
app = Orrery(display, ORRERY, args=["--solar-system", "2026-12-17"])
console = app.out()
check("The Solar System on 2026-12-17 00:00 UTC" in console and "JPL's DE405" in console,
      f"the console says the date and the ephemeris ({console.splitlines()[-1:]})")
app.press("space")
bare, shown, bands = info_lines(app, "solar-system")
check(len(bands) >= 4, f"t shows its lines ({len(bands)})")
# The fourth line is the date: one frame on (5 h 35 min) it changes, the
# system's name above it does not.
date_box = (INFO_BOX[0], bands[3][0] - 1, INFO_BOX[2], bands[3][1] + 2)
name_box = (INFO_BOX[0], bands[0][0] - 1, INFO_BOX[2], bands[0][1] + 2)
app.press("n")
later = app.settled_shot("solar-system-next-frame")
check(differing(shown, later, box=date_box) > 0, "one frame on, the date line changes")
check(differing(shown, later, box=name_box) == 0, "the name line stays")
app.finish()

# The same system without its epoch shows one line fewer: the date.
with open(os.path.join(SOURCE, "Sun.txt")) as f:
    sun = f.read()
no_epoch = re.sub(r"Epoch of the elements[^=]*=\n[^\n]*\n", "", sun)
check(no_epoch != sun, "Sun.txt without its epoch")
folder = scratch_folder("orrery-dates-")
with open(os.path.join(folder, "no-epoch.txt"), "w") as f:
    f.write(no_epoch)
plain = Orrery(display, ORRERY, args=["no-epoch"], cwd=folder)
plain.press("space")
plain_bare, plain_shown, plain_bands = info_lines(plain, "no-epoch")
plain.finish()
check(len(bands) == len(plain_bands) + 1,
      f"t shows one line more with a date ({len(bands)} lines, {len(plain_bands)} without an epoch)")

# The date line says the epoch to the minute: Sun.txt with its time held
# (no steps per frame) and the epoch of 2026-12-17 21:04:00, 21:04:40 and
# 21:05:00 UTC (TT is 69.184 s ahead of UTC then; TDB within 2 ms of TT).
held = re.sub(r"(Integration steps per displayed frame[^=]*=\n)4\n", r"\g<1>0\n", sun)
check(held != sun, "Sun.txt with its steps per frame set to 0")


def date_line(seconds):
    epoch = 2461391.5 + (21 * 3600 + seconds + 69.184) / 86400
    text = re.sub(r"(Epoch of the elements[^=]*=\n)[^\n]*\n", f"\\g<1>{epoch:.9f}\n", held)
    with open(os.path.join(folder, "held.txt"), "w") as f:
        f.write(text)
    run = Orrery(display, ORRERY, args=["held"], cwd=folder)
    image = run.press_and_shot("t", name=f"held-{seconds}")
    run.finish()
    return image.crop(date_box)


line_a, line_b, line_c = date_line(4 * 60), date_line(4 * 60 + 40), date_line(5 * 60)
check(differing(line_a, line_b) == 0, "21:04:00 and 21:04:40 both show 21:04")
check(differing(line_a, line_c) > 0, "21:05 shows another minute")
check(differing(line_a, shown.crop(date_box)) > 0, "and 2026-12-17 00:00 another")

# ---- what is refused ------------------------------------------------------------------
for date in ("2026-02-30", "2026-12-17T25:00", "yesterday"):
    r = subprocess.run([ORRERY, "--solar-system", date], env=display.env, capture_output=True, text=True)
    check(r.returncode == 2 and "not a date" in r.stderr and not display.windows(ORRERY),
          f"--solar-system {date}: status 2, a clear message, no window ({r.returncode}, {r.stderr.strip()!r})")

# Outside the span and without the ephemeris: said on the console, and the
# window opens with the sky and the sun alone, as for a Work File that fails.
for args, env, says in ((["--solar-system", "2070-01-01"], None, "outside the years JPL's DE405"),
                        (["--solar-system", "2026-12-17"], {"ORRERY_CASACORE_DATA": "/nonexistent"},
                         "install casacore-data-jpl-de405")):
    run = Orrery(display, ORRERY, args=args, env=env)
    path, frame = run.sync()
    picture = run.shot()
    status, out, err = run.finish()
    check(says in err and "The Solar System on" not in out, f"{args} {env or ''}: {err.strip()!r}")
    check(os.path.basename(path).startswith("orrery-frame-"), f"no system is loaded ({os.path.basename(path)})")
    sun_x, sun_y, unit = project((0, 0, 0))
    check_sun(picture, (sun_x, sun_y), 0.2 * unit, f"{args}: the sun alone")

display.close()
finish_checks()
