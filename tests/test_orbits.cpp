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
    // Faster than escape: a hyperbola, a < 0 and e > 1, at its pericentre.
    const double x[3] = {1, 0, 0}, fast[3] = {0, 2, 0};
    Orbit_Elements out;
    EXPECT_EQ(State_To_Elements(x, fast, 1.0, out), ORBIT_HYPERBOLA);
    EXPECT_NEAR(out.Sema, -0.5, 1e-15);
    EXPECT_NEAR(out.Ecce, 3.0, 1e-15);
    EXPECT_EQ(out.Mean, 0.0);
    // Neither: refused, the anomaly not a number.
    const double lost[3] = {NAN, 0, 0};
    EXPECT_EQ(State_To_Elements(x, lost, 1.0, out), ORBIT_NONE);
    EXPECT_TRUE(std::isnan(out.Mean));
}

}  // namespace

namespace {

// e sinh F - F = M by bisection: the independent reference for the solver.
double Bisected_Hyperbolic_Anomaly(double M, double e)
{
    double lo = 0, hi = std::fabs(M) + 10;
    for (int k = 0; k < 4000; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi) break;
        (e * std::sinh(mid) - mid - std::fabs(M) > 0 ? hi : lo) = mid;
    }
    return M < 0 ? -0.5 * (lo + hi) : 0.5 * (lo + hi);
}

TEST_F(Elements, HyperbolicKeplerSolver)
{
    for (const double e : {1.0 + 1e-9, 1.001, 1.2, 1.5, 3.0, 100.0})
        for (const double M : {1e-12, 1e-6, 0.01, 1.0, 5.0, 10.0, 1000.0, 1e6, 1e12}) {
            const double F = Solve_Hyperbolic_Kepler(M, e);
            const double want = Bisected_Hyperbolic_Anomaly(M, e);
            // Near e = 1 and M = 0 the root is ill-conditioned for any method: both meet the equation.
            const double tolerance = e - 1 < 1e-2 && M < 1e-3 ? 1e-6 * std::fabs(want) : 1e-13 * std::fabs(want);
            EXPECT_NEAR(F, want, tolerance) << "e " << e << " M " << M;
            EXPECT_NEAR(e * std::sinh(F) - F, M, 1e-13 * (e * std::cosh(F) + M)) << "e " << e << " M " << M;
            EXPECT_EQ(Solve_Hyperbolic_Kepler(-M, e), -F);
        }
    EXPECT_EQ(Solve_Hyperbolic_Kepler(0.0, 1.5), 0.0);
    EXPECT_TRUE(std::isnan(Solve_Hyperbolic_Kepler(1.0, 1.0)));
    EXPECT_TRUE(std::isnan(Solve_Hyperbolic_Kepler(1.0, 0.5)));
    EXPECT_TRUE(std::isnan(Solve_Hyperbolic_Kepler(NAN, 1.5)));
}

// The position on a hyperbola from the true anomaly, an independent route
// to the conversion's: r = p / (1 + e cos nu), nu from tanh(F / 2).
Body Hyperbola_From_True_Anomaly(double a, double e, double i, double M, double om, double Om, double mu)
{
    const double F = Bisected_Hyperbolic_Anomaly(M, e);
    const double nu = 2 * std::atan(std::sqrt((e + 1) / (e - 1)) * std::tanh(F / 2));
    const double p = a * (1 - e * e), r = p / (1 + e * std::cos(nu));
    const double vr = std::sqrt(mu / p) * e * std::sin(nu), vt = std::sqrt(mu / p) * (1 + e * std::cos(nu));
    const double u = om + nu;
    // The standard rotation by the node, the inclination and the argument of latitude.
    const double ux[3] = {std::cos(Om) * std::cos(u) - std::sin(Om) * std::sin(u) * std::cos(i),
                          std::sin(Om) * std::cos(u) + std::cos(Om) * std::sin(u) * std::cos(i),
                          std::sin(u) * std::sin(i)};
    const double uy[3] = {-std::cos(Om) * std::sin(u) - std::sin(Om) * std::cos(u) * std::cos(i),
                          -std::sin(Om) * std::sin(u) + std::cos(Om) * std::cos(u) * std::cos(i),
                          std::cos(u) * std::sin(i)};
    Body b;
    for (int c = 0; c < 3; ++c) {
        b.x[c] = r * ux[c];
        b.v[c] = vr * ux[c] + vt * uy[c];
    }
    return b;
}

TEST_F(Elements, HyperbolaToState)
{
    // At the pericentre: q = a (1 - e) along x, the speed sqrt(mu (e + 1) / q).
    const Body peri = Convert(Degrees(-1.0, 1.5, 0, 0, 0, 0));
    Expect_Near(peri, Body{{0.5, 0, 0}, {0, std::sqrt(5.0), 0}}, 1e-15, "pericentre");

    struct Case { double a, e, i, M, om, Om, mu; } cases[] = {
        {-1.0, 1.5, 30, -300, 60, 80, 1.0}, {-2.5, 1.2, 120, 45, 10, 200, 0.3},
        {-0.1, 5.0, 5, 3000, 300, 20, 2.0}, {-1.0, 1.5, -30, 70, 0, 0, 1.0},
    };
    for (const Case& c : cases) {
        const Body b = Convert(Degrees(c.a, c.e, c.i, c.M, c.om, c.Om), c.mu);
        const double d = Degrees_To_Radians;
        const Body want = Hyperbola_From_True_Anomaly(c.a, c.e, std::fabs(c.i) * d, c.M * d, c.om * d, c.Om * d, c.mu);
        const double r = std::sqrt(want.x[0] * want.x[0] + want.x[1] * want.x[1] + want.x[2] * want.x[2]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.x[k], want.x[k], 1e-12 * r) << c.M;
            EXPECT_NEAR(b.v[k], want.v[k], 1e-12 * std::sqrt(c.mu / r) * 10) << c.M;
        }
        // Its energy is mu / (2 |a|), above 0, and the elements read back.
        const double v2 = b.v[0] * b.v[0] + b.v[1] * b.v[1] + b.v[2] * b.v[2];
        EXPECT_NEAR(0.5 * v2 - c.mu / r, c.mu / (2 * -c.a), 1e-12 * c.mu / r);
        Orbit_Elements back;
        ASSERT_EQ(State_To_Elements(b.x, b.v, c.mu, back), ORBIT_HYPERBOLA);
        EXPECT_NEAR(back.Sema, c.a, 1e-12 * -c.a);
        EXPECT_NEAR(back.Ecce, c.e, 1e-12 * c.e);
        EXPECT_NEAR(back.Incl, std::fabs(c.i), 1e-9);
        EXPECT_NEAR(back.Mean, c.M, 1e-9 * std::max(1.0, std::fabs(c.M)));
        EXPECT_NEAR(std::remainder(back.omeg - c.om, 360.0), 0.0, 1e-9);
        EXPECT_NEAR(std::remainder(back.Omeg - c.Om, 360.0), 0.0, 1e-9);
    }
    // e > 1 with a > 0 stays what it always was: no orbit, NaN.
    const Body none = Convert(Degrees(1.0, 1.5, 0, 10, 0, 0));
    EXPECT_TRUE(std::isnan(none.x[0]));
}

// A flyby at e = 1.5 integrated by the N-body model: a visitor of mass 0
// about a star of mass 1 (heliocentric, so its relative motion is exactly
// the two-body problem) stays finite, keeps its energy and follows the
// analytic hyperbola through the pericentre, and its elements read back.
TEST(Flyby, FollowsTheHyperbola)
{
    const char* text =
        "Bodies =\n1\nStep =\n0.001\nSteps per frame =\n10\nStar =\n1\n"
        "Body =\n0  -1.0  1.5  30  -286.4788975654116  60  80  0.02\n"
        "Period =\n0\nFrames =\n0\nCoordinates =\nheliocentric\n";
    const std::string path = "flyby_" + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    const System_Ptr held(Create_System(0));
    System& s = *held;
    ASSERT_EQ(Read_Config(s, path.c_str(), s.Element_Table).code, 0);
    std::remove(path.c_str());
    ASSERT_EQ(Build_States(s), 1);
    EXPECT_TRUE(Plausibility_Messages(s, nullptr).empty());
    const double d = Degrees_To_Radians, M0 = -5.0;  // -286.47...° is -5 radians
    double worst_position = 0, worst_energy = 0;
    for (int frame = 0; frame <= 1000; ++frame) {  // t from 0 to 10: M from -5 to +5
        if (frame > 0) Advance_Frame(s);
        const double* state = frame > 0 ? s.Next_State : s.Current_State;
        double x0[3], v0[3];
        Central_Body_State(s, state, x0, v0);
        const double t = state[0];
        const Body want = Hyperbola_From_True_Anomaly(-1.0, 1.5, 30 * d, M0 + t, 60 * d, 80 * d, 1.0);
        double x[3], v[3];
        for (int c = 0; c < 3; ++c) {
            x[c] = state[1 + c] - x0[c];
            v[c] = state[4 + c] - v0[c];
            ASSERT_TRUE(std::isfinite(x[c]) && std::isfinite(v[c]));
            worst_position = std::max(worst_position, std::fabs(x[c] - want.x[c]));
        }
        const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        const double energy = 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - 1.0 / r;
        worst_energy = std::max(worst_energy, std::fabs(energy - 0.5) / 0.5);
        if (frame == 1000) {
            Orbit_Elements back;
            ASSERT_EQ(State_To_Elements(x, v, 1.0, back), ORBIT_HYPERBOLA);
            EXPECT_NEAR(back.Ecce, 1.5, 1e-10);
            EXPECT_NEAR(back.Sema, -1.0, 1e-10);
            EXPECT_NEAR(back.Mean * d, 5.0, 1e-9);
        }
    }
    EXPECT_LT(worst_position, 1e-9);
    EXPECT_LT(worst_energy, 1e-11);
    std::printf("flyby, t 0 to 10 through q = 0.5: largest position error %.3g, |dE/E| %.3g\n", worst_position,
                worst_energy);
}

}  // namespace
