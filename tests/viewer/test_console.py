#!/usr/bin/python3
"""The console side of the viewer: the key help, the prompt and what a name
typed there or given on the command line loads. Each case runs the real
program with its window; once the window shows its first frame, start-up
is over and its console is complete.

usage: test_console.py ORRERY SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

ORRERY, SOURCE = sys.argv[1:3]
display = Display()

HELP = ("Use the camera with the keys: w,s,a,d for forward,backward,left and right movement respectively\n"
        "The keys: q,e,j,k,l,i,k rotate the camera in different directions\n")
PROMPT = "Enter Work File name :"
EXAMPLE = """number of planets = 2
integration step = 0.001
steps per frame = 10
mass of the star = 1.0
planets, one per line: m a e incl M om Om radd =
1e-3   1.0    0.02   0.0    100   103    0.0    0.05
3e-4   1.52   0.09   1.85   19.4  287    49.6   0.03
period of planet 1 in days = 365
frames to evolve = 500
"""
TOO_LONG = "Work File name too long (at most 123 characters): no Work File loaded\n"


def folder_with(*names):
    folder = scratch_folder("orrery-console-")
    for name in names:
        with open(os.path.join(folder, name), "w") as f:
            f.write(EXAMPLE)
    return folder


def run(args, answer, files):
    """The console of a run at start-up, and the system the window then
    shows (its screenshots are named after it)."""
    app = Orrery(display, ORRERY, args=args, answer=answer, cwd=folder_with(*files))
    console = app.out()
    path, frame = app.sync()
    status, out, err = app.finish()
    return console, os.path.basename(path).rsplit("-frame-", 1)[0], err


# (what, command-line arguments, answer at the prompt, files present,
# console expected, system then shown: "orrery" for none)
cases = [
    ("good file", [], "example\n", None, HELP + PROMPT, "example"),
    ("white space before the word", [], "\n\n   example\n", None, HELP + PROMPT, "example"),
    ("missing file", [], "nowhere\n", None, HELP + PROMPT + "Read_Config error -100\n", "orrery"),
    ("empty stdin reads ttt.txt", [], "", None, HELP + PROMPT, "ttt"),
    ("empty stdin, no ttt.txt", [], "", ("example.txt",), HELP + PROMPT + "Read_Config error -100\n", "orrery"),
    ("123 characters", [], "x" * 123 + "\n", None, HELP + PROMPT + "Read_Config error -100\n", "orrery"),
    ("124 characters", [], "x" * 124 + "\n", None, HELP + PROMPT + TOO_LONG, "orrery"),
    ("10000 characters", [], "y" * 10000, None, HELP + PROMPT + TOO_LONG, "orrery"),
    ("a typed name with .txt is taken as typed", [], "example.txt\n", None, HELP + PROMPT, "example"),
    ("a typed .txt name that does not exist as typed", [], "example.txt\n", ("example.txt.txt",), HELP + PROMPT,
     "example.txt"),
    ("a built-in system from the data folder", [], "gliese876\n", None, HELP + PROMPT, "gliese876"),
    ("a name on the command line skips the prompt", ["example"], "nowhere\n", None, HELP, "example"),
    ("a name with .txt on the command line", ["example.txt"], "", None, HELP, "example"),
    ("a path on the command line", [os.path.join(SOURCE, "Sun.txt")], "", None, HELP, "Sun"),
    ("a missing file on the command line", ["nowhere"], "example\n", None, HELP + "Read_Config error -100\n",
     "orrery"),
]
for what, args, answer, files, expected, system in cases:
    out, shown, err = run(args, answer, files or ("example.txt", "ttt.txt"))
    check(out == expected and shown == system, f"{what}: {out[len(HELP):]!r}, shows {shown}")
    if "error -100" in expected:
        check("no Work File" in err and "the working directory (" in err, f"{what}: the folders searched are named")

display.close()
finish_checks()
