#!/usr/bin/python3
"""The Earth's and Mars's orbits over two years, from the orrery module, drawn
with matplotlib.   usage: plot_orbit.py [OUTPUT.png]"""
import sys

import matplotlib
matplotlib.use("Agg")  # no window needed
import matplotlib.pyplot as plt
import orrery

sim = orrery.load("Sun")
days_per_frame = sim.time_unit_days * sim.step_size * sim.steps_per_frame
sim.advance(round(2 * 365.25 / days_per_frame))  # two years
rows = sim.history()  # (frames, 6n + 1): time, positions, velocities
for j in (3, 4):  # the Earth and Mars, bodies 3 and 4
    plt.plot(rows[:, 3 * j - 2], rows[:, 3 * j - 1], label=sim.names[j])
plt.plot(0, 0, "o", color="orange", label=sim.names[0])
plt.axis("equal")
plt.xlabel("x (AU)")
plt.ylabel("y (AU)")
plt.legend()
plt.savefig(sys.argv[1] if len(sys.argv) > 1 else "orbits.png")
