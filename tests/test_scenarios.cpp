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
    for (const Scenario& s : Scenarios) {
        const std::string path = std::string(SOURCE_DIR "/") + s.name + ".txt";
        EXPECT_EQ(Read_Config(path.c_str(), Element_Table), 0) << s.name;
        EXPECT_EQ(Bodies, s.bodies) << s.name;
        for (int i = 1; i <= Bodies; ++i) {
            EXPECT_GT(Element_Table[i].Sema * (1 - Element_Table[i].Ecce), 0.25) << s.name << " " << i
                << ": pericentre well outside the drawn star";
            EXPECT_GT(Radius_Table[i], 0.0);
        }
    }
}

// The largest distance of each body from the origin over the run, relative
// to its semi-major axis, and the largest energy error.
void Run_Long(const Scenario& s, long frames, std::vector<double>& worst_ratio, double& worst_energy)
{
    const std::string path = std::string(SOURCE_DIR "/") + s.name + ".txt";
    ASSERT_EQ(Read_Config(path.c_str(), Element_Table), 0);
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
            worst_ratio[j] = std::max(worst_ratio[j], d / Element_Table[j].Sema);
        }
        worst_energy = std::max(worst_energy, std::fabs(v.back()));
    }
}

TEST(Scenarios, StableSystemsStayBound)
{
    for (const Scenario& s : Scenarios) {
        if (!s.stable) continue;
        std::vector<double> ratio;
        double energy = 0;
        Run_Long(s, 200000, ratio, energy);  // past the 100000-row record
        for (int j = 1; j <= s.bodies; ++j) EXPECT_LT(ratio[j], 1.5) << s.name << " body " << j;
        EXPECT_LT(energy, 1e-9) << s.name;
    }
}

TEST(Scenarios, UnstableGoesUnstableWithinAMinute)
{
    std::vector<double> ratio;
    double energy = 0;
    Run_Long(Scenarios[4], 6000, ratio, energy);
    double widest = 0;
    for (double r : ratio) widest = std::max(widest, r);
    EXPECT_GT(widest, 1.8) << "a planet is thrown well outside its orbit";
}

// The frame each real system's source gives its elements in; a file's
// elements, turned back from the state it builds, are the file's.
TEST(Scenarios, ElementsInTheirSourcesFrames)
{
    struct Frame_Of { const char* name; int32_t frame; } frames[] = {
        {"HD106315", FRAME_HELIOCENTRIC}, {"kepler-9", FRAME_HELIOCENTRIC}, {"gliese876", FRAME_JACOBI},
        {"Sun", FRAME_HELIOCENTRIC},      {"unstable", FRAME_BARYCENTRIC},  {"user_program", FRAME_HELIOCENTRIC},
    };
    for (const Frame_Of& f : frames) {
        const std::string path = std::string(SOURCE_DIR "/") + f.name + ".txt";
        ASSERT_EQ(Read_Config(path.c_str(), Element_Table), 0) << f.name;
        EXPECT_EQ(element_frame, f.frame) << f.name;
        if (f.frame == FRAME_BARYCENTRIC) continue;
        ASSERT_EQ(Build_States(), 1);
        double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
        Frame_Relative_States(Current_State, element_frame, relative, pair_mu);
        for (int j = 1; j <= Bodies; ++j) {
            Orbit_Elements el;
            ASSERT_EQ(State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], el), 0);
            EXPECT_NEAR(el.Sema, Element_Table[j].Sema, 1e-12 * Element_Table[j].Sema) << f.name << " " << j;
            EXPECT_NEAR(el.Ecce, Element_Table[j].Ecce, 1e-11) << f.name << " " << j;
        }
    }
}

// Gliese 876's c, b and e are in the 1:2:4 Laplace resonance: the angle
// lambda_c - 3 lambda_b + 2 lambda_e of their mean longitudes librates
// about 0, as Rivera et al. 2010 find it. Eight years from the file's
// elements stay within 45 degrees.
TEST(Scenarios, GlieseLaplaceAngleLibratesAboutZero)
{
    ASSERT_EQ(Read_Config(SOURCE_DIR "/gliese876.txt", Element_Table), 0);
    ASSERT_EQ(Build_States(), 1);
    const double days = 8 * 365.25;
    const long long steps = static_cast<long long>(days / time_unit_days / step_size);
    const int chunk = 2000;  // 3 days between samples, against c's 30-day period
    std::vector<double> state(Current_State, Current_State + state_length);
    double widest = 0;
    int samples = 0;
    for (long long done = 0; done <= steps; done += chunk) {
        double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
        Frame_Relative_States(state.data(), FRAME_JACOBI, relative, pair_mu);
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
        Integrator_Advance(state.data(), chunk, step_size, state.data());
    }
    std::printf("Laplace angle within %.1f degrees of 0 over 8 years\n", widest);
    EXPECT_GT(samples, 900);
    EXPECT_LT(widest, 45.0) << "the Laplace angle left its libration about 0";
}

}  // namespace
