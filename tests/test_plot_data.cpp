// What orrery-batch's plots are drawn from: samples thinned from a long run
// that keep its worst energy error, and lengths that know their unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

namespace {

std::string Map_Script(const System& base, const Map_Definition& map, const std::vector<Map_Point>& points)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    Write_Map_Plot_Script(f, base, map, points.data(), "unstable.txt", "/tmp/folder");
    std::fclose(f);
    const std::string script(text, size);
    std::free(text);
    return script;
}

}  // namespace

// The map's picture: a title that names the system, the body and the span
// of a point (frames, and days or years where the time unit is known); a
// key of only the ends that occurred; lengths in au where the length unit
// is known, by the one rule the other plots follow.
TEST(PlotData, TheMapsPictureSaysWhatWasMapped)
{
    System_Ptr system = Loaded("unstable.txt");
    ASSERT_NE(system, nullptr);
    Map_Definition map;
    map.body = 2;
    map.x_element = MAP_A;
    map.x_values = {1.0, 2.0};
    map.y_element = MAP_E;
    map.y_values = {0.0, 0.1};
    map.frames = 300;
    const double nan = std::nan("");
    std::vector<Map_Point> points = {{2.0, MAP_COMPLETE, 300, 1.0}, {1.9, MAP_ENCOUNTER, 12, 1.0},
                                     {2.0, MAP_COMPLETE, 300, 1.0}, {nan, MAP_INVALID, 0, nan}};
    const std::string days = Map_Time_Text(*system, Map_Frame_Time(*system) * 300);
    ASSERT_NE(days.find(" days"), std::string::npos) << days;
    std::string script = Map_Script(*system, map, points);
    EXPECT_NE(script.find("set title 'unstable.txt - MEGNO of Giant 2, 300 frames a point (" + days + ")'"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("title 'encounter'"), std::string::npos) << script;
    for (const char* absent : {"'escape'", "'out of time'", "'no orbit'"})
        EXPECT_EQ(script.find(absent), std::string::npos) << absent << "\n" << script;
    EXPECT_NE(script.find("set xlabel 'a (au)'"), std::string::npos);
    EXPECT_NE(script.find("ended early: no MEGNO"), std::string::npos);
    // Long spans in years; a file of no time unit in time units; a length
    // unit given in au labels and scales the axis as every plot does.
    map.frames = 300000;
    EXPECT_NE(Map_Script(*system, map, points).find(" years)'"), std::string::npos);
    system->time_unit_days = 0;
    system->length_unit_au = 0.5;
    map.frames = 300;
    script = Map_Script(*system, map, points);
    EXPECT_NE(script.find(" time units)'"), std::string::npos) << script;
    EXPECT_NE(script.find("set xlabel 'a (au)'"), std::string::npos);
    EXPECT_NE(script.find("set xrange [0.25:1.25]"), std::string::npos) << script;
    system->length_unit_au = 0;
    system->mass_unit_solar = 0;
    EXPECT_NE(Map_Script(*system, map, points).find("set xlabel 'a (Work File length unit)'"), std::string::npos);
    EXPECT_EQ(Map_Axis_Label(*system, MAP_A), "a (Work File length unit)");
    EXPECT_EQ(Map_Axis_Label(*system, MAP_MASS), "mass (Work File mass unit)");
}
