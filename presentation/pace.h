// The pace of a shown system in simulated time per second of display time,
// for the window and the page (presentation/pace.cpp): how many frames a
// display makes so that the frames follow a rate asked for, and the rate the
// displays actually drawn show. Both are pure functions of the display times
// the front end hands in (the wall clock's, a video's frames at its frames a
// second, a replay's recorded times), so that nothing here reads a clock and
// a test can give any times it likes.
#ifndef ORRERY_PACE_H
#define ORRERY_PACE_H

// Frames at a rate: frames_per_second of display time, counted from the
// first display after the pace was set or restarted. A display makes the
// frames due by its time less those already asked for, at most `most`:
// frames a slow machine cannot make in time are not owed (the run goes
// slower there, and says so), never made up in a burst.
struct Pace {
    double frames_per_second = 0.0;  // 0 or less: no pace
    bool started = false;
    double origin = 0.0;   // the display time the count starts from
    long long counted = 0;  // frames due since the origin, asked for
};
// Sets the rate and restarts the count; the same rate keeps the count.
void Set_Pace(Pace& pace, double frames_per_second);
// The next display starts the count again (after a pause, a restart).
void Restart_Pace(Pace& pace);
// The frames the display at `display_seconds` makes: 0 at the first, then
// those due since it, at most `most`.
int Paced_Frames(Pace& pace, double display_seconds, int most);

// The rate shown, measured from the displays drawn: the simulated time of
// the frame each display shows against the display's time, over at least
// METER_SECONDS of displays, in days a second.
enum { METER_MILLISECONDS = 1000 };
struct Rate_Meter {
    bool started = false;
    long long generation = -1;  // the recording measured
    double since_seconds = 0.0, since_time = 0.0;  // the display the measure runs from, and its simulated time
    double last_seconds = 0.0;  // the latest display's time
    double days_per_second = -1.0;  // the latest measure; below 0: none yet
};
// A display at `display_seconds` showed simulated time `simulated_time` of
// the recording `generation` (another, or time that jumps back, starts the
// measure again); one time unit is `days_per_unit` days.
void Meter_Display(Rate_Meter& meter, double display_seconds, double simulated_time, long long generation,
                   double days_per_unit);
// The measured days a second, or -1 when there is none, or when the last
// display measured is more than a second before `now_seconds` (the run has
// stopped).
double Metered_Days_Per_Second(const Rate_Meter& meter, double now_seconds);

#endif
