// Playing frames within a budget, forward and backward, for the window and
// the page (playback.h). Every frame made here has the bits of the core's
// own: live frames are the core's Advance_Frame_Part; a frame integrated for
// the review takes the system's integrator's steps from the frame shown, in
// the direction of time (the core's Free_Frame_Part: nothing here chooses by
// integrator). Parts are sized from the measured
// pace of a step so that an ordinary frame is one part and a long one spreads
// over calls; until the pace is known they double from one step.
#include "presentation/playback.h"

#include <climits>
#include <cmath>

#include "core/core.h"

void Reset_Playback(Playback& playback) { playback = Playback(); }

const double* Live_State(const System& s) { return s.frames_since_start > 0 ? s.Next_State : s.Current_State; }

const double* Recorded_State(const System& s, long long f)
{
    if (f == s.frames_since_start) return Live_State(s);
    if (f >= 0 && f < s.history_rows && s.history_stride == s.state_length) return History_Row(s, static_cast<int>(f));
    return nullptr;
}

bool Playback_Reviewing(const System& s, Playback& p)
{
    if (p.reviewing && p.review_generation != s.history_generation) {
        p.reviewing = false;  // a restart: the new recording runs forward from its start
        p.review_direction = 0;
    }
    return p.reviewing;
}

void Begin_Review(const System& s, Playback& p)
{
    if (Playback_Reviewing(s, p) || s.Current_State == nullptr) return;
    p.reviewing = true;
    p.review_frame = s.frames_since_start;
    p.review_generation = s.history_generation;
    p.review_direction = 0;
}

void End_Review(Playback& p)
{
    p.reviewing = false;
    p.review_direction = 0;
}

long long Playback_Frame(const System& s, Playback& p)
{
    return Playback_Reviewing(s, p) ? p.review_frame : s.frames_since_start;
}

const double* Playback_State(const System& s, Playback& p)
{
    if (Playback_Reviewing(s, p)) {
        const double* recorded = Recorded_State(s, p.review_frame);
        if (recorded != nullptr) return recorded;
        if (static_cast<int>(p.review_state.size()) == s.state_length) return p.review_state.data();
    }
    return Live_State(s);
}

static double Pair_Terms(const System& s) { return static_cast<double>(s.Bodies + 1) * (s.Bodies + 1); }

// The steps of the next part: what fits in `seconds_left` at the pace known
// (or the guess), within the pair terms of a call; all that remain of the
// frame when the call makes whole frames in one part.
static long long Part_Steps(const System& s, const Playback& p, const Play_Budget& b, double seconds_left)
{
    const bool bounded = std::isfinite(b.seconds);
    if (!bounded && !(b.part_seconds > 0.0)) return LLONG_MAX;
    const double part = bounded ? seconds_left : b.part_seconds;
    double steps = p.step_seconds > 0.0 ? part / p.step_seconds : static_cast<double>(p.guessed_part);
    const double most = b.pair_terms / Pair_Terms(s);
    if (steps > most) steps = most;
    return steps < 1.0 ? 1 : steps > 1e15 ? 1000000000000000LL : static_cast<long long>(steps);
}

static void Learn_Pace(Playback& p, long long asked, long long made, double seconds, const Play_Budget& b)
{
    if (seconds > 0.0 && seconds >= b.measured_seconds && made > 0) p.step_seconds = seconds / static_cast<double>(made);
    else if (p.step_seconds == 0.0 && made == asked && asked < LLONG_MAX / 2) p.guessed_part = 2 * asked;
}

// At most `steps` steps of the review's frame toward review_frame +
// direction, begun from the frame shown when none is in progress: the steps
// made; `finished` when the frame is complete, which is then shown.
static long long Review_Part(System& s, Playback& p, int direction, long long steps, bool& finished)
{
    if (p.review_direction != direction) {
        const double* from = Playback_State(s, p);
        p.review_work.assign(from, from + s.state_length);
        p.review_steps = 0;
        p.review_direction = direction;
        // Steps that carry a memory start from none, and carry it on from
        // frame to frame while the direction stays, as live frames do.
        const int memory = Free_Frame_Memory_Length(s);
        if (memory > 0) p.review_memory.assign(static_cast<size_t>(memory), 0.0);
    }
    Free_Frame frame = {p.review_work.data(), p.review_memory.data(), p.review_end, p.review_steps, direction};
    const long long now = Free_Frame_Part(s, frame, steps, finished);
    p.review_end = frame.end;
    p.review_steps = frame.steps;
    if (finished) {
        p.review_state = p.review_work;  // the next frame goes on from it
        p.review_steps = 0;
        p.review_frame = p.review_frame + direction;
    }
    return now;
}

long long Play_Frames(System& s, Playback& p, int direction, long long frames, const Play_Budget& b)
{
    p.last_steps = 0;
    p.last_out_of_time = false;
    if (!Model_Ready(s)) return 0;
    if (p.pace_generation != s.history_generation) {  // another recording, maybe another system: another pace
        p.pace_generation = s.history_generation;
        p.step_seconds = 0.0;
        p.guessed_part = 1;
    }
    const bool bounded = std::isfinite(b.seconds);
    const bool allowance = b.step_allowance >= 0;
    // One reading of the clock a part: the time a part ends is the time the
    // next begins.
    const double start = b.clock != nullptr ? b.clock() : 0.0;
    double now = start, terms = 0.0;
    long long made = 0;
    while (made < frames) {
        if (b.stopped != nullptr && b.stopped()) break;
        if (direction < 0) Begin_Review(s, p);
        if (direction > 0 && Playback_Reviewing(s, p) && p.review_frame == s.frames_since_start) End_Review(p);
        // The steps of this part. A replay makes the steps its recording
        // made: in one part, or in parts as whole frames are made. Recorded
        // frames cost none.
        long long asked = Part_Steps(s, p, b, b.seconds - (now - start));
        const long long left = allowance ? b.step_allowance - p.last_steps : 0;
        if (allowance) asked = bounded || asked > left ? left : asked;
        long long stepped = 0;
        bool finished = false;
        if (!Playback_Reviewing(s, p)) {
            if (allowance && left <= 0) break;
            // The steps as the integrator counts them (the adaptive steps:
            // however many a frame takes).
            const int result = Advance_Frame_Part(s, asked, &stepped);
            if (result < 0) break;  // nothing to advance
            finished = result == 1;
            if (finished) Watch_Energy(p.energy_watch, s, s.Current_State);
        } else {
            const int way = direction > 0 ? 1 : -1;
            const long long next = p.review_frame + way;
            if (Recorded_State(s, next) != nullptr) {
                p.review_frame = next;
                p.review_state.clear();
                p.review_direction = 0;
                made = made + 1;
                continue;
            }
            if (s.steps_per_frame <= 0 || s.integrator_length != s.state_length) break;
            if (allowance && left <= 0) break;
            stepped = Review_Part(s, p, way, asked, finished);
        }
        if (b.clock != nullptr) {
            const double before = now;
            now = b.clock();
            Learn_Pace(p, asked, stepped, now - before, b);
        }
        p.last_steps = p.last_steps + stepped;
        terms = terms + (stepped > 0 ? static_cast<double>(stepped) : 1.0) * Pair_Terms(s);
        if (finished) made = made + 1;
        const bool spent = allowance ? p.last_steps >= b.step_allowance
                                     : bounded && (now - start >= b.seconds || terms >= b.pair_terms);
        if (spent && made < frames) {
            p.last_out_of_time = true;
            break;
        }
    }
    return made;
}

long long Playback_Part_Steps(const System& s, Playback& p)
{
    if (Playback_Reviewing(s, p)) return p.review_direction != 0 ? p.review_steps : 0;
    return Frame_Part_In_Progress(s) ? Frame_Part_Steps_Done(s) : 0;
}

bool Frame_Outlasts_Call(const System& s, const Playback& p)
{
    return p.last_out_of_time && p.last_steps < s.steps_per_frame;
}

bool Playback_Back_To_Start(System& s, Playback& p)
{
    if (s.Initial_State == nullptr || s.Current_State == nullptr) return false;
    for (int i = 0; i < s.state_length; ++i) s.Current_State[i] = s.Initial_State[i];
    Reset_History(s);
    End_Review(p);
    p.review_state.clear();
    return true;
}

void Playback_Trail_Rows(const System& s, Playback& p, int& first, int& end)
{
    end = s.history_rows;
    if (Playback_Reviewing(s, p) && p.review_frame < end)
        end = p.review_frame < 0 ? 0 : static_cast<int>(p.review_frame);
    first = 1;
    if (p.trail_generation == s.history_generation && p.trail_start_row > first) first = p.trail_start_row;
    if (p.trail_length > 0 && end - p.trail_length > first) first = end - p.trail_length;
    if (first > end) first = end;
}

void Shorten_Trail(const System& s, Playback& p)
{
    int first, end;
    Playback_Trail_Rows(s, p, first, end);
    const int half = (end - first) / 2;
    p.trail_length = half > MIN_TRAIL ? half : MIN_TRAIL;
}

void Lengthen_Trail(const System& s, Playback& p)
{
    if (p.trail_length == 0) return;
    // The trail as long as it would be without a length of its own.
    const int length = p.trail_length;
    p.trail_length = 0;
    int first, end;
    Playback_Trail_Rows(s, p, first, end);
    const int twice = length * 2;
    // Twice the half of an odd length is one short of it: the whole again.
    p.trail_length = twice + 1 >= end - first || twice >= HISTORY_ROWS ? 0 : twice;
}

void Clear_Trail(const System& s, Playback& p)
{
    int first, end;
    Playback_Trail_Rows(s, p, first, end);
    p.trail_start_row = end;
    p.trail_generation = s.history_generation;
}
