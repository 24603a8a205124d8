// The pace and the rate meter (pace.h): frames due from display times, and
// simulated days per second measured from the displays drawn.
#include "presentation/pace.h"

#include <cmath>

void Set_Pace(Pace& pace, double frames_per_second)
{
    // An unchanged rate keeps the count; a new one restarts it, since frames already counted were
    // due at the old rate.
    if (pace.frames_per_second == frames_per_second) return;
    pace.frames_per_second = frames_per_second;
    Restart_Pace(pace);
}

void Restart_Pace(Pace& pace)
{
    pace.started = false;
    pace.counted = 0;
}

int Paced_Frames(Pace& pace, double display_seconds, int most)
{
    // With no pace or a non-finite time, nothing is made and the state is left as it was.
    if (!(pace.frames_per_second > 0.0) || !std::isfinite(display_seconds)) return 0;
    // A display earlier than the origin, as after a clock reset, starts the count over, just as
    // the first display does.
    if (!pace.started || display_seconds < pace.origin) {
        pace.started = true;
        pace.origin = display_seconds;
        pace.counted = 0;
        return 0;
    }
    // For example, with the origin at 10.0 s, 30 frames a second and a display at 10.5 s, due is
    // 15; with 0 counted and most 4, this returns 4 and counts all 15.
    const double due = std::floor((display_seconds - pace.origin) * pace.frames_per_second);
    // A count beyond any run restarts rather than overflows.
    if (!(due < 9.0e15)) {
        pace.origin = display_seconds;
        pace.counted = 0;
        return 0;
    }
    const long long ask = static_cast<long long>(due) - pace.counted;
    pace.counted = static_cast<long long>(due);  // what is not made now is not owed
    if (ask <= 0) return 0;
    return ask > most ? most : static_cast<int>(ask);
}

void Meter_Display(Rate_Meter& meter, double display_seconds, double simulated_time, long long generation,
                   double days_per_unit)
{
    if (!std::isfinite(display_seconds) || !std::isfinite(simulated_time)) return;
    // Until the first measure, days_per_second stays -1, so Metered_Days_Per_Second reports none.
    if (!meter.started || meter.generation != generation || display_seconds < meter.since_seconds) {
        meter.started = true;
        meter.generation = generation;
        meter.since_seconds = display_seconds;
        meter.since_time = simulated_time;
        meter.last_seconds = display_seconds;
        meter.days_per_second = -1.0;
        return;
    }
    meter.last_seconds = display_seconds;
    const double elapsed = display_seconds - meter.since_seconds;
    if (elapsed * 1000.0 < METER_MILLISECONDS) return;
    // For example, since 2.0 s at time 100 and now 3.2 s at time 130 with one day a unit, this
    // gives 30 / 1.2 = 25 days a second.
    meter.days_per_second = std::fabs(simulated_time - meter.since_time) * days_per_unit / elapsed;
    meter.since_seconds = display_seconds;
    meter.since_time = simulated_time;
}

double Metered_Days_Per_Second(const Rate_Meter& meter, double now_seconds)
{
    if (!meter.started || meter.days_per_second < 0.0 || now_seconds - meter.last_seconds > 1.0) return -1.0;
    return meter.days_per_second;
}
