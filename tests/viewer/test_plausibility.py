#!/usr/bin/python3
"""What the plausibility check finds, as the desktop says it: each typo of
the table on the console after the load, the lines over the picture for a
while after it and at the end of the state text (t), and again after a
reload from the menu.

usage: test_plausibility.py ORRERY SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
WARNING_DISPLAYS = 500
display = Display()


def typo_cases():
    base = open(os.path.join(FIXTURES, "numbered_labels.txt")).read()
    for line in open(os.path.join(FIXTURES, "typos.txt")):
        if line.strip() and not line.startswith("#"):
            name, old, new, message = line.rstrip("\n").split(" | ")
            old, new = old.replace("\\n", "\n"), new.replace("\\n", "\n")
            yield name, base.replace(old, new, 1), message


folder = scratch_folder("orrery-plausibility-")
cases = list(typo_cases())
check(len(cases) >= 10, f"{len(cases)} typos in the table")

# ---- 1. Each typo: its line on the console, after the load --------------------------------
for name, text, message in cases:
    path = os.path.join(folder, "typo.txt")
    with open(path, "w") as f:
        f.write(text)
    app = Orrery(display, ORRERY, args=[path])
    app.sync()
    status, out, err = app.finish()
    check(f"\nwarning: {message}\n" in out, f"{name}: on the console ({out.splitlines()[2:4]})")

# ---- 2. On screen: over the picture for a while, then on the state text ---------------------
# The step typed with a letter O: the step reads as 0, the system stands
# still, and only the sun turns; the lines stand a quarter of the way down.
name, text, message = cases[0]
with open(os.path.join(folder, "typo.txt"), "w") as f:
    f.write(text)
app = Orrery(display, ORRERY, args=[os.path.join(folder, "typo.txt")])
_, frame = app.sync()
check(frame < WARNING_DISPLAYS, f"the first screenshot comes while the warning is shown (frame {frame})")
shown = app.shot("plausibility-warning-shown")
while frame <= WARNING_DISPLAYS + 10:
    _, frame = app.sync()
gone = app.shot("plausibility-warning-gone")
band = (0, 160, WIDTH, 175 + 16 * 2 + 20)  # two lines of text in the largest font, from a quarter down
check(differing(shown, gone, box=band) > 1500, f"the warning stood over the picture ({differing(shown, gone, box=band)} "
      "pixels)")
check(differing(shown, gone, box=(0, 0, WIDTH, 160)) == 0, "and nothing above it changed")
# Each line as wide as its words: the first, the longer, spans most of the window.
columns = [x for x in range(WIDTH) if any(shown.getpixel((x, y)) == (255, 255, 255) for y in range(175, 200))]
check(columns and columns[-1] - columns[0] > 700, f"the first line is drawn across the picture ({columns[:1]}..)")
text_on = app.press_and_shot("t", name="plausibility-text")
# The state text ends with the two lines; its own lines are short, so
# anything on its right is theirs.
right = (520, 0, WIDTH, 300)
check(differing(gone, text_on, box=right) > 1000, f"the state text ends with the warnings "
      f"({differing(gone, text_on, box=right)} pixels)")
app.finish()

# ---- 3. A menu reload says it again: the working directory's user_program.txt -----------
name, text, message = next(c for c in cases if "Mars" in c[2] and "e = 1.2" in c[2])
with open(os.path.join(folder, "user_program.txt"), "w") as f:
    f.write(text)
app = Orrery(display, ORRERY, args=[os.path.join(SOURCE, "Sun.txt")], cwd=folder)
app.sync()
check("warning" not in app.out(), "the Sun says nothing")
app.menu(6)
wait_until(lambda: f"warning: {message}\n" in app.out(), "the warning after the reload")
check(True, f"the reload from the menu: {message}")
app.finish()

# ---- 4. A state that stops being finite in a run is said once, on the console -----------
app = Orrery(display, ORRERY, args=[os.path.join(FIXTURES, "coincident.txt")])
wait_until(lambda: "warning: frame " in app.out(), "the line of the state that is not finite")
app.sync()
app.sync()
status, out, err = app.finish()
told = [line for line in out.splitlines() if line.startswith("warning: ")]
check(len(told) == 1 and told[0].endswith(": the state is not finite (NaN or infinite): the orbits no longer hold"),
      f"two bodies in one place: {told}")

display.close()
finish_checks()
