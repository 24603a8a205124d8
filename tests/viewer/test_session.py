#!/usr/bin/python3
"""Sessions: a live session recorded (held keys, a drag, the menu, t, a
click), replayed offscreen to the very screenshots the window's p saved
during the recording; damaged session files and a missing Work File refused;
Work Files that differ named before the first frame; an odd window, a click
in a render of another size, a full disc.

usage: test_session.py ORRERY SOURCE_DIR
"""
import hashlib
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


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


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
mine = os.path.realpath(os.path.join(work, "mine.txt"))
check(lines[0] == "orrery session 2", f"a version line ({lines[0]})")
check(lines[1] == f"work-file {digest(mine)} mine" and lines[2] == "from " + mine,
      f"the Work File as given, its content's SHA-256 and where it was found ({lines[1:3]})")
check(any(line.startswith("menu 3 ") for line in lines) and any(line.startswith("drag ") for line in lines),
      "the menu choice and the drag are recorded")
menu_at = next(k for k, line in enumerate(lines) if line.startswith("menu 3 "))
loaded = lines[menu_at - 2].split()
check(loaded[0] == "load" and loaded[2] == "gliese876" and lines[menu_at - 1].startswith("from /") and
      loaded[1] == digest(lines[menu_at - 1][5:]), f"the menu's Work File too, before its choice ({loaded})")

# The displays at which p saved a picture, and the name the render gives
# each: the frame shown, with a copy number where a frame was shown before.
# The system's name (the file names' stem) changes with the menu's restart.
displays, stems, pending, p_displays, stem = [], [], False, [], "mine"
for line in lines[3:]:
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
    ("no display at all", good[:3], "nothing to replay"),
    ("a Work File that is gone", [good[0], f"work-file {'0' * 64} gone.txt", "from " + os.path.join(work, "gone.txt")]
     + good[3:], "gone.txt: not found here"),
    ("a digest that is not one", [good[0], "work-file 12ab mine", good[2]] + good[3:], "DIGEST"),
    ("a window larger than any picture", good[:3] + ["reshape 16384 16384 0 0"] + good[3:],
     "from 16 x 16 to 3840 x 2160"),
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

# ---- 4. Work Files that differ are named before the first frame --------------------------
# The session moved elsewhere finds mine.txt where it was found when recorded;
# edited since, it differs: the replay says so and stops, or goes on with
# --replay-anyway.
with open(os.path.join(work, "mine.txt"), "a") as f:
    f.write("\nedited after the recording\n")
target = os.path.join(elsewhere, "edited-frames")
status, out, err = run("--replay-session", session, "--render", target + "/")
check(status == 2 and "mine: " + os.path.join(work, "mine.txt") + " differs" in err and not os.path.exists(target),
      f"an edited Work File stops the replay before its first frame ({status}: {err.strip()})")
status, out, err = run("--replay-session", session, "--replay-anyway", "--render", target + "/")
check(status == 0 and "not the ones recorded" in err and len(os.listdir(target)) == len(displays),
      f"--replay-anyway replays it all the same, saying so ({status}: {err.strip()})")
shutil.copy(os.path.join(SOURCE, "Sun.txt"), os.path.join(work, "mine.txt"))

# A folder whose own gliese876.txt differs from the one the menu loaded: the
# replay reads the recorded one, where it was found, and shows what was seen.
other = scratch_folder()
with open(os.path.join(SOURCE, "gliese876.txt")) as f:
    text = f.read()
with open(os.path.join(other, "gliese876.txt"), "w") as f:
    f.write(text.replace("\n0.32\n", "\n0.33\n", 1))  # another central mass: other orbits
again_frames = os.path.join(other, "frames")
done = subprocess.run([ORRERY, "--replay-session", session, "--render", again_frames + "/"], cwd=other, env=NO_DISPLAY,
                      capture_output=True, text=True, timeout=TIMEOUT * 5)
same = sorted(os.listdir(again_frames)) == sorted(rendered) and all(
    pixels(os.path.join(again_frames, n)) == pixels(os.path.join(frames, n)) for n in rendered)
check(done.returncode == 0 and same,
      f"a menu reload reads the recorded Work File, not the folder's other one ({done.returncode}: "
      f"{done.stderr.strip()})")

# ---- 5. A window of odd size, and a click replayed at another size ------------------------
odd_work = scratch_folder()
odd_session = os.path.join(odd_work, "odd.session")
app = Orrery(display, ORRERY, args=["-geometry", "641x401", "--record-session", odd_session, "Sun"], cwd=odd_work)
first_shot = app.sync()[0]
# The Sun in the start view of a 641 x 401 window, clicked at its centre.
forward, up = aimed_at_origin()
app.press("r")
sx, sy, _ = project((0, 0, 0), forward=forward, up=up)
sx, sy = sx * 641 / WIDTH, 401 / 2 + (sy - HEIGHT / 2) * 401 / HEIGHT
app.mouse("mousemove", str(int(sx) + 100), str(int(sy) + 100), "click", "1")
wait_until(lambda: "Selected Sun\n" in app.out(), "Selected Sun")
second_shot = app.sync()[0]
app.mouse("mousemove", "1250", "780")
app.exit_from_menu()
odd_frames = os.path.join(odd_work, "frames")
status, out, err = run("--replay-session", odd_session, "--render", odd_frames + "/")
pictures = sorted(os.listdir(odd_frames)) if os.path.isdir(odd_frames) else []
sizes = {Image.open(os.path.join(odd_frames, n)).size for n in pictures}
check(status == 0 and sizes == {(641, 401)}, f"a PNG folder keeps the odd window's size ({status}, {sizes})")
for shot in (first_shot, second_shot):
    name = os.path.basename(shot)
    check(name in pictures and pixels(os.path.join(odd_frames, name)) == pixels(shot),
          f"the rendered {name} is the odd window's p, pixel for pixel")
status, out, err = run("--replay-session", odd_session, "--render", os.path.join(odd_work, "odd.mp4"))
check(status == 0 and "641 x 401" in err and "642 x 402" in err, f"a video rounds to even sides and says so ({err.strip()})")
status, out, err = run("--replay-session", odd_session, "--size", "320x200", "--render", os.path.join(odd_work, "small/"))
check(status == 0 and "Selected Sun" in out, f"a click replayed at 320 x 200 still selects the Sun ({out.strip()})")

# A steps count that the replay cannot meet: the message names the steps.
with open(odd_session) as f:
    odd_lines = f.read().splitlines()
k = next(i for i, line in enumerate(odd_lines) if line.startswith("display ") and i > 5)
frame, steps, fps = odd_lines[k].split()[1:]
odd_lines[k] = f"display {frame} {int(steps) + 1} {fps}"
bad = os.path.join(odd_work, "steps.session")
with open(bad, "w") as f:
    f.write("\n".join(odd_lines) + "\n")
status, out, err = run("--replay-session", bad, "--render", os.path.join(odd_work, "steps/"))
check(re.search(rf"departs from the session at display \d+ \({steps} steps, not {int(steps) + 1}", err) is not None,
      f"a departure names the steps that differ ({err.strip()})")

# ---- 6. A full disc while recording ----------------------------------------------------
# The session file may grow to 1500 bytes: the write that would pass that is
# reported at once, the file ends at its last whole line, the viewer goes on,
# and its exit status says the session is cut short. What was recorded replays.
full_work = scratch_folder()
full_session = os.path.join(full_work, "full.session")
app = Orrery(display, ORRERY, args=["--record-session", full_session, "Sun"], cwd=full_work, file_size_limit=1500)
wait_until(lambda: "cannot write the session" in app.err(), "the failed write to be reported")
app.press("space")
status, out, err = app.exit_from_menu()
with open(full_session, "rb") as f:
    content = f.read()
check(status == 3 and "it ends at its last whole line" in err, f"the viewer goes on, then exits 3 ({status}: {err.strip()})")
check(0 < len(content) <= 1500 and content.endswith(b"\n"), f"the session ends at a whole line ({len(content)} bytes)")
status, out, err = run("--replay-session", full_session, "--render", os.path.join(full_work, "frames/"))
check(status == 0, f"what was recorded replays ({status}: {err.strip()})")

finish_checks()
