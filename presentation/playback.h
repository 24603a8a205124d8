// Playing a system's frames for a front end that draws them: the window and
// the web page both play through these, with no GL and no clock of their own
// (presentation/playback.cpp).
//
// A Playback is one plain value beside the System it plays (passed first):
// the frame shown when it is not the live one (time run backward, the review
// frame), the frame being integrated for it, the pace of the system's steps,
// the energy watched frame by frame, the rate shown, what the latest call
// did, and which history rows the trails show. Frames are made within a Play_Budget that the
// front end gives: a time on a clock it names, an exact count of steps (a
// replay), or none (whole frames, however long). A frame longer than the
// budget is made in parts (the core's Advance_Frame_Part, the same steps and
// the same bits as whole frames); the last finished frame is shown meanwhile
// and the next call goes on with it.
//
// Recorded frames are shown as they were, bit for bit (history row r is the
// state at frame r, the live frame Next_State). Where none was recorded
// (before the start, or past a full record) the frame is integrated from the
// nearest one shown, with the step of the direction of time: the integrator
// is symmetric, so backward steps retrace the orbits to rounding.
#ifndef ORRERY_PLAYBACK_H
#define ORRERY_PLAYBACK_H

#include <cmath>
#include <vector>

#include "core/system.h"
#include "presentation/describe.h"
#include "presentation/pace.h"

// What one call may spend.
struct Play_Budget {
    // Seconds of `clock` (HUGE_VAL: whole frames, however long they take).
    double seconds = HUGE_VAL;
    double (*clock)() = nullptr;  // seconds from any origin; nullptr: none is read
    // Whole frames are still made in parts of about this many seconds each
    // (0: each in one part), so that `stopped` is seen between two.
    double part_seconds = 0.0;
    bool (*stopped)() = nullptr;  // true: the call ends before its next part
    // 0 or more: the steps the call makes, at most, whatever the clock says
    // (a replay makes the steps its recording made; the seconds are then not
    // looked at).
    long long step_allowance = -1;
    // At most this many pair terms (steps times (bodies + 1) squared) a call
    // within seconds, for a clock that stands still during a call (headless
    // Chromium's virtual time).
    double pair_terms = HUGE_VAL;
    // A part shorter than this does not measure the pace: a clock's ticks
    // may be coarser than a part (a browser's, 0.1 ms or more).
    double measured_seconds = 0.0;
};

struct Playback {
    // Time backward: the frame shown when it is not the live one, in the
    // recording of review_generation (another recording ends the review).
    bool reviewing = false;
    long long review_frame = 0;  // below 0: before the start
    long long review_generation = -1;
    // The state at review_frame where no row holds it, and the frame being
    // integrated from it: its state so far, the steps made of it, their
    // direction (0 when none is in progress). With the adaptive steps, what
    // they carry from step to step and the time the frame ends at; they go
    // on from frame to frame while the direction stays.
    std::vector<double> review_state;
    std::vector<double> review_work;
    long long review_steps = 0;
    int review_direction = 0;
    std::vector<double> review_memory;
    double review_end = 0.0;

    // The pace of the system's steps (seconds a step, 0 until measured),
    // the next part while it is not known, and the recording it belongs to.
    double step_seconds = 0.0;
    long long guessed_part = 1;
    long long pace_generation = -1;

    // The latest Play_Frames: the integration steps it made, and whether its
    // budget ended before it had made all its frames.
    long long last_steps = 0;
    bool last_out_of_time = false;

    // The trails: the latest trail_length frames (0: the whole record),
    // from history row trail_start_row on in the recording trail_generation
    // (another: from its start).
    int trail_length = 0;
    int trail_start_row = 0;
    long long trail_generation = -1;

    // The largest energy error of the system's run, frame by frame, and the
    // rate the displays drawn have shown (fed by the front end, which knows
    // its displays' times).
    Energy_Watch energy_watch;
    Rate_Meter rate_meter;
};

enum { MIN_TRAIL = 4 };  // [ halves the trail down to so many frames

// Another system is shown: nothing of the playback belongs to it.
void Reset_Playback(Playback& playback);

// The state after the latest finished frame (Next_State), or Current_State
// when no frame has finished since the (re)start.
const double* Live_State(const System& system);
// The state recorded for frame f (the live frame's included), or nullptr.
const double* Recorded_State(const System& system, long long f);
// Whether a frame other than the live one is shown; a review of another
// recording (a restart, another system) ends here.
bool Playback_Reviewing(const System& system, Playback& playback);
// The review begins at the live frame (time runs backward from there); it
// needs the system's states. The live frame is shown again: the review ends.
void Begin_Review(const System& system, Playback& playback);
void End_Review(Playback& playback);
// The frame shown, counted from the start, and its state.
long long Playback_Frame(const System& system, Playback& playback);
const double* Playback_State(const System& system, Playback& playback);

// Up to `frames` frames forward (direction above 0) or backward (below 0)
// from the frame shown, within `budget`: recorded frames are shown as they
// were, frames forward from the live one are made (Advance_Frame's bits,
// each finished frame's energy watched), others are integrated. Backward
// begins a review at the live frame; forward at the live frame ends it.
// Returns the frames made; a frame the budget ended in goes on with the
// next call. Nothing is made without a model.
long long Play_Frames(System& system, Playback& playback, int direction, long long frames, const Play_Budget& budget);
// The steps made of the frame in progress in the direction shown (0 when
// none is).
long long Playback_Part_Steps(const System& system, Playback& playback);
// The latest Play_Frames ran out of its budget before it had made a whole
// frame's steps: a frame takes longer than a call.
bool Frame_Outlasts_Call(const System& system, const Playback& playback);

// Frame 0 again: the Initial_State, the recording begun afresh, the review
// ended. False (nothing changes) when the system has no states.
bool Playback_Back_To_Start(System& system, Playback& playback);

// The history rows the trails show: first .. end - 1 (up to the frame shown).
void Playback_Trail_Rows(const System& system, Playback& playback, int& first, int& end);
// Half the trail shown (down to MIN_TRAIL frames); twice it (from the whole
// record's half the whole record again); the trails start again from the
// frame shown.
void Shorten_Trail(const System& system, Playback& playback);
void Lengthen_Trail(const System& system, Playback& playback);
void Clear_Trail(const System& system, Playback& playback);

#endif
