#!/usr/bin/python3
"""Writes the README's screenshots of the viewer again: the on-screen text
with names (docs/viewer-text.png), the help (docs/viewer-help.png) and the
osculating orbits (docs/viewer-orbits.png).
The real program runs under Xvfb and saves them itself with its 'p' key.

usage: tools/make_screenshots.py [ORRERY]    (default: build/orrery)
"""
import os
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "viewer"))
from harness import Display, Orrery, wait_until  # noqa: E402

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "orrery"))
display = Display()
app = Orrery(display, program, args=["Sun"])
app.menu(4)  # the view a restart gives: the Sun in the middle
app.mouse("mousemove", "600", "450", "click", "--repeat", "6", "--delay", "1", "4")  # a little closer
wait_until(lambda: app.frame() >= 1500, "Mercury's trail around the Sun")
app.press("space", "t")
path, frame = app.sync()
shutil.copy(path, os.path.join(ROOT, "docs", "viewer-text.png"))
app.press("t", "h")
path, frame = app.sync()
shutil.copy(path, os.path.join(ROOT, "docs", "viewer-help.png"))
app.press("h", "g", "t")
path, frame = app.sync()
shutil.copy(path, os.path.join(ROOT, "docs", "viewer-orbits.png"))
app.finish()
display.close()
print("wrote docs/viewer-text.png, docs/viewer-help.png and docs/viewer-orbits.png")
