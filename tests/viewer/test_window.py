#!/usr/bin/python3
"""The window as the flying keys, the trails key and the menu use it: the
picture, the camera, the trails, the restart, exit; bodies where the state
puts them; non-numbers; missing images; a missing Work File.

usage: test_window.py ORRERY SOURCE_DIR
"""
import math
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
display = Display()

# ---- 1. The Solar System: window, sky, sun, flight, trails, menu, exit ------------
sun_x, sun_y, unit = project((0, 0, 0))
app = Orrery(display, ORRERY, answer="Sun\n")
info = display.run("xwininfo", "-id", app.window)
title = info.split('"')[1]
geometry = {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in info.splitlines()) if v}
check((geometry["Width"], geometry["Height"]) == ("1200", "700"), "window is 1200 x 700")
check((geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]) == ("100", "100"), "window is at 100, 100")
check(title == ORRERY, f"window title is the program path ({title})")
first = app.shot("sun-start")
check_sky(first, (0, 500, 300, 700), "start")
check_sun(first, (sun_x, sun_y), 0.2 * unit, "start")

# Holding w flies toward the sun, which grows. Paused, nothing else moves;
# aimed at the sun (r), w flies straight at it, at half the speed (','). The
# key is held for 25 displays or more, however many the machine draws: 25
# make the sun 1.07 times as large, and it takes about 700 to reach it.
app.press("space", "r", "comma")
before = len(orange_mask(app.settled_shot()))
app.hold("w", displays=25)
closer = app.settled_shot("sun-after-w")
after = len(orange_mask(closer))
check(after > before * 1.04, f"holding w moves the view: the sun grows ({before} -> {after} pixels)")
app.press("period")
# Back to the start view (r), so that what follows sees the same picture
# however long w was held.
app.press("r", "space")

# Trails build up frame by frame; paused, the picture holds still, so 'o'
# can be seen to hide exactly the trails and to bring the same picture back.
wait_until(lambda: app.frame() >= 300, "300 frames")
app.press("space")
with_trails = app.settled_shot("trails-on")
without = app.press_and_shot("o", name="trails-off")
again = app.press_and_shot("o", name="trails-on-again")
gone = bright_gone(with_trails, without)
check(gone > 150, f"'o' hides the trails ({gone} trail pixels gone)")
check(differing(with_trails, again) == 0, "'o' again shows the same picture")

# The menu restarts the scenario: view aimed at the origin, trails empty,
# frame 0. Before it the camera flies 1.6 x 1.6 times farther from the sun
# (two notches of the wheel away, along the line to the sun, which the
# start view aims at) and turns one radian away (a drag of 100 pixels), so
# the restart has to aim.
app.mouse("mousemove", "600", "450", "click", "--repeat", "2", "--delay", "1", "5")
app.mouse("mousemove", "600", "450", "mousedown", "1", "mousemove", "700", "450", "mouseup", "1")
turned_away = app.settled_shot("menu-restart-before")
check(not is_sun(turned_away.getpixel((WIDTH // 2, HEIGHT // 2))), "turned away, the sun is not at the centre")
app.menu(4)
path, frame = app.sync()
restarted = app.shot("menu-restart")
check(frame == 0, f"the restart goes back to frame 0 ({frame})")
distance = math.sqrt(dot(POSITION, POSITION)) * 1.6 * 1.6
disc_centred(restarted, (WIDTH / 2, HEIGHT / 2), sun_radius(distance), "after the menu restart")
restarted_off = app.press_and_shot("o", name="menu-restart-trails-off")
check(differing(restarted, restarted_off) == 0, "right after the restart there are no trails to hide")
app.press("o", "space")
wait_until(lambda: app.frame() >= 60, "60 frames after the restart")
app.press("space")
grown = app.settled_shot("menu-restart-grown")
check(bright_gone(grown, app.press_and_shot("o")) > 20, "then the trails start again")

status, out, err = app.exit_from_menu()
check(status == 0, f"\"exit\" ends the process with status 0 ({status})")
check(out.startswith("Use the camera") and "Enter Work File name :" in out and "Read_Config error" not in out,
      "a good Work File prints no error")

# ---- 2. Bodies are drawn, textured and lit, where the state puts them --------------
app = Orrery(display, ORRERY, answer=os.path.join(FIXTURES, "still") + "\n")
still = app.settled_shot("still-bodies")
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
    app = Orrery(display, ORRERY, args=[os.path.join(FIXTURES, fixture + ".txt")])
    app.hold("w", displays=5)
    app.press("o", "comma")
    picture = app.settled_shot(f"nan-{fixture}")
    check(app.proc.poll() is None, f"{fixture}: the program runs on")
    check_sky(picture, (0, 500, 300, 700), fixture)
    status, out, err = app.exit_from_menu()
    check(status == 0, f"{fixture}: the menu still answers, \"exit\" ends with status 0 ({status})")

# ---- 4. Missing images: reported, drawn plain grey, the program goes on ------------
# A copy of the program with no data beside it, in a folder with no images/.
bare = isolated_program(ORRERY)
folder = scratch_folder("orrery-noimages-")
shutil.copy(os.path.join(FIXTURES, "still.txt"), folder)
app = Orrery(display, bare, answer="still\n", cwd=folder)
grey = app.settled_shot("missing-images")
corner = mean(disc(grey, (60, 60), 40))
check(all(abs(c - 128) <= 2 for c in corner), f"a missing sky image draws plain grey ({corner[0]:.0f})")
check(app.proc.poll() is None, "missing images do not stop the program")
status, out, err = app.finish()
check("images/stars.tga" in err and "images/venus.tga" in err, "each missing image is reported with its path")
check(f"not found in the working directory ({os.path.realpath(folder)})" in err,
      "and with the folders searched")

# ---- 5. A missing Work File: the error line, and a window that still works --------
app = Orrery(display, ORRERY, answer="nowhere\n")
empty = app.settled_shot("missing-file")
check_sun(empty, (sun_x, sun_y), 0.2 * unit, "missing file")
check_sky(empty, (0, 500, 300, 700), "missing file")
check(app.frame() == 0, "with no system nothing advances")
app.menu(4)
wait_until(lambda: app.frame() >= 50, "50 frames of the Sun")
loaded = app.shot("missing-file-then-sun")
check(app.proc.poll() is None, "after a missing file the window keeps running")
check_sun(loaded, (WIDTH / 2, HEIGHT / 2), 0.2 * unit, "menu after a missing file")
check(bright_gone(loaded, empty, exclude=(WIDTH / 2, HEIGHT / 2, 80)) > 20,
      "choosing Sun from the menu then draws its planets and trails")
status, out, err = app.finish()
check("Read_Config error -100\n" in out, f"a missing Work File prints Read_Config error -100 ({out[-60:]!r})")
check("no Work File nowhere.txt in the working directory" in err, "and says where it looked")

display.close()
finish_checks()
