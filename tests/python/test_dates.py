"""Dates in the Python module: orrery.solar_system(date), Simulation.epoch
and Simulation.date, against orrery-batch and the published leap seconds."""
import datetime
import os
import subprocess

import numpy as np
import pytest

import orrery

UTC = datetime.timezone.utc
BATCH = os.environ.get("ORRERY_BATCH")


def test_solar_system_on_a_date_is_the_batch_system():
    sim = orrery.solar_system("2026-12-17T21:04")
    assert sim.n == 8 and sim.name == "Sun"
    assert sim.names[0] == "Sun" and sim.names[3] == "Earth"
    assert sim.step_size == 0.001 and sim.steps_per_frame == 4 and sim.time_unit_days == 58.1324409
    # 2026-12-17 21:04 UTC: TT is 69.184 s later (TAI - UTC = 37 s); TDB is within 2 ms of TT.
    assert sim.epoch == pytest.approx(2461391.5 + (21 * 3600 + 4 * 60 + 69.184) / 86400, abs=3e-8)
    assert sim.date == datetime.datetime(2026, 12, 17, 21, 4, tzinfo=UTC)
    sim.advance(26)  # 26 frames of 0.004 time units: 6.0458 days
    assert sim.date == datetime.datetime(2026, 12, 23, 22, 9, 54, 861000, tzinfo=UTC)
    if BATCH:
        rows = subprocess.run([BATCH, "--solar-system", "2026-12-17T21:04", "26"], capture_output=True, text=True,
                              check=True).stdout.splitlines()
        last = np.array([float(v) for v in rows[-1].split()[1:]])
        assert np.array_equal(sim.state, last)


def test_dates_in_any_zone_and_now():
    a = orrery.solar_system(datetime.datetime(2026, 12, 17, 22, 4, tzinfo=datetime.timezone(datetime.timedelta(hours=1))))
    epoch = a.epoch
    b = orrery.solar_system(datetime.datetime(2026, 12, 17, 21, 4))  # naive: UTC
    assert b.epoch == epoch
    before = datetime.datetime.now(UTC)
    now = orrery.solar_system("now")
    assert abs((now.date - before).total_seconds()) < 120


def test_files_without_an_epoch_have_no_date():
    sim = orrery.load("user_program")
    assert sim.epoch is None and sim.date is None
    sun = orrery.load("Sun")
    assert sun.epoch == 2451545.0
    # J2000.0 is 2000-01-01 12:00 TT, 11:58:55.816 UTC.
    assert sun.date == datetime.datetime(2000, 1, 1, 11, 58, 55, 816000, tzinfo=UTC)


def test_the_first_day_of_the_span_has_its_date():
    """1960-01-01 00:00 UTC, the span's first instant, is a date to the
    millisecond like any other."""
    sim = orrery.solar_system("1960-01-01")
    assert sim.date == datetime.datetime(1960, 1, 1, tzinfo=UTC)
    sim.advance(1)  # 0.004 time units: 5 h 34 min 50.5716 s TDB, 0.3 ms less in 1960's UTC
    assert sim.date == datetime.datetime(1960, 1, 1, 5, 34, 50, 571000, tzinfo=UTC)


@pytest.mark.parametrize("date,error", [("2026-02-30", ValueError), ("tomorrow", ValueError), ("", ValueError),
                                        (20261217, TypeError), ("1959-12-31", ValueError),
                                        ("2060-01-02", ValueError)])
def test_what_is_refused(date, error):
    kept = orrery.load("user_program")
    with pytest.raises(error):
        orrery.solar_system(date)
    assert kept.n == 2  # nothing replaced
