// What orrery-batch's plots are drawn from: samples thinned from a long run
// that keep its worst energy error, and lengths that know their unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/core.h"
#include "scenario/scenario.h"
#include "tools/batch.h"

namespace {

System_Ptr Loaded(const char* file)
{
    System_Ptr system(Create_System(0));
    const std::string path = std::string(SOURCE_DIR) + "/" + file;
    if (Read_Config(*system, path.c_str(), system->Element_Table).code != 0 || Build_States(*system) != 1)
        system.reset();
    return system;
}

// unstable.txt over 12,000 frames, sampled every 6th as orrery-batch samples
// it for 2,000 points: the run's largest |dE/E0| (2.2e-7, at a close
// encounter between two samples) is the largest sample, and every sample
// holds the largest and the smallest of the frames it stands for.
TEST(PlotData, ThinnedSamplesKeepTheLargestEnergyError)
{
    System_Ptr system = Loaded("unstable.txt");
    ASSERT_NE(system, nullptr);
    const long long frames = 12000, every = frames / 2000;
    const double E0 = Total_Energy(*system, system->Current_State);
    Plot_Data data;
    Record_Sample(*system, data, system->Current_State, 0.0);
    double largest = 0.0, bucket = 0.0, bucket_low = -1.0, sampled_only = 0.0;
    bool each_is_its_buckets = true;
    for (long long r = 1; r <= frames; ++r) {
        Advance_Frame(*system);
        const double dE = (Total_Energy(*system, system->Current_State) - E0) / std::fabs(E0);
        largest = std::max(largest, std::fabs(dE));
        bucket = std::max(bucket, std::fabs(dE));
        bucket_low = bucket_low < 0 ? std::fabs(dE) : std::min(bucket_low, std::fabs(dE));
        Note_Energy_Error(data, dE);
        if (r % every == 0) {
            Record_Sample(*system, data, system->Current_State, dE);
            sampled_only = std::max(sampled_only, std::fabs(dE));
            each_is_its_buckets = each_is_its_buckets && data.energy_error.back() == bucket &&
                                  data.energy_error_low.back() == bucket_low;
            bucket = 0.0;
            bucket_low = -1.0;
        }
    }
    ASSERT_EQ(data.energy_error.size(), 2001u);
    ASSERT_EQ(data.energy_error_low.size(), 2001u);
    EXPECT_TRUE(each_is_its_buckets);
    EXPECT_EQ(*std::max_element(data.energy_error.begin(), data.energy_error.end()), largest);
    EXPECT_GT(largest, 1e-7);
    EXPECT_LT(sampled_only, largest) << "the frames sampled alone miss the worst error, which is the point";
}

// A non-number noted between two samples is the sample's: a run that broke
// down says so in its plot.
TEST(PlotData, ANonNumberBetweenSamplesIsKept)
{
    System_Ptr system = Loaded("user_program.txt");
    ASSERT_NE(system, nullptr);
    Plot_Data data;
    Note_Energy_Error(data, 1e-12);
    Note_Energy_Error(data, std::nan(""));
    Note_Energy_Error(data, 1e-9);
    Record_Sample(*system, data, system->Current_State, 1e-13);
    Record_Sample(*system, data, system->Current_State, -1e-13);
    ASSERT_EQ(data.energy_error.size(), 2u);
    EXPECT_TRUE(std::isnan(data.energy_error[0]));
    EXPECT_EQ(data.energy_error_low[0], 1e-13);
    EXPECT_EQ(data.energy_error[1], 1e-13);
    EXPECT_EQ(data.energy_error_low[1], 1e-13);
}

// The samples carry the Work File's length unit, so that the plots draw au:
// the Sun's 1 au, Kepler-9's 0.08 au, user_program's 1 au (its time unit of 58.13 days
// implies au and solar masses), and none for a file that gives no unit.
TEST(PlotData, SamplesKnowTheLengthUnit)
{
    const struct {
        const char* file;
        double au;
    } cases[] = {{"Sun.txt", 1.0}, {"kepler-9.txt", 0.08}, {"user_program.txt", 1.0}, {"tests/fixtures/zero_mass.txt", 0.0}};
    for (const auto& c : cases) {
        System_Ptr system = Loaded(c.file);
        ASSERT_NE(system, nullptr) << c.file;
        Plot_Data data;
        Record_Sample(*system, data, system->Current_State, 0.0);
        EXPECT_EQ(data.length_unit_au, c.au) << c.file;
    }
}

}  // namespace
