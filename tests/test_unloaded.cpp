// A system into which no Work File was ever loaded has no model: a frame
// advances nothing and records nothing, even while another system of the
// same process has a model of its own.
#include <gtest/gtest.h>

#include "core/core.h"
#include "scenario/scenario.h"

TEST(Unloaded, AdvanceFrameDoesNothingWithoutAModel)
{
    const System_Ptr loaded(Create_System());
    const double masses[3] = {1.0, 1e-3, 3e-4};
    ASSERT_EQ(Setup_Bodies(*loaded, 2, masses), 1);
    ASSERT_TRUE(Model_Ready(*loaded));

    const System_Ptr held(Create_System());
    System& system = *held;
    ASSERT_FALSE(Model_Ready(system));
    system.step_size = 0.5;  // a failed file may already have set these
    system.steps_per_frame = 7;
    ASSERT_EQ(Build_States(system), 1);
    EXPECT_EQ(system.state_length, 0);
    for (int f = 0; f < 3; ++f) Advance_Frame(system);
    EXPECT_EQ(system.history_rows, 0);
    EXPECT_EQ(system.Current_State[0], 0.0);
    EXPECT_EQ(system.Initial_State[0], 0.0);
    EXPECT_EQ(Advance_Frame_Part(system, 10), -1);
    EXPECT_EQ(system.Current_State[0], 0.0);
}
