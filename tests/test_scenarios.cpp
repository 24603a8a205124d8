// The six built-in Work Files: each loads, the stable systems stay bound and
// conserve energy over a long orrery-batch run, and "unstable" is.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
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

}  // namespace
