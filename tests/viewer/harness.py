"""The viewer as a person uses it: the real orrery in a real window under
Xvfb, keys and mouse sent with xdotool, screenshots taken with ImageMagick.

Nothing here waits a fixed time for the program. Every wait is for a thing
to happen (a window to open, a frame to be drawn, a line on the console, a
process to end), bounded by a generous timeout that only a broken program
reaches. A frame drawn is known from the viewer's own 'p' key: the next
display saves the window and prints the file's path, which names the frame.
"""
import atexit
import io
import math
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image

WIDTH, HEIGHT = 1200, 700
TIMEOUT = 120  # seconds; a sanitizer build on a busy machine is slow, a broken one never arrives
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def finish_checks():
    print(f"{len(failures)} failed" if failures else "all checks passed", flush=True)
    sys.exit(1 if failures else 0)


def wait_until(condition, what, timeout=TIMEOUT, pause=0.02):
    """Polls condition() until it returns something true; that value is returned."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(f"waited {timeout} s for {what}")
        time.sleep(pause)


class Display:
    """A private Xvfb server. It picks a free display number itself
    (-displayfd) and writes it once it accepts connections. -noreset, unless
    `resets`: by default the server resets when its last client leaves, and
    refuses the connections that arrive meanwhile (as xvfb-run's does).
    `audit`: the server logs every client's connection and disconnection."""

    def __init__(self, resets=False, audit=False):
        self.log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x900x24",
                                      "-nolisten", "tcp"] + ([] if resets else ["-noreset"]) +
                                     (["-audit", "2"] if audit else []),
                                     stdout=subprocess.DEVNULL, stderr=self.log, pass_fds=(write_end,))
        os.close(write_end)
        atexit.register(self.close)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    raise RuntimeError("Xvfb did not start: " + self.server_log())
                number += byte
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)

    def server_log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def run(self, *args, check_result=True, quiet=False):
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True)
        if r.returncode != 0:
            if check_result:
                raise RuntimeError(f"{args[0]} failed: {r.stderr}")
            return None
        return r.stdout

    def windows(self, name, visible=True):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
        out = self.run(*args, check_result=False)
        return out.split() if out else []

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Orrery:
    """One run of the viewer: started with arguments and an answer for the
    prompt, its console collected as it comes."""

    def __init__(self, display, program, args=(), answer=None, cwd=None, env=None, wait_for_window=True,
                 file_size_limit=None):
        self.display = display
        self.program = program
        self.own_cwd = cwd is None  # a folder of its own, removed at the end
        self.cwd = cwd or tempfile.mkdtemp(prefix="orrery-viewer-")
        environment = dict(display.env)
        environment.update(env or {})

        def full_disc():
            # A full disc, as far as the program can tell: writes past the
            # limit fail with EFBIG instead of the signal.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        self.proc = subprocess.Popen([program] + list(args), cwd=self.cwd, env=environment,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=full_disc if file_size_limit else None)
        atexit.register(self.kill)
        self.proc.stdin.write((answer or "").encode())
        self.proc.stdin.close()
        self.proc.stdin = None
        self._out, self._err = bytearray(), bytearray()
        self._lock = threading.Lock()
        self._readers = [threading.Thread(target=self._read, args=(s, b), daemon=True)
                         for s, b in ((self.proc.stdout, self._out), (self.proc.stderr, self._err))]
        for r in self._readers:
            r.start()
        self.window = None
        self.saved = 0  # screenshots already read from the console
        if wait_for_window:
            self.wait_for_window()

    def _read(self, stream, buffer):
        while True:
            chunk = stream.read1(65536)
            if not chunk:
                return
            with self._lock:
                buffer.extend(chunk)

    def out(self):
        with self._lock:
            return self._out.decode(errors="replace")

    def err(self):
        with self._lock:
            return self._err.decode(errors="replace")

    def wait_for_window(self):
        def opened():
            if self.proc.poll() is not None:
                server = "running" if self.display.proc.poll() is None else f"ended ({self.display.proc.returncode})"
                server += ": " + self.display.server_log()
                raise RuntimeError(f"orrery ended with {self.proc.returncode} (the X server {server}): {self.err()}")
            ids = self.display.windows(self.program)
            return ids[0] if ids else None
        self.window = wait_until(opened, "the orrery window")
        self.display.run("xdotool", "windowfocus", "--sync", self.window, check_result=False)
        self.display.run("xdotool", "mousemove", "1250", "780")  # inside the window, in a corner
        # The first frame: the sky is drawn.
        wait_until(lambda: max(self.shot().convert("L").getextrema()) > 40, "the first frame")

    # ---- input -----------------------------------------------------------------------
    def press(self, *keys):
        self.display.run("xdotool", "key", *keys)

    def key_down(self, key):
        self.display.run("xdotool", "keydown", key)

    def key_up(self, key):
        self.display.run("xdotool", "keyup", key)

    def hold(self, key, displays):
        """Holds a key down for at least `displays` displayed frames."""
        self.key_down(key)
        for _ in range(displays):
            self.sync()
        self.key_up(key)

    def mouse(self, *args):
        self.display.run("xdotool", *args)

    def menu(self, entry):
        """Chooses menu entry 1..7 from the right-button menu."""
        mx, my = 200, 200
        self.mouse("mousemove", str(mx), str(my))
        self.mouse("click", "3")
        wait_until(lambda: self.display.windows("freeglut menu"), "the menu to open")
        ey = my + 12 + 25 * (entry - 1)
        self.mouse("mousemove", str(mx + 30), str(ey))
        self.mouse("mousemove", str(mx + 32), str(ey + 1))
        self.mouse("click", "3")
        wait_until(lambda: not self.display.windows("freeglut menu"), "the menu to close")
        self.mouse("mousemove", "1250", "780")

    # ---- what the window shows ----------------------------------------------------------
    def shot(self, name=None):
        png = subprocess.run(["/usr/bin/import", "-window", "root", "png:-"], env=self.display.env, check=True,
                             capture_output=True).stdout
        if name:
            with open(os.path.join(ARTIFACTS, name + ".png"), "wb") as f:
                f.write(png)
        return Image.open(io.BytesIO(png)).convert("RGB").crop((100, 100, 100 + WIDTH, 100 + HEIGHT))

    def sync(self):
        """Presses 'p' and waits for the display that saves the window:
        returns (path, frame). Every key sent before it has been handled."""
        self.press("p")
        pattern = re.compile(r"Saved the window as (.*-frame-(-?\d+)(?:-\d+)?\.png)\n")

        def saved():
            found = pattern.findall(self.out())
            return found[self.saved] if len(found) > self.saved else None
        path, frame = wait_until(saved, "a screenshot to be saved")
        self.saved += 1
        return path, int(frame)

    def frame(self):
        return self.sync()[1]

    def press_and_shot(self, *keys, name=None):
        """Presses keys and takes a screenshot once they have been handled."""
        self.press(*keys)
        return self.settled_shot(name)

    def settled_shot(self, name=None):
        """A screenshot taken after every key sent so far has been handled."""
        self.sync()
        return self.shot(name)

    # ---- the end ---------------------------------------------------------------------------
    def exit_from_menu(self):
        """Chooses "exit" and returns (status, stdout, stderr) once the process ends."""
        self.menu(7)
        wait_until(lambda: self.proc.poll() is not None, "the process to end")
        return self.finish()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def finish(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for r in self._readers:
            r.join(timeout=TIMEOUT)
        # The next program's window has the same title: wait until this one is gone.
        wait_until(lambda: not self.display.windows(self.program, visible=False), "the window to close")
        if self.own_cwd:
            shutil.rmtree(self.cwd, ignore_errors=True)
        return self.proc.returncode, self.out(), self.err()


ARTIFACTS = os.environ.get("ORRERY_ARTIFACTS", tempfile.gettempdir())


def isolated_program(program):
    """A copy of the program in a folder of its own, with no data beside it:
    it finds nothing but what its working directory holds. The folder is
    removed when the test ends."""
    folder = tempfile.mkdtemp(prefix="orrery-bare-")
    atexit.register(shutil.rmtree, folder, True)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    return copy


def scratch_folder(prefix="orrery-test-"):
    """A temporary folder, removed when the test ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder


# ---- Geometry of the default view ------------------------------------------------------
FORWARD = (-0.3987698, 0.7630099, -0.5087202)
UP = (-0.23563099, 0.45085937, 0.86093104)
POSITION = (0.76433146, -1.6676066, 0.64245677)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(p * q for p, q in zip(a, b))


def norm(a):
    n = math.sqrt(dot(a, a))
    return tuple(c / n for c in a)


def aimed_at_origin(position=POSITION):
    """forward and up after Look_At((0, 0, 0)) from `position`."""
    forward = norm(tuple(-c for c in position))
    right = norm((forward[1], -forward[0], 0.0))
    return forward, cross(right, forward)


def project(point, position=POSITION, forward=FORWARD, up=UP):
    """Window pixel of a scene point and the pixel size of one length unit there."""
    right = cross(forward, up)
    rel = tuple(p - q for p, q in zip(point, position))
    cx, cy, cz = dot(rel, right), dot(rel, up), dot(rel, forward)
    f = 1 / math.tan(math.radians(35))
    return ((1 + f / (WIDTH / HEIGHT) * cx / cz) * WIDTH / 2, (1 - f * cy / cz) * HEIGHT / 2,
            f * HEIGHT / 2 / cz)


def sun_radius(distance):
    """The sun's radius in pixels, seen from `distance` with the view aimed at it."""
    f = 1 / math.tan(math.radians(35))
    return f * HEIGHT / 2 * 0.2 / math.sqrt(distance * distance - 0.04)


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


def centroid(points):
    n = max(1, len(points))
    return sum(p[0] for p in points) / n, sum(p[1] for p in points) / n


def is_sun(pixel):
    r, g, b = pixel
    return r > 150 and r - b > 90


def disc_extents(image, centre, radius, rays=24):
    """How far the sun's disc reaches from `centre` along `rays` directions:
    on each ray, from half the expected radius outward, the distance to the
    first two pixels in a row that are not the sun's colour (the texture's
    darker spots are single pixels). A planet beside or in front of the disc
    changes the rays it lies on, and only those."""
    px = image.load()
    extents = []
    for k in range(rays):
        a = 2 * math.pi * k / rays
        dx, dy = math.cos(a), math.sin(a)
        d = radius * 0.5
        while d < radius * 2:
            outside = [not is_sun(px[int(round(centre[0] + dx * t)), int(round(centre[1] + dy * t))])
                       if 0 <= round(centre[0] + dx * t) < WIDTH and 0 <= round(centre[1] + dy * t) < HEIGHT else True
                       for t in (d, d + 1)]
            if all(outside):
                break
            d += 1
        extents.append(d)
    return extents


def disc_centred(image, centre, radius, label):
    """The sun's disc is centred at `centre` with the given radius: most rays
    end within two pixels of the radius, and each opposite pair (a planet lies
    on few) reaches equally far."""
    extents = disc_extents(image, centre, radius)
    half = len(extents) // 2
    on_edge = sum(1 for e in extents if abs(e - 1 - radius) <= 2.5)  # the first pixel outside is a step on
    balanced = sum(1 for k in range(half) if abs(extents[k] - extents[k + half]) <= 2)
    return check(on_edge >= len(extents) * 3 // 4 and balanced >= half * 3 // 4,
                 f"{label}: the sun's disc is centred at {centre[0]:.0f},{centre[1]:.0f} with radius {radius:.1f} "
                 f"({on_edge} of {len(extents)} rays end at its edge, {balanced} of {half} opposite pairs reach "
                 f"equally far; extents {[int(e) for e in extents]})")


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
    return check(r > 180 and 70 < g < 230 and b < 110,
                 f"{label}: the sun is at {centre[0]:.0f},{centre[1]:.0f} (mean {r:.0f},{g:.0f},{b:.0f})")


def trail_pixels(image, exclude=None):
    """Grey-white pixels, as trail points are (the sky's stars are tinted or dim)."""
    px = image.load()
    n = 0
    for yy in range(0, HEIGHT):
        for xx in range(0, WIDTH):
            r, g, b = px[xx, yy]
            if exclude and (xx - exclude[0]) ** 2 + (yy - exclude[1]) ** 2 < exclude[2] ** 2:
                continue
            if r + g + b > 300 and max(r, g, b) - min(r, g, b) < 40:
                n += 1
    return n


def differing(a, b, box=None):
    if box:
        a, b = a.crop(box), b.crop(box)
    return sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)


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
