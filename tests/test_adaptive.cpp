// The adaptive Gauss-Radau integrator against the physics: its spacings are
// Radau's; a Kepler orbit closes after whole periods; a test body scattered
// by a planet keeps its Jacobi integral (computed here in the rotating
// frame); the unstable system keeps its energy through its encounters; the
// Solar System over 40 years agrees with an independent long-double
// integration; MEGNO with it finds the chaotic zone beside a planet. And
// against the frames: frames end at the fixed steps' times, frames in parts
// give the whole frames' bits, systems on threads the bits of one.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"

namespace {

System_Ptr Loaded(const std::string& file, int32_t integrator)
{
    System_Ptr system(Create_System(0));
    const std::string path = std::string(SOURCE_DIR) + "/" + file;
    if (system == nullptr || Read_Config(*system, path.c_str(), system->Element_Table).code != 0 ||
        Build_States(*system) != 1 || Set_Integrator(*system, integrator) != 1)
        system.reset();
    return system;
}

// A central mass and bodies on elements (a e incl M om Om, degrees) in `frame`.
System_Ptr Described(double m0, const std::vector<double>& masses, const std::vector<std::vector<double>>& elements,
                     double step, int steps_per_frame, int32_t frame, int32_t integrator)
{
    const int N = static_cast<int>(masses.size());
    std::vector<double> m(N + 1), radii(N + 1, 0.01);
    std::vector<double> rows(6 * (N + 1), 0.0);
    m[0] = m0;
    for (int j = 1; j <= N; ++j) {
        m[j] = masses[j - 1];
        for (int c = 0; c < 6; ++c) rows[6 * j + c] = elements[j - 1][c];
    }
    System_Description d{};
    d.bodies = N;
    d.step_size = step;
    d.steps_per_frame = steps_per_frame;
    d.masses = m.data();
    d.elements = reinterpret_cast<const double(*)[6]>(rows.data());
    d.radii = radii.data();
    d.name = "test";
    d.frame = frame;
    System_Ptr system(Create_System(0));
    if (system == nullptr || Load_System(*system, d) != 0 || Build_States(*system) != 1 ||
        Set_Integrator(*system, integrator) != 1)
        system.reset();
    return system;
}

// Every body's position and velocity, the central body's from the
// barycentre condition, in long double: [body][0..5].
std::vector<std::vector<long double>> All_Bodies(const System& s, const double* state)
{
    const int N = s.Bodies, K = s.coordinate_count;
    std::vector<std::vector<long double>> body(N + 1, std::vector<long double>(6, 0.0L));
    for (int j = 1; j <= N; ++j)
        for (int c = 0; c < 3; ++c) {
            body[j][c] = state[3 * j - 2 + c];
            body[j][3 + c] = state[K + 3 * j - 2 + c];
            body[0][c] -= s.Mass[j] * body[j][c] / s.Mass[0];
            body[0][3 + c] -= s.Mass[j] * body[j][3 + c] / s.Mass[0];
        }
    return body;
}

// The total energy (G = 1), written out here from the bodies.
long double Energy(const System& s, const double* state)
{
    const auto body = All_Bodies(s, state);
    long double energy = 0.0L;
    for (int i = 0; i <= s.Bodies; ++i) {
        const long double v2 = body[i][3] * body[i][3] + body[i][4] * body[i][4] + body[i][5] * body[i][5];
        energy += 0.5L * s.Mass[i] * v2;
        for (int j = i + 1; j <= s.Bodies; ++j) {
            const long double dx = body[i][0] - body[j][0], dy = body[i][1] - body[j][1], dz = body[i][2] - body[j][2];
            energy -= s.Mass[i] * s.Mass[j] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return energy;
}

// The Legendre polynomial P_n(x) by its recurrence.
long double Legendre(int n, long double x)
{
    long double p0 = 1.0L, p1 = x;
    if (n == 0) return p0;
    for (int k = 1; k < n; ++k) {
        const long double p2 = ((2 * k + 1) * x * p1 - k * p0) / (k + 1);
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

}  // namespace

// ---- The method -----------------------------------------------------------------

// The eight Gauss-Radau nodes on [-1, 1] with -1 among them are the roots
// of P_7 + P_8: on the step's [0, 1] they are the spacings the integrator
// uses. And a Kepler orbit, from its pericentre over 100 orbits, agrees with
// Kepler's equation solved at the time reached, to what the round-off of
// the coordinates allows: the phase walks by the rounding of each step, the
// more the closer e = 0.99 brings the body to the mass (a Yoshida-6 step
// of a fiftieth of an orbit misses by 1e-4 and more).
TEST(Adaptive, KeplerOrbitsFollowKeplersEquation)
{
    const long double h[7] = {0.0562625605369221464656521910318L, 0.180240691736892364987579942780L,
                              0.352624717113169637373907769648L,  0.547153626330555383001448554766L,
                              0.734210177215410531523210605558L,  0.885320946839095768090359771030L,
                              0.977520613561287501891174488626L};
    for (long double node : h) EXPECT_LT(std::fabs(Legendre(7, 2 * node - 1) + Legendre(8, 2 * node - 1)), 1e-15L);

    struct Case {
        double e, tolerance;
    };
    for (const Case k : {Case{0.0, 1e-11}, Case{0.5, 1e-11}, Case{0.9, 1e-9}, Case{0.99, 1e-7}}) {
        // A body of mass 0 about a unit mass: period 2 pi, 50 frames an orbit.
        System_Ptr s = Described(1.0, {0.0}, {{1.0, k.e, 0, 0, 0, 0}}, 2 * M_PI / 50 / 10, 10, FRAME_HELIOCENTRIC,
                                 INTEGRATOR_ADAPTIVE);
        ASSERT_NE(s, nullptr);
        // The orbit of the state as it starts (the elements' conversion has
        // rounded it), in long double: a, e, the pericentre's direction and
        // the mean anomaly.
        const double* q = s->Current_State;
        const long double x0 = q[1], y0 = q[2], u0 = q[4], v0 = q[5];
        const long double r0 = std::sqrt(x0 * x0 + y0 * y0), speed2 = u0 * u0 + v0 * v0, rv = x0 * u0 + y0 * v0;
        const long double a = 1 / (2 / r0 - speed2);
        const long double ex = (speed2 - 1 / r0) * x0 - rv * u0, ey = (speed2 - 1 / r0) * y0 - rv * v0;
        const long double e = std::sqrt(ex * ex + ey * ey), w = std::atan2(ey, ex);
        const long double E0 = std::atan2(rv / std::sqrt(a), 1 - r0 / a);
        const long double M0 = E0 - e * std::sin(E0), n = 1 / (a * std::sqrt(a));
        for (int f = 0; f < 5000; ++f) Advance_Frame(*s);
        const long double M = M0 + n * static_cast<long double>(s->Current_State[0]);
        long double E = M;
        for (int i = 0; i < 100; ++i) E = E - (E - e * std::sin(E) - M) / (1 - e * std::cos(E));
        const long double px = a * (std::cos(E) - e), py = a * std::sqrt(1 - e * e) * std::sin(E);
        const long double x = std::cos(w) * px - std::sin(w) * py, y = std::sin(w) * px + std::cos(w) * py;
        const long double r = std::sqrt(x * x + y * y);
        const long double dx = s->Current_State[1] - x, dy = s->Current_State[2] - y;
        const long double error = std::sqrt(dx * dx + dy * dy) / r;
        std::printf("e = %.2f: after 100 orbits %.2Le of the distance from Kepler's equation (%lld steps an orbit)\n",
                    k.e, error, s->adaptive_steps / 100);
        EXPECT_LT(error, k.tolerance) << k.e;
    }
}

// ---- Against the physics ----------------------------------------------------------

// The circular restricted three-body problem: a test body at a = 1.10 in
// Jacobi elements beside a planet of mass ratio 1e-3, whose close
// encounters scatter it. Its Jacobi integral, C = 2 Omega - |v'|^2 in the
// frame turning with the primaries (Omega = (x^2 + y^2) / 2 + (1 - mu) /
// r1 + mu / r2), stays within 1e-10 over 2000 orbits with the adaptive
// steps; the fixed steps of 0.001 lose it at the first deep encounter.
TEST(Adaptive, TheJacobiIntegralHoldsThroughCloseEncounters)
{
    const double mu = 1e-3;
    struct Run {
        int32_t integrator;
        double step;
        int steps;
    };
    for (const Run run : {Run{INTEGRATOR_ADAPTIVE, 2 * M_PI / 100, 100}, Run{INTEGRATOR_YOSHIDA6, 0.001, 6283}}) {
        System_Ptr s = Described(1.0 - mu, {mu, 0.0}, {{1.0, 0, 0, 0, 0, 0}, {1.10, 0, 0, 90, 0, 0}}, run.step,
                                 run.steps, FRAME_JACOBI, run.integrator);
        ASSERT_NE(s, nullptr);
        auto jacobi = [&](const double* state) {
            const auto body = All_Bodies(*s, state);
            // The primaries' line gives the frame's angle; n = 1 (G (m0 + m1) = 1, separation 1).
            const long double rx = body[1][0] - body[0][0], ry = body[1][1] - body[0][1];
            const long double r = std::sqrt(rx * rx + ry * ry);
            const long double c = rx / r, sn = ry / r;
            const long double x = c * body[2][0] + sn * body[2][1], y = -sn * body[2][0] + c * body[2][1];
            const long double z = body[2][2];
            // Velocity in the turning frame: the inertial velocity less omega x r, rotated.
            const long double ux = body[2][3] + body[2][1], uy = body[2][4] - body[2][0];
            const long double vx = c * ux + sn * uy, vy = -sn * ux + c * uy, vz = body[2][5];
            const long double x1 = x + mu, x2 = x - (1 - mu);
            const long double r1 = std::sqrt(x1 * x1 + y * y + z * z), r2 = std::sqrt(x2 * x2 + y * y + z * z);
            const long double omega = 0.5L * (x * x + y * y) + (1 - mu) / r1 + mu / r2;
            return 2 * omega - (vx * vx + vy * vy + vz * vz);
        };
        const long double c0 = jacobi(s->Current_State);
        long double largest = 0.0L, closest = 10.0L;
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < 2000; ++f) {
            Advance_Frame(*s);
            largest = std::fmax(largest, std::fabs(jacobi(s->Current_State) - c0));
            const auto body = All_Bodies(*s, s->Current_State);
            const long double dx = body[2][0] - body[1][0], dy = body[2][1] - body[1][1];
            closest = std::fmin(closest, std::sqrt(dx * dx + dy * dy));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf(
            "%s: C0 = %.12Lf, largest |C - C0| over 2000 orbits %.3Le (closest frame to the planet %.4Lf, "
            "%.2f s)\n",
            Integrator_Name(run.integrator), c0, largest, closest, seconds);
        // The body meets the planet within its Hill radius (0.069).
        EXPECT_LT(closest, 0.1L);
        if (run.integrator == INTEGRATOR_ADAPTIVE) EXPECT_LT(largest, 1e-10L);
        else EXPECT_GT(largest, 1e-6L);
    }
}

// The unstable system's planets meet, scatter and are thrown out; through
// all of it the adaptive steps keep the energy to 1e-12 over 20,000 frames.
TEST(Adaptive, TheUnstableSystemKeepsItsEnergy)
{
    System_Ptr s = Loaded("unstable.txt", INTEGRATOR_ADAPTIVE);
    ASSERT_NE(s, nullptr);
    const long double e0 = Energy(*s, s->Current_State);
    long double largest = 0.0L;
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < 20000; ++f) {
        Advance_Frame(*s);
        largest = std::fmax(largest, std::fabs((Energy(*s, s->Current_State) - e0) / e0));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "unstable.txt, 20000 frames: largest |dE/E0| %.3Le, %lld steps, %lld rejected, %lld evaluations, "
        "%.2f s\n",
        largest, s->adaptive_steps, s->adaptive_rejections, s->adaptive_evaluations, seconds);
    EXPECT_LE(largest, 1e-12L);
}

// The Solar System from Sun.txt's state over 40 years (62,832 frames of
// 0.004 time units) against an independent integration of the same state:
// the classical fourth-order Runge-Kutta method in long double with 1e-4
// steps, whose own error is shown by the same run with 2e-4 steps (16 times
// the error of the finer one for a fourth-order method).
TEST(Adaptive, TheSolarSystemAgreesWithAnIndependentIntegration)
{
    System_Ptr s = Loaded("Sun.txt", INTEGRATOR_ADAPTIVE);
    ASSERT_NE(s, nullptr);
    const int frames = 62832;
    const int N = s->Bodies;
    std::vector<long double> m(N + 1);
    for (int i = 0; i <= N; ++i) m[i] = s->Mass[i];
    const auto start = All_Bodies(*s, s->Current_State);
    for (int f = 0; f < frames; ++f) Advance_Frame(*s);
    const long double span = s->Current_State[0];

    // y = all bodies' positions and velocities; y' from Newton's law.
    typedef std::vector<long double> Y;
    auto derivative = [&](const Y& y, Y& dy) {
        for (int i = 0; i <= N; ++i)
            for (int c = 0; c < 3; ++c) {
                dy[6 * i + c] = y[6 * i + 3 + c];
                dy[6 * i + 3 + c] = 0.0L;
            }
        for (int i = 0; i <= N; ++i)
            for (int j = i + 1; j <= N; ++j) {
                long double d[3], r2 = 0.0L;
                for (int c = 0; c < 3; ++c) d[c] = y[6 * j + c] - y[6 * i + c], r2 += d[c] * d[c];
                const long double inv3 = 1.0L / (r2 * std::sqrt(r2));
                for (int c = 0; c < 3; ++c) {
                    dy[6 * i + 3 + c] += m[j] * d[c] * inv3;
                    dy[6 * j + 3 + c] -= m[i] * d[c] * inv3;
                }
            }
    };
    auto integrate = [&](int steps) {
        Y y(6 * (N + 1)), k1(y.size()), k2(y.size()), k3(y.size()), k4(y.size()), w(y.size());
        for (int i = 0; i <= N; ++i)
            for (int c = 0; c < 6; ++c) y[6 * i + c] = start[i][c];
        const long double h = span / steps;
        for (int n = 0; n < steps; ++n) {
            derivative(y, k1);
            for (size_t k = 0; k < y.size(); ++k) w[k] = y[k] + 0.5L * h * k1[k];
            derivative(w, k2);
            for (size_t k = 0; k < y.size(); ++k) w[k] = y[k] + 0.5L * h * k2[k];
            derivative(w, k3);
            for (size_t k = 0; k < y.size(); ++k) w[k] = y[k] + h * k3[k];
            derivative(w, k4);
            for (size_t k = 0; k < y.size(); ++k) y[k] += h / 6 * (k1[k] + 2 * k2[k] + 2 * k3[k] + k4[k]);
        }
        return y;
    };
    const int fine = static_cast<int>(std::ceil(static_cast<double>(span) / 1e-4));
    const Y reference = integrate(fine), coarse = integrate(fine / 2);
    const auto end = All_Bodies(*s, s->Current_State);
    // Richardson's extrapolation of the two removes the h^4 term of their error.
    long double largest = 0.0L, reference_error = 0.0L, extrapolated = 0.0L;
    for (int i = 1; i <= N; ++i) {
        long double d2 = 0.0L, r2 = 0.0L, c2 = 0.0L, x2 = 0.0L;
        for (int c = 0; c < 3; ++c) {
            const long double fine_c = reference[6 * i + c], coarse_c = coarse[6 * i + c];
            const long double best = fine_c + (fine_c - coarse_c) / 15;
            d2 += (end[i][c] - fine_c) * (end[i][c] - fine_c);
            c2 += (coarse_c - fine_c) * (coarse_c - fine_c);
            x2 += (end[i][c] - best) * (end[i][c] - best);
            r2 += fine_c * fine_c;
        }
        largest = std::fmax(largest, std::sqrt(d2 / r2));
        reference_error = std::fmax(reference_error, std::sqrt(c2 / r2) / 15);
        extrapolated = std::fmax(extrapolated, std::sqrt(x2 / r2));
    }
    std::printf(
        "Sun.txt over %.4Lf time units: largest relative position difference %.3Le from the reference "
        "(whose own error is about %.1Le), %.3Le from its extrapolation; %lld steps\n",
        span, largest, reference_error, extrapolated, s->adaptive_steps);
    EXPECT_LT(reference_error, 5e-12L);
    EXPECT_LT(largest, 1e-11L);
    EXPECT_LT(extrapolated, 1e-11L);
}

// ---- Frames -----------------------------------------------------------------------

// Frames end at the fixed steps' times; frames made in parts of a few steps
// give the whole frames' bits; systems on threads give one thread's bits.
TEST(Adaptive, FramesEndWhereTheFixedStepsEndAndPartsGiveTheSameBits)
{
    System_Ptr whole = Loaded("unstable.txt", INTEGRATOR_ADAPTIVE);
    System_Ptr parts = Loaded("unstable.txt", INTEGRATOR_ADAPTIVE);
    System_Ptr fixed = Loaded("unstable.txt", INTEGRATOR_YOSHIDA6);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(parts, nullptr);
    ASSERT_NE(fixed, nullptr);
    for (int f = 0; f < 300; ++f) {
        Advance_Frame(*whole);
        Advance_Frame(*fixed);
        while (Advance_Frame_Part(*parts, 1 + f % 3) == 0) {
        }
        ASSERT_EQ(std::memcmp(&whole->Current_State[0], &fixed->Current_State[0], sizeof(double)), 0) << f;
        ASSERT_EQ(std::memcmp(whole->Current_State, parts->Current_State, sizeof(double) * whole->state_length), 0)
            << f;
    }
    std::vector<std::vector<double>> ends(4);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            System_Ptr s = Loaded("unstable.txt", INTEGRATOR_ADAPTIVE);
            for (int f = 0; f < 300 && s != nullptr; ++f) Advance_Frame(*s);
            if (s != nullptr) ends[k].assign(s->Current_State, s->Current_State + s->state_length);
        });
    for (auto& t : threads) t.join();
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(ends[k].size(), static_cast<size_t>(whole->state_length));
        EXPECT_EQ(std::memcmp(ends[k].data(), whole->Current_State, sizeof(double) * whole->state_length), 0);
    }
}

// A step that is no number or infinite gives a frame end that no step
// reaches: the frame ends at once, whole or in parts, with a state that is
// no numbers, as the fixed steps' frame does, rather than stepping for ever.
TEST(Adaptive, AFrameWhoseEndIsNoNumberEnds)
{
    for (const double step : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        System_Ptr whole = Described(1.0, {1e-3}, {{1.0, 0.1, 0, 0, 0, 0}}, step, 10, FRAME_HELIOCENTRIC,
                                     INTEGRATOR_ADAPTIVE);
        System_Ptr parts = Described(1.0, {1e-3}, {{1.0, 0.1, 0, 0, 0, 0}}, step, 10, FRAME_HELIOCENTRIC,
                                     INTEGRATOR_ADAPTIVE);
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(parts, nullptr);
        for (int f = 1; f <= 3; ++f) {
            Advance_Frame(*whole);
            EXPECT_EQ(whole->frames_since_start, f) << step;
            int calls = 0;
            while (Advance_Frame_Part(*parts, 2) == 0) ASSERT_LT(++calls, 10) << step;
            EXPECT_EQ(parts->frames_since_start, f) << step;
        }
        for (int k = 1; k < whole->state_length; ++k) EXPECT_TRUE(std::isnan(whole->Current_State[k])) << step;
        EXPECT_EQ(std::isnan(step), std::isnan(whole->Current_State[0])) << step;
    }
}

// ---- The chaos indicators --------------------------------------------------------

// The variational equations go through the same steps, the step chosen by
// the state alone: the state keeps its bits with the indicators running,
// and a Kepler orbit's MEGNO tends to 2.
TEST(Adaptive, TheIndicatorsLeaveTheStateAloneAndFindAKeplerOrbitRegular)
{
    System_Ptr plain = Loaded("unstable.txt", INTEGRATOR_ADAPTIVE);
    System_Ptr watched = Loaded("unstable.txt", INTEGRATOR_ADAPTIVE);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(watched, nullptr);
    ASSERT_EQ(Start_Chaos_Indicators(*watched, 7), 1);
    for (int f = 0; f < 10000; ++f) {
        Advance_Frame(*plain);
        Advance_Frame(*watched);
    }
    EXPECT_EQ(std::memcmp(plain->Current_State, watched->Current_State, sizeof(double) * plain->state_length), 0);
    std::printf("unstable.txt after 10000 frames: MEGNO %.3f, Lyapunov estimate %.4f per time unit\n", Megno(*watched),
                Lyapunov_Estimate(*watched));
    EXPECT_GT(Megno(*watched), 4.0);

    System_Ptr kepler =
        Described(1.0, {0.0}, {{1.0, 0.3, 0, 0, 0, 0}}, 2 * M_PI / 20, 20, FRAME_HELIOCENTRIC, INTEGRATOR_ADAPTIVE);
    ASSERT_NE(kepler, nullptr);
    ASSERT_EQ(Start_Chaos_Indicators(*kepler, 1), 1);
    for (int f = 0; f < 2000; ++f) Advance_Frame(*kepler);
    std::printf("a Kepler orbit, e = 0.3, 2000 orbits: MEGNO %.4f\n", Megno(*kepler));
    EXPECT_NEAR(Megno(*kepler), 2.0, 0.05);
}

// The overlap zone of a planet of mass ratio 1e-3: test bodies at a = 1.05
// to 1.60 (Jacobi elements), 2000 orbits each with MEGNO. Wisdom's (1980)
// resonance overlap puts the chaotic zone's edge at 1.3 mu^(2/7) = 0.18
// from the orbit: chaotic (MEGNO past 4, or thrown out) to 1.20, regular
// (MEGNO near 2) beyond.
TEST(Adaptive, TheOverlapZoneScan)
{
    const double mu = 1e-3;
    double seconds_total = 0.0;
    int points = 0;
    for (int k = 0; k <= 11; ++k) {
        const double a = 1.05 + 0.05 * k;
        System_Ptr s = Described(1.0 - mu, {mu, 0.0}, {{1.0, 0, 0, 0, 0, 0}, {a, 0, 0, 90, 0, 0}}, 2 * M_PI / 100, 100,
                                 FRAME_JACOBI, INTEGRATOR_ADAPTIVE);
        ASSERT_NE(s, nullptr);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(Start_Chaos_Indicators(*s, 0), 1);
        bool escaped = false;
        for (int f = 0; f < 2000 && !escaped; ++f) {
            Advance_Frame(*s);
            const double* x = s->Current_State;
            escaped = !(x[4] * x[4] + x[5] * x[5] + x[6] * x[6] < 100.0 * 100.0);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        seconds_total += seconds;
        ++points;
        const double megno = Megno(*s);
        const bool chaotic = escaped || !(megno < 4.0);
        std::printf("a = %.2f: MEGNO %8.3f%s, %.3f s\n", a, megno, escaped ? " (thrown out)" : "", seconds);
        if (a < 1.205) EXPECT_TRUE(chaotic) << a;
        else EXPECT_NEAR(megno, 2.0, 0.5) << a;
    }
    std::printf("the scan: %.3f s a point on average\n", seconds_total / points);
}

// ---- Copies and images -----------------------------------------------------------

// A copy taken between frames or in the middle of one, with the indicators
// or without, goes on with the original's bits: the image carries the
// integrator, the next step and the predictor. An image of a system on the
// fixed steps is the one written before the adaptive steps existed
// ("ORRERYS2"); one cut short anywhere in the new fields is refused.
TEST(Adaptive, CopiesGoOnWithTheSameSteps)
{
    for (const bool indicators : {false, true}) {
        for (const long long part : {0LL, 3LL}) {
            System_Ptr s = Loaded("unstable.txt", INTEGRATOR_ADAPTIVE);
            ASSERT_NE(s, nullptr);
            s->steps_per_frame = 1000;  // frames of many adaptive steps
            if (indicators) {
                ASSERT_EQ(Start_Chaos_Indicators(*s, 3), 1);
            }
            for (int f = 0; f < 16; ++f) Advance_Frame(*s);  // through the first encounter
            if (part > 0) {
                ASSERT_EQ(Advance_Frame_Part(*s, part), 0);
            }
            System_Ptr copy(Copy_System(*s));
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->integrator, INTEGRATOR_ADAPTIVE);
            for (int f = 0; f < 4; ++f) {
                Advance_Frame_Part(*s, 1LL << 40);
                Advance_Frame_Part(*copy, 1LL << 40);
            }
            EXPECT_EQ(std::memcmp(s->Current_State, copy->Current_State, sizeof(double) * s->state_length), 0)
                << indicators << " " << part;
            if (indicators) {
                EXPECT_EQ(std::memcmp(s->Variation, copy->Variation, sizeof(double) * Variation_Length(*s)), 0);
            }
        }
    }

    System_Ptr fixed = Loaded("unstable.txt", INTEGRATOR_YOSHIDA6);
    ASSERT_NE(fixed, nullptr);
    std::vector<unsigned char> bytes;
    Write_System_Image(*fixed, bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "ORRERYS2");

    System_Ptr adaptive = Loaded("unstable.txt", INTEGRATOR_ADAPTIVE);
    ASSERT_NE(adaptive, nullptr);
    adaptive->steps_per_frame = 1000;
    for (int f = 0; f < 10; ++f) Advance_Frame(*adaptive);
    ASSERT_EQ(Advance_Frame_Part(*adaptive, 2), 0);
    std::vector<unsigned char> image;
    Write_System_Image(*adaptive, image);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "ORRERYS3");
    const size_t tail = 4 + 4 + 8 * (2 * static_cast<size_t>(Adaptive_Memory_Length(adaptive->state_length)) + 1);
    std::string error;
    for (size_t cut = 1; cut <= tail; cut += cut < 16 ? 1 : 97) {
        System_Ptr read(Read_System_Image(image.data(), image.size() - cut, error));
        EXPECT_EQ(read, nullptr) << cut;
    }
    std::vector<unsigned char> wrong = image;
    wrong[image.size() - tail] = 7;  // no such integrator
    EXPECT_EQ(System_Ptr(Read_System_Image(wrong.data(), wrong.size(), error)), nullptr);
    EXPECT_NE(error.find("integrator"), std::string::npos) << error;
    System_Ptr whole(Read_System_Image(image.data(), image.size(), error));
    ASSERT_NE(whole, nullptr) << error;
    EXPECT_EQ(whole->frame_end, adaptive->frame_end);
}

// ---- The Work File's item ----------------------------------------------------------

// `Integrator`, then a word in either case; another word leaves the fixed
// steps; a later read without the item goes back to them.
TEST(Adaptive, TheWorkFileItemChoosesTheIntegrator)
{
    const std::string path = ::testing::TempDir() + "orrery_integrator_item.txt";
    const std::string body = "n =\n1\nh =\n0.01\nk =\n3\nm0 =\n1\nbodies =\n1e-3 1.0 0.1 5 30 40 50 0.05\np =\n1\ne =\n1\n";
    struct Case {
        const char* extra;
        int32_t integrator;
    } cases[] = {
        {"Integrator =\nadaptive\n", INTEGRATOR_ADAPTIVE},
        {"Names =\nStar\nPlanet\nIntegrator = ADAPTIVE\n", INTEGRATOR_ADAPTIVE},
        {"Integrator =\nyoshida6\n", INTEGRATOR_YOSHIDA6},
        {"Integrator =\nrk4\n", INTEGRATOR_YOSHIDA6},
        {"", INTEGRATOR_YOSHIDA6},
    };
    System_Ptr s(Create_System(0));
    for (const Case& c : cases) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs((body + c.extra).c_str(), f);
        std::fclose(f);
        ASSERT_EQ(Read_Config(*s, path.c_str(), s->Element_Table).code, 0) << c.extra;
        EXPECT_EQ(s->integrator, c.integrator) << c.extra;
    }
    std::remove(path.c_str());
}

// The integrators' table: each kind's word names it back, a kind there is
// none of is refused and changes nothing; a frame made from a state of the
// caller's (the playback's review) has the live frame's bits with either
// integrator, whole or in parts; the live frame's parts count the steps as
// each integrator counts them.
TEST(Integrators, EachKindThroughTheOneTable)
{
    for (const int32_t kind : {INTEGRATOR_YOSHIDA6, INTEGRATOR_ADAPTIVE}) {
        EXPECT_EQ(Integrator_Of_Name(Integrator_Name(kind)), kind);
        EXPECT_EQ(Integrator_Fixed_Steps(kind), kind == INTEGRATOR_YOSHIDA6);
    }
    EXPECT_STREQ(Integrator_Name(2), "unknown");
    EXPECT_STREQ(Integrator_Name(-1), "unknown");
    EXPECT_EQ(Integrator_Of_Name("euler"), -1);
    EXPECT_EQ(Integrator_Of_Name(nullptr), -1);

    for (const int32_t kind : {INTEGRATOR_YOSHIDA6, INTEGRATOR_ADAPTIVE}) {
        SCOPED_TRACE(Integrator_Name(kind));
        System_Ptr live = Loaded("unstable.txt", kind);
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(Set_Integrator(*live, 2), 0);
        EXPECT_EQ(Set_Integrator(*live, -1), 0);
        EXPECT_EQ(live->integrator, kind);
        const int length = live->state_length;
        EXPECT_EQ(Free_Frame_Memory_Length(*live), kind == INTEGRATOR_ADAPTIVE ? Adaptive_Memory_Length(length) : 0);
        for (const long long part : {1LL, 7LL, 1000000LL}) {
            SCOPED_TRACE(part);
            // The free frames start as a live frame after Set_Integrator
            // does: from no memory.
            std::vector<double> state(live->Current_State, live->Current_State + length);
            std::vector<double> memory(static_cast<size_t>(Free_Frame_Memory_Length(*live)), 0.0);
            Free_Frame frame = {state.data(), memory.data(), 0.0, 0, 1};
            System_Ptr whole = Loaded("unstable.txt", kind);
            ASSERT_NE(whole, nullptr);
            for (int f = 0; f < 3; ++f) {
                bool finished = false;
                long long calls = 0;
                while (!finished && calls < 100000) {
                    EXPECT_GT(Free_Frame_Part(*live, frame, part, finished), 0);
                    calls = calls + 1;
                }
                ASSERT_TRUE(finished);
                frame.steps = 0;
                const long long before = whole->adaptive_steps;
                long long counted = 0;
                ASSERT_EQ(Advance_Frame_Part(*whole, LLONG_MAX / 2, &counted), 1);
                EXPECT_EQ(counted, kind == INTEGRATOR_ADAPTIVE ? whole->adaptive_steps - before
                                                                : static_cast<long long>(whole->steps_per_frame));
                EXPECT_EQ(std::memcmp(state.data(), whole->Current_State, sizeof(double) * length), 0) << "frame " << f;
            }
        }
    }
}
