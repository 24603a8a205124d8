"""Stability maps: where a planetary system is stable.

A map is a grid over one body's initial elements (a and e, most often), each
point a system of its own, run for some frames and coloured by a chaos
indicator, MEGNO (2 for quasi-periodic motion, growing for chaotic), or by
how long it lasts before a body escapes or two meet. The points run on C++
threads in this process or as chunks of points on a Dask cluster, and give
the same numbers, bit for bit, whatever runs them.

This file is compiled into the orrery module and run in its namespace when
the module is imported (see orrery_module.cpp): the names defined here are
orrery's, and Simulation, load and the _map_* functions it uses are the
module's own.
"""

import math as _math
import os as _os
import pickle as _pickle
import sys as _sys
import time as _time

import numpy as _np


class StabilityMap:
    """A stability map, as stability_map() makes it.

    values      the indicator of each point: MEGNO's <Y> at the end of its frames, or the frames it lasted
                ("survival"). NaN where its elements give no orbit, and for MEGNO wherever the point ended
                early (escape, encounter, time): a MEGNO cut short says nothing of regularity, and would
                read as regular. Shape (len(y), len(x)), or (len(x),) for a scan along x.
    last_megno  for MEGNO, each point's <Y> when it ended, early or not (what values held before);
                None for survival.
    status      how each point ended, same shape: "complete" (all its frames), "escape", "encounter",
                "time" (max_seconds spent) or "invalid".
    frames      the frames each point made: for a point that ended early, the frame it ended in.
    end_time    the time of each point's end in the system's time unit: the first state at which its end
                was seen (after a step inside its last frame, or at the frame's end), or the time of its
                last frame; NaN where it had no orbit.
    x, y        the grid's values along each axis (y None for a scan).
    frame_time, time_unit_days  the time a frame spans (time units) and the time unit in days (0: not
                known).
    x_element, y_element, indicator, body, body_name, frames_per_point, system_name: what was mapped.
    """

    def __init__(self, values, status, frames, x, y, x_element, y_element, indicator, body, body_name,
                 frames_per_point, system_name, x_label, y_label, last_megno=None, end_time=None,
                 frame_time=0.0, time_unit_days=0.0, x_scale=1.0, y_scale=1.0, span=""):
        self.values = values
        self.last_megno = last_megno
        self.end_time = end_time
        self.frame_time = frame_time
        self.time_unit_days = time_unit_days
        self._x_scale, self._y_scale, self._span = x_scale, y_scale, span
        self.status = status
        self.frames = frames
        self.x = x
        self.y = y
        self.x_element = x_element
        self.y_element = y_element
        self.indicator = indicator
        self.body = body
        self.body_name = body_name
        self.frames_per_point = frames_per_point
        self.system_name = system_name
        self.x_label = x_label
        self.y_label = y_label

    def __repr__(self):
        shape = "x".join(str(n) for n in reversed(self.values.shape))
        ends = {s: int((self.status == s).sum()) for s in _MAP_STATUSES if (self.status == s).any()}
        return (f"<StabilityMap of {self.body_name} in {self.system_name or 'the system'}: {self.indicator} on "
                f"{shape} points of {self.frames_per_point} frames, {ends}>")

    def save_csv(self, path):
        """Writes the map as CSV: the axes' elements, the indicator (as values holds it: NaN for the MEGNO of
        a point that ended early), the status and the frames, then for MEGNO last_megno (each point's MEGNO
        at its end) and the time of each point's end, a row a point (x fastest), every number as %.17g
        (read back exactly), as orrery-batch --map --csv --ends prints it. The file is written whole or not
        at all; OSError when it cannot be."""
        codes = _np.array([_MAP_STATUSES.index(s) for s in self.status.ravel()], dtype=float)
        last = self.last_megno if self.last_megno is not None else self.values
        times = self.end_time if self.end_time is not None else _np.full(self.values.shape, _np.nan)
        _map_write_table(_os.fspath(path), self.x_element, self.x, self.y_element, self.y, self.indicator,
                         _np.asarray(last, dtype=float).ravel(), codes, self.frames.ravel().astype(float),
                         _np.asarray(times, dtype=float).ravel())

    def _time_axis(self):
        """Frames survived as the picture shows them: in days or years where the time unit is known, as the
        plots show time (_time_unit), in frames where not; the factor from frames and the label."""
        if self.time_unit_days > 0 and self.frame_time > 0:
            word, scale = _time_unit(self.time_unit_days, self.frame_time * self.frames_per_point)
            return self.frame_time * scale, f"time survived ({word})"
        return 1.0, "frames survived"

    def figure(self):
        """The map's picture as a matplotlib Figure (drawn by save_png): the axes in au and solar masses where
        the Work File knows its units, survival in years or days where it knows its time unit, the title
        naming the system, the body and the span of a point, the points that ended early marked in greys
        (and, for MEGNO, never coloured: they have none)."""
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.colors import LinearSegmentedColormap, ListedColormap
        from matplotlib.figure import Figure
        from matplotlib.patches import Patch

        low, high = _MAP_MEGNO_RANGE
        megno = self.indicator == "megno"
        time_scale, time_label = (1.0, None) if megno else self._time_axis()
        shown = self.values if megno else self.values * time_scale
        xs = self.x * self._x_scale
        ys = None if self.y is None else self.y * self._y_scale
        figure = Figure(figsize=(10, 7.5), dpi=100)
        FigureCanvasAgg(figure)
        axes = figure.add_subplot(1, 1, 1)
        ended_colours = {"escape": "black", "encounter": "#606060", "time": "#d0d0d0", "invalid": "white"}
        ended_names = {"escape": "escape", "encounter": "encounter", "time": "out of time",
                       "invalid": "no orbit"}
        span = f" ({self._span})" if self._span else ""
        title = (f"{self.system_name + ': ' if self.system_name else ''}{'MEGNO' if megno else 'survival'} of "
                 f"{self.body_name}, {self.frames_per_point} frames a point{span}")
        # A point that ended early has no MEGNO: marked as ended, never coloured as regular.
        ended_title = "ended early: no MEGNO" if megno else "ended early"
        if self.y is None:
            axes.plot(xs, shown, ".-", color="#2060c0", label="MEGNO <Y>" if megno else time_label)
            if megno:
                axes.axhline(2.0, color="grey", linestyle="--", linewidth=1, label="quasi-periodic: 2")
            for status, colour in ended_colours.items():
                chosen = self.status == status
                if chosen.any():
                    axes.plot(xs[chosen], _np.nan_to_num(shown[chosen]), "s", color=colour,
                              markeredgecolor="black", label=ended_names[status])
            axes.set_ylabel("MEGNO <Y>: 2 quasi-periodic, above 2 chaotic" if megno else time_label)
            axes.grid(True)
            if (self.status != "complete").any():
                axes.legend(loc="best", title=ended_title + (" (drawn at 0)" if megno else ""))
            else:
                axes.legend(loc="best")
        else:
            def edges(values):
                if len(values) == 1:
                    return _np.array([values[0] - 0.5, values[0] + 0.5])
                half = 0.5 * (values[-1] - values[0]) / (len(values) - 1)
                return _np.concatenate(([values[0] - half], 0.5 * (values[1:] + values[:-1]), [values[-1] + half]))

            xe, ye = edges(xs), edges(ys)
            if megno:
                colours = LinearSegmentedColormap.from_list(
                    "megno", [((v - low) / (high - low), c) for v, c in _MAP_PALETTE])
                image = axes.pcolormesh(xe, ye, shown, cmap=colours, vmin=low, vmax=high, shading="flat")
                bar = figure.colorbar(image, ax=axes, extend="max")
                bar.set_label("MEGNO <Y>: 2 quasi-periodic, above 2 chaotic")
            else:
                image = axes.pcolormesh(xe, ye, shown, cmap="viridis", vmin=0,
                                        vmax=self.frames_per_point * time_scale, shading="flat")
                figure.colorbar(image, ax=axes).set_label(time_label)
            ended = [s for s in ended_colours if (self.status == s).any()]
            if ended:
                codes = _np.full(self.values.shape, _np.nan)
                for k, status in enumerate(ended):
                    codes[self.status == status] = k
                axes.pcolormesh(xe, ye, _np.ma.masked_invalid(codes), shading="flat", vmin=-0.5,
                                vmax=len(ended) - 0.5, cmap=ListedColormap([ended_colours[s] for s in ended]))
                axes.legend(handles=[Patch(facecolor=ended_colours[s], edgecolor="black", label=ended_names[s])
                                     for s in ended], loc="upper center", bbox_to_anchor=(0.5, -0.1),
                            ncol=len(ended), title=ended_title)
            axes.set_ylabel(self.y_label)
        axes.set_xlabel(self.x_label)
        axes.set_title(title)
        figure.tight_layout()
        return figure

    def save_png(self, path):
        """Draws the map into a PNG with matplotlib (Debian's python3-matplotlib), as figure() draws it: the
        axes in the Work File's units (au and solar masses where it knows them), a colour bar, and the points
        that ended early (escape, encounter, out of time) marked in greys; for MEGNO, regular motion (2) in
        blue and chaos in yellow to red, and no colour for a point that ended early, whose MEGNO says nothing
        (the legend says so). The picture is drawn in memory and the file written whole or not at all, as
        save_csv writes; OSError when it cannot be."""
        from io import BytesIO

        figure = self.figure()
        # The format of the name's extension, as savefig takes it from a name (PNG without one).
        path = _os.fsdecode(path)
        extension = _os.path.splitext(path)[1][1:].lower()
        picture = BytesIO()
        figure.savefig(picture, format=extension or None)
        _write_whole_file(path, picture.getvalue())


def stability_map(system, body, x, y, frames, indicator="megno", jobs=None, client=None, max_seconds=None,
                  escape=None, encounter=None, progress=None, seed=0, checks=None):
    """A stability map of one body: a grid over its initial elements, each point a system of its own.

    system     a Simulation (its elements, as restart() starts from them; its history is not copied) or a
               Work File name
    body       the body mapped: its number 1..n or its name in the Work File
    x, y       the axes, each (element, start, stop, count): element one of a e i M peri node mass, in the
               Work File's frame and units (angles in degrees), count values from start to stop as
               numpy.linspace gives them, count 1 to 100000 (and the map at most 10 million points, x's count
               times y's); y None for a scan along x
    frames     the frames each point runs
    indicator  "megno" (MEGNO's <Y>, started from each point's first state) or "survival" (the frames before
               an escape or an encounter)
    jobs       the points on this many C++ threads at once, 1 to 4096 (None: one a core); when fewer threads
               can be made, the map runs on half of those, with the same values, and says so (RuntimeWarning)
    client     instead, a dask.distributed Client: chunks of points as tasks on its workers, which import
               orrery (the values are those of jobs=1, bit for bit). The system goes with each task, so a
               worker lost mid-map takes nothing with it: its chunks run again on the others (or on the
               worker its nanny starts again); a chunk that kills its workers over and over ends the map with
               a RuntimeError naming the last of them
    max_seconds  end a point after this much of its own processor time (status "time")
    escape     end a point when a body is farther than this from the central body (default: 100 times the
               largest initial a; status "escape")
    encounter  end a point when two bodies are nearer than this many times their mutual Hill radius
               ((m_i + m_j) / (3 m0))^(1/3) (a_i + a_j) / 2 (default 1; 0: never; status "encounter")
    progress   a progress bar of the points done and the time left: None shows it on a terminal (standard
               error) and in a notebook, True always, False never
    seed       the seed of the MEGNO deviations, as orrery-batch --map --seed S takes it (0 to 2**63 - 1,
               default 0): each point's deviation direction is drawn from the seed and the point's index,
               so the same seed gives the same map, bit for bit, whatever runs it
    checks     how often a point looks for an escape or an encounter inside a frame: None or 0 (the
               default) after every step, n after every n-th part of the frame's steps, 1 only between
               frames; an end seen inside a frame ends the point at that frame's end

    Returns a StabilityMap (values, last_megno, status, frames, end_time, x, y, save_png, save_csv). A point
    that ends early never holds up the others. Ctrl-C stops the map (on a cluster, its tasks too).
    """
    sim = system if isinstance(system, Simulation) else load(_os.fspath(system), history=0)
    if isinstance(body, bool) or not isinstance(body, (int, str)):
        raise TypeError("body must be a body's number (1..n) or its name")
    number = _map_body(sim, str(body))
    if number == 0:
        names = sim.names
        raise ValueError(f"no body {body!r}: the bodies are 1 to {sim.n}" +
                         (f" or {', '.join(names[1:])}" if names else ""))
    x_axis = _Axis(x, "x")
    y_axis = None if y is None else _Axis(y, "y")
    # The grid's size is checked before its values take memory; the rest of the map by the engine.
    _map_check_size(x_axis[3], 1 if y_axis is None else y_axis[3])
    x_element, x_values = x_axis[0], _map_grid(*x_axis[1:])
    y_element, y_values = (None, None) if y_axis is None else (y_axis[0], _map_grid(*y_axis[1:]))
    if isinstance(frames, bool) or not isinstance(frames, int):
        raise ValueError("frames must be a whole number of frames, 1 or more")
    if not isinstance(indicator, str):
        raise ValueError(f"indicator must be 'megno' or 'survival', not {indicator!r}")
    if jobs is not None and client is not None:
        raise ValueError("jobs or client, not both")
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or not 1 <= jobs <= _MAP_MOST_JOBS):
        raise ValueError(f"jobs must be a whole number of threads, 1 to {_MAP_MOST_JOBS} (None: one a core)")
    if checks is not None and (isinstance(checks, bool) or not isinstance(checks, (int, _np.integer))):
        raise TypeError("checks must be a whole number of looks a frame (None or 0: after every step)")
    settings = dict(body=number, x_element=x_element, x_values=x_values, y_element=y_element, y_values=y_values,
                    indicator=indicator, frames=frames,
                    max_seconds=_Positive(max_seconds, "max_seconds", 0.0),
                    escape=_Positive(escape, "escape", 0.0),
                    encounter=_Positive(encounter, "encounter", _MAP_DEFAULT_ENCOUNTER, zero=True),
                    seed=_Seed(seed), checks=0 if checks is None else int(checks))
    _map_check(sim, **settings)
    base = sim._map_base()
    total = len(x_values) * (1 if y_values is None else len(y_values))
    bar = _Progress(total, progress)
    try:
        if client is None:
            values, status, made, times = _map_points(base, **settings, first=0, count=total, jobs=jobs or 0,
                                                      progress=bar.update, with_times=True)
        else:
            values, status, made, times = _Run_On_Client(client, base, settings, total, bar)
    finally:
        bar.close()
    shape = (len(x_values),) if y_values is None else (len(y_values), len(x_values))
    words = _np.array(_MAP_STATUSES)[status].reshape(shape)
    values, made, times = values.reshape(shape), made.reshape(shape), times.reshape(shape)
    last_megno = None
    if indicator == "megno":
        last_megno = values
        values = _np.where(words == "complete", values, _np.nan)
    names = sim.names
    span, days = _map_span(sim, frames)
    return StabilityMap(values, words, made, x_values, y_values, x_element, y_element, indicator, number,
                        names[number] if names else f"body {number}", frames, sim.name,
                        _map_axis_label(sim, x_element), None if y_element is None else _map_axis_label(sim, y_element),
                        last_megno=last_megno, end_time=times, frame_time=sim.step_size * sim.steps_per_frame,
                        time_unit_days=days, x_scale=_map_axis_scale(sim, x_element),
                        y_scale=1.0 if y_element is None else _map_axis_scale(sim, y_element), span=span)


class _Chunk_Cancelled(Exception):
    """Raised inside a worker's task once its future has been cancelled, to stop its points."""


def _Stop_If_Cancelled():
    """In a Dask task: raises _Chunk_Cancelled once the worker no longer wants the task (its future was
    cancelled, by Ctrl-C in the client for one), so that its points stop and its thread is free."""
    try:
        from distributed import get_worker
        from distributed.worker import thread_state
        worker, key = get_worker(), thread_state.key
    except (ImportError, AttributeError, ValueError):
        return
    tasks = getattr(getattr(worker, "state", worker), "tasks", {})
    task = tasks.get(key)
    if task is None or task.state in ("cancelled", "released", "forgotten"):
        raise _Chunk_Cancelled(f"the map's chunk {key} was cancelled")


def _map_chunk(image, settings, first, count):
    """Points first .. first + count - 1 of a map on one thread: a Dask task, run in a worker. The base comes
    pickled with the task, so that no worker holds what the others need."""
    base = _pickle.loads(image)
    return _map_points(base, **settings, first=first, count=count, jobs=1, progress=None, with_times=True,
                       watch=_Stop_If_Cancelled)


def _Run_On_Client(client, base, settings, total, bar):
    """The points as chunks on a Dask cluster, a few per worker thread so that they share out the work;
    the results put in place as they come. The chunks are cancelled when the map stops for any reason
    (Ctrl-C, an error), so that no worker goes on with them."""
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    threads = max(1, sum(client.nthreads().values()))
    size = max(1, min(64, -(-total // (4 * threads))))
    image = _pickle.dumps(base)
    chunks = {}
    for first in range(0, total, size):
        count = min(size, total - first)
        chunks[client.submit(_map_chunk, image, settings, first, count, pure=False)] = (first, count)
    values = _np.empty(total)
    status = _np.empty(total, dtype=_np.int8)
    made = _np.empty(total, dtype=_np.int64)
    times = _np.empty(total)
    done = 0
    try:
        for future in as_completed(list(chunks)):
            first, count = chunks[future]
            points = f"the map's points {first} to {first + count - 1}"
            if future.status == "error":
                error = future.exception()
                if isinstance(error, KilledWorker):
                    last = getattr(error, "last_worker", None)
                    worker = getattr(last, "address", last) or "unknown"
                    raise RuntimeError(f"{points} were lost with worker {worker}, which died while running them "
                                       f"(and so did every worker that ran them before: the scheduler gave up); "
                                       f"the map is not finished") from None
                future.result()  # the task's own error, raised as it is
            if future.status != "finished":
                raise RuntimeError(f"{points} were {future.status} on the cluster without a result (its scheduler "
                                   f"lost them, or the client its connection): the map is not finished")
            v, s, f, t = future.result()
            window = slice(first, first + count)
            values[window], status[window], made[window], times[window] = v, s, f, t
            done += count
            bar.update(done)
    except BaseException:
        client.cancel(list(chunks))
        raise
    return values, status, made, times


def _Axis(axis, name):
    """An axis (element, start, stop, count), checked by the engine: its element, start and stop as floats,
    and count (the values are made only once the map's size is known to be within its limit)."""
    try:
        element, start, stop, count = axis
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be (element, start, stop, count), element one of "
                         f"{' '.join(_MAP_ELEMENTS)}") from None
    if not isinstance(element, str):
        raise ValueError(f"{name}'s element must be one of {' '.join(_MAP_ELEMENTS)}, not {element!r}")
    whole = not isinstance(count, bool) and isinstance(count, (int, _np.integer))
    _map_check_axis(name, element, float(start), float(stop), max(0, min(int(count), _MAP_MOST_VALUES + 1)) if whole else 0)
    return element, float(start), float(stop), int(count)


def _Positive(value, name, default, zero=False):
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a number")
    if not (value > 0 or (zero and value == 0)) or not _math.isfinite(value):
        raise ValueError(f"{name} must be a finite number above 0{' (or 0)' if zero else ''}")
    return float(value)


def _Seed(seed):
    """The deviations' seed: a whole number that orrery-batch's --seed also takes (0 to 2**63 - 1)."""
    if isinstance(seed, bool) or not isinstance(seed, (int, _np.integer)):
        raise TypeError("seed must be a whole number")
    if not 0 <= int(seed) <= 2**63 - 1:
        raise ValueError("seed must be 0 to 2**63 - 1, as orrery-batch's --seed takes it")
    return int(seed)


def _In_Notebook():
    """True in a Jupyter kernel (IPython already imported there: it is not imported here)."""
    ipython = _sys.modules.get("IPython")
    shell = ipython.get_ipython() if ipython is not None and hasattr(ipython, "get_ipython") else None
    return shell is not None and type(shell).__name__ == "ZMQInteractiveShell"


def _Time_Text(seconds):
    if seconds < 120:
        return f"{seconds:.0f} s"
    if seconds < 7200:
        return f"{seconds / 60:.0f} min"
    return f"{seconds / 3600:.1f} h"


class _Progress:
    """The points done and the time left: a line on standard error that rewrites itself, or a bar in a
    notebook's output, at most five times a second; nothing when off."""

    def __init__(self, total, wanted):
        self.total = total
        self.start = _time.monotonic()
        self.shown = 0.0
        self.handle = None
        notebook = _In_Notebook()
        self.mode = (None if wanted is False else "notebook" if notebook and wanted is not False
                     else "terminal" if wanted is True or _sys.stderr.isatty() else None)
        self.written = False

    def text(self, done):
        elapsed = _time.monotonic() - self.start
        left = f", {_Time_Text(elapsed / done * (self.total - done))} left" if 0 < done < self.total else ""
        return f"stability map: {done} of {self.total} points ({100 * done / self.total:.0f}%){left}"

    def update(self, done, final=False):
        if self.mode is None:
            return
        now = _time.monotonic()
        if not final and now - self.shown < 0.2 and done < self.total:
            return
        self.shown = now
        if self.mode == "terminal":
            _sys.stderr.write("\r" + self.text(done) + "   ")
            _sys.stderr.flush()
            self.written = True
        else:
            from IPython.display import HTML, display
            html = HTML(f'<progress value="{done}" max="{self.total}" style="width: 40em"></progress> '
                        f'{self.text(done)}')
            if self.handle is None:
                self.handle = display(html, display_id=True)
            else:
                self.handle.update(html)

    def close(self):
        if self.mode == "terminal" and self.written:
            _sys.stderr.write("\r" + " " * 79 + "\r")
            _sys.stderr.flush()
