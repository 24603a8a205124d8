#!/usr/bin/python3
"""Orrery installed, and run from a folder that holds nothing of it: the
installed orrery-batch and the installed viewer find their Work Files and
images; the Debian package holds the same and declares what it needs.

usage: test_install.py ORRERY SOURCE_DIR BUILD_DIR
"""
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE, BUILD = sys.argv[1:4]
# A sanitized module needs the sanitizers' runtimes loaded into python first.
PRELOAD = {"LD_PRELOAD": os.environ["ORRERY_PYTHON_PRELOAD"]} if os.environ.get("ORRERY_PYTHON_PRELOAD") else {}
prefix = scratch_folder("orrery-prefix-")
subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)
for path in ("bin/orrery", "bin/orrery-batch", "share/orrery/Sun.txt", "share/orrery/images/stars.tga",
             "share/doc/orrery/README.md", "share/man/man1/orrery.1"):
    check(os.path.exists(os.path.join(prefix, path)), f"installed: {path}")

# The installed README and manual: every link to a file of their own leads
# to an installed file.
doc = os.path.join(prefix, "share", "doc", "orrery")
pages = [os.path.join(doc, "README.md")] + sorted(glob.glob(os.path.join(doc, "docs", "*.md")))
broken = []
for page in pages:
    with open(page) as f:
        for target in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", f.read()):
            if not os.path.exists(os.path.join(os.path.dirname(page), target)):
                broken.append(f"{os.path.relpath(page, doc)} -> {target}")
check(os.path.exists(os.path.join(doc, "docs", "viewer.md")) and not broken, f"the installed manual's links lead to installed files ({broken[:5]})")

# orrery-batch from an empty folder gives the build's numbers.
empty = scratch_folder("orrery-empty-")
batch = os.path.join(prefix, "bin", "orrery-batch")
installed = subprocess.run([batch, "Sun", "10"], cwd=empty, capture_output=True, text=True)
built = subprocess.run([os.path.join(os.path.dirname(ORRERY), "orrery-batch"), os.path.join(SOURCE, "Sun.txt"), "10"],
                       cwd=empty, capture_output=True, text=True)
check(installed.returncode == 0 and installed.stdout == built.stdout and installed.stdout.count("\n") == 3,
      f"the installed orrery-batch runs Sun from an empty folder ({installed.stderr.strip()[:200]})")

# The installed orrery-batch finds DE405 by itself.
dated = subprocess.run([batch, "--dates", "--solar-system", "2026-12-17", "0"], cwd=empty, capture_output=True,
                       text=True)
check(dated.returncode == 0 and "2026-12-17T00:00:00Z" in dated.stdout and "JPL's DE405" in dated.stderr,
      f"the installed orrery-batch gives the Solar System on a date ({dated.stderr.strip()[:200]})")

# The installed Python module, where the prefix's python3 looks, finds the
# installed data from its own place.
modules = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(prefix, "lib")) for f in files
           if f.startswith("orrery.") and f.endswith(".so")]
check(len(modules) == 1 and "/dist-packages/" in modules[0], f"the module is installed ({modules})")
if modules:
    code = "import orrery; s = orrery.load('Sun'); s.advance(10); print(repr(list(s.state)))"
    run = subprocess.run(["/usr/bin/python3", "-c", code], cwd=empty, capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.path.dirname(modules[0]), **PRELOAD))
    last = [float(v) for v in installed.stdout.strip().split("\n")[-1].split()[1:]] if installed.stdout else []
    check(run.returncode == 0 and run.stdout and eval(run.stdout) == last,
          f"the installed module runs Sun from an empty folder, with orrery-batch's numbers ({run.stderr[-300:]})")

# The installed viewer, from the same empty folder, with Sun as its argument.
display = Display()
app = Orrery(display, os.path.join(prefix, "bin", "orrery"), args=["Sun"], cwd=empty)
sun_x, sun_y, unit = project((0, 0, 0))
picture = app.settled_shot("installed-sun")
sun = [sum(p) / 3 for p in disc(picture, (sun_x, sun_y), 0.2 * unit * 0.6)]
check(check_sun(picture, (sun_x, sun_y), 0.2 * unit, "installed") and max(sun) - min(sun) > 30,
      f"the sun is textured (brightness {min(sun):.0f} to {max(sun):.0f})")
check_sky(picture, (0, 500, 300, 700), "installed")
app.menu(3)
path, frame = app.sync()
check(os.path.basename(path).startswith("gliese876-frame-"), f"the menu loads gliese876 ({os.path.basename(path)})")
status, out, err = app.exit_from_menu()
check(status == 0 and "texture" not in err and "Read_Config" not in out, f"no image or Work File error ({err!r})")
display.close()

# The Debian package: the same files under /usr, its dependencies declared.
subprocess.run(["cpack", "-G", "DEB", "-B", os.path.join(empty, "package")], cwd=BUILD, check=True,
               capture_output=True)
debs = [f for f in os.listdir(os.path.join(empty, "package")) if f.startswith("orrery_") and f.endswith(".deb")]
check(len(debs) == 1, f"cpack makes orrery_*.deb ({debs})")
deb = os.path.join(empty, "package", debs[0])
fields = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout
for needed in ("libglut3.12", "libglu1-mesa", "libgl1-mesa-dri", "libpng16-16", "libc6", "liberfa1",
               "libcasa-measures7"):
    check(needed in fields, f"the package depends on {needed}")
recommends = subprocess.run(["dpkg-deb", "-f", deb, "Recommends"], capture_output=True, text=True).stdout
check("casacore-data-jpl-de405" in recommends, f"and recommends JPL's DE405 table ({recommends.strip()})")
root = scratch_folder("orrery-deb-")
subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
unpacked = subprocess.run([os.path.join(root, "usr", "bin", "orrery-batch"), "gliese876", "5"], cwd=empty,
                          capture_output=True, text=True)
check(unpacked.returncode == 0 and unpacked.stdout.count("\n") == 3,
      f"the package's orrery-batch finds its data under its own usr/share/orrery ({unpacked.stderr.strip()[:200]})")
for path in ("usr/share/orrery/images/sun.tga", "usr/share/applications/orrery.desktop", "usr/share/doc/orrery/README.md"):
    check(os.path.exists(os.path.join(root, path)), f"the package holds {path}")
packaged = os.path.join(root, "usr", "lib", "python3", "dist-packages")
found = [f for f in os.listdir(packaged)] if os.path.isdir(packaged) else []
check(any(f.startswith("orrery.") and f.endswith(".so") for f in found),
      f"the package holds the module where Debian's python3 looks ({found})")
run = subprocess.run(["/usr/bin/python3", "-c", "import orrery; print(orrery.load('HD106315').n)"], cwd=empty,
                     capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=packaged, **PRELOAD))
check(run.stdout.strip() == "2", f"and it finds the package's data ({run.stderr[-200:]})")
check("python3-numpy" in fields, "the package depends on python3-numpy")

finish_checks()
