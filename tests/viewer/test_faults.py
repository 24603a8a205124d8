#!/usr/bin/python3
"""Faults that the window must survive: a menu reload whose Work File is
broken part-way, a Work File whose frames take hours, trails of 99 bodies
on a GL that enforces its stride limit.

usage: test_faults.py ORRERY SOURCE_DIR
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
display = Display()

# ---- A failed reload from the menu changes nothing --------------------------------
# gliese876 runs; the Sun.txt of the working directory (found before the
# built-in one) is broken at its sixth body. Choosing Sun prints the error
# and the running system goes on exactly as it was.
folder = scratch_folder("orrery-broken-")
with open(os.path.join(SOURCE, "Sun.txt")) as f:
    lines = f.read().split("\n")
saturn = next(i for i, line in enumerate(lines) if line.rstrip().endswith("radd =")) + 6  # its sixth body line
lines[saturn] = lines[saturn].split()[0] + " 9.58 broken"
with open(os.path.join(folder, "Sun.txt"), "w") as f:
    f.write("\n".join(lines))
app = Orrery(display, ORRERY, args=["gliese876"], cwd=folder)
wait_until(lambda: app.frame() >= 100, "100 frames of gliese876")
app.press("space", "q", "q")  # paused, the camera turned a little
path, frame = app.sync()
before = app.shot("broken-reload-before")
app.menu(4)
wait_until(lambda: "Read_Config error -15\n" in app.out(), "the error of body line 6", timeout=60)
path, after_frame = app.sync()
after = app.shot("broken-reload-after")
check(os.path.basename(path).startswith("gliese876-frame-"), f"gliese876 is still the system ({path})")
check(after_frame == frame, f"nothing was restarted: still frame {frame} ({after_frame})")
check(differing(before, after) == 0, "the picture is the same: bodies, trails, camera")
app.press("space")
wait_until(lambda: app.frame() >= frame + 50, "50 frames more")
going = app.shot("broken-reload-going-on")
check(differing(before, going) > 100, "and the system goes on")
status, out, err = app.exit_from_menu()
check(status == 0, "exit after the failed reload")

# ---- A frame of 2,000,000,000 steps: the window keeps answering ---------------------
app = Orrery(display, ORRERY, args=[os.path.join(FIXTURES, "huge_steps.txt")])
path, frame = app.sync()
check(frame == 0, f"the first frame is still being computed, the start is shown ({frame})")
start = app.shot("huge-steps")
check(len(app.press_and_shot("t", name="huge-steps-text").getcolors(1 << 24)) != len(start.getcolors(1 << 24)),
      "keys are answered while the frame is computed")
status, out, err = app.exit_from_menu()
check(status == 0, f"\"exit\" ends it at once with status 0 ({status})")

# ---- 99 bodies: trails drawn with no GL error ------------------------------------------
app = Orrery(display, ORRERY, args=[os.path.join(SOURCE, "bench", "planets99.txt")], env={"MESA_DEBUG": "1"})
wait_until(lambda: app.frame() >= 20, "20 frames of 99 bodies")
shot = app.shot("planets99")
status, out, err = app.finish()
check("GL_INVALID" not in err and "User error" not in err, f"no GL error ({err.strip()[-200:]!r})")
check(trail_pixels(shot) > 500, f"the trails are drawn ({trail_pixels(shot)} pixels)")

# ---- p where nothing can be written: said on the console, the viewer goes on --------
folder = scratch_folder("orrery-gone-")
app = Orrery(display, ORRERY, args=["Sun"], cwd=folder)
shutil.rmtree(folder)
app.press("p")
wait_until(lambda: "Could not save the window as Sun-frame-" in app.out(), "the message")
check("No such file or directory" in app.out(), f"with the reason ({app.out().strip().splitlines()[-1]!r})")
status, out, err = app.exit_from_menu()
check(status == 0, "and the viewer went on")

display.close()
finish_checks()
