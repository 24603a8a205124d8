#!/usr/bin/python3
"""Writes the README's and the manual's pictures of the viewer again:
the on-screen text with names (docs/viewer-text.png), the osculating orbits
with the text (docs/viewer-orbits.png), Gliese 876 seen from above as
--view above --orbits starts it (docs/viewer-above.png), Mars's loop seen
from the Earth (docs/mars-loop.png) and the help (docs/viewer-help.png).

The pictures with the text are renders (--render into a folder, the last
frame's PNG): each is the picture the window's 'p' saves at that frame, and
its "frames drawn per second" is the rate a render stands for, not what a
virtual display on a busy machine happened to manage. The help is taken
from the real program in a window under Xvfb, saved by its own 'p' key.

usage: tools/make_screenshots.py [ORRERY]    (default: build/orrery)
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "viewer"))
from harness import Display, Orrery  # noqa: E402

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "orrery"))


def last_frame(name, frames, *args, text=True, crop=None):
    """Renders `frames` frames with `args` and copies the last into docs/NAME
    (cut to `crop`, WxH+X+Y, when given)."""
    with tempfile.TemporaryDirectory(prefix="orrery-shots-") as folder:
        subprocess.run([program, "--render", folder + "/", "--frames", str(frames)] + (["--text"] if text else []) +
                       list(args), cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        last = sorted(glob.glob(os.path.join(folder, "*.png")))[-1]
        if crop:
            subprocess.run(["/usr/bin/convert", last, "-crop", crop, "+repage", "-strip",
                            os.path.join(ROOT, "docs", name)], check=True)
        else:
            shutil.copy(last, os.path.join(ROOT, "docs", name))


last_frame("viewer-text.png", 1500, "Sun")
last_frame("viewer-orbits.png", 1500, "--orbits", "Sun")
last_frame("viewer-above.png", 300, "--view", "above", "--orbits", "gliese876")
# Mars's loop from the Earth, 2020-07-01 to 2021-01-16 (the README's lesson).
last_frame("mars-loop.png", 860, "--size", "800x468", "--from", "Earth", "--toward", "Mars", "--trail-colours",
           "--solar-system", "2020-07-01", text=False, crop="800x240+0+114")

display = Display()
app = Orrery(display, program, args=["Sun"])
app.press("h")
path, frame = app.sync()
shutil.copy(path, os.path.join(ROOT, "docs", "viewer-help.png"))
app.finish()
display.close()
print("wrote docs/viewer-text.png, docs/viewer-orbits.png, docs/viewer-above.png, docs/mars-loop.png and "
      "docs/viewer-help.png")
