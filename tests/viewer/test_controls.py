#!/usr/bin/python3
"""The viewer's own controls as a person uses them: space, n, + and -, h, t,
x, r, p, the mouse; and letters in upper case doing nothing.

usage: test_controls.py ORRERY SOURCE_DIR ORRERY_BATCH
"""
import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE, BATCH = sys.argv[1:4]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
display = Display()
INFO_BOX = (0, 0, 420, 160)      # where the state's text goes, top left
HELP_BOX = (700, 0, 1200, 400)   # where the help goes, top right

app = Orrery(display, ORRERY, args=["Sun"])
wait_until(lambda: app.frame() >= 30, "30 frames")

# ---- space: the bodies hold still, the camera still turns the sky ------------------
app.press("space")
path, paused_at = app.sync()
still = app.shot("paused")
path, later = app.sync()
check(later == paused_at, f"paused, the frame stays {paused_at} ({later})")
check(differing(still, app.shot("paused-later")) == 0, "paused, the picture holds still")
app.hold("q", displays=10)
turned = app.settled_shot("paused-turned")
check(app.frame() == paused_at, "turning does not advance the frame")
check(differing(still, turned, box=(0, 400, 300, 700)) > 500, "paused, the sky still turns with the camera")
# Back to a view that does not depend on how many displays q was held for
# (holding e as long would not undo it exactly): the start view, r.
app.press("r")

# ---- n: one frame, while paused -----------------------------------------------------------
app.press("t")
before = app.settled_shot("n-before")
app.press("n")
path, frame = app.sync()
check(frame == paused_at + 1, f"n advances exactly one frame ({paused_at} -> {frame})")
after = app.shot("n-after")
check(differing(before, after, box=INFO_BOX) > 0, "the frame shown by t changes")
# Keys sent together may all be handled before the next display, which
# makes one pending frame: wait for the three, then see that there are not more.
app.press("n", "n", "n")
wait_until(lambda: app.frame() >= paused_at + 4, "three more frames")
check(app.frame() == paused_at + 4, "three more presses, three more frames")
app.press("t", "space")

# ---- + and -: whole frames per displayed frame ----------------------------------------------
# Every display then advances k frames, so each frame seen is the same modulo k.
for presses, k in ((["plus"], 2), (["equal", "plus", "plus", "plus", "plus"], 64)):
    app.press(*presses)
    seen = [app.frame() for _ in range(6)]
    check(len(set(f % k for f in seen)) == 1 and len(set(seen)) > 1,
          f"{k} frames per display: frames {seen} all equal modulo {k}")
app.press(*["minus"] * 7)
# One frame per display: some two frames seen differ by an odd number. How
# many displays pass between two looks varies, so look until one does (at
# two frames per display none ever would).
seen = [app.frame()]
while len(set(f % 2 for f in seen)) < 2 and len(seen) < 200:
    seen.append(app.frame())
check(len(set(f % 2 for f in seen)) == 2, f"- brings it back to one frame per display ({seen[:12]} ...)")
app.press("space")

# ---- h and t: text, and nothing once pressed again --------------------------------------------
bare = app.settled_shot("text-none")
for key, box, what in (("h", HELP_BOX, "help"), ("t", INFO_BOX, "state")):
    shown = app.press_and_shot(key, name=f"text-{key}")
    check(differing(bare, shown, box=box) > 2000, f"{key} draws the {what}")
    gone = app.press_and_shot(key)
    check(differing(bare, gone) == 0, f"{key} again draws nothing of it")
both = app.press_and_shot("t", "h", name="text-both")
names = differing(bare, both) - differing(bare, both, box=INFO_BOX) - differing(bare, both, box=HELP_BOX)
check(names > 50, f"t writes names beside the bodies ({names} pixels outside the panels)")
app.press("t", "h")

# Legible on the sun, and the sun still seen under it: close to it, the
# help's letters are white on a thin dark outline, with no panel behind
# them, so that the sun between the letters keeps its colour.
app.menu(4)  # aimed at the sun, 1.94 away: three notches of the wheel bring it 1.6^3 nearer
app.mouse("mousemove", "600", "450", "click", "--repeat", "3", "--delay", "1", "4")
plain = app.settled_shot("text-on-the-sun-none")
near = app.press_and_shot("h", name="text-on-the-sun")
box = (700, 200, 780, 420)  # where the help's lines lie over the sun, its keys and the mouse
values = sorted(sum(p) / 3 for p in near.crop(box).getdata())
outside = mean(disc(near, (WIDTH / 2, HEIGHT / 2), 40))
check(sum(outside) / 3 > 120, f"the sun fills the middle ({sum(outside) / 3:.0f})")
check(values[-len(values) // 50] > 220 and values[len(values) // 50] < 60,
      f"on the sun the letters are bright and their outlines dark ({values[len(values) // 50]:.0f} .. "
      f"{values[-len(values) // 50]:.0f})")
unchanged = sum(1 for a, b in zip(plain.crop(box).getdata(), near.crop(box).getdata()) if a == b)
check(unchanged > 0.5 * len(values), f"most of the sun under the text is as it was ({unchanged} of {len(values)} pixels)")
app.press("h", "r")

# ---- p: a PNG of the window --------------------------------------------------------------------
path, frame = app.sync()
window = app.shot("p-window")
saved = Image.open(path)
check(saved.size == (1200, 700) and saved.mode == "RGB", f"p writes a 1200 x 700 RGB PNG ({saved.size}, {saved.mode})")
saved = saved.convert("RGB")


def mismatch(window):
    """How many pixels of the window differ from the saved PNG, and where."""
    changed = [(i % WIDTH, i // WIDTH) for i, (a, b) in enumerate(zip(saved.getdata(), window.getdata())) if a != b]
    if not changed:
        return 0, ""
    return len(changed), (f" within x {min(x for x, _ in changed)}..{max(x for x, _ in changed)}, "
                          f"y {min(y for _, y in changed)}..{max(y for _, y in changed)}")


# Paused, every display shows this same frame, so every capture of the
# screen should equal the saved PNG. Once in some hundreds of runs on a
# loaded machine one capture did not (the cause is not known; the note
# below records the next one), so a capture that differs is taken again
# after a display. A saved PNG that is wrong differs from every capture.
off, where = mismatch(window)
captures = [(off, where)]
while off and len(captures) < 4:
    app.sync()
    window = app.shot(f"p-window-{len(captures)}")
    off, where = mismatch(window)
    captures.append((off, where))
if len(captures) > 1:
    saved.save(os.path.join(ARTIFACTS, "p-saved.png"))
    print(f"note: captures of the paused window against the saved PNG: {captures} (p-saved.png beside p-window*.png)")
check(off == 0, f"its pixels are the window's ({off} differ{where})")
check(re.fullmatch(f"Sun-frame-{frame:06d}(-[0-9]+)?\\.png", os.path.basename(path)) is not None,
      f"named after the system and the frame ({path})")
again, _ = app.sync()
check(again != path and os.path.exists(path) and os.path.exists(again), "a second one beside it, not over it")

# ---- the mouse: left drag turns the view, the wheel flies, the right button keeps the menu ----
sun_before = centroid(orange_mask(window))
app.mouse("mousemove", "600", "450", "mousedown", "1", "mousemove", "650", "450", "mousemove", "650", "480",
          "mouseup", "1")
dragged = app.settled_shot("drag")
sun_after = centroid(orange_mask(dragged))
dx, dy = sun_after[0] - sun_before[0], sun_after[1] - sun_before[1]
check(150 < dx < 400 and 40 < dy < 250, f"dragging right and down moves the picture with it ({dx:.0f}, {dy:.0f})")
# A notch of the wheel brings the camera 1.6 times nearer to the sun, one
# the other way takes it 1.6 times farther: the sun's disc 2.56 times
# larger or smaller, seen from the start view aimed at it (r).
app.press("r")
size_before = len(orange_mask(app.settled_shot("wheel-before")))
app.mouse("mousemove", "600", "450", "click", "4")
nearer = len(orange_mask(app.settled_shot("wheel")))
check(2.2 < nearer / size_before < 2.9, f"a notch of the wheel brings the sun 1.6 times nearer ({nearer / size_before:.2f})")
app.mouse("mousemove", "600", "450", "click", "5")
back = len(orange_mask(app.settled_shot("wheel-back")))
check(abs(back - size_before) < 0.03 * size_before, f"a notch back takes it back ({back} for {size_before})")

# ---- upper case does nothing ----------------------------------------------------------------------
plain = app.settled_shot()
path, frame = app.sync()
for key in ("shift+h", "shift+t", "shift+x", "shift+r", "shift+n"):
    app.press(key)
check(differing(plain, app.settled_shot("upper-case")) == 0 and app.frame() == frame,
      "H, T, X, R and N do nothing")
app.press("space")
status, out, err = app.exit_from_menu()
check(status == 0, "exit")

# ---- r: back to the start view, the system not restarted ------------------------------------
app = Orrery(display, ORRERY, args=["Sun"])
app.press("space")
app.menu(4)  # a restart from the start: the view aimed at the origin from the start position
start_view = app.settled_shot("r-start-view")
path, frame = app.sync()
app.hold("w", displays=10)
app.hold("q", displays=10)
app.hold("k", displays=5)
flown = app.settled_shot("r-flown")
check(differing(start_view, flown) > 1000, "flying changes the view")
back = app.press_and_shot("r", name="r-back")
check(differing(start_view, back) == 0, "r brings back the start view exactly")
check(app.frame() == frame, "r does not restart the system")

app.exit_from_menu()

# ---- x: the camera keeps its offset from the followed body ---------------------------------------
# Paused at frame F after r, the body's place on the screen is known from
# orrery-batch's state at F; followed, it stays there while it goes round.
follow = os.path.join(FIXTURES, "follow.txt")


def body_at(frame):
    rows = subprocess.run([BATCH, follow, str(frame)], capture_output=True, text=True, check=True).stdout
    values = [float(v) for v in rows.strip().split("\n")[-1].split()]
    return tuple(values[2:5])


app = Orrery(display, ORRERY, args=[follow])
app.press("space", "r")
path, start = app.sync()
forward, up = aimed_at_origin()
px, py, scale = project(body_at(start), forward=forward, up=up)
app.press("x")
app.sync()
app.press("space")
wait_until(lambda: app.frame() >= start + 30, "30 frames")
app.press("space")
path, end = app.sync()
followed = app.shot("follow")
qx, qy, _ = project(body_at(end), forward=forward, up=up)
check(math.hypot(qx - px, qy - py) > 100, f"the body went on ({px:.0f},{py:.0f} -> {qx:.0f},{qy:.0f} unfollowed)")


def covered(centre):
    """The share of a disc that is not the black sky: 1 on a body, even its
    dark side, which the ambient light shows."""
    values = [sum(p) / 3 for p in disc(followed, centre, 0.15 * scale * 0.6)]
    return sum(1 for v in values if v > 12) / len(values)


check(covered((px, py)) > 0.9, f"followed over {end - start} frames, it is still at {px:.0f},{py:.0f}")
check(covered((qx, qy)) < 0.3, "and not where it would be unfollowed")
status, out, err = app.exit_from_menu()

display.close()
finish_checks()
