#!/usr/bin/python3
"""Faults that the window must survive: a menu reload whose Work File is
broken part-way, a Work File whose frames take hours, trails of 99 bodies
on a GL that enforces its stride limit.

usage: test_faults.py ORRERY SOURCE_DIR
"""
import os
import re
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

# ---- -geometry: the window's size and place; text at any size ---------------------
app = Orrery(display, ORRERY, args=["-geometry", "640x400+100+100", "Sun"])
info = display.run("xwininfo", "-id", app.window)
geometry = {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in info.splitlines()) if v}
check((geometry["Width"], geometry["Height"]) == ("640", "400"), "-geometry 640x400 gives a 640 x 400 window")
app.finish()
app = Orrery(display, ORRERY, args=["-geometry", "200x100+100+100", "Sun"])
app.press("space")
bare = app.settled_shot("small-window")
shown = app.press_and_shot("t", name="small-window-text")
check(differing(bare, shown, box=(0, 0, 200, 100)) > 300,
      f"a 200 x 100 window shows text ({differing(bare, shown, box=(0, 0, 200, 100))} pixels)")
app.finish()

# ---- A start-up load that fails shows nothing of the failed file ------------------------
# The file fails with a negative mass after its names and time unit are read.
folder = scratch_folder("orrery-ghost-")
with open(os.path.join(folder, "ghost.txt"), "w") as f:
    f.write("planets = 1\nstep = 0.001\nsteps = 10\nstar = 1.0\nplanets =\n"
            "-1e-3 1.0 0.02 0 100 103 0 0.05\nperiod = 365\nframes = 500\n"
            "length of one time unit in days = 58.1324409\nnames =\nGhost star\nGhost planet\n")
app = Orrery(display, ORRERY, args=["ghost"], cwd=folder)
wait_until(lambda: "Read_Config error -102" in app.out(), "the error")
bare = app.settled_shot("ghost")
shown = app.press_and_shot("t", name="ghost-text")
info_box, scale_box = (0, 0, 420, 200), (860, 600, 1200, 700)
outside = differing(bare, shown) - differing(bare, shown, box=info_box) - differing(bare, shown, box=scale_box)
check(outside == 0, f"no name beside the sun ({outside} pixels outside the panels)")
app.finish()

display.close()

# ---- A server that resets when its last client leaves -------------------------------
# The viewer checks the display before it starts. Were that connection closed
# before GLUT opened its own, a server with no other client (a fresh Xvfb, as
# xvfb-run starts it) would reset in between and might refuse GLUT, about one
# start in ten. The server's log of its clients shows the order whatever the
# timing: the viewer's second connection opens while its first is still open.
for start in range(3):
    resetting = Display(resets=True, audit=True)
    try:
        app = Orrery(resetting, ORRERY, args=["Sun"])
        pid = app.proc.pid
        app.finish()
        events = re.findall(r"client (\d+) (connected|disconnected)(?: from local host \( uid=\d+ gid=\d+ pid=(\d+) \))?",
                            resetting.server_log())
        own = {}  # client number -> whether it is the viewer's
        order = []
        for client, what, client_pid in events:
            if what == "connected":
                own[client] = client_pid == str(pid)
            if own.get(client):
                order.append(what)
        check(order[:3] == ["connected", "connected", "disconnected"],
              f"start {start + 1}: GLUT's connection opens before the check's closes ({order[:4]})")
    except RuntimeError as failed:
        check(False, f"start {start + 1} on a fresh server that resets: {failed}")
    finally:
        resetting.close()
finish_checks()
