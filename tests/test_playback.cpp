// The playback the window and the page share, with a clock the test holds:
// frames made in parts within a budget are whole frames to the bit, a
// replay's allowance makes exactly its steps, a clock that stands still is
// bounded by the pair terms, time runs backward over the record and past the
// start and forward again to the live frame, and the trails' rows follow
// the frame shown. The pace and the rate meter from display times given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "presentation/pace.h"
#include "presentation/playback.h"
#include "scenario/scenario.h"

namespace {

// A clock that moves on by `tick` seconds at every reading.
double clock_now = 0.0, clock_tick = 0.0;
double Test_Clock()
{
    clock_now = clock_now + clock_tick;
    return clock_now;
}

System_Ptr Loaded(const char* name)
{
    System_Ptr s(Create_System(HISTORY_ROWS));
    const std::string path = std::string(SOURCE_DIR) + "/" + name;
    EXPECT_EQ(Read_Config_Keeping(*s, path.c_str(), s->Element_Table).code, 0) << name;
    EXPECT_EQ(Build_States(*s), 1);
    return s;
}

// The states of frames 0 .. count of `name`, each frame whole.
std::vector<std::vector<double>> Whole_Frames(const char* name, int count, int steps_per_frame = 0)
{
    System_Ptr s = Loaded(name);
    if (steps_per_frame > 0) s->steps_per_frame = steps_per_frame;
    std::vector<std::vector<double>> frames;
    frames.emplace_back(s->Current_State, s->Current_State + s->state_length);
    for (int f = 0; f < count; ++f) {
        Advance_Frame(*s);
        frames.emplace_back(s->Next_State, s->Next_State + s->state_length);
    }
    return frames;
}

bool Same_Bits(const double* a, const std::vector<double>& b)
{
    return a != nullptr && std::memcmp(a, b.data(), sizeof(double) * b.size()) == 0;
}

// A clock that reads the work done: `step_cost` seconds for every step the
// system `clocked` has made since its start.
const System* clocked = nullptr;
double step_cost = 0.0;
double Work_Clock()
{
    const double steps = static_cast<double>(clocked->frames_since_start) * clocked->steps_per_frame +
                         static_cast<double>(Frame_Part_Steps_Done(*clocked));
    return steps * step_cost;
}

TEST(Playback, FramesInPartsWithinABudgetAreWholeFrames)
{
    const auto whole = Whole_Frames("kepler-9.txt", 4, 1000);
    // 4000 steps within 10 ms a call (and a part): at 1e-5 s a step four
    // calls or more, at 1e-3 s more than 300.
    for (const double cost : {1e-5, 1e-4, 1e-3}) {
        System_Ptr s = Loaded("kepler-9.txt");
        s->steps_per_frame = 1000;
        clocked = s.get();
        step_cost = cost;
        Playback p;
        Play_Budget budget;
        budget.seconds = 0.010;
        budget.clock = Work_Clock;
        long long made = 0;
        int calls = 0;
        while (made < 4 && calls < 100000) {
            made += Play_Frames(*s, p, 1, 4 - made, budget);
            calls = calls + 1;
            ASSERT_TRUE(Same_Bits(Playback_State(*s, p), whole[Playback_Frame(*s, p)])) << "frame " << made;
            if (made < 4) {
                EXPECT_TRUE(p.last_out_of_time);
                EXPECT_LE(static_cast<double>(p.last_steps) * cost, 0.010 + 2 * cost) << "within the budget";
            }
        }
        EXPECT_EQ(made, 4) << cost;
        EXPECT_GE(calls, 4000 * cost / (0.010 + 2 * cost)) << "the budget ended calls at " << cost << " s a step";
        EXPECT_EQ(Playback_Part_Steps(*s, p), 0);
    }
}

TEST(Playback, AFrameLongerThanACallIsSaidAndGoesOn)
{
    System_Ptr s = Loaded("kepler-9.txt");
    s->steps_per_frame = 100000;
    Playback p;
    Play_Budget budget;
    budget.seconds = 0.010;
    budget.clock = Test_Clock;
    clock_now = 0.0;
    clock_tick = 0.004;  // three readings end the budget
    EXPECT_EQ(Play_Frames(*s, p, 1, 1, budget), 0);
    EXPECT_TRUE(Frame_Outlasts_Call(*s, p));
    const long long done = Playback_Part_Steps(*s, p);
    EXPECT_GT(done, 0);
    EXPECT_LT(done, 100000);
    EXPECT_EQ(Playback_Frame(*s, p), 0) << "the last finished frame is shown meanwhile";
    // Whole frames finish it, with the bits of a whole frame.
    EXPECT_EQ(Play_Frames(*s, p, 1, 1, Play_Budget()), 1);
    EXPECT_FALSE(Frame_Outlasts_Call(*s, p));
    EXPECT_TRUE(Same_Bits(Playback_State(*s, p), Whole_Frames("kepler-9.txt", 1, 100000)[1]));
}

// A replay makes the steps its recording made, in one call, whatever the
// clock; and the same whole frames offscreen in parts.
TEST(Playback, AStepAllowanceMakesExactlyItsSteps)
{
    const auto whole = Whole_Frames("kepler-9.txt", 3, 1000);
    struct Case {
        long long allowance;
        long long frames_asked;
        long long frames_made, steps, part_steps;
    } cases[] = {{2500, 3, 2, 2500, 500}, {3000, 3, 3, 3000, 0}, {5000, 3, 3, 3000, 0}, {0, 3, 0, 0, 0}, {999, 1, 0, 999, 999}};
    for (const bool in_parts : {false, true})
        for (const Case& c : cases) {
            System_Ptr s = Loaded("kepler-9.txt");
            s->steps_per_frame = 1000;
            Playback p;
            Play_Budget budget;
            budget.step_allowance = c.allowance;
            budget.clock = Test_Clock;
            clock_tick = 1.0;  // a clock far past any budget: the allowance alone decides
            if (in_parts) budget.part_seconds = 0.02;
            else budget.seconds = 0.010;
            EXPECT_EQ(Play_Frames(*s, p, 1, c.frames_asked, budget), c.frames_made) << c.allowance;
            EXPECT_EQ(p.last_steps, c.steps) << c.allowance;
            EXPECT_EQ(Playback_Part_Steps(*s, p), c.part_steps) << c.allowance;
            EXPECT_TRUE(Same_Bits(Playback_State(*s, p), whole[c.frames_made]));
        }
}

// A replayed display backward over the record made no steps: its frames
// are shown all the same, and past the start the allowance stops them.
TEST(Playback, RecordedFramesCostNoneOfTheAllowance)
{
    System_Ptr s = Loaded("unstable.txt");
    Playback p;
    ASSERT_EQ(Play_Frames(*s, p, 1, 3, Play_Budget()), 3);
    Play_Budget replay;
    replay.seconds = 0.010;
    replay.step_allowance = 0;
    EXPECT_EQ(Play_Frames(*s, p, -1, 2, replay), 2);
    EXPECT_EQ(Playback_Frame(*s, p), 1);
    EXPECT_EQ(Play_Frames(*s, p, -1, 3, replay), 1) << "frame 0 is recorded, frame -1 needs steps";
    EXPECT_EQ(Playback_Frame(*s, p), 0);
    replay.step_allowance = s->steps_per_frame;
    EXPECT_EQ(Play_Frames(*s, p, -1, 3, replay), 1);
    EXPECT_EQ(Playback_Frame(*s, p), -1);
    EXPECT_EQ(p.last_steps, s->steps_per_frame);
}

// Headless Chromium's clock stands still within a task: the pair terms end
// the call.
TEST(Playback, AClockThatStandsStillIsBoundedByThePairTerms)
{
    System_Ptr s = Loaded("kepler-9.txt");
    s->steps_per_frame = 1000000;
    Playback p;
    Play_Budget budget;
    budget.seconds = 0.010;
    budget.clock = Test_Clock;
    budget.pair_terms = 1 << 16;
    clock_tick = 0.0;
    long long steps = 0;
    for (int call = 0; call < 20; ++call) {
        EXPECT_EQ(Play_Frames(*s, p, 1, 1, budget), 0);
        EXPECT_TRUE(Frame_Outlasts_Call(*s, p));
        EXPECT_LE(static_cast<double>(p.last_steps) * (s->Bodies + 1) * (s->Bodies + 1), 2.0 * (1 << 16));
        steps = steps + p.last_steps;
    }
    EXPECT_EQ(Playback_Part_Steps(*s, p), steps);
}

TEST(Playback, TimeRunsBackwardOverTheRecordAndPastTheStartAndForwardAgain)
{
    for (const bool adaptive : {false, true}) {
        System_Ptr s = Loaded("unstable.txt");
        if (adaptive) {
            ASSERT_EQ(Set_Integrator(*s, INTEGRATOR_ADAPTIVE), 1);
        }
        Playback p;
        const Play_Budget whole;
        ASSERT_EQ(Play_Frames(*s, p, 1, 10, whole), 10);
        const std::vector<double> latest(Live_State(*s), Live_State(*s) + s->state_length);
        ASSERT_EQ(Play_Frames(*s, p, -1, 4, whole), 4);
        EXPECT_TRUE(Playback_Reviewing(*s, p));
        EXPECT_EQ(Playback_Frame(*s, p), 6);
        EXPECT_EQ(std::memcmp(Playback_State(*s, p), History_Row(*s, 6), sizeof(double) * s->state_length), 0);
        int first, end;
        Playback_Trail_Rows(*s, p, first, end);
        EXPECT_EQ(end, 6) << "the trails end at the frame shown";
        ASSERT_EQ(Play_Frames(*s, p, -1, 8, whole), 8);
        EXPECT_EQ(Playback_Frame(*s, p), -2);
        // Frame -2 is integrated backward frame by frame, as a run backward
        // from frame 0 would make it.
        System_Ptr back = Loaded("unstable.txt");
        if (adaptive) {
            ASSERT_EQ(Set_Integrator(*back, INTEGRATOR_ADAPTIVE), 1);
        }
        Playback q;
        ASSERT_EQ(Play_Frames(*back, q, -1, 2, whole), 2);
        EXPECT_EQ(std::memcmp(Playback_State(*s, p), Playback_State(*back, q), sizeof(double) * s->state_length), 0);
        EXPECT_NEAR(Playback_State(*s, p)[0], -2.0 * s->steps_per_frame * s->step_size, 1e-9);
        // Forward again: frame 0 as recorded, then the latest, then on live.
        ASSERT_EQ(Play_Frames(*s, p, 1, 2, whole), 2);
        EXPECT_EQ(std::memcmp(Playback_State(*s, p), History_Row(*s, 0), sizeof(double) * s->state_length), 0);
        ASSERT_EQ(Play_Frames(*s, p, 1, 11, whole), 11);
        EXPECT_FALSE(Playback_Reviewing(*s, p));
        EXPECT_EQ(Playback_Frame(*s, p), 11);
        EXPECT_EQ(std::memcmp(History_Row(*s, 10), latest.data(), sizeof(double) * s->state_length), 0);
        // Back to the start: frame 0, the recording begun afresh.
        ASSERT_TRUE(Playback_Back_To_Start(*s, p));
        EXPECT_EQ(Playback_Frame(*s, p), 0);
        EXPECT_EQ(std::memcmp(Playback_State(*s, p), s->Initial_State, sizeof(double) * s->state_length), 0);
    }
}

TEST(Playback, ARestartEndsTheReview)
{
    System_Ptr s = Loaded("unstable.txt");
    Playback p;
    ASSERT_EQ(Play_Frames(*s, p, 1, 5, Play_Budget()), 5);
    ASSERT_EQ(Play_Frames(*s, p, -1, 2, Play_Budget()), 2);
    EXPECT_TRUE(Playback_Reviewing(*s, p));
    Reset_History(*s);
    EXPECT_FALSE(Playback_Reviewing(*s, p));
    EXPECT_EQ(Playback_Frame(*s, p), 0);
}

TEST(Playback, TrailRowsFollowTheLengthAndTheStart)
{
    System_Ptr s = Loaded("unstable.txt");
    Playback p;
    ASSERT_EQ(Play_Frames(*s, p, 1, 40, Play_Budget()), 40);
    int first, end;
    Playback_Trail_Rows(*s, p, first, end);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 40);
    Shorten_Trail(*s, p);  // half of 39 frames
    Playback_Trail_Rows(*s, p, first, end);
    EXPECT_EQ(end - first, 19);
    Lengthen_Trail(*s, p);  // twice 19 is one short of 39: the whole again
    EXPECT_EQ(p.trail_length, 0);
    for (int k = 0; k < 8; ++k) Shorten_Trail(*s, p);
    EXPECT_EQ(p.trail_length, MIN_TRAIL);
    p.trail_length = 0;
    Clear_Trail(*s, p);
    Playback_Trail_Rows(*s, p, first, end);
    EXPECT_EQ(first, 40);
    EXPECT_EQ(end, 40);
    ASSERT_EQ(Play_Frames(*s, p, 1, 3, Play_Budget()), 3);
    Playback_Trail_Rows(*s, p, first, end);
    EXPECT_EQ(end - first, 3);
    Reset_History(*s);  // another recording: the trails from its start
    ASSERT_EQ(Play_Frames(*s, p, 1, 3, Play_Budget()), 3);
    Playback_Trail_Rows(*s, p, first, end);
    EXPECT_EQ(first, 1);
}

TEST(Playback, NothingIsPlayedWithoutAModel)
{
    System_Ptr s(Create_System(HISTORY_ROWS));
    Playback p;
    EXPECT_EQ(Play_Frames(*s, p, 1, 3, Play_Budget()), 0);
    EXPECT_EQ(Play_Frames(*s, p, -1, 3, Play_Budget()), 0);
    EXPECT_FALSE(Playback_Back_To_Start(*s, p));
    EXPECT_EQ(Playback_Frame(*s, p), 0);
}

// ---- The pace: frames from display times -------------------------------------------
// Frames due by the display clock, whatever the displays a second: the
// total after T seconds is the rate's frames in T (the first display starts
// the count), never more, and never more than `most` at one display.
TEST(Pace, FramesFollowTheDisplayClockAtAnyDisplayRate)
{
    const double frames_per_second = 43.0;  // the Sun at 10 days a second
    struct Case {
        const char* what;
        std::vector<double> gaps;  // seconds between displays, repeated
    } cases[] = {
        {"100 a second", {0.01}}, {"60 a second", {1.0 / 60}}, {"13 a second", {1.0 / 13}},
        {"uneven", {0.004, 0.031, 0.017, 0.009, 0.052}}, {"a video at 30", {1.0 / 30}},
    };
    for (const Case& c : cases) {
        Pace pace;
        Set_Pace(pace, frames_per_second);
        double t = 1000.0;  // any origin
        EXPECT_EQ(Paced_Frames(pace, t, 64), 0) << c.what;
        long long made = 0;
        const double start = t;
        for (int k = 0; k < 600; ++k) {
            t = t + c.gaps[k % c.gaps.size()];
            const int frames = Paced_Frames(pace, t, 64);
            EXPECT_GE(frames, 0);
            EXPECT_LE(frames, 64);
            made = made + frames;
            EXPECT_LE(made, (t - start) * frames_per_second) << c.what << " never ahead";
            EXPECT_GT(made, (t - start) * frames_per_second - 1.0) << c.what << " never behind by a frame";
        }
    }
}

TEST(Pace, AStallIsNotMadeUpAndARestartCountsAfresh)
{
    // Times and rates that binary fractions hold exactly.
    Pace pace;
    Set_Pace(pace, 8.0);
    EXPECT_EQ(Paced_Frames(pace, 0.0, 64), 0);
    EXPECT_EQ(Paced_Frames(pace, 1.25, 64), 10);
    EXPECT_EQ(Paced_Frames(pace, 11.25, 64), 64) << "ten seconds stalled: at most 64 now";
    EXPECT_EQ(Paced_Frames(pace, 12.5, 64), 10) << "and nothing owed after";
    Set_Pace(pace, 8.0);  // the same rate: the count goes on
    EXPECT_EQ(Paced_Frames(pace, 13.75, 64), 10);
    Set_Pace(pace, 4.0);  // another: from the next display
    EXPECT_EQ(Paced_Frames(pace, 15.0, 64), 0);
    EXPECT_EQ(Paced_Frames(pace, 17.5, 64), 10);
    Restart_Pace(pace);  // a pause
    EXPECT_EQ(Paced_Frames(pace, 25.0, 64), 0);
    EXPECT_EQ(Paced_Frames(pace, 27.5, 64), 10);
    EXPECT_EQ(Paced_Frames(pace, 20.0, 64), 0) << "a clock that goes back starts again";
    EXPECT_EQ(Paced_Frames(pace, 22.5, 64), 10);
    Set_Pace(pace, 0.0);
    EXPECT_EQ(Paced_Frames(pace, 30.0, 64), 0) << "no pace";
}

// The rate shown is the simulated time of the frames shown over the display
// time they took, over a second or more of displays.
TEST(Pace, TheMeterMeasuresTheDisplaysDrawn)
{
    Rate_Meter meter;
    const double days_per_unit = 58.1324409;
    // 16 displays a second, 2.7 days a second of frames shown.
    double t = 5.0, sim = 0.0;
    for (int k = 0; k < 16; ++k) {
        Meter_Display(meter, t, sim, 1, days_per_unit);
        EXPECT_LT(Metered_Days_Per_Second(meter, t), 0.0) << "no measure within the first second";
        t = t + 1.0 / 16;
        sim = sim + 2.7 / 16 / days_per_unit;
    }
    Meter_Display(meter, t, sim, 1, days_per_unit);
    EXPECT_NEAR(Metered_Days_Per_Second(meter, t), 2.7, 1e-9);
    EXPECT_LT(Metered_Days_Per_Second(meter, t + 1.5), 0.0) << "no display for a while: no figure";
    // Backward the same speed; another recording starts again.
    Meter_Display(meter, t + 1.0, sim - 2.0 / days_per_unit, 1, days_per_unit);
    EXPECT_NEAR(Metered_Days_Per_Second(meter, t + 1.0), 2.0, 1e-9);
    Meter_Display(meter, t + 2.0, 0.0, 2, days_per_unit);
    EXPECT_LT(Metered_Days_Per_Second(meter, t + 2.0), 0.0);
}

// The words: the rate measured where there is one; the pace asked for.
TEST(Pace, TheTextSaysTheRateMeasuredAndTheRateAsked)
{
    System_Ptr s = Loaded("Sun.txt");
    View_Facts facts;
    facts.frames_drawn_per_second = 60.0;
    EXPECT_EQ(Rate_Text(*s, facts), "14 days a second") << "60 displays of a frame of 0.2325 days";
    facts.measured_days_per_second = 2.7;
    EXPECT_EQ(Rate_Text(*s, facts), "2.7 days a second");
    facts.measured_days_per_second = 800.0;
    EXPECT_EQ(Rate_Text(*s, facts), "2.19 years a second");
    facts.measured_days_per_second = -1.0;
    facts.asked_days_per_second = 10.0;
    EXPECT_EQ(Rate_Text(*s, facts), "") << "a pace not measured yet claims no rate";
    facts.measured_days_per_second = 9.93;
    std::vector<std::string> lines;
    Describe_State(*s, s->Current_State, facts, lines);
    bool found = false;
    for (const std::string& line : lines) found = found || line == "running at 10 days a second asked, 9.93 days a second";
    EXPECT_TRUE(found);
}

}  // namespace
