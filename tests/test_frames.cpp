// The frame of the elements: the Work File items that name the frame and the
// epoch, the conversions checked against the definitions of heliocentric and
// Jacobi coordinates written out here independently, and the round trip from
// a built state back to the file's elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/core.h"
#include "orbits/orbits.h"
#include "scenario/scenario.h"

namespace {

// Four planets, two of them near a Jupiter mass around a small star, on
// eccentric and inclined orbits: the frames differ by a few per cent here.
const char* Heavy =
    "bodies = 4\nstep = 0.001\nsteps = 5\nstar = 0.32\nm a e incl M om Om radd =\n"
    "2.05e-5  0.35  0.207  3.0   355.0  234.0  10.0  0.02\n"
    "6.82e-4  2.16  0.256  1.5   294.6  48.8   20.0  0.06\n"
    "2.17e-3  3.47  0.032  2.0   325.7  50.3   30.0  0.07\n"
    "4.39e-5  5.56  0.055  4.0   335.0  239.0  40.0  0.03\n"
    "period = 1\nframes = 1\n";

// The code; what the read said into `said` when given.
int Read_Text(System& system, const std::string& text, std::string* said = nullptr)
{
    const std::string path = "frames_case_" + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const Read_Result result = Read_Config(system, path.c_str(), system.Element_Table);
    std::remove(path.c_str());
    if (said != nullptr) *said = result.said;
    return result.code;
}

// Each test reads into a system of its own.
class Frames : public testing::Test {
protected:
    const System_Ptr held{Create_System()};
    System& system = *held;
};

std::string With_Frame(const char* frame) { return std::string(Heavy) + "Coordinates of the elements =\n" + frame + "\n"; }

TEST_F(Frames, ItemsRead)
{
    struct Case { const char* extra; int32_t frame; bool epoch; double jd; bool message; } cases[] = {
        {"", FRAME_BARYCENTRIC, false, 0, false},
        {"Coordinates of the elements =\nheliocentric\n", FRAME_HELIOCENTRIC, false, 0, false},
        {"coordinates = Jacobi\nEpoch of the elements, Julian date (TDB) =\n2450602.093\n", FRAME_JACOBI, true,
         2450602.093, false},
        {"Epoch = 2451545.0\nCoordinates = barycentric\n", FRAME_BARYCENTRIC, true, 2451545.0, false},
        {"Coordinates = astrocentric\n", FRAME_BARYCENTRIC, false, 0, true},
        {"Epoch = yesterday\n", FRAME_BARYCENTRIC, false, 0, true},
        // Free text that holds the words without starting with them.
        {"the coordinates = jacobi, the epoch = 2450000\n", FRAME_BARYCENTRIC, false, 0, false},
    };
    for (const Case& c : cases) {
        std::string err;
        ASSERT_EQ(Read_Text(system, std::string(Heavy) + c.extra, &err), 0) << c.extra;
        EXPECT_EQ(system.element_frame, c.frame) << c.extra;
        EXPECT_EQ(system.epoch_given, c.epoch) << c.extra;
        if (c.epoch) {
            EXPECT_EQ(system.epoch_jd, c.jd) << c.extra;
        }
        EXPECT_EQ(!err.empty(), c.message) << c.extra << err;
    }
    // A failed reload keeps the frame and the epoch of the running system.
    ASSERT_EQ(Read_Text(system, With_Frame("jacobi") + "Epoch = 2450602.093\n"), 0);
    const std::string path = "frames_broken_" + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("bodies = 1\nstep = 0.1\nsteps = 1\nstar = 1\nm a e incl M om Om radd =\n-1 1 0 0 0 0 0 0.1\n"
               "period = 1\nframes = 1\nCoordinates = heliocentric\nEpoch = 1\n",
               f);
    std::fclose(f);
    EXPECT_EQ(Read_Config_Keeping(system, path.c_str(), system.Element_Table).code, READ_CONFIG_NEGATIVE_MASS);
    std::remove(path.c_str());
    EXPECT_EQ(system.element_frame, FRAME_JACOBI);
    EXPECT_TRUE(system.epoch_given);
    EXPECT_EQ(system.epoch_jd, 2450602.093);
}

// Each body's two-body state from its file elements with the given mu, as
// the conversion makes it (the system's mu is left at the last one).
std::vector<std::vector<double>> Element_States(System& system, const std::vector<double>& mus)
{
    std::vector<std::vector<double>> out(system.Bodies + 1, std::vector<double>(6));
    for (int j = 1; j <= system.Bodies; ++j) {
        system.mu = mus[j];
        double b[7];
        Elements_To_State(system, system.Element_Table[j], b);
        for (int c = 0; c < 6; ++c) out[j][c] = b[1 + c];
    }
    return out;
}

// All N + 1 positions and velocities, the star's from the barycentre
// condition (the sum of m x over all bodies is zero).
std::vector<std::vector<double>> All_Bodies(const System& system)
{
    const double* const Mass = system.Mass;
    const double* const state = system.Current_State;
    std::vector<std::vector<double>> all(system.Bodies + 1, std::vector<double>(6, 0.0));
    for (int j = 1; j <= system.Bodies; ++j)
        for (int c = 0; c < 3; ++c) {
            all[j][c] = state[Position_Index(j, c)];
            all[j][3 + c] = state[system.coordinate_count + Position_Index(j, c)];
            all[0][c] -= Mass[j] * all[j][c] / Mass[0];
            all[0][3 + c] -= Mass[j] * all[j][3 + c] / Mass[0];
        }
    return all;
}

void Expect_Close(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                  const std::string& what)
{
    double size = 0, size_v = 0;
    for (int c = 0; c < 3; ++c) {
        size = std::max(size, std::fabs(want[c]));
        size_v = std::max(size_v, std::fabs(want[3 + c]));
    }
    for (int c = 0; c < 6; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance * (c < 3 ? size : size_v)) << what << " component " << c;
}

TEST_F(Frames, HeliocentricStatesAreTheElementsAboutTheStar)
{
    ASSERT_EQ(Read_Text(system, With_Frame("heliocentric")), 0);
    ASSERT_EQ(Build_States(system), 1);
    const double* const Mass = system.Mass;
    std::vector<double> mus(system.Bodies + 1);
    for (int j = 1; j <= system.Bodies; ++j) mus[j] = Mass[0] + Mass[j];
    const auto expected = Element_States(system, mus);
    const auto all = All_Bodies(system);
    for (int j = 1; j <= system.Bodies; ++j) {
        std::vector<double> about_star(6);
        for (int c = 0; c < 6; ++c) about_star[c] = all[j][c] - all[0][c];
        Expect_Close(about_star, expected[j], 1e-14, "body " + std::to_string(j));
    }
}

TEST_F(Frames, JacobiStatesAreTheElementsAboutTheInnerBarycentres)
{
    ASSERT_EQ(Read_Text(system, With_Frame("jacobi")), 0);
    ASSERT_EQ(Build_States(system), 1);
    const double* const Mass = system.Mass;
    std::vector<double> mus(system.Bodies + 1);
    double inner = Mass[0];
    for (int j = 1; j <= system.Bodies; ++j) mus[j] = (inner += Mass[j]);
    const auto expected = Element_States(system, mus);
    const auto all = All_Bodies(system);
    for (int j = 1; j <= system.Bodies; ++j) {
        // Body j relative to the centre of mass of bodies 0..j-1.
        std::vector<double> jacobi(6);
        for (int c = 0; c < 6; ++c) {
            double mass = 0, moment = 0;
            for (int k = 0; k < j; ++k) {
                mass += Mass[k];
                moment += Mass[k] * all[k][c];
            }
            jacobi[c] = all[j][c] - moment / mass;
        }
        Expect_Close(jacobi, expected[j], 1e-13, "body " + std::to_string(j));
    }
    // The frames differ here: the heliocentric state of the outer planets is
    // not their Jacobi state.
    std::vector<double> about_star(6);
    for (int c = 0; c < 6; ++c) about_star[c] = all[4][c] - all[0][c];
    EXPECT_GT(std::fabs(about_star[0] - expected[4][0]), 1e-3 * std::fabs(expected[4][0]) + 1e-4);
}

double Angle_Difference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

TEST_F(Frames, BuiltStatesGiveBackTheFileElements)
{
    for (const char* frame : {"barycentric", "heliocentric", "jacobi"}) {
        ASSERT_EQ(Read_Text(system, With_Frame(frame)), 0);
        ASSERT_EQ(Build_States(system), 1);
        const double* const state = system.Current_State;
        double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
        // The barycentric frame's elements are those of the coordinates as
        // they stand; the others' are the frames' relative states.
        if (system.element_frame == FRAME_BARYCENTRIC)
            for (int j = 1; j <= system.Bodies; ++j) {
                for (int c = 0; c < 3; ++c) {
                    relative[j][c] = state[Position_Index(j, c)];
                    relative[j][3 + c] = state[system.coordinate_count + Position_Index(j, c)];
                }
                pair_mu[j] = system.Mass[0] + system.Mass[j];
            }
        else
            Frame_Relative_States(system, state, system.element_frame, relative, pair_mu);
        for (int j = 1; j <= system.Bodies; ++j) {
            Orbit_Elements el;
            ASSERT_EQ(State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], el), 0);
            const Orbit_Elements& file = system.Element_Table[j];
            const std::string what = std::string(frame) + " body " + std::to_string(j);
            EXPECT_NEAR(el.Sema, file.Sema, 1e-12 * file.Sema) << what;
            EXPECT_NEAR(el.Ecce, file.Ecce, 1e-12 * file.Ecce) << what;
            EXPECT_NEAR(el.Incl, file.Incl, 1e-12 * 360) << what;
            EXPECT_NEAR(Angle_Difference(el.Omeg, file.Omeg), 0.0, 1e-12 * 360) << what;
            EXPECT_NEAR(Angle_Difference(el.omeg, file.omeg), 0.0, 1e-9) << what;  // e = 0.032 spreads it
            EXPECT_NEAR(Angle_Difference(el.Mean, file.Mean), 0.0, 1e-9) << what;
        }
    }
}

TEST_F(Frames, AnUnnamedFrameBuildsTheSameBitsAsBefore)
{
    ASSERT_EQ(Read_Text(system, Heavy), 0);
    ASSERT_EQ(Build_States(system), 1);
    const int length = system.state_length;
    const std::vector<double> plain(system.Current_State, system.Current_State + length);
    ASSERT_EQ(Read_Text(system, With_Frame("barycentric")), 0);
    ASSERT_EQ(Build_States(system), 1);
    EXPECT_EQ(std::vector<double>(system.Current_State, system.Current_State + length), plain);
    // Each body where the elements alone put it, with mu = m0 + mi.
    for (int j = 1; j <= system.Bodies; ++j) {
        Set_Two_Body_Context(system, system.Mass[j], system.Mass[0]);
        double b[7];
        Elements_To_State(system, system.Element_Table[j], b);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(plain[Position_Index(j, c)], b[1 + c]);
    }
}

}  // namespace
