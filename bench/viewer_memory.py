#!/usr/bin/python3
"""Peak resident memory: orrery-batch on Sun for 1,000 and 100,000 frames
(/usr/bin/time), and the real viewer under Xvfb after FRAMES frames of a
Work File with trails on (its VmHWM), reached at 64 frames per display.
Writes bench/results/memory-DATE.csv. Run it from the repository folder:
    bench/viewer_memory.py [FRAMES] [WORK_FILE]
"""
import datetime
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "viewer"))
from harness import Display, Orrery, wait_until  # noqa: E402

frames = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
work_file = sys.argv[2] if len(sys.argv) > 2 else "Sun"
build = os.path.join(ROOT, "build")
rows = []

for batch_frames in (1000, 100000):
    r = subprocess.run(["/usr/bin/time", "-v", os.path.join(build, "orrery-batch"), "Sun", str(batch_frames)],
                       capture_output=True, text=True, check=True)
    kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    rows.append(("orrery-batch", "Sun", batch_frames, kb / 1024))

display = Display()
app = Orrery(display, os.path.join(build, "orrery"), args=[work_file])
app.press(*["plus"] * 6)
wait_until(lambda: app.frame() >= frames, f"{frames} frames", timeout=7200, pause=5)
with open(f"/proc/{app.proc.pid}/status") as f:
    kb = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
rows.append(("orrery (viewer)", work_file, frames, kb / 1024))
app.exit_from_menu()
display.close()

day = datetime.date.today().isoformat()
path = os.path.join(ROOT, "bench", "results", f"memory-{day}.csv")
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path, "w") as f:
    f.write("program,work_file,frames,peak_rss_mb,date\n")
    for program, work, n, mb in rows:
        f.write(f"{program},{work},{n},{mb:.1f},{day}\n")
        print(f"{program:16} {work:8} {n:>7} frames  {mb:7.1f} MB")
print("written to", os.path.relpath(path, ROOT))
