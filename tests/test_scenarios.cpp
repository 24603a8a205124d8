// The six built-in Work Files: each loads, the stable systems stay bound and
// conserve energy over a long orrery-batch run, and "unstable" is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "orbits/orbits.h"
#include "process.h"
#include "scenario/scenario.h"

namespace {

struct Scenario { const char* name; int bodies; bool stable; };
const Scenario Scenarios[] = {
    {"HD106315", 2, true}, {"kepler-9", 3, true}, {"gliese876", 4, true},
    {"Sun", 8, true},      {"unstable", 4, false}, {"user_program", 2, true},
};

TEST(Scenarios, AllLoad)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    for (const Scenario& s : Scenarios) {
        const std::string path = std::string(SOURCE_DIR "/") + s.name + ".txt";
        EXPECT_EQ(Read_Config(system, path.c_str(), system.Element_Table).code, 0) << s.name;
        EXPECT_EQ(system.Bodies, s.bodies) << s.name;
        const Orbit_Elements* const elements = system.Element_Table;
        for (int i = 1; i <= system.Bodies; ++i) {
            EXPECT_GT(elements[i].Sema * (1 - elements[i].Ecce), 0.25) << s.name << " " << i
                << ": pericentre well outside the drawn star";
            EXPECT_GT(system.Radius_Table[i], 0.0);
        }
    }
}

// The largest distance of each body from the origin over the run, relative
// to its semi-major axis (as `system` reads it from the file), and the
// largest energy error.
void Run_Long(System& system, const Scenario& s, long frames, std::vector<double>& worst_ratio, double& worst_energy)
{
    const std::string path = std::string(SOURCE_DIR "/") + s.name + ".txt";
    ASSERT_EQ(Read_Config(system, path.c_str(), system.Element_Table).code, 0);
    const Process_Result r =
        Run_Process("'" ORRERY_BATCH_PATH "' --energy --every 2000 '" + path + "' " + std::to_string(frames));
    ASSERT_EQ(r.status, 0) << r.err;
    std::stringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    worst_ratio.assign(s.bodies + 1, 0.0);
    worst_energy = 0.0;
    while (std::getline(lines, line)) {
        std::stringstream f(line);
        std::vector<double> v;
        for (double x; f >> x;) v.push_back(x);
        ASSERT_EQ(v.size(), static_cast<size_t>(2 + 6 * s.bodies + 2));
        for (int j = 1; j <= s.bodies; ++j) {
            const double* p = &v[2 + 3 * (j - 1)];
            const double d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            worst_ratio[j] = std::max(worst_ratio[j], d / system.Element_Table[j].Sema);
        }
        worst_energy = std::max(worst_energy, std::fabs(v.back()));
    }
}

TEST(Scenarios, StableSystemsStayBound)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    for (const Scenario& s : Scenarios) {
        if (!s.stable) continue;
        std::vector<double> ratio;
        double energy = 0;
        Run_Long(system, s, 200000, ratio, energy);  // twice the frames a window's record holds
        for (int j = 1; j <= s.bodies; ++j) EXPECT_LT(ratio[j], 1.5) << s.name << " body " << j;
        EXPECT_LT(energy, 1e-9) << s.name;
    }
}

TEST(Scenarios, UnstableGoesUnstableWithinAMinute)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    std::vector<double> ratio;
    double energy = 0;
    Run_Long(system, Scenarios[4], 6000, ratio, energy);
    double widest = 0;
    for (double r : ratio) widest = std::max(widest, r);
    EXPECT_GT(widest, 1.8) << "a planet is thrown well outside its orbit";
}

// The frame each real system's source gives its elements in; a file's
// elements, turned back from the state it builds, are the file's.
TEST(Scenarios, ElementsInTheirSourcesFrames)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    struct Frame_Of { const char* name; int32_t frame; } frames[] = {
        {"HD106315", FRAME_HELIOCENTRIC}, {"kepler-9", FRAME_HELIOCENTRIC}, {"gliese876", FRAME_JACOBI},
        {"Sun", FRAME_HELIOCENTRIC},      {"unstable", FRAME_BARYCENTRIC},  {"user_program", FRAME_HELIOCENTRIC},
    };
    for (const Frame_Of& f : frames) {
        const std::string path = std::string(SOURCE_DIR "/") + f.name + ".txt";
        ASSERT_EQ(Read_Config(system, path.c_str(), system.Element_Table).code, 0) << f.name;
        EXPECT_EQ(system.element_frame, f.frame) << f.name;
        EXPECT_TRUE(system.names_given) << f.name;
        EXPECT_GT(system.time_unit_days, 0.0) << f.name;
        if (f.frame == FRAME_BARYCENTRIC) continue;
        ASSERT_EQ(Build_States(system), 1);
        double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
        Frame_Relative_States(system, system.Current_State, system.element_frame, relative, pair_mu);
        const Orbit_Elements* const elements = system.Element_Table;
        for (int j = 1; j <= system.Bodies; ++j) {
            Orbit_Elements el;
            ASSERT_EQ(State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], el), 0);
            EXPECT_NEAR(el.Sema, elements[j].Sema, 1e-12 * elements[j].Sema) << f.name << " " << j;
            EXPECT_NEAR(el.Ecce, elements[j].Ecce, 1e-11) << f.name << " " << j;
        }
    }
}

// Gliese 876's c, b and e are in the 1:2:4 Laplace resonance: the angle
// lambda_c - 3 lambda_b + 2 lambda_e of their mean longitudes librates
// about 0, as Rivera et al. 2010 find it. Eight years from the file's
// elements stay within 45 degrees.
TEST(Scenarios, GlieseLaplaceAngleLibratesAboutZero)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    ASSERT_EQ(Read_Config(system, SOURCE_DIR "/gliese876.txt", system.Element_Table).code, 0);
    ASSERT_EQ(Build_States(system), 1);
    const double days = 8 * 365.25;
    const long long steps = static_cast<long long>(days / system.time_unit_days / system.step_size);
    const int chunk = 2000;  // 3 days between samples, against c's 30-day period
    std::vector<double> state(system.Current_State, system.Current_State + system.state_length);
    double widest = 0;
    int samples = 0;
    for (long long done = 0; done <= steps; done += chunk) {
        double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
        Frame_Relative_States(system, state.data(), FRAME_JACOBI, relative, pair_mu);
        double lambda[5];
        for (int j = 2; j <= 4; ++j) {
            Orbit_Elements el;
            ASSERT_EQ(State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], el), 0);
            lambda[j] = el.Mean + el.omeg + el.Omeg;
        }
        double phi = std::fmod(lambda[2] - 3 * lambda[3] + 2 * lambda[4], 360.0);
        if (phi > 180) phi -= 360;
        if (phi < -180) phi += 360;
        widest = std::max(widest, std::fabs(phi));
        ++samples;
        Integrator_Advance(system, state.data(), chunk, system.step_size, state.data());
    }
    std::printf("Laplace angle within %.1f degrees of 0 over 8 years\n", widest);
    EXPECT_GT(samples, 900);
    EXPECT_LT(widest, 45.0) << "the Laplace angle left its libration about 0";
}

}  // namespace
