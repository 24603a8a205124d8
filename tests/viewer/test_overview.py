#!/usr/bin/python3
"""A readable overview and the sky from a body, as a person uses them in
the window: --text starts it with the text; from above the names stand
apart and the help moves clear of them; z enlarges the planets and says so;
m colours the trails; y and / stand on the Earth and look at Mars, whose
trail then is its path across the sky.

usage: test_overview.py ORRERY SOURCE_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
NO_DISPLAY = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
display = Display()


def white_text(image, box):
    """Pixels of white glyphs in `box`."""
    return sum(1 for p in image.crop(box).getdata() if min(p) > 235)


def tinted(image):
    """Bright pixels of a strong tint: coloured trail points (the sky's stars are pale)."""
    return sum(1 for p in image.getdata() if max(p) > 120 and max(p) - min(p) > 80)


# ---- 1. --text starts the window with the text shown ------------------------------------
INFO = (8, 8, 400, 200)
plain = Orrery(display, ORRERY, ["--paused", "Sun"])
bare = plain.settled_shot()
plain.finish()
app = Orrery(display, ORRERY, ["--paused", "--text", "Sun"])
shown = app.settled_shot("overview-text-at-start")
check(white_text(shown, INFO) > 800 and white_text(bare, INFO) < 50,
      f"--text starts the window with the state shown ({white_text(shown, INFO)} white pixels, "
      f"{white_text(bare, INFO)} without)")
check(differing(app.press_and_shot("t"), bare) == 0, "t then hides it: the picture without --text")

# ---- 2. From above: names apart, the help clear of them ------------------------------------
# The inner planets lie within a few pixels of the Sun from above: before,
# their names were drawn over one another in one blob. Now the nearest to
# the Sun are named and the rest left out, and no two names share a pixel
# row and column span: the white glyph pixels of the middle are no denser
# than those of one name.
above = app.press_and_shot("u", "t", name="overview-names-above")
middle = (520, 300, 700, 400)
check(white_text(above, middle) > 40, f"names are shown near the Sun ({white_text(above, middle)} pixels)")
rows = {}
for y in range(middle[1], middle[3]):
    run = [x for x in range(middle[0], middle[2]) if min(above.getpixel((x, y))) > 235]
    rows[y] = len(run)
check(max(rows.values()) < 45, f"no pile of names: at most {max(rows.values())} glyph pixels in a row near the Sun")
# With the help: where it would cover names at the top right it goes to the
# left, under the state; no name is under it.
helped = app.press_and_shot("h", name="overview-names-help")
right, left = (700, 20, 1190, 600), (8, 260, 500, 690)
check(white_text(helped, left) > white_text(above, left) + 2000,
      f"the help stands at the left, under the state ({white_text(helped, left)} white pixels there)")
check(white_text(helped, (700, 20, 1190, 300)) <= white_text(above, (700, 20, 1190, 300)) + 50,
      "and not at the top right, where the names are")
app.press("h", "t")

# ---- 3. z: sizes enlarged, and said -----------------------------------------------------------
small = app.settled_shot()
large = app.press_and_shot("z", name="overview-sizes")
bottom = (400, 640, 800, 700)
check(white_text(large, bottom) > 100 and white_text(small, bottom) < 20,
      f"z says so at the bottom ({white_text(large, bottom)} white pixels)")
grown = differing(small, large, box=(0, 0, 1200, 630))
check(grown > 200, f"z draws the planets larger from far away ({grown} pixels change)")
check(differing(app.press_and_shot("z"), small) == 0, "z again: the picture as it was")
app.finish()

# ---- 4. m: trails in the bodies' colours --------------------------------------------------------
app = Orrery(display, ORRERY, ["unstable"])
wait_until(lambda: app.frame() >= 300, "300 frames of unstable")
app.press("space")
white = app.settled_shot("overview-trails-white")
coloured = app.press_and_shot("m", name="overview-trails-coloured")
check(tinted(coloured) > tinted(white) + 500,
      f"m draws the trails in colour ({tinted(coloured)} tinted pixels, {tinted(white)} before)")
check(differing(app.press_and_shot("m"), white) == 0, "m again: the white trails as they were")
app.finish()

# ---- 5. Standing on the Earth, looking at Mars -------------------------------------------------
# Mercury, Venus, the Earth (y three times); the star, Mercury, Venus, the
# Earth skipped, Mars (/ three times): Mars is in the middle of the picture,
# a red disc, and stays there as it moves.
app = Orrery(display, ORRERY, ["--paused", "--solar-system", "2020-09-01"])
app.press("y", "y", "y", "slash", "slash", "slash")
seen = app.settled_shot("overview-mars-from-the-earth")
r, g, b = mean(disc(seen, (600, 350), 4))
check(r > 120 and r > b + 50, f"Mars is in the middle, red ({r:.0f},{g:.0f},{b:.0f})")
app.press("space")
wait_until(lambda: app.frame() >= 200, "200 frames")
app.press("space")
later = app.settled_shot("overview-mars-later")
r, g, b = mean(disc(later, (600, 350), 15))
check(r > 90 and r > b + 40, f"200 frames on, still in the middle ({r:.0f},{g:.0f},{b:.0f})")
# Its trail, seen from the Earth, is its path across the sky: since
# 2020-09-09 it has gone back west, to the right, so the trail of the weeks
# before lies to its left (east), and nothing of it to its right.
def trail_pixels_in(x0, x1):
    return sum(1 for x in range(x0, x1) for y in range(320, 380) if min(later.getpixel((x, y))) > 200)


check(trail_pixels_in(450, 578) > 20 and trail_pixels_in(622, 750) == 0,
      f"Mars's trail lies to its left, east, where it came from ({trail_pixels_in(450, 578)} pixels; "
      f"{trail_pixels_in(622, 750)} to its right)")
app.finish()

# ---- 6. --from and --toward refused with a reason -----------------------------------------------
folder = scratch_folder()
for args, status, words in [
        (["--toward", "Mars", "Sun"], 2, "--toward BODY goes with --from BODY"),
        (["--from", "Pluto", "Sun"], 2, "--from Pluto: no body of that name or number"),
        (["--from", "Sun", "Sun"], 2, "--from Sun: the eye stands on a body, not on the star"),
        (["--from", "3", "--toward", "earth", "Sun"], 2, "--toward earth: that is the body stood on")]:
    done = subprocess.run([ORRERY, "--render", folder + "/", "--frames", "1"] + args, cwd=SOURCE, env=NO_DISPLAY,
                          capture_output=True, text=True, timeout=TIMEOUT)
    check(done.returncode == status and words in done.stderr,
          f"{' '.join(args)}: status {done.returncode}, {done.stderr.strip()}")

finish_checks()
