#!/usr/bin/python3
"""The first minutes of a lesson: the planets in their own images, text that
leaves the scene seen, the whole system in view (f, u, --view, --orbits),
time that waits (--paused, 0, --rate), and videos that are the same bytes on
any machine and can replace an older one (--overwrite).

usage: test_lesson.py ORRERY SOURCE_DIR
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
BATCH = os.path.join(os.path.dirname(ORRERY), "orrery-batch")
NO_DISPLAY = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
SYSTEMS = ["HD106315", "kepler-9", "gliese876", "Sun", "unstable", "user_program"]


def run(*args, cwd=None, prefix=()):
    done = subprocess.run(list(prefix) + [ORRERY] + list(args), cwd=cwd or SOURCE, env=NO_DISPLAY,
                          capture_output=True, text=True, timeout=TIMEOUT * 5)
    return done.returncode, done.stdout, done.stderr


def render(name, *args, frames=1, size=None):
    """One frame of NAME rendered offscreen (more with `frames`): the last picture."""
    folder = scratch_folder()
    extra = ["--size", size] if size else []
    status, out, err = run("--render", folder + "/", "--frames", str(frames), *extra, *args, name)
    if status != 0:
        raise RuntimeError(f"render of {name} {args}: {status}: {err}")
    pictures = sorted(os.listdir(folder))
    return Image.open(os.path.join(folder, pictures[-1])).convert("RGB")


def batch_row(name, frames):
    """orrery-batch's state of NAME after `frames` frames: t, positions, velocities."""
    out = subprocess.run([BATCH, name, str(frames)], capture_output=True, text=True, check=True, cwd=SOURCE).stdout
    return [float(v) for v in out.strip().split("\n")[-1].split()[1:]]


def changed_box(a, b):
    """The box of the pixels that differ between two pictures, and their count."""
    from PIL import ImageChops
    difference = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 24 else 0)
    return difference.getbbox(), sum(1 for v in difference.getdata() if v)


# ---- 1. The planets wear their own images --------------------------------------------
# The Earth in the Solar System is blue (it wore Jupiter's stripes by its
# place in the file), Mars red; a file without names keeps the place's images.
picture = render("Sun")
row = batch_row("Sun", 1)
for j, name, test in [(3, "the Earth is blue", lambda c: c[2] > c[0] + 25 and c[2] > c[1]),
                      (4, "Mars is red", lambda c: c[0] > c[2] + 40)]:
    x, y, scale = project(tuple(row[3 * j - 2:3 * j + 1]))
    colour = mean(disc(picture, (x, y), 0.6 * 0.03 * scale))
    check(test(colour), f"{name} ({[round(v) for v in colour]} at {x:.0f},{y:.0f})")

# A texture item: images by name, a plain colour, and a missing image refused
# with its name (the bodies then wear the images of their names or places).
folder = scratch_folder()
with open(os.path.join(SOURCE, "user_program.txt")) as f:
    base = f.read()
with open(os.path.join(folder, "coloured.txt"), "w") as f:
    f.write(base + "\nTextures, the central body first, one per line =\n#ffffff\nearth\n#ff0000\n")
with open(os.path.join(folder, "missing.txt"), "w") as f:
    f.write(base + "\nTextures, the central body first, one per line =\nsun\nnowhere-planet\nmars\n")
status, out, err = run("--render", folder + "/a/", "--frames", "1", "coloured", cwd=folder)
white_sun = Image.open(os.path.join(folder, "a", "coloured-frame-000001.png")).convert("RGB")
r, g, b = mean(disc(white_sun, project((0, 0, 0))[:2], 0.6 * 0.2 * project((0, 0, 0))[2]))
check(status == 0 and min(r, g, b) > 200, f"a star textured #ffffff is drawn white ({r:.0f},{g:.0f},{b:.0f}; {err.strip()})")
status, out, err = run("--render", folder + "/b/", "--frames", "1", "missing", cwd=folder)
check(status == 0 and "the textures are ignored: images/nowhere-planet.tga is in none of" in err,
      f"a texture that does not exist is refused, naming it ({err.strip()})")

# ---- 2. Text that leaves the scene seen, at any size ------------------------------------
# At 800 x 468 the state text lay on a dark block over three quarters of the
# sun; now only the glyphs and their outlines are drawn.
plain = render("Sun", frames=30, size="800x468")
text = render("Sun", "--text", frames=30, size="800x468")
cx, cy = 400, 234
sun = [(x, y) for x in range(800) for y in range(468) if (x - cx) ** 2 + (y - cy) ** 2 < 38 ** 2]
darker = sum(1 for p in sun if sum(text.getpixel(p)) < sum(plain.getpixel(p)) - 60)
check(darker < 0.1 * len(sun), f"the text darkens {darker} of the sun's {len(sun)} pixels at 800 x 468")


def glyph_height(image, box):
    """The height of the bright glyphs of the first line of text in `box`."""
    rows = [y for y in range(box[1], box[3]) if any(sum(image.getpixel((x, y))) > 700 for x in range(box[0], box[2]))]
    first = [rows[0]]
    for y in rows[1:]:
        if y != first[-1] + 1:
            break
        first.append(y)
    return len(first)


small = glyph_height(render("gliese876", "--text"), (8, 0, 200, 40))
large = glyph_height(render("gliese876", "--text", size="3840x2160"), (24, 0, 600, 120))
check(small >= 8 and 2.8 * small <= large <= 3.2 * small,
      f"text three times as tall at 3840 x 2160 as at 1200 x 700 ({large} and {small} pixels)")

# ---- 3. The whole system in view ---------------------------------------------------------
# With --view fit every body's osculating orbit lies inside the picture, for
# each built-in system (the start view shows only the inner planets of the
# Sun and one of Gliese 876's four).
for name in SYSTEMS:
    bare = render(name, "--view", "fit")
    orbits = render(name, "--view", "fit", "--orbits")
    box, count = changed_box(bare, orbits)
    inside = box is not None and box[0] > 1 and box[1] > 1 and box[2] < WIDTH - 1 and box[3] < HEIGHT - 1
    check(inside and count > 300, f"{name}: with --view fit every orbit is inside the picture ({box}, {count} pixels)")
# Seen from above (u), the Solar System's near-circular orbits are round and
# centred: their box as wide as it is tall, about the picture's centre.
bare = render("Sun", "--view", "above")
box, count = changed_box(bare, render("Sun", "--view", "above", "--orbits"))
width, height = box[2] - box[0], box[3] - box[1]
centre = ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
check(abs(width - height) < 0.06 * height and abs(centre[0] - 600) < 20 and abs(centre[1] - 350) < 20,
      f"--view above: the orbits are round about the centre ({width} x {height} at {centre})")

# In the window: g shows the orbits, f frames them all from where the camera
# looks, u from above; the picture differs and every orbit stays inside.
display = Display()
app = Orrery(display, ORRERY, args=["gliese876", "--paused"])
start = app.settled_shot("lesson-start")
path, frame = app.sync()
check(frame == 0, f"--paused: the window waits at frame 0 ({frame})")
app.press("g", "f")
framed = app.settled_shot("lesson-fit")
app.press("g")
framed_bare = app.settled_shot("lesson-fit-bare")
box, count = changed_box(framed_bare, framed)
check(box is not None and box[0] > 1 and box[1] > 1 and box[2] < WIDTH - 1 and box[3] < HEIGHT - 1 and count > 300,
      f"f frames every orbit of Gliese 876 in the window ({box})")
app.press("u", "g")
above = app.settled_shot("lesson-above")
app.press("g")
box, count = changed_box(app.settled_shot("lesson-above-bare"), above)
width, height = box[2] - box[0], box[3] - box[1]
check(abs((box[0] + box[2]) / 2 - 600) < 30 and abs((box[1] + box[3]) / 2 - 350) < 30,
      f"u looks down on the system, its orbits about the centre ({box})")
path, frame = app.sync()
check(frame == 0, f"f and u move the camera only: still frame 0 ({frame})")

# ---- 4. Time that waits -------------------------------------------------------------------
# space runs it; 0 goes back to frame 0, paused, the state it started with
# (the same picture as the first, seen from the same place).
app.press("r")
first_path, _ = app.sync()
app.press("space")
wait_until(lambda: app.frame() >= 50, "50 frames")
app.press("0")
path, frame = app.sync()
again, later = app.sync()
check(frame == 0 and later == 0, f"0 goes back to frame 0 and waits there ({frame}, {later})")
check(differing(Image.open(first_path).convert("RGB"), Image.open(path).convert("RGB")) == 0,
      "frame 0 again is the first frame, pixel for pixel")
app.finish()
display.close()

# --rate: days a second of the video (30 frames a second; 0.2325 days a
# frame of the Solar System): 46 frames after the first are 1.53 s, 6 frames
# at a day a second; 9 are 0.3 s, 471 frames at a year a second, 12 at 10
# days.
for rate, displays, shown in (("1", 47, 6), ("1y", 10, 471), ("10d", 10, 12)):
    folder = scratch_folder()
    status, out, err = run("--render", folder + "/", "--frames", str(displays), "--rate", rate, "Sun")
    check(status == 0 and f"up to frame {shown}\n" in out, f"--rate {rate}: frame {shown} after {displays} displays "
          f"({out.strip()} {err.strip()})")
status, out, err = run("--render", scratch_folder() + "/", "--frames", "2", "--rate", "1",
                       os.path.join(SOURCE, "tests", "fixtures", "zero_mass.txt"))
check(status == 2 and "time unit" in err, f"--rate without a time unit is refused ({err.strip()})")
status, out, err = run("--render", scratch_folder() + "/", "--frames", "2", "--rate", "fast", "Sun")
check(status == 2 and "--rate fast" in err, f"a rate that is not one is refused ({err.strip()})")

# ---- 5. Videos: the same bytes on any machine, --overwrite --------------------------------
videos = scratch_folder()
for name in ("sun.mp4", "sun.webm", "sun.mkv"):
    one = os.path.join(videos, "one-" + name)
    every = os.path.join(videos, "all-" + name)
    s1, _, e1 = run("--render", one, "--frames", "20", "--size", "320x200", "Sun", prefix=("taskset", "-c", "0"))
    s2, _, e2 = run("--render", every, "--frames", "20", "--size", "320x200", "Sun")
    with open(one, "rb") as f1, open(every, "rb") as f2:
        same = f1.read() == f2.read()
    check(s1 == 0 and s2 == 0 and same, f"{name}: a render on one core and on all is the same bytes ({e1}{e2})")
target = os.path.join(videos, "one-sun.mp4")
before = os.path.getsize(target)
status, out, err = run("--render", target, "--frames", "3", "--solar-system", "2001-01-01")
check(status == 3 and out == "" and err.startswith("orrery: " + target + " exists"),
      f"a video that exists is refused, before anything else is said ({status}: {out!r} {err.strip()})")
status, out, err = run("--render", target, "--frames", "3", "--overwrite", "Sun")
check(status == 0 and os.path.getsize(target) != before and sorted(os.listdir(videos)) == sorted(
    ["one-sun.mp4", "all-sun.mp4", "one-sun.webm", "all-sun.webm", "one-sun.mkv", "all-sun.mkv"]),
      f"--overwrite replaces it, leaving nothing beside it ({status}: {err.strip()})")

finish_checks()
