#!/usr/bin/python3
"""The viewer as a person uses it: the real orrery in a real window under
Xvfb, keys and mouse sent with xdotool, screenshots taken and measured.

usage: viewer_test.py ORRERY SOURCE_DIR ARTIFACT_DIR
"""
import math
import os
import subprocess
import sys
import time

from PIL import Image, ImageChops

ORRERY, SOURCE, ARTIFACTS = sys.argv[1:4]
WIDTH, HEIGHT = 1200, 700
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def start_xvfb():
    for n in range(90 + os.getpid() % 300, 1000):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            display = f":{n}"
            proc = subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    return proc, display
                time.sleep(0.05)
            proc.kill()
    raise RuntimeError("no Xvfb display could be started")


xvfb, DISPLAY = start_xvfb()
ENV = dict(os.environ, DISPLAY=DISPLAY)


def x(*args, check_result=True):
    return subprocess.run(list(args), env=ENV, check=check_result, capture_output=True, text=True).stdout


class Orrery:
    def __init__(self, answer, directory=SOURCE):
        self.proc = subprocess.Popen([ORRERY], cwd=directory, env=ENV, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.proc.stdin.write(answer.encode())
        self.proc.stdin.close()
        self.proc.stdin = None
        self.window = None
        for _ in range(1200):  # a sanitizer build on a busy machine is slow to start
            ids = x("xdotool", "search", "--name", "orrery", check_result=False).split()
            if ids:
                self.window = ids[0]
                break
            time.sleep(0.05)
        if self.window is None:
            raise RuntimeError("the orrery window did not open")
        time.sleep(1.0)

    def geometry(self):
        info = x("xwininfo", "-id", self.window)
        title = info.split('"')[1]
        values = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                values[key] = value.strip()
        return (title, int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def shot(self, name=None):
        png = subprocess.run(["/usr/bin/import", "-window", "root", "png:-"], env=ENV, check=True,
                             capture_output=True).stdout
        path = os.path.join(ARTIFACTS, (name or "last") + ".png")
        with open(path, "wb") as f:
            f.write(png)
        return Image.open(path).convert("RGB").crop((100, 100, 100 + WIDTH, 100 + HEIGHT))

    def hold(self, key, seconds):
        x("xdotool", "keydown", key)
        time.sleep(seconds)
        x("xdotool", "keyup", key)

    def press(self, key):
        x("xdotool", "key", key)

    def press_and_shot(self, key, name):
        """Presses a key and takes a screenshot once the next frames are drawn."""
        self.press(key)
        time.sleep(0.3)
        return self.shot(name)

    def menu(self, entry):
        """Opens the right-button menu at a fixed point and chooses entry 1..7."""
        mx, my = 200, 200
        x("xdotool", "mousemove", str(mx), str(my))
        x("xdotool", "click", "3")
        time.sleep(0.5)
        ey = my + 12 + 25 * (entry - 1)
        x("xdotool", "mousemove", str(mx + 30), str(ey))
        time.sleep(0.2)
        x("xdotool", "mousemove", str(mx + 32), str(ey + 1))
        time.sleep(0.3)
        x("xdotool", "click", "3")
        time.sleep(0.2)
        x("xdotool", "mousemove", "1300", "850")  # out of the picture

    def exit_from_menu(self):
        """Chooses "exit" and returns (status, stdout, stderr) once the process ends."""
        self.menu(7)
        for _ in range(100):
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        return self.finish()

    def finish(self):
        if self.proc.poll() is None:
            self.proc.kill()
        out, err = self.proc.communicate()
        # The next program's window has the same title: wait until this one is gone.
        for _ in range(200):
            if not x("xdotool", "search", "--name", "orrery", check_result=False).split():
                break
            time.sleep(0.05)
        return self.proc.returncode, out.decode(), err.decode()


# ---- Geometry of the default view --------------------------------------------------
FORWARD = (-0.3987698, 0.7630099, -0.5087202)
UP = (-0.23563099, 0.45085937, 0.86093104)
POSITION = (0.76433146, -1.6676066, 0.64245677)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(p * q for p, q in zip(a, b))


def project(point, position=POSITION, forward=FORWARD, up=UP):
    """Window pixel of a scene point and the pixel size of one length unit there."""
    right = cross(forward, up)
    rel = tuple(p - q for p, q in zip(point, position))
    cx, cy, cz = dot(rel, right), dot(rel, up), dot(rel, forward)
    f = 1 / math.tan(math.radians(35))
    return ((1 + f / (WIDTH / HEIGHT) * cx / cz) * WIDTH / 2, (1 - f * cy / cz) * HEIGHT / 2,
            f * HEIGHT / 2 / cz)


def disc(image, centre, radius):
    px = image.load()
    pixels = []
    for yy in range(int(centre[1] - radius), int(centre[1] + radius) + 1):
        for xx in range(int(centre[0] - radius), int(centre[0] + radius) + 1):
            if (xx - centre[0]) ** 2 + (yy - centre[1]) ** 2 <= radius * radius and 0 <= xx < WIDTH and 0 <= yy < HEIGHT:
                pixels.append(px[xx, yy])
    return pixels


def mean(pixels):
    n = max(1, len(pixels))
    return tuple(sum(p[c] for p in pixels) / n for c in range(3))


def orange_mask(image):
    px = image.load()
    return [(xx, yy) for yy in range(0, HEIGHT, 2) for xx in range(0, WIDTH, 2)
            if px[xx, yy][0] > 170 and 60 < px[xx, yy][1] < 235 and px[xx, yy][2] < 120
            and px[xx, yy][0] - px[xx, yy][2] > 100]


def check_sky(image, box, label):
    region = image.crop(box)
    values = [sum(p) / 3 for p in region.getdata()]
    stars = [v for v in values if v > 60]
    check(sum(values) / len(values) < 30, f"{label}: the sky is dark")
    check(len(stars) > 20, f"{label}: the sky has stars ({len(stars)} bright pixels)")
    check(len(set(int(v) // 8 for v in stars)) >= 6, f"{label}: the stars vary in brightness")
    tints = set((p[0] > p[2] + 10, p[2] > p[0] + 10) for p in region.getdata() if sum(p) / 3 > 60)
    check(len(tints) >= 2, f"{label}: the stars vary in tint")


def check_sun(image, centre, radius, label):
    r, g, b = mean(disc(image, centre, radius * 0.6))
    check(r > 180 and 70 < g < 230 and b < 110, f"{label}: the sun is at {centre[0]:.0f},{centre[1]:.0f} (mean {r:.0f},{g:.0f},{b:.0f})")


def bright_gone(before, after, exclude=None):
    """Pixels bright before and dark after (trail points that went away)."""
    a, b = before.load(), after.load()
    n = 0
    for yy in range(HEIGHT):
        for xx in range(WIDTH):
            if exclude and (xx - exclude[0]) ** 2 + (yy - exclude[1]) ** 2 < exclude[2] ** 2:
                continue
            if sum(a[xx, yy]) > 300 and sum(b[xx, yy]) < 90:
                n += 1
    return n


# ---- 1. The Solar System: window, sky, sun, flight, trails, menu, exit ------------
sun_x, sun_y, unit = project((0, 0, 0))
app = Orrery("Sun\n")
title, wx, wy, ww, wh = app.geometry()
check((ww, wh) == (1200, 700), f"window is 1200 x 700 ({ww} x {wh})")
check((wx, wy) == (100, 100), f"window is at 100, 100 ({wx}, {wy})")
check(title == ORRERY, f"window title is the program path ({title})")
first = app.shot("sun-start")
check_sky(first, (0, 500, 300, 700), "start")
check_sun(first, (sun_x, sun_y), 0.2 * unit, "start")

# Holding w flies toward the sun, which grows.
before = len(orange_mask(first))
app.hold("w", 1.2)
closer = app.shot("sun-after-w")
after = len(orange_mask(closer))
check(after > before * 1.2, f"holding w moves the view: the sun grows ({before} -> {after} pixels)")

# 'o' hides the trails and shows them again.
time.sleep(1.0)
with_trails = app.shot("trails-on")
without = app.press_and_shot("o", "trails-off")
again = app.press_and_shot("o", "trails-on-again")
gone = bright_gone(with_trails, without)
back = bright_gone(again, without)
check(gone > 150, f"'o' hides the trails ({gone} trail pixels gone)")
check(back > 150, f"'o' again shows them ({back} trail pixels back)")

# The menu restarts the scenario: view aimed at the origin, trails empty.
app.menu(4)
time.sleep(0.25)
restarted = app.shot("menu-restart")
restarted_off = app.press_and_shot("o", "menu-restart-trails-off")
app.press("o")
mask = orange_mask(restarted)
cx = sum(p[0] for p in mask) / max(1, len(mask))
cy = sum(p[1] for p in mask) / max(1, len(mask))
check(abs(cx - WIDTH / 2) < 4 and abs(cy - HEIGHT / 2) < 4,
      f"after the menu restart the sun is at the centre ({cx:.1f}, {cy:.1f})")
left = bright_gone(restarted, restarted_off, exclude=(WIDTH / 2, HEIGHT / 2, 120))
check(left < gone / 4, f"after the restart the trails start again ({left} trail pixels against {gone})")

status, out, err = app.exit_from_menu()
check(status == 0, f"\"exit\" ends the process with status 0 ({status})")
check(out.endswith("Enter Work File name :"), "a good Work File prints no error")

# ---- 2. Bodies are drawn, textured and lit, where the state puts them --------------
app = Orrery("tests/fixtures/still\n")
still = app.shot("still-bodies")
for name, point, radius in (("body 1", (1.0, 0.0, 0.0), 0.15), ("body 2", (0.0, 0.8, 0.0), 0.12)):
    px, py, scale = project(point)
    pixels = disc(still, (px, py), radius * scale * 0.7)
    brightness = [sum(p) / 3 for p in pixels]
    m = sum(brightness) / len(brightness)
    spread = max(brightness) - min(brightness)
    check(m > 40 and spread > 30, f"{name} is drawn lit and textured at {px:.0f},{py:.0f} (mean {m:.0f}, spread {spread:.0f})")
app.finish()

# ---- 3. Non-numbers by design (zero central mass, coincident bodies): the
# program keeps drawing and answering keys and menu ---------------------------------
for fixture in ("zero_mass", "coincident"):
    app = Orrery(f"tests/fixtures/{fixture}\n")
    app.hold("w", 0.3)
    app.press("o")
    app.press("comma")
    time.sleep(0.5)
    picture = app.shot(f"nan-{fixture}")
    check(app.proc.poll() is None, f"{fixture}: the program runs on")
    check_sky(picture, (0, 500, 300, 700), fixture)
    status, out, err = app.exit_from_menu()
    check(status == 0, f"{fixture}: the menu still answers, \"exit\" ends with status 0 ({status})")

# ---- 4. Missing images: reported, drawn plain grey, the program goes on ------------
app = Orrery("still\n", os.path.join(SOURCE, "tests", "fixtures"))
grey = app.shot("missing-images")
corner = mean(disc(grey, (60, 60), 40))
check(all(abs(c - 128) <= 2 for c in corner), f"a missing sky image draws plain grey ({corner[0]:.0f})")
check(app.proc.poll() is None, "missing images do not stop the program")
status, out, err = app.finish()
check("images/stars.tga" in err and "images/venus.tga" in err, "each missing image is reported with its path")

# ---- 5. A missing Work File: the error line, and a window that still works --------
app = Orrery("nowhere\n")
empty = app.shot("missing-file")
check_sun(empty, (sun_x, sun_y), 0.2 * unit, "missing file")
check_sky(empty, (0, 500, 300, 700), "missing file")
app.menu(4)
time.sleep(1.5)
loaded = app.shot("missing-file-then-sun")
check(app.proc.poll() is None, "after a missing file the window keeps running")
check_sun(loaded, (WIDTH / 2, HEIGHT / 2), 0.2 * unit, "menu after a missing file")
check(bright_gone(loaded, empty, exclude=(WIDTH / 2, HEIGHT / 2, 80)) > 20,
      "choosing Sun from the menu then draws its planets and trails")
status, out, err = app.finish()
check("Read_Config error -100\n" in out, f"a missing Work File prints Read_Config error -100 ({out[-40:]!r})")

xvfb.kill()
print(f"{len(failures)} failed" if failures else "all viewer checks passed")
sys.exit(1 if failures else 0)
