#!/usr/bin/python3
"""Sessions: a live session recorded (held keys, a drag, the menu, t, a
click), replayed offscreen to the very screenshots the window's p saved
during the recording; damaged session files and a missing Work File refused.

usage: test_session.py ORRERY SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
NO_DISPLAY = {k: v for k, v in os.environ.items() if k != "DISPLAY"}


def run(*args, env=NO_DISPLAY):
    done = subprocess.run([ORRERY] + list(args), env=env, capture_output=True, text=True, timeout=TIMEOUT * 5)
    return done.returncode, done.stdout, done.stderr


def pixels(path):
    return Image.open(path).convert("RGB").tobytes()


# ---- 1. Record a session ---------------------------------------------------------------
display = Display()
work = scratch_folder()
shutil.copy(os.path.join(SOURCE, "Sun.txt"), os.path.join(work, "mine.txt"))
session = os.path.join(work, "lesson.session")
app = Orrery(display, ORRERY, args=["--record-session", session, "mine"], cwd=work)
shots = []


def shot():
    """p, and the picture it saved, kept in order."""
    shots.append(app.sync()[0])


shot()
app.key_down("w")                          # held keys: how long they were held is in the session
for _ in range(12):
    shot()
app.key_up("w")
app.key_down("q")
app.key_down("k")
for _ in range(5):
    shot()
app.key_up("q")
app.key_up("k")
shot()
app.press("t")                             # the text, with the frames drawn per second
shot()
app.mouse("mousemove", "700", "400")       # a drag turns the view
app.mouse("mousedown", "1")
app.mouse("mousemove", "760", "430")
app.mouse("mousemove", "800", "380")
app.mouse("mouseup", "1")
shot()
app.press("plus", "plus")
shot()
app.menu(3)                                # the menu: gliese876 from its start
shot()
app.press("space")
shot()
app.press("n", "n")
app.press("space", "x")
shot()
app.mouse("mousemove", "1250", "780")
status, out, err = app.exit_from_menu()
check(status == 0, f"the recorded viewer exits from the menu ({status}: {err.strip()})")

with open(session) as f:
    lines = f.read().splitlines()
check(lines[0] == "orrery session 1", f"a version line ({lines[0]})")
check(lines[1] == "work-file " + os.path.realpath(os.path.join(work, "mine.txt")),
      f"the Work File by its absolute path ({lines[1]})")
check(any(line.startswith("menu 3 ") for line in lines) and any(line.startswith("drag ") for line in lines),
      "the menu choice and the drag are recorded")

# The displays at which p saved a picture, and the name the render gives
# each: the frame shown, with a copy number where a frame was shown before.
# The system's name (the file names' stem) changes with the menu's restart.
displays, stems, pending, p_displays, stem = [], [], False, [], "mine"
for line in lines[2:]:
    words = line.split()
    if words[0] == "menu":
        stem = {"3": "gliese876"}.get(words[1], stem)
    if words[0] == "key-down" and words[1] == str(ord("p")):
        pending = True
    if words[0] == "display":
        displays.append(int(words[1]))
        stems.append(stem)
        if pending:
            p_displays.append(len(displays) - 1)
            pending = False
check(len(p_displays) == len(shots), f"each p is at a display of its own ({len(p_displays)} for {len(shots)})")

# ---- 2. Replay offscreen: the same pictures, pixel for pixel ------------------------
elsewhere = scratch_folder()
shutil.move(session, os.path.join(elsewhere, "lesson.session"))
session = os.path.join(elsewhere, "lesson.session")
frames = os.path.join(elsewhere, "frames")
status, out, err = run("--replay-session", session, "--render", frames + "/")
check(status == 0 and "departs" not in err, f"the session renders offscreen ({status}: {err.strip()})")
rendered = set(os.listdir(frames)) if os.path.isdir(frames) else set()
check(len(rendered) == len(displays), f"one picture a display ({len(rendered)} for {len(displays)})")
for shot, k in zip(shots, p_displays):
    frame = displays[k]
    copy = list(zip(displays, stems))[:k + 1].count((frame, stems[k]))
    name = f"{stems[k]}-frame-{frame:06d}" + (f"-{copy}" if copy > 1 else "") + ".png"
    same = name in rendered and pixels(os.path.join(frames, name)) == pixels(shot)
    check(same, f"display {k + 1}: the rendered {name} is the window's {os.path.basename(shot)}, pixel for pixel")

# Replayed in a window: its p's save the same pictures again.
again = scratch_folder()
replay = Orrery(display, ORRERY, args=["--replay-session", session], cwd=again)
saved = wait_until(lambda: len(re.findall(r"Saved the window as (.*)\n", replay.out())) >= len(shots) and
                   re.findall(r"Saved the window as (.*)\n", replay.out()), "the replay's screenshots")
check(all(pixels(a) == pixels(b) for a, b in zip(saved, shots)),
      f"replayed in a window, the session's {len(shots)} p's save the recording's pictures, pixel for pixel")
replay.kill()

# A video of the same session: one video frame a display.
video = os.path.join(elsewhere, "lesson.mp4")
status, out, err = run("--replay-session", session, "--render", video)
count = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames,width,height", "-of", "csv=p=0", video], capture_output=True,
                       text=True).stdout.strip()
check(status == 0 and count == f"1200,700,{len(displays)}", f"the session as a video: {count}")

# ---- 3. Sessions that cannot be replayed -------------------------------------------------
good = lines
cases = [
    ("no version line", good[1:], "damaged"),
    ("another version", ["orrery session 9"] + good[1:], "damaged"),
    ("a line of nonsense", good[:5] + ["fly 1 2"] + good[5:], "line 6"),
    ("a display line cut short", good[:9] + [good[9].rsplit(" ", 2)[0]] + good[10:], "damaged"),
    ("no display at all", good[:2], "nothing to replay"),
    ("a Work File that is gone", [good[0], "work-file " + os.path.join(work, "gone.txt")] + good[2:],
     "cannot be found"),
]
for what, content, words in cases:
    bad = os.path.join(elsewhere, "bad.session")
    with open(bad, "w") as f:
        f.write("\n".join(content) + "\n")
    target = os.path.join(elsewhere, "bad-frames")
    status, out, err = run("--replay-session", bad, "--render", target + "/")
    check(status == 2 and words in err and not os.path.exists(target),
          f"{what}: status 2, a message, nothing rendered ({status}: {err.strip()})")
status, out, err = run("--replay-session", os.path.join(elsewhere, "no-such.session"), "--render", frames + "/")
check(status == 2 and "No such file" in err, f"a session file that is not there ({status}: {err.strip()})")
status, out, err = run("--record-session", os.path.join(elsewhere, "lesson.session"), "Sun", env=display.env)
check(status != 0 and "exists" in err, f"a recording never replaces a file ({status}: {err.strip()})")

finish_checks()
