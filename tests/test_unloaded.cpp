// With no Work File ever loaded there is no model: a frame advances nothing
// and records nothing (this runs in its own process, before any setup).
#include <gtest/gtest.h>

#include "core/core.h"
#include "scenario/scenario.h"

TEST(Unloaded, AdvanceFrameDoesNothingWithoutAModel)
{
    ASSERT_FALSE(Model_Ready());
    step_size = 0.5;  // a failed file may already have set these
    steps_per_frame = 7;
    ASSERT_EQ(Build_States(), 1);
    EXPECT_EQ(state_length, 0);
    for (int f = 0; f < 3; ++f) Advance_Frame();
    EXPECT_EQ(history_rows, 0);
    EXPECT_EQ(Current_State[0], 0.0);
    EXPECT_EQ(Initial_State[0], 0.0);
}
