#!/usr/bin/python3
"""Seeing the orbits, as a person uses it: g (the osculating orbits), [ and
] (the trail's length), c (clearing the trails), b (time backward), a click
selecting a body, and the scale bar of t.

usage: test_orbits.py ORRERY SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
display = Display()
SELECTION_BOX = (0, 480, 460, 700)   # the selected body's panel, bottom left
SCALE_BOX = (860, 600, 1200, 700)    # the scale bar, bottom right


def saved_image(path):
    return Image.open(path).convert("RGB")


app = Orrery(display, ORRERY, args=["Sun"])
wait_until(lambda: app.frame() >= 400, "400 frames")
app.press("space")
path, paused_at = app.sync()
bare = app.shot("orbits-bare")
sun = project((0, 0, 0))

# ---- g: the osculating orbits, and gone again pixel for pixel -------------------------
with_orbits = app.press_and_shot("g", name="orbits-g")
check(differing(bare, with_orbits) > 2000, f"g draws the orbits ({differing(bare, with_orbits)} pixels)")
px = with_orbits.load()
tinted = sum(1 for yy in range(0, HEIGHT, 2) for xx in range(0, WIDTH, 2)
             if px[xx, yy] != bare.load()[xx, yy] and max(px[xx, yy]) - min(px[xx, yy]) > 40)
check(tinted > 200, f"in the bodies' colours ({tinted} tinted pixels)")
check(differing(bare, app.press_and_shot("g", name="orbits-g-again")) == 0, "g again: the picture as before")

# ---- [ and ]: half the trail, then all of it again -------------------------------------
shorter = app.press_and_shot("bracketleft", name="trail-half")
gone = bright_gone(bare, shorter, exclude=(sun[0], sun[1], 0.3 * sun[2]))
check(gone > 50, f"[ hides the older half of the trails ({gone} points gone)")
check(trail_pixels(shorter) > 100, "the recent half stays")
check(differing(bare, app.press_and_shot("bracketright", name="trail-whole")) == 0, "] brings back the picture")

# ---- b: back through the recorded frames, bit for bit ----------------------------------
seen = {paused_at: saved_image(path)}
for _ in range(4):
    app.press("n")
    path, frame = app.sync()
    seen[frame] = saved_image(path)
check(sorted(seen) == list(range(paused_at, paused_at + 5)), f"n, forward: frames {sorted(seen)}")
app.press("b")
back = []
for _ in range(4):
    app.press("n")
    path, frame = app.sync()
    back.append(frame)
    check(frame in seen and differing(seen[frame], saved_image(path)) == 0,
          f"backward, frame {frame} is drawn as it was")
check(back == list(range(paused_at + 3, paused_at - 1, -1)), f"n, backward: frames {back}")
app.press("space")  # running backward
down = [app.frame() for _ in range(3)]
check(down[0] > down[1] > down[2], f"running backward, the frame goes down ({down})")
app.press("b")
up = [app.frame() for _ in range(3)]
check(up[0] < up[1] < up[2], f"forward again, it goes up ({up})")

# ---- c: the trails cleared, the frame goes on -----------------------------------------
app.press("space")  # paused, forward
before = app.settled_shot("clear-before")
no_trails = app.press_and_shot("o", name="clear-trails-off")
app.press("o")
path, frame = app.sync()
cleared = app.press_and_shot("c", name="clear-cleared")
check(differing(no_trails, cleared) == 0 and differing(before, cleared) > 500,
      "c clears the trails: the picture is that without them")
app.press("space")
wait_until(lambda: app.frame() >= frame + 60, "60 frames more")
app.press("space")
path, later = app.sync()
check(later >= frame + 60, f"the frame number goes on ({frame} -> {later})")
regrown = saved_image(path)
check(trail_pixels(regrown) > trail_pixels(cleared) + 50,
      f"and the trails grow again from there ({trail_pixels(cleared)} -> {trail_pixels(regrown)})")

# ---- t: the scale bar -------------------------------------------------------------------
plain = app.settled_shot()
with_text = app.press_and_shot("t", name="scale-bar")
check(differing(plain, with_text, box=SCALE_BOX) > 200, "t draws the scale bar, bottom right")
app.press("t")

# ---- a click on the star in the start view selects it; on the sky, nothing ---------------
app.press("r")
start_view = app.settled_shot("select-before")
forward, up = aimed_at_origin()
sx, sy, _ = project((0, 0, 0), forward=forward, up=up)
app.mouse("mousemove", str(int(sx) + 100), str(int(sy) + 100), "click", "1")
wait_until(lambda: "Selected Sun\n" in app.out(), "Selected Sun")
selected = app.settled_shot("selected-sun")
check(differing(start_view, selected, box=SELECTION_BOX) > 1000, "the panel shows the star's data")
check(differing(start_view, selected) == differing(start_view, selected, box=SELECTION_BOX),
      "and nothing else changes")
app.mouse("mousemove", "160", "450", "click", "1")
wait_until(lambda: "Selected nothing\n" in app.out(), "the selection cleared")
check(differing(start_view, app.settled_shot("selected-none")) == 0, "a click on the sky clears it")
app.mouse("mousemove", "1250", "780")
status, out, err = app.exit_from_menu()
check(status == 0, "exit")

# ---- b before the start with the adaptive steps: frames -1 and -2 are made by
# reversed adaptive steps, and going forward again frame 0 is drawn as it was ----
app = Orrery(display, ORRERY, args=["--integrator", "adaptive", "--paused", "unstable"])
path, frame = app.sync()
first = saved_image(path)
check(frame == 0, f"paused at frame 0 ({frame})")
app.press("b")
before_start = []
for _ in range(2):
    app.press("n")
    path, frame = app.sync()
    before_start.append(frame)
check(before_start == [-1, -2], f"n, backward before the start: frames {before_start}")
check(differing(first, saved_image(path)) > 0, "frame -2 is another picture")
app.press("b")
for _ in range(2):
    app.press("n")
    path, frame = app.sync()
check(frame == 0 and differing(first, saved_image(path)) == 0, f"forward again, frame 0 as it was ({frame})")
app.mouse("mousemove", "1250", "780")
status, out, err = app.exit_from_menu()
check(status == 0, "exit")

display.close()
finish_checks()
