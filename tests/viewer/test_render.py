#!/usr/bin/python3
"""Rendering without a window (--render): the pictures are the window's own,
pixel for pixel; videos read back with ffprobe; every failure says why,
exits with its status and leaves nothing under the final name.

usage: test_render.py ORRERY SOURCE_DIR
"""
import os
import re
import resource
import signal
import subprocess
import sys

from PIL import ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
# No X display anywhere near the renders: they must not need one.
NO_DISPLAY = {k: v for k, v in os.environ.items() if k != "DISPLAY"}


def render(*args, cwd=None, limit_bytes=None):
    """Runs orrery --render ...; returns (status, stdout, stderr)."""
    def limited():
        # A full disc, as far as the program can tell: writes past the limit
        # fail with EFBIG instead of the signal.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))
    run = subprocess.run([ORRERY, "--render"] + list(args), cwd=cwd or SOURCE, env=NO_DISPLAY, capture_output=True,
                         text=True, timeout=TIMEOUT * 5, preexec_fn=limited if limit_bytes else None)
    return run.returncode, run.stdout, run.stderr


def probe(path):
    """codec, width, height, pixel format, frame rate and frames counted, read back by ffprobe."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames", "-of",
                          "default=noprint_wrappers=1", path], capture_output=True, text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def processor_seconds(pid):
    """The processor time a process has used so far (user and system), from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pixels(path):
    return Image.open(path).convert("RGB").tobytes()


# ---- 1. A rendered PNG is the window's p at the same frame ------------------------
display = Display()
app = Orrery(display, ORRERY, args=["Sun"])
path, frame = app.sync()
while frame < 40:  # far enough for the bodies to have moved and left trails
    path, frame = app.sync()
app.press("t")
text_path, text_frame = app.sync()
live, live_text = pixels(path), pixels(text_path)
app.kill()

folder = scratch_folder()
status, out, err = render(folder, "--frames", str(text_frame), "Sun")
check(status == 0, f"a render into a folder succeeds ({status}: {err.strip()})")
names = sorted(os.listdir(folder))
check(names == [f"Sun-frame-{f:06d}.png" for f in range(1, text_frame + 1)],
      f"one PNG a displayed frame, named by its frame ({names[:2]} ... {names[-1:]})")
check(pixels(os.path.join(folder, f"Sun-frame-{frame:06d}.png")) == live,
      f"the rendered frame {frame} is the window's p of frame {frame}, pixel for pixel")
check(f"Rendered {text_frame} frames of 1200 x 700" in out, f"a summary at the end ({out.strip()})")

# With the text: every pixel the same but those of the lines of frames drawn
# per second and of the rate in days a second, wall-clock figures in the
# window and a fixed 100 displays a second offscreen.
text_folder = scratch_folder()
status, out, err = render(text_folder, "--frames", str(text_frame), "--text", "Sun")
rendered = Image.open(os.path.join(text_folder, f"Sun-frame-{text_frame:06d}.png")).convert("RGB")
window = Image.open(text_path).convert("RGB")
box = ImageChops.difference(rendered, window).getbbox()
# (How far right they reach depends on the figures: a loaded machine's
# window may draw fewer frames a second, with more digits.)
check(box is None or box[0] >= 10 and box[1] >= 84 and box[3] <= 130,
      f"with --text only the lines of the rate and the frames drawn differ from the window's text (differences in {box})")
check(differing(rendered, window, (0, 0, 1200, 84)) == 0 and differing(rendered, window, (0, 130, 1200, 700)) == 0,
      "the text's glyphs, outlines and names are the window's")

# ---- 1b. v records the window in real time ------------------------------------------
# 30 video frames for each second of wall time, whatever the displays a
# second: the video lasts as long as the recording did (its own clock's
# seconds are printed; a video at one frame a display played three times
# too slowly).
app = Orrery(display, ORRERY, args=["Sun"])
app.press("v")
_, first = app.sync()           # v has acted by this display
for _ in range(10):
    app.sync()
app.press("v")
_, last = app.sync()            # and has stopped by this one
said = wait_until(lambda: re.search(
    r"Saved the window's video as (.*) \((\d+) frames, ([0-9.]+) s recorded: frames (\d+) to (\d+)\)\n", app.out()),
    "the video")
path, count, seconds, start, end = (said.group(1), int(said.group(2)), float(said.group(3)), int(said.group(4)),
                                    int(said.group(5)))
started = re.search(r"Recording the window to (.*)\n", app.out())
check(started is not None and started.group(1) == path and path == os.path.join(app.cwd, f"Sun-frame-{start:06d}.mp4"),
      f"v names its video by the frame it starts at, in the working folder ({path})")
check(start <= first and first < end < last and abs(count - 30 * seconds) <= 1.5,
      f"30 frames a second of the recording ({count} frames in {seconds} s, frames {start} to {end})")
info = probe(path)
check(info.get("codec_name") == "h264" and info.get("width") == "1200" and info.get("height") == "700" and
      info.get("nb_read_frames") == str(count) and info.get("r_frame_rate") == "30/1",
      f"the window's video reads back at 30 frames a second ({info})")
app.kill()

# An interrupt while v records finishes the video, as v again would, then
# exits with 130: nothing under a temporary name is left.
for signal_sent in (signal.SIGINT, signal.SIGTERM):
    app = Orrery(display, ORRERY, args=["Sun"])
    app.press("v")
    wait_until(lambda: "Recording the window to" in app.out(), "the recording to start")
    for _ in range(5):
        app.sync()
    app.proc.send_signal(signal_sent)
    wait_until(lambda: app.proc.poll() is not None, "the process to end")
    said = re.search(r"Saved the window's video as (.*) \((\d+) frames", app.out())
    left = sorted(n for n in os.listdir(app.cwd) if n.endswith(".mp4") or ".part" in n)
    check(app.proc.returncode == 130 and said is not None and left == [os.path.basename(said.group(1))],
          f"{signal_sent.name} while v records: the video is finished, status 130 ({app.proc.returncode}, {left})")
    if said:
        info = probe(said.group(1))
        check(info.get("nb_read_frames") == said.group(2) and int(said.group(2)) >= 5,
              f"{signal_sent.name}: the finished video reads back ({info.get('nb_read_frames')} frames)")
    app.finish()

# ---- 2. Videos: frames, size, codec read back ---------------------------------------
videos = scratch_folder()
for name, args, codec, size, rate, frames in [
        ("sun.mp4", ["--frames", "45"], "h264", (1200, 700), "30/1", 45),
        ("sun.webm", ["--frames", "20", "--size", "320x240", "--fps", "25"], "vp9", (320, 240), "25/1", 20),
        ("sun.mkv", ["--frames", "12", "--size", "640x360", "--text"], "h264", (640, 360), "30/1", 12)]:
    target = os.path.join(videos, name)
    status, out, err = render(target, *args, "Sun")
    check(status == 0, f"{name}: rendered ({status}: {err.strip()})")
    info = probe(target) if os.path.exists(target) else {}
    check(info.get("codec_name") == codec and (int(info.get("width", 0)), int(info.get("height", 0))) == size,
          f"{name}: {codec} at {size[0]} x {size[1]} ({info})")
    check(info.get("pix_fmt") == "yuv420p" and info.get("r_frame_rate") == rate,
          f"{name}: yuv420p at {rate} frames a second")
    check(info.get("nb_read_frames") == str(frames), f"{name}: {frames} frames read back ({info.get('nb_read_frames')})")
check(sorted(os.listdir(videos)) == ["sun.mkv", "sun.mp4", "sun.webm"], "no temporary file is left beside them")

# ---- 3. Failures: a message, the status, nothing under the final name -------------
errors = scratch_folder()
existing = os.path.join(errors, "old.mp4")
with open(existing, "w") as f:
    f.write("keep me")
a_file = os.path.join(errors, "plain-file")
with open(a_file, "w") as f:
    f.write("not a folder")
taken = scratch_folder()
with open(os.path.join(taken, "Sun-frame-000007.png"), "w") as f:
    f.write("an earlier frame")
damaged = os.path.join(taken, "damaged.txt")
with open(damaged, "w") as f:
    f.write("number of planets = 2\nintegration step = 0.001\nsteps per frame = ten\n")
full_folder = os.path.join(errors, "full")
os.mkdir(full_folder)
for what, args, status_wanted, words, limit, leftovers in [
        ("a video that exists", [existing, "--frames", "3", "Sun"], 3, "exists", None, None),
        ("a folder holding frames of the system", [taken + "/", "--frames", "3", "Sun"], 3, "already holds", None,
         (taken, ["Sun-frame-000007.png", "damaged.txt"])),
        ("a video in a folder that cannot be written", [os.path.join(a_file, "x.mp4"), "--frames", "3", "Sun"], 3,
         "cannot write", None, None),
        ("a folder that cannot be made", [os.path.join(a_file, "frames/"), "--frames", "3", "Sun"], 3,
         "cannot make the folder", None, None),
        ("a full disc, video", [os.path.join(full_folder, "big.mp4"), "--frames", "60", "Sun"], 3, "File too large",
         20000, (full_folder, [])),
        ("a full disc, PNGs", [full_folder, "--frames", "5", "Sun"], 3, "File too large", 20000,
         (full_folder, [])),
        ("a missing Work File", [os.path.join(errors, "x.mp4"), "--frames", "3", "no-such-system"], 2,
         "nothing rendered", None, None),
        ("a damaged Work File", [os.path.join(errors, "y.mp4"), "--frames", "3",
                                 damaged], 2, "nothing rendered", None, None),
        ("an odd size", [os.path.join(errors, "z.mp4"), "--frames", "3", "--size", "641x360", "Sun"], 2, "even", None,
         None),
        ("a size beyond 3840 x 2160", [os.path.join(errors, "z.mp4"), "--frames", "3", "--size", "3842x2160", "Sun"],
         2, "3840", None, None),
        ("no frame count", [os.path.join(errors, "z.mp4"), "Sun"], 2, "--frames", None, None),
        ("an OUT that is neither", [os.path.join(errors, "z.avi"), "--frames", "3", "Sun"], 2, ".mp4", None, None)]:
    status, out, err = render(*args, limit_bytes=limit)
    check(status == status_wanted and words in err, f"{what}: status {status_wanted} and a message ({status}: "
          f"{err.strip()})")
    if leftovers:
        left = sorted(os.listdir(leftovers[0]))
        check(left == leftovers[1], f"{what}: nothing left but what was there ({left})")
with open(existing) as f:
    check(f.read() == "keep me", "the video that existed is untouched")

# Interrupted: the video under its temporary name is removed.
stopped = scratch_folder()
proc = subprocess.Popen([ORRERY, "--render", os.path.join(stopped, "long.mp4"), "--frames", "100000", "Sun"],
                        cwd=SOURCE, env=NO_DISPLAY, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
wait_until(lambda: os.listdir(stopped), "the temporary video")
proc.send_signal(signal.SIGTERM)
out, err = proc.communicate(timeout=TIMEOUT)
check(proc.returncode == 130 and "interrupted" in err and os.listdir(stopped) == [],
      f"an interrupted render leaves nothing ({proc.returncode}: {err.strip()}; {os.listdir(stopped)})")

# A frame that takes hours is interrupted within one of its parts, by Ctrl-C,
# a kill or a closed terminal, whether frames go to a video or a folder.
for signal_sent, target in ((signal.SIGINT, "hours.mp4"), (signal.SIGTERM, "hours/"), (signal.SIGHUP, "hours.webm")):
    stopped = scratch_folder()
    proc = subprocess.Popen([ORRERY, "--render", os.path.join(stopped, target), "--frames", "3",
                             os.path.join(FIXTURES, "huge_steps.txt")], cwd=SOURCE, env=NO_DISPLAY,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # A second of processor time: well into the first frame, past the set-up.
    wait_until(lambda: processor_seconds(proc.pid) >= 1.0, "the render to be inside its first frame")
    proc.send_signal(signal_sent)
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    left = os.listdir(stopped)
    check(proc.returncode == 130 and "interrupted" in err and (left == [] or left == ["hours"] and
                                                                 os.listdir(os.path.join(stopped, "hours")) == []),
          f"{signal_sent.name} during a frame of hours: the render stops at once ({proc.returncode}, {left})")

# A render killed outright leaves its video's temporary file: the next
# render to the same name removes it, once its process is gone.
killed = scratch_folder()
proc = subprocess.Popen([ORRERY, "--render", os.path.join(killed, "again.mp4"), "--frames", "100000", "Sun"],
                        cwd=SOURCE, env=NO_DISPLAY, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wait_until(lambda: os.listdir(killed), "the temporary video")
proc.kill()
proc.wait()
stale = os.listdir(killed)
status, out, err = render(os.path.join(killed, "again.mp4"), "--frames", "3", "Sun")
check(stale == [f".again.mp4.part-{proc.pid}"] and status == 0 and os.listdir(killed) == ["again.mp4"],
      f"a killed render's part is removed by the next to the same name ({stale} -> {os.listdir(killed)})")

# Output that cannot be written, even only the console's: status 3.
for what, args in (("--help", ["--help"]), ("--version", ["--version"]),
                   ("--render", ["--render", scratch_folder(), "--frames", "2", "Sun"])):
    with open("/dev/full", "w") as full:
        run = subprocess.run([ORRERY] + args, cwd=SOURCE, env=NO_DISPLAY, stdout=full, stderr=subprocess.PIPE,
                             text=True, timeout=TIMEOUT * 5)
    check(run.returncode == 3 and "cannot write the standard output" in run.stderr,
          f"{what} > /dev/full: status 3 and a message ({run.returncode}: {run.stderr.strip()})")
check(sorted(os.listdir(errors)) == ["full", "old.mp4", "plain-file"], "no video was written for the failures")

finish_checks()
