// Orbital elements to state: the conversion's reference cases, Kepler's
// equation, and an independent physical check of a whole orbit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "orbits/orbits.h"
#include "scenario/scenario.h"

namespace {

Orbit_Elements Degrees(double a, double e, double incl, double M, double om, double Om,
                       int kind = MEAN_ANOMALY)
{
    return Orbit_Elements{a, e, incl, M, om, Om, kind, 1};
}

struct Body { double x[3], v[3]; };

// Each test converts with a system of its own.
class Elements : public testing::Test {
protected:
    const System_Ptr held{Create_System()};
    System& system = *held;
    Body Convert(const Orbit_Elements& el, double mass_mu = 1.0);
};

Body Elements::Convert(const Orbit_Elements& el, double mass_mu)
{
    system.mu = mass_mu;
    double out[7] = {9, 9, 9, 9, 9, 9, 9};
    Elements_To_State(system, el, out);
    EXPECT_EQ(out[0], 0.0);
    return Body{{out[1], out[2], out[3]}, {out[4], out[5], out[6]}};
}

void Expect_Near(const Body& b, const Body& want, double tol, const char* name)
{
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(b.x[c], want.x[c], tol) << name << " x" << c;
        EXPECT_NEAR(b.v[c], want.v[c], tol) << name << " v" << c;
    }
}

TEST_F(Elements, ReferenceOrbits)
{
    const double s6 = 1.0 / std::sqrt(6.0);
    struct Case { const char* name; Orbit_Elements el; Body want; } cases[] = {
        {"circular, angles 0", Degrees(1, 0, 0, 0, 0, 0), {{1, 0, 0}, {0, 1, 0}}},
        {"apocentre", Degrees(2, 0.5, 0, 180, 0, 0), {{-3, 0, 0}, {0, -s6, 0}}},
        {"360 degrees is pericentre", Degrees(2, 0.5, 0, 360, 0, 0), {{1, 0, 0}, {0, std::sqrt(3.0) / std::sqrt(2.0), 0}}},
        {"mean longitude at pericentre", Degrees(2, 0.5, 0, 70, 30, 40, MEAN_LONGITUDE),
         {{std::cos(70 * Degrees_To_Radians), std::sin(70 * Degrees_To_Radians), 0},
          {-std::sin(70 * Degrees_To_Radians) * std::sqrt(1.5), std::cos(70 * Degrees_To_Radians) * std::sqrt(1.5), 0}}},
        {"unknown anomaly kind is pericentre", Degrees(2, 0.5, 0, 123, 0, 0, 17), {{1, 0, 0}, {0, std::sqrt(1.5), 0}}},
        {"negative kind too", Degrees(2, 0.5, 0, 123, 0, 0, -1), {{1, 0, 0}, {0, std::sqrt(1.5), 0}}},
    };
    for (const Case& c : cases) Expect_Near(Convert(c.el), c.want, 1e-15 * 4, c.name);

    // The apocentre case: the solver returns pi exactly.
    EXPECT_EQ(Solve_Kepler(180 * Degrees_To_Radians, 0.5), Pi);
    EXPECT_EQ(360 * Degrees_To_Radians, Two_Pi);
    EXPECT_EQ(Solve_Kepler(Two_Pi, 0.5), 0.0);
}

TEST_F(Elements, NegativeInclinationIsFolded)
{
    const Body up = Convert(Degrees(1.3, 0.2, 30, 40, 50, 60));
    const Body down = Convert(Degrees(1.3, 0.2, -30, 40, 50, 60));
    EXPECT_EQ(std::memcmp(&up, &down, sizeof up), 0);
}

TEST_F(Elements, TrueAnomalyToEccentric)
{
    EXPECT_NEAR(True_To_Eccentric(Pi / 2, 0.5), Pi / 3, 1e-15);
    EXPECT_NEAR(True_To_Eccentric(-Pi / 2, 0.5), 5 * Pi / 3, 1e-15);
    EXPECT_EQ(True_To_Eccentric(Pi, 0.3), Pi);
    for (double nu = -7.0; nu < 7.0; nu += 0.37) {
        const double E = True_To_Eccentric(nu, 0.6);
        EXPECT_GE(E, 0.0);
        EXPECT_LT(E, Two_Pi);
    }
}

TEST_F(Elements, KeplerSolver)
{
    for (double e : {0.0, 0.1, 0.5, 0.9, 0.99})
        for (double M = -6.0; M < 6.0; M += 0.25) {
            const double E = Solve_Kepler(M, e);
            EXPECT_NEAR(E - e * std::sin(E), std::fmod(M, Two_Pi), 4e-15) << e << " " << M;
        }
    // Near e = 1 Newton's iterates have not settled after 32 iterations: the
    // solver stops there and returns the 32nd iterate.
    const double M = 1e-7, e = 0.9999999;
    double E = 0.85 * e * std::sin(M) / std::fabs(std::sin(M)) + M, next = E;
    int iterations = 0;
    for (int i = 1; i <= 40; ++i) {
        next = E - (E - e * std::sin(E) - M) / (1 - e * std::cos(E));
        iterations = i;
        if (std::fabs(E - next) <= 1e-15 || i == 32) break;
        E = next;
    }
    ASSERT_EQ(iterations, 32);
    EXPECT_GT(std::fabs(E - next), 1e-15);
    EXPECT_EQ(Solve_Kepler(M, e), next);
}

TEST_F(Elements, BuildInitialState)
{
    const double masses[3] = {1.0, 1e-3, 3e-4};
    ASSERT_EQ(Setup_Bodies(system, 2, masses), 1);
    Orbit_Elements* const elements = system.Element_Table;
    elements[1] = Degrees(1.0, 0.02, 0.0, 100, 103, 0.0);
    elements[2] = Degrees(1.52, 0.09, 1.85, 19.4, 287, 49.6);
    const int length = system.state_length;
    std::vector<double> a(length, 7.0), b(length, 8.0);
    Build_Initial_State(system, elements, a.data());
    Build_Initial_State(system, elements, b.data());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * length), 0);
    EXPECT_EQ(elements[2].in_degrees, 1);
    EXPECT_EQ(elements[2].Mean, 19.4);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(system.mu, 1.0 + 3e-4);
    // Body 2's position and velocity land at 4..6 and 10..12.
    system.mu = 1.0 + 3e-4;
    double body[7];
    Elements_To_State(system, elements[2], body);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(a[4 + c], body[1 + c]);
        EXPECT_EQ(a[10 + c], body[4 + c]);
    }

    const double none[1] = {1.0};
    ASSERT_EQ(Setup_Bodies(system, 0, none), 1);
    double only[1] = {5.0};
    Build_Initial_State(system, elements, only);
    EXPECT_EQ(only[0], 0.0);
}

// A light planet followed for one period returns to where it started, with
// the energy of a Keplerian orbit, -mu m / (2a) in the barycentric frame.
TEST_F(Elements, OneOrbitReturnsHome)
{
    // (The model keeps the barycentre at the origin while the elements give the
    // velocity relative to the star, which shifts the orbit by about 80 m/M0
    // per revolution here: a very light planet keeps that below the check.)
    const double M0 = 1.0, m = 1e-12, a = 1.0;
    const double masses[2] = {M0, m};
    ASSERT_EQ(Setup_Bodies(system, 1, masses), 1);
    system.Element_Table[1] = Degrees(a, 0.3, 20, 10, 30, 40);
    ASSERT_EQ(Build_States(system), 1);
    const double period = Two_Pi * std::sqrt(a * a * a / (M0 + m));
    const int steps = 2000;
    const double* start = system.Current_State;
    std::vector<double> end(system.state_length);
    Integrator_Advance(system, start, steps, period / steps, end.data());
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(end[c], start[c], 1e-9);

    for (const double* s : {start, static_cast<const double*>(end.data())}) {
        const double* x = s + 1;
        const double* v = s + 4;
        const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        const double specific = 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - (M0 + m) / r;
        EXPECT_NEAR(specific, -(M0 + m) / (2 * a), 1e-12);
    }
}

}  // namespace

namespace {

// Elements -> state -> elements, over a table of orbits, with the
// conventions where an angle is undefined; the converted-back record also
// rebuilds the same state.
TEST_F(Elements, StateBackToElements)
{
    struct Case {
        const char* name;
        Orbit_Elements in;
        double want[6];  // a e incl M om Om, as the inverse gives them
    } cases[] = {
        {"ordinary", Degrees(1.3, 0.2, 20, 40, 50, 60), {1.3, 0.2, 20, 40, 50, 60}},
        {"high eccentricity", Degrees(2.0, 0.95, 10, 300, 200, 100), {2.0, 0.95, 10, 300, 200, 100}},
        {"near pericentre", Degrees(0.7, 0.6, 5, 0.001, 10, 20), {0.7, 0.6, 5, 0.001, 10, 20}},
        {"retrograde", Degrees(1.0, 0.3, 150, 10, 80, 250), {1.0, 0.3, 150, 10, 80, 250}},
        {"negative inclination folds", Degrees(1.0, 0.1, -30, 40, 50, 60), {1.0, 0.1, 30, 40, 50, 60}},
        {"angles past a turn", Degrees(1.0, 0.1, 30, 400, -50, 420), {1.0, 0.1, 30, 40, 310, 60}},
        {"circular: peri 0, anomaly from the node", Degrees(1.0, 0.0, 30, 40, 50, 60), {1.0, 0.0, 30, 90, 0, 60}},
        {"in the plane: node 0, from the x axis", Degrees(1.0, 0.2, 0, 40, 50, 60), {1.0, 0.2, 0, 40, 110, 0}},
        {"circular in the plane", Degrees(1.0, 0.0, 0, 40, 50, 60), {1.0, 0.0, 0, 150, 0, 0}},
    };
    for (const Case& c : cases) {
        for (double m : {1.0, 0.32}) {
            system.mu = m;
            double body[7];
            Elements_To_State(system, c.in, body);
            Orbit_Elements out;
            ASSERT_EQ(State_To_Elements(body + 1, body + 4, m, out), 0) << c.name;
            const double got[6] = {out.Sema, out.Ecce, out.Incl, out.Mean, out.omeg, out.Omeg};
            for (int k = 0; k < 6; ++k) {
                double diff = got[k] - c.want[k];
                if (k >= 3) diff = std::remainder(diff, 360.0);  // angles: a whole turn apart is the same
                EXPECT_NEAR(diff, 0.0, k < 2 ? 1e-12 : 1e-9) << c.name << " element " << k;
            }
            EXPECT_EQ(out.anomaly_kind, MEAN_ANOMALY);
            EXPECT_EQ(out.in_degrees, 1);
            double again[7];
            Elements_To_State(system, out, again);
            for (int k = 1; k < 7; ++k) EXPECT_NEAR(again[k], body[k], 1e-13) << c.name << " state " << k;
        }
    }
    // Not an ellipse: refused, the anomaly not a number.
    const double x[3] = {1, 0, 0}, fast[3] = {0, 2, 0};
    Orbit_Elements out;
    EXPECT_EQ(State_To_Elements(x, fast, 1.0, out), -1);
    EXPECT_TRUE(std::isnan(out.Mean));
    EXPECT_GT(out.Ecce, 1.0);
}

}  // namespace
