// The chaos indicators, against the physics: MEGNO tends to 2 for a Kepler
// orbit and for regular planetary systems, the Lyapunov estimate falls as
// ln(t)/t there, MEGNO grows as lambda t / 2 in a chaotic system; the
// tangent is the derivative of the integrator's step (central differences).
// And against the state: with them running the state keeps its bits, the
// small steps in registers give the general steps' bits, with and without
// the variational equations, and a copy goes on with the same deviation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/core_testing.h"
#include "scenario/scenario.h"
#include "analysis/analysis.h"

namespace {

System_Ptr Loaded(const std::string& file, int history = 0)
{
    System_Ptr system(Create_System(history));
    const std::string path = std::string(SOURCE_DIR) + "/" + file;
    if (system == nullptr || Read_Config(*system, path.c_str(), system->Element_Table).code != 0 ||
        Build_States(*system) != 1)
        system.reset();
    return system;
}

// A system of a central mass and bodies on the given elements (a e incl M om
// Om, degrees), heliocentric, as a Work File would give it.
System_Ptr Described(double m0, const std::vector<double>& masses, const std::vector<std::vector<double>>& elements,
                     double step, int steps_per_frame, int history = 0)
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
    d.frame = FRAME_HELIOCENTRIC;
    System_Ptr system(Create_System(history));
    if (system == nullptr || Load_System(*system, d) != 0 || Build_States(*system) != 1) system.reset();
    return system;
}

std::vector<double> State(const System& s) { return std::vector<double>(s.Current_State, s.Current_State + s.state_length); }

std::vector<double> Variation(const System& s)
{
    return std::vector<double>(s.Variation, s.Variation + Variation_Length(s));
}

// Bit for bit, a NaN matching any NaN (IEEE arithmetic leaves a NaN's
// payload open, and compilers may swap the operands of a sum).
bool Same_Bits(const double* a, const double* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::isnan(a[i]) ? !std::isnan(b[i]) : std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
    return true;
}
bool Same_Bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && Same_Bits(a.data(), b.data(), a.size());
}

void Advance(System& s, long long frames)
{
    for (long long f = 0; f < frames; ++f) Advance_Frame(s);
}

// ---- The state keeps its bits ---------------------------------------------------

// Every kind of system: the small steps of 1 to 8 bodies, the general ones
// of more, a close encounter, a test body; frames whole and in parts.
TEST(Chaos, TheStateKeepsItsBitsWithTheIndicators)
{
    struct Case {
        const char* file;
        int frames;
    };
    const Case cases[] = {{"Sun.txt", 1500},          {"gliese876.txt", 1500}, {"unstable.txt", 3000},
                          {"kepler-9.txt", 1500},     {"HD106315.txt", 1500},  {"user_program.txt", 1500},
                          {"bench/planets99.txt", 20}, {"bench/planets6.txt", 800}};
    for (const Case& c : cases) {
        System_Ptr plain = Loaded(c.file, HISTORY_ROWS), with = Loaded(c.file, HISTORY_ROWS),
                   parts = Loaded(c.file, HISTORY_ROWS);
        ASSERT_TRUE(plain && with && parts) << c.file;
        ASSERT_EQ(Start_Chaos_Indicators(*with, 11), 1);
        ASSERT_EQ(Start_Chaos_Indicators(*parts, 11), 1);
        Advance(*plain, c.frames);
        Advance(*with, c.frames);
        for (int f = 0; f < c.frames;) f += Advance_Frame_Part(*parts, 3) == 1 ? 1 : 0;
        EXPECT_TRUE(Same_Bits(State(*with), State(*plain))) << c.file;
        EXPECT_TRUE(Same_Bits(State(*parts), State(*plain))) << c.file << ", in parts";
        ASSERT_EQ(with->history_rows, plain->history_rows);
        EXPECT_EQ(std::memcmp(History_Row(*with, 0), History_Row(*plain, 0),
                              sizeof(double) * plain->history_rows * plain->history_stride),
                  0)
            << c.file;
        // The deviation too goes the same way whole or in parts.
        EXPECT_TRUE(Same_Bits(Variation(*parts), Variation(*with))) << c.file;
        EXPECT_TRUE(std::isfinite(Megno(*with))) << c.file;
    }
}

// ---- The small steps in registers ------------------------------------------------

enum Kind { PLANETARY, RANDOM, QUARTER, SPECIAL };

// N bodies of a kind: PLANETARY about a central mass of 1, RANDOM masses
// and places (a central mass that is no power of two), QUARTER a central
// mass of 0.25, SPECIAL exact zeros, a test body and one with no velocity.
void Make(System& s, int N, Kind kind, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> m(N + 1);
    m[0] = kind == RANDOM ? 0.5 + std::fabs(u(rng)) : kind == QUARTER ? 0.25 : 1.0;
    for (int j = 1; j <= N; ++j) m[j] = kind == RANDOM ? 0.1 * std::fabs(u(rng)) : 1e-3 * std::fabs(u(rng));
    if (kind == SPECIAL) m[N] = 0.0;
    ASSERT_EQ(Setup_Bodies(s, N, m.data()), 1);
    Free_State_Vector(s.Current_State);
    Free_State_Vector(s.Next_State);
    s.Current_State = Create_State_Vector(s.state_length);
    s.Next_State = Create_State_Vector(s.state_length);
    Reset_History(s);
    double* state = s.Current_State;
    state[0] = u(rng);
    for (int j = 1; j <= N; ++j) {
        const double r = 0.6 + 0.25 * j, phase = 2.4 * j + u(rng);
        for (int c = 0; c < 3; ++c) {
            double x = c == 0 ? r * std::cos(phase) : c == 1 ? r * std::sin(phase) : 0.02 * u(rng);
            double v = c == 0 ? -std::sin(phase) / std::sqrt(r) : c == 1 ? std::cos(phase) / std::sqrt(r) : 0.01 * u(rng);
            if (kind == RANDOM) x = x + 0.1 * u(rng), v = v + 0.1 * u(rng);
            if (kind == SPECIAL && c == 2) x = v = 0.0;
            if (kind == SPECIAL && j == 1) v = 0.0;
            state[Position_Index(j, c)] = x;
            state[s.coordinate_count + Position_Index(j, c)] = v;
        }
    }
}

struct Snapshot {
    std::vector<double> state, variation, derivative, to_central, central_cube, central_fifth, pairs;
};

Snapshot Taken(const System& s, const double* state, const double* variation)
{
    const int N = s.Bodies;
    Snapshot k;
    k.state.assign(state, state + s.state_length);
    if (variation != nullptr) k.variation.assign(variation, variation + Variation_Length(s));
    k.derivative.assign(s.Work_Derivative, s.Work_Derivative + s.state_length);
    k.to_central.assign(s.To_Central + 1, s.To_Central + 1 + s.coordinate_count);
    k.central_cube.assign(s.Central_Inv_Cube + 1, s.Central_Inv_Cube + 1 + N);
    k.central_fifth.assign(s.Central_Inv_Fifth + 1, s.Central_Inv_Fifth + 1 + N);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j)
            for (double v : {s.Pair_Inv_Cube[i][j], s.Pair_Inv_Fifth[i][j], s.Pair_Delta[0][i][j],
                             s.Pair_Delta[1][i][j], s.Pair_Delta[2][i][j]})
                k.pairs.push_back(v);
    return k;
}

void Expect_Same(const Snapshot& a, const Snapshot& b, const std::string& what)
{
    EXPECT_TRUE(Same_Bits(a.state, b.state)) << what << ": the state";
    EXPECT_TRUE(Same_Bits(a.variation, b.variation)) << what << ": the variation";
    EXPECT_TRUE(Same_Bits(a.derivative, b.derivative)) << what << ": Work_Derivative";
    EXPECT_TRUE(Same_Bits(a.to_central, b.to_central)) << what << ": To_Central";
    EXPECT_TRUE(Same_Bits(a.central_cube, b.central_cube)) << what << ": Central_Inv_Cube";
    EXPECT_TRUE(Same_Bits(a.central_fifth, b.central_fifth)) << what << ": Central_Inv_Fifth";
    EXPECT_TRUE(Same_Bits(a.pairs, b.pairs)) << what << ": the pair tables";
}

// Steps of 1 to 8 bodies with the model's evaluation (in registers where the
// processor has AVX-512) against the general steps around each compiled
// evaluation, state, deviation and the tables the last evaluation leaves,
// bit for bit; one call of many steps and many calls of one.
TEST(Chaos, SmallStepsGiveTheGeneralStepsBits)
{
    std::vector<Derivative_Function> general = {Compute_Accelerations_Portable};
    if (Accelerations_Have_AVX2()) general.push_back(Compute_Accelerations_AVX2);
    if (Accelerations_Have_AVX512()) general.push_back(Compute_Accelerations_AVX512);
    std::mt19937_64 rng(34);
    const int steps = 257;  // past the small steps' 64 put-off sums
    for (int N = 1; N <= 9; ++N)
        for (int kind = PLANETARY; kind <= SPECIAL; ++kind)
            for (const bool tangent : {false, true}) {
                const std::string what = "N=" + std::to_string(N) + " kind " + std::to_string(kind) +
                                         (tangent ? ", variational" : ", plain");
                const System_Ptr held(Create_System(0));
                System& s = *held;
                Make(s, N, static_cast<Kind>(kind), rng);
                if (tangent) {
                    ASSERT_EQ(Start_Chaos_Indicators(s, 1000 + N), 1);
                }
                const std::vector<double> start = State(s);
                const std::vector<double> deviation = tangent ? Variation(s) : std::vector<double>();
                const double h = kind == RANDOM ? 3e-3 : 1e-2;
                auto run = [&](bool one_by_one) {
                    std::vector<double> state = start, variation = deviation;
                    double* dv = tangent ? variation.data() : nullptr;
                    if (one_by_one) {
                        for (int k = 0; k < steps; ++k)
                            if (tangent) Integrator_Step_Variational(s, state.data(), dv, h);
                            else Integrator_Step(s, state.data(), h);
                    } else if (tangent) {
                        Integrator_Steps_Variational(s, state.data(), dv, steps, h);
                    } else {
                        Integrator_Steps(s, state.data(), steps, h);
                    }
                    return Taken(s, state.data(), dv);
                };
                s.derivative_function = Compute_Accelerations;
                const Snapshot small = run(false);
                Expect_Same(run(true), small, what + ", one step a call");
                for (Derivative_Function path : general) {
                    s.derivative_function = path;
                    Expect_Same(run(false), small, what + ", a general step");
                }
                s.derivative_function = Compute_Accelerations;
            }
}

// ---- The tangent is the step's derivative ---------------------------------------

// One step's tangent map applied to a deviation d, against central
// differences of the step itself, (step(x + eps d) - step(x - eps d)) /
// (2 eps): their difference is of order eps^2 and the rounding's 1e-16 /
// eps. A tangent that left out the central body's place (it moves with
// every body by the barycentre condition, by m_j / m0) is off by that much.
TEST(Chaos, TheTangentIsTheStepsDerivative)
{
    std::mt19937_64 rng(2);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int N : {1, 2, 3, 5, 8, 12}) {
        for (const bool small : {true, false}) {
            const System_Ptr held(Create_System(0));
            System& s = *held;
            std::vector<double> m(N + 1, 0.0);
            m[0] = 0.75;
            for (int j = 1; j <= N; ++j) m[j] = 0.02 * j;  // heavy planets: the central body moves
            ASSERT_EQ(Setup_Bodies(s, N, m.data()), 1);
            s.Current_State = Create_State_Vector(s.state_length);
            for (int j = 1; j <= N; ++j)
                for (int c = 0; c < 3; ++c) {
                    const double r = 1.0 + 0.4 * j, phase = 1.7 * j;
                    s.Current_State[Position_Index(j, c)] =
                        c == 0 ? r * std::cos(phase) : c == 1 ? r * std::sin(phase) : 0.05 * g(rng);
                    s.Current_State[s.coordinate_count + Position_Index(j, c)] =
                        c == 0 ? -std::sin(phase) / std::sqrt(r) : c == 1 ? std::cos(phase) / std::sqrt(r) : 0.0;
                }
            ASSERT_EQ(Start_Chaos_Indicators(s, 5), 1);
            if (!small) s.derivative_function = Compute_Accelerations_Portable;
            const int M2 = 2 * s.coordinate_count;
            const double h = 0.02, eps = 1e-6;
            std::vector<double> x = State(s), d(M2 + 1);
            for (int k = 1; k <= M2; ++k) d[k] = s.Variation[k];
            std::vector<double> plus = x, minus = x;
            for (int k = 1; k <= M2; ++k) {
                plus[k] = x[k] + eps * d[k];
                minus[k] = x[k] - eps * d[k];
            }
            for (int step = 0; step < 3; ++step) {
                Integrator_Step(s, plus.data(), h);
                Integrator_Step(s, minus.data(), h);
            }
            std::vector<double> state = x;
            for (int step = 0; step < 3; ++step) Integrator_Step_Variational(s, state.data(), s.Variation, h);
            double worst = 0.0, size = 0.0;
            for (int k = 1; k <= M2; ++k) {
                const double difference = (plus[k] - minus[k]) / (2 * eps);
                worst = std::fmax(worst, std::fabs(difference - s.Variation[k]));
                size = std::fmax(size, std::fabs(s.Variation[k]));
            }
            std::printf("N = %d, %s: the tangent differs from central differences by %.2g of its size\n", N,
                        small ? "small steps" : "general steps", worst / size);
            EXPECT_LT(worst, 1e-7 * size) << "N=" << N << (small ? " small steps" : " general steps");
            // And the state beside it is the plain steps' state.
            std::vector<double> plain = x;
            for (int step = 0; step < 3; ++step) Integrator_Step(s, plain.data(), h);
            EXPECT_TRUE(Same_Bits(state, plain)) << "N=" << N;
        }
    }
}

// ---- Against the physics ---------------------------------------------------------

// A Kepler orbit is regular: its deviation grows linearly (the shear of the
// orbits' periods), so MEGNO tends to 2 and the Lyapunov estimate is
// ln(|delta|)/t = (ln t + O(1))/t. Both for a test body and for a planet
// whose star moves about the barycentre, circular and eccentric.
TEST(Chaos, AKeplerOrbitTendsToTwo)
{
    struct Case {
        double mass, e;
    };
    for (const Case c : {Case{0.0, 0.0}, Case{0.0, 0.3}, Case{1e-3, 0.6}}) {
        System_Ptr s = Described(1.0, {c.mass}, {{1.0, c.e, 10.0, 40.0, 70.0, 20.0}}, 2 * M_PI / 200, 200);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(Start_Chaos_Indicators(*s, 3), 1);
        // The frame is one orbit: at orbits 10, 30, 100, ... 3000.
        std::vector<double> offsets;
        double last_gap = 1e9;
        long long done = 0;
        for (long long orbits : {10, 30, 100, 300, 1000, 3000}) {
            Advance(*s, orbits - done);
            done = orbits;
            const double t = Chaos_Time(*s), gap = std::fabs(Megno(*s) - 2.0);
            offsets.push_back(Lyapunov_Estimate(*s) * t - std::log(t));
            if (orbits >= 100) {
                EXPECT_LT(gap, last_gap * 1.5) << "e=" << c.e << " at " << orbits << " orbits";
            }
            last_gap = gap;
        }
        std::printf("a Kepler orbit, e = %.1f, mass %g: MEGNO %.5f after 3000 orbits, lambda t - ln t from %.2f to "
                    "%.2f over orbits 10 to 3000, lambda %.3g per time unit\n",
                    c.e, c.mass, Megno(*s), *std::min_element(offsets.begin(), offsets.end()),
                    *std::max_element(offsets.begin(), offsets.end()), Lyapunov_Estimate(*s));
        EXPECT_LT(last_gap, 0.01) << "e=" << c.e << ": MEGNO " << Megno(*s) << " after 3000 orbits";
        // ln t grows by ln 300 = 5.7 over the run; lambda t - ln t stays
        // within a band a sixth of that (no growth at all would move it by
        // 5.7 down, an exponential one up without bound).
        const double low = *std::min_element(offsets.begin(), offsets.end());
        const double high = *std::max_element(offsets.begin(), offsets.end());
        EXPECT_LT(high - low, 1.0) << "e=" << c.e;
    }
}

// Regular planetary systems: the Solar System over 300 years and Gliese 876,
// in its Laplace resonance, over 17 years: MEGNO within a few per cent of 2.
TEST(Chaos, RegularSystemsTendToTwo)
{
    struct Case {
        const char* file;
        long long frames;
    };
    for (const Case c : {Case{"Sun.txt", 470000}, Case{"gliese876.txt", 1000000}}) {
        System_Ptr s = Loaded(c.file);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(Start_Chaos_Indicators(*s, 0), 1);
        Advance(*s, c.frames);
        std::printf("%s: MEGNO %.5f after %.0f time units\n", c.file, Megno(*s), Chaos_Time(*s));
        EXPECT_NEAR(Megno(*s), 2.0, 0.04) << c.file << " after " << Chaos_Time(*s) << " time units";
    }
}

// The smallest distance between two of the bodies, the central body
// included, where the barycentre condition puts it.
double Closest_Pair(const System& s)
{
    const int N = s.Bodies;
    std::vector<double> x(3 * (N + 1));
    double sum[3] = {0, 0, 0};
    for (int j = 1; j <= N; ++j)
        for (int c = 0; c < 3; ++c) {
            x[3 * j + c] = s.Current_State[Position_Index(j, c)];
            sum[c] = sum[c] + s.Mass[j] * x[3 * j + c];
        }
    for (int c = 0; c < 3; ++c) x[c] = -sum[c] / s.Mass[0];
    double closest = 1e300;
    for (int i = 0; i <= N; ++i)
        for (int j = i + 1; j <= N; ++j) {
            const double d0 = x[3 * i] - x[3 * j], d1 = x[3 * i + 1] - x[3 * j + 1], d2 = x[3 * i + 2] - x[3 * j + 2];
            closest = std::fmin(closest, std::sqrt(d0 * d0 + d1 * d1 + d2 * d2));
        }
    return closest;
}

// unstable.txt: four giants whose first close encounter (two nearer than
// 0.2 au, 1.7 of the inner pair's mutual Hill radii) makes the system chaotic. After
// it MEGNO grows about linearly, as lambda t / 2 with the Lyapunov estimate
// lambda (Cincotta and Simó): the slope of a straight line fitted to it
// matches lambda / 2 within a fifth, and the line fits it well.
TEST(Chaos, UnstableGrowsLinearlyAfterItsFirstEncounter)
{
    System_Ptr s = Loaded("unstable.txt");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Start_Chaos_Indicators(*s, 1), 1);
    double first_encounter = -1.0;
    std::vector<double> t, Y;
    for (int frame = 1; frame <= 60000; ++frame) {
        Advance_Frame(*s);
        if (first_encounter < 0 && Closest_Pair(*s) < 0.2) first_encounter = Chaos_Time(*s);
        if (first_encounter >= 0 && Chaos_Time(*s) > first_encounter + 50 && frame % 100 == 0) {
            t.push_back(Chaos_Time(*s));
            Y.push_back(Megno(*s));
        }
    }
    ASSERT_GT(first_encounter, 0.0);
    ASSERT_GT(t.size(), 100u);
    const double n = static_cast<double>(t.size());
    double st = 0, sy = 0, stt = 0, sty = 0, syy = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        st += t[k];
        sy += Y[k];
        stt += t[k] * t[k];
        sty += t[k] * Y[k];
        syy += Y[k] * Y[k];
    }
    const double slope = (n * sty - st * sy) / (n * stt - st * st);
    const double r = (n * sty - st * sy) / std::sqrt((n * stt - st * st) * (n * syy - sy * sy));
    const double lambda = Lyapunov_Estimate(*s);
    std::printf("unstable.txt: first encounter at t = %.1f, then MEGNO %.2f -> %.2f, slope %.4f per time unit, "
                "lambda / 2 = %.4f, correlation %.4f\n",
                first_encounter, Y.front(), Y.back(), slope, lambda / 2, r);
    EXPECT_GT(r, 0.97);
    EXPECT_NEAR(slope, lambda / 2, 0.2 * lambda / 2);
    EXPECT_GT(Y.back(), 10.0);
}

// The chaotic zone about a planet's orbit: test bodies on circular orbits
// in its plane are chaotic (MEGNO above 4 after thousands of orbits) where
// the first-order resonances j:j+1 overlap (or are thrown out), within
//     |a - a_p| / a_p = c mu^(2/7)
// of the planet's orbit, mu its mass ratio: c = 1.3 from the overlap
// criterion (Wisdom 1980, AJ 85, 1122), c = 1.5 from the numerical
// experiments of Duncan, Quinn and Tremaine (1989, Icarus 82, 402). For a
// planet of a thousandth and of a hundred-thousandth of the star's mass,
// the edge of the zone on each side (the farthest distance from the orbit
// where at least half of the four phases tried are chaotic, and half of
// those within 0.2 of Wisdom's width inside it: single resonances farther
// out are not the zone) lies between c = 1.0 and 2.3; on the inner side it
// scales as mu^(2/7) (the exponent measured between the two masses within
// 0.04 of 2/7, apart from the Hill radius's 1/3); nearer than 0.7 of
// Wisdom's width most points are chaotic, beyond 1.8 of it hardly any.
TEST(Chaos, TheChaoticZoneHasTheWidthOfTheResonanceOverlap)
{
    struct Mass {
        double mu;
        int orbits;
    };
    const int steps_per_orbit = 100, spread = 35, phases = 4;
    double inner_edge[2] = {0, 0};
    int m = 0;
    for (const Mass planet : {Mass{1e-3, 2000}, Mass{1e-5, 3000}}) {
        const double w = 1.3 * std::pow(planet.mu, 2.0 / 7.0);
        System_Ptr system = Described(1.0, {planet.mu, 0.0}, {{1.0, 0, 0, 0, 0, 0}, {1.5, 0, 0, 0, 0, 0}},
                                      2 * M_PI / steps_per_orbit, steps_per_orbit);
        ASSERT_NE(system, nullptr);
        const System_Ptr base(Map_Base(*system));
        for (const int side : {-1, 1}) {
            Map_Definition map;
            map.body = 2;
            map.x_element = MAP_A;
            map.y_element = MAP_M;
            std::vector<double> distance;
            for (int k = 0; k < spread; ++k) {
                distance.push_back(w * (0.3 + 1.7 * k / (spread - 1)));
                map.x_values.push_back(1.0 + side * distance.back());
            }
            for (int p = 0; p < phases; ++p) map.y_values.push_back(360.0 * (p + 0.5) / phases);
            map.frames = planet.orbits;
            map.encounter = 0;
            std::string error;
            ASSERT_EQ(Map_Check(*base, map, error), 0) << error;
            std::vector<Map_Point> points(static_cast<size_t>(Map_Points(map)));
            Map_Progress progress;
            Map_Run(*base, map, 0, Map_Points(map), 0, points.data(), progress);
            // A test body thrown out of the system (an escape, or a state
            // no longer finite after a collision) is chaotic too.
            std::vector<double> chaotic(spread, 0.0);
            for (size_t k = 0; k < points.size(); ++k)
                if (points[k].status != MAP_COMPLETE || points[k].value > 4.0) chaotic[k % spread] += 1.0 / phases;
            double edge = 0.0, near = 0.0, far = 0.0;
            int nears = 0, fars = 0;
            for (int k = 0; k < spread; ++k) {
                double sum = 0;
                int count = 0;
                for (int j = 0; j <= k; ++j)
                    if (distance[j] >= distance[k] - 0.2 * w) sum += chaotic[j], ++count;
                if (chaotic[k] >= 0.5 && sum / count >= 0.5) edge = distance[k];
                if (distance[k] < 0.7 * w) near += chaotic[k], ++nears;
                if (distance[k] > 1.8 * w) far += chaotic[k], ++fars;
            }
            const double c = edge / std::pow(planet.mu, 2.0 / 7.0);
            std::printf("mu %g, %s side: the zone's edge %.4f from the orbit, c = %.2f (Wisdom 1.3, DQT 1.5); "
                        "chaotic %.0f%% within 0.7 of Wisdom's width, %.0f%% beyond 1.8\n",
                        planet.mu, side < 0 ? "inner" : "outer", edge, c, 100 * near / nears, 100 * far / fars);
            EXPECT_GT(c, 1.0) << planet.mu << " side " << side;
            EXPECT_LT(c, 2.3) << planet.mu << " side " << side;
            EXPECT_GT(near / nears, 0.6) << planet.mu << " side " << side;
            EXPECT_LT(far / fars, 0.1) << planet.mu << " side " << side;
            if (side < 0) inner_edge[m] = edge;
        }
        ++m;
    }
    const double exponent = std::log(inner_edge[0] / inner_edge[1]) / std::log(1e-3 / 1e-5);
    std::printf("the inner edge scales as mu^%.3f (2/7 = %.3f)\n", exponent, 2.0 / 7.0);
    EXPECT_NEAR(exponent, 2.0 / 7.0, 0.04);
}

// ---- The indicators' own bookkeeping ---------------------------------------------

// The deviation is of unit length in a direction given by the seed: the
// same seed the same direction, another seed another.
TEST(Chaos, SeedsGiveUnitDirections)
{
    System_Ptr a = Loaded("Sun.txt"), b = Loaded("Sun.txt");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(Start_Chaos_Indicators(*a, 42), 1);
    ASSERT_EQ(Start_Chaos_Indicators(*b, 42), 1);
    EXPECT_TRUE(Same_Bits(Variation(*a), Variation(*b)));
    EXPECT_NEAR(Deviation_Square(*a, a->Variation), 1.0, 1e-15);
    ASSERT_EQ(Start_Chaos_Indicators(*b, 43), 1);
    double dot = 0;
    for (int k = 1; k < a->integrator_length; ++k) dot += a->Variation[k] * b->Variation[k];
    EXPECT_LT(std::fabs(dot), 0.9);
    EXPECT_TRUE(std::isnan(Megno(*a)) && std::isnan(Lyapunov_Estimate(*a)));  // before a step
    EXPECT_EQ(Chaos_Time(*a), 0.0);
    Stop_Chaos_Indicators(*a);
    EXPECT_FALSE(Chaos_Indicators_Running(*a));
    EXPECT_TRUE(std::isnan(Megno(*a)));
    // A new model ends them: their deviation had the old one's size.
    ASSERT_TRUE(Chaos_Indicators_Running(*b));
    const double masses[3] = {1.0, 1e-3, 1e-3};
    ASSERT_EQ(Setup_Bodies(*b, 2, masses), 1);
    EXPECT_FALSE(Chaos_Indicators_Running(*b));
}

// A deviation of any length gives the same MEGNO (its equations are
// linear): one 1.5 * 2^300 times longer is renormalised by exact powers of
// two as it grows, and its ln |delta| goes on ln 1.5 + 300 ln 2 above the
// other's.
TEST(Chaos, RenormalisingChangesOnlyTheExponent)
{
    for (const char* file : {"unstable.txt", "bench/planets99.txt"}) {
        System_Ptr a = Loaded(file), b = Loaded(file);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(Start_Chaos_Indicators(*a, 9), 1);
        ASSERT_EQ(Start_Chaos_Indicators(*b, 9), 1);
        for (int k = 1; k < b->integrator_length; ++k) b->Variation[k] = 1.5 * std::ldexp(b->Variation[k], 300);
        b->Variation[b->integrator_length] = std::log(1.5) + 300 * std::log(2.0);  // its ln |delta(0)|
        const int frames = std::string(file) == "unstable.txt" ? 20000 : 30;
        Advance(*a, frames);
        Advance(*b, frames);
        const double* sums_a = a->Variation + a->integrator_length;
        const double* sums_b = b->Variation + b->integrator_length;
        EXPECT_GE(sums_b[1], 1.0) << file << ": renormalised";
        EXPECT_NEAR(Megno(*b), Megno(*a), 1e-9 * std::fabs(Megno(*a))) << file;
        EXPECT_NEAR(sums_b[0] - sums_a[0], std::log(1.5) + 300 * std::log(2.0), 1e-9 * std::fabs(sums_b[0])) << file;
        for (int k = 1; k < a->integrator_length; ++k) {
            const double scaled = 1.5 * std::ldexp(a->Variation[k], 300 - 300 * static_cast<int>(sums_b[1]));
            ASSERT_NEAR(b->Variation[k], scaled, 1e-9 * std::fabs(scaled) + 1e-300) << file << " slot " << k;
        }
    }
}

// ---- Copies and images ------------------------------------------------------------

// A copy made with the indicators running, at the end of a frame or inside
// one, goes on as the original does: state, deviation and sums, bit for bit.
TEST(Chaos, CopiesGoOnWithTheSameIndicators)
{
    for (const char* file : {"gliese876.txt", "bench/planets99.txt"}) {
        System_Ptr original = Loaded(file, 50);
        ASSERT_NE(original, nullptr);
        std::vector<unsigned char> image;
        Write_System_Image(*original, image);
        EXPECT_EQ(std::memcmp(image.data(), "ORRERYS2", 8), 0) << file << ": without the indicators";
        ASSERT_EQ(Start_Chaos_Indicators(*original, 4), 1);
        Advance(*original, 7);
        for (const bool inside : {false, true}) {
            if (inside) {
                ASSERT_EQ(Advance_Frame_Part(*original, 1), 0);
            }
            image.clear();
            Write_System_Image(*original, image);
            EXPECT_EQ(std::memcmp(image.data(), "ORRERYS2", 8), 0);
            std::string error;
            System_Ptr sent(Read_System_Image(image.data(), image.size(), error));
            System_Ptr copy(Copy_System(*original));
            ASSERT_TRUE(sent && copy) << error;
            ASSERT_TRUE(Chaos_Indicators_Running(*sent) && Chaos_Indicators_Running(*copy));
            EXPECT_EQ(Frame_Part_In_Progress(*sent), inside);
            System_Ptr twin(Copy_System(*original));
            Advance(*twin, 9);
            Advance(*sent, 9);
            Advance(*copy, 9);
            for (System* other : {sent.get(), copy.get()}) {
                EXPECT_TRUE(Same_Bits(State(*other), State(*twin))) << file;
                EXPECT_TRUE(Same_Bits(Variation(*other), Variation(*twin))) << file;
                EXPECT_EQ(Megno(*other), Megno(*twin));
            }
            // Cut short anywhere, the image is refused.
            for (size_t size = image.size() - 8 * Variation_Length(*original) - 12; size < image.size(); size += 5) {
                System_Ptr cut(Read_System_Image(image.data(), size, error));
                EXPECT_EQ(cut, nullptr) << size;
            }
        }
    }
}

// An image written before the indicators existed (tests/fixtures, the
// user_program Work File after 25 frames and 3 steps of the next) is read
// and goes on as the Work File loaded and advanced alike.
TEST(Chaos, ImagesFromBeforeTheIndicatorsAreRead)
{
    const std::string path = std::string(SOURCE_DIR) + "/tests/fixtures/user_program.image1";
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<unsigned char> bytes(1 << 16);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    std::string error;
    System_Ptr old(Read_System_Image(bytes.data(), bytes.size(), error));
    ASSERT_NE(old, nullptr) << error;
    EXPECT_FALSE(Chaos_Indicators_Running(*old));
    // Written again, its first fields are the old image's, the textures,
    // units and indicators after them (the reader ends every text buffer
    // with a zero, so those last bytes may differ from the first writing).
    std::vector<unsigned char> again;
    Write_System_Image(*old, again);
    ASSERT_GT(again.size(), bytes.size());
    EXPECT_EQ(std::memcmp(again.data(), "ORRERYS2", 8), 0);
    size_t differ = 0;
    for (size_t k = 8; k < bytes.size(); ++k) differ += again[k] != bytes[k];
    EXPECT_LT(differ, 110u);  // at most one a text buffer
    System_Ptr fresh = Loaded("user_program.txt");
    ASSERT_NE(fresh, nullptr);
    Advance(*fresh, 25);
    ASSERT_EQ(Advance_Frame_Part(*fresh, 3), 0);
    Advance(*fresh, 40);
    Advance(*old, 40);
    EXPECT_TRUE(Same_Bits(State(*old), State(*fresh)));
}

// ---- Bodies of mass 0 ------------------------------------------------------------

// A test body pulls nothing: the planet beside it moves with the bits it has
// alone. It is pulled: started at the planet's L4 point, 60 degrees ahead
// on its orbit, it stays there (librates about it) when the planet's mass
// ratio is below Routh's 0.0385, and leaves it above.
TEST(TestBodies, PullNothingAndArePulled)
{
    const std::vector<double> planet = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const std::vector<double> trojan = {1.0, 0.0, 0.0, 60.0, 0.0, 0.0};
    for (double mu : {1e-3, 0.01, 0.1}) {
        System_Ptr alone = Described(1.0, {mu}, {planet}, 2 * M_PI / 400, 40);
        System_Ptr with = Described(1.0, {mu, 0.0}, {planet, trojan}, 2 * M_PI / 400, 40);
        ASSERT_TRUE(alone && with);
        double farthest = 0.0;
        for (int frame = 1; frame <= 4000; ++frame) {  // 400 orbits
            Advance_Frame(*alone);
            Advance_Frame(*with);
            const double* p = with->Current_State;
            const double ahead = std::atan2(p[5], p[4]) - std::atan2(p[2], p[1]);
            const double degrees = std::remainder(ahead, 2 * M_PI) * 180 / M_PI;
            farthest = std::fmax(farthest, std::fabs(degrees - 60.0));
        }
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(alone->Current_State[1 + k], with->Current_State[1 + k]) << "mu " << mu;  // positions
            ASSERT_EQ(alone->Current_State[4 + k], with->Current_State[7 + k]) << "mu " << mu;  // velocities
        }
        std::printf("a test body started at L4 of a planet of mass ratio %g: at most %.1f degrees from it\n", mu,
                    farthest);
        if (mu < 0.0385) EXPECT_LT(farthest, 30.0) << "mu " << mu << ": a Trojan librates about L4";
        else EXPECT_GT(farthest, 60.0) << "mu " << mu << ": L4 is unstable";
    }
}

}  // namespace

// A map's size, columns times rows, is checked without overflow: up to 10
// million points, each axis 1 or more.
TEST(Maps, TheSizeIsCheckedWithoutOverflow)
{
    const long long most = std::numeric_limits<long long>::max();
    const struct {
        long long columns, rows;
        bool accepted;
    } cases[] = {{1, 1, true},           {100000, 100, true},   {100, 100000, true}, {10000000, 1, true},
                 {3162, 3162, true},     {3163, 3162, false},   {10000001, 1, false}, {100000, 100000, false},
                 {most, most, false},    {most, 2, false},      {2, most, false},     {0, 5, false},
                 {5, 0, false},          {-1, -10000000, false}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Map_Check_Size(c.columns, c.rows, error) == 0, c.accepted) << c.columns << " by " << c.rows;
        if (!c.accepted) {
            EXPECT_EQ(error, "a map has at most 10 million points (such as 1000 by 10000, or 3162 by 3162), not " +
                                 std::to_string(c.columns) + " by " + std::to_string(c.rows));
        }
    }
}

// A test body on an eccentric orbit beside a planet of a hundredth of the
// star's mass, 10 steps of P/200 a frame (P/20, P the planet's period).
// Between two frames it passes through the planet's Hill sphere and out
// again: a look between frames sees nothing, and the body, scattered, is
// reported as an escape two frames later. Looking after every step sees the
// encounter inside its frame. The reference is the same body integrated
// with steps 50 times smaller: the first frame in which it comes within the
// Hill radius, and when.
TEST(Maps, AnEncounterInsideAFrameIsSeen)
{
    const double pi = std::acos(-1.0), step = 2 * pi / 200, a = 0.66, e = 0.66;
    const std::vector<std::vector<double>> elements = {{1.0, 0, 0, 0, 0, 0}, {a, e, 0, 180, 0, 0}};
    System_Ptr system = Described(1.0, {0.01, 0.0}, elements, step, 10);
    ASSERT_NE(system, nullptr);
    const System_Ptr base(Map_Base(*system));
    Map_Definition map;
    map.body = 2;
    map.x_element = MAP_A;
    map.x_values = {a};
    map.y_element = MAP_E;
    map.y_values = {e};
    map.indicator = MAP_SURVIVAL;
    map.frames = 400;
    const Map_Point inside = Map_Run_Point(*base, map, 0, nullptr);
    map.checks = 1;
    const Map_Point between = Map_Run_Point(*base, map, 0, nullptr);
    EXPECT_EQ(between.status, MAP_ESCAPE) << "the encounter unseen between frames";
    EXPECT_EQ(inside.status, MAP_ENCOUNTER);
    EXPECT_LT(inside.frames, between.frames);
    EXPECT_EQ(inside.value, static_cast<double>(inside.frames));
    // The end's time lies inside the frame it is counted in.
    const double frame_time = 10 * step;
    EXPECT_GT(inside.time, (static_cast<double>(inside.frames) - 1) * frame_time);
    EXPECT_LE(inside.time, static_cast<double>(inside.frames) * frame_time + 1e-12);

    const double hill = std::cbrt(0.01 / 3.0) * 0.5 * (1.0 + a);
    const int fine_steps = 500;
    System_Ptr fine = Described(1.0, {0.01, 0.0}, elements, step / 50, fine_steps);
    ASSERT_NE(fine, nullptr);
    auto distance = [&](const double* x) {
        double s = 0;
        for (int c = 0; c < 3; ++c) s += std::pow(x[Position_Index(1, c)] - x[Position_Index(2, c)], 2);
        return std::sqrt(s);
    };
    long long first_frame = 0;
    double first_time = 0, least_at_frame_ends = 1e300;
    for (long long f = 1; f <= map.frames && first_frame == 0; ++f) {
        for (int k = 0; k < fine_steps; ++k) {
            const bool finished = Advance_Frame_Part(*fine, 1) == 1;
            const double* x = finished ? fine->Current_State : fine->Work_State;
            if (first_frame == 0 && distance(x) < hill) {
                first_frame = f;
                first_time = x[0];
            }
            if (finished && first_frame == 0) least_at_frame_ends = std::min(least_at_frame_ends, distance(x));
        }
    }
    EXPECT_EQ(first_frame, inside.frames) << "the frame the reference comes within the Hill radius";
    EXPECT_NEAR(inside.time, first_time, step) << "within one of the map's steps";
    EXPECT_GT(least_at_frame_ends, hill) << "outside at every frame's end before";
    // The map's own steps: outside at every frame's end up to that frame's
    // too, which is why the look between frames missed it.
    for (long long f = 1; f <= inside.frames; ++f) {
        Advance_Frame(*system);
        EXPECT_GT(distance(system->Current_State), hill) << "frame " << f;
    }
}

// Where the look between frames finds a point's end, looking inside the
// frames finds it at the same frame or earlier; at the same frame every bit
// of the point is the same, its MEGNO too. Only points that the frames
// missed change, to an end earlier.
TEST(Maps, LooksInsideFramesChangeOnlyTheEndsTheFramesMissed)
{
    System_Ptr system = Described(1.0, {0.01, 0.0}, {{1.0, 0, 0, 0, 0, 0}, {1.6, 0, 0, 180, 0, 0}}, 0.0314, 10);
    ASSERT_NE(system, nullptr);
    const System_Ptr base(Map_Base(*system));
    Map_Definition map;
    map.body = 2;
    map.x_element = MAP_A;
    map.x_values = Map_Grid(0.5, 2.5, 24);
    map.y_element = MAP_E;
    map.y_values = Map_Grid(0.0, 0.8, 10);
    map.frames = 150;
    const long long total = Map_Points(map);
    int same = 0, earlier = 0, ended = 0;
    for (const long long checks : {0LL, 3LL}) {
        for (long long k = 0; k < total; ++k) {
            map.checks = 1;
            const Map_Point frames = Map_Run_Point(*base, map, k, nullptr);
            map.checks = checks;
            const Map_Point steps = Map_Run_Point(*base, map, k, nullptr);
            if (frames.status != MAP_COMPLETE) ++ended;
            if (steps.frames == frames.frames && (frames.status != MAP_COMPLETE || steps.status == MAP_COMPLETE)) {
                ++same;
                EXPECT_EQ(steps.status, frames.status) << k;
                EXPECT_TRUE(Same_Bits(&steps.value, &frames.value, 1)) << k;
                EXPECT_TRUE(steps.time <= frames.time) << k;
            } else {
                ++earlier;
                EXPECT_NE(steps.status, MAP_COMPLETE) << k;
                EXPECT_LE(steps.frames, frames.frames) << k;
            }
        }
    }
    EXPECT_GT(same, 0);
    EXPECT_GT(ended, 0);
    EXPECT_GT(earlier, 0) << "ends that the frames miss";
}

// ---- On threads (also run under ThreadSanitizer) ------------------------------------

namespace {

// A map's points on four threads and on one: the same bits, point for point.
// With either integrator: the map's points use the base system's, the
// adaptive steps' values differing from the fixed steps'.
TEST(Threads, MapPointsOnThreadsGiveTheBitsOfOneThread)
{
    std::vector<double> fixed_values;
    for (const int32_t integrator : {INTEGRATOR_YOSHIDA6, INTEGRATOR_ADAPTIVE}) {
    System_Ptr system = Described(1.0, {0.01, 0.0}, {{1.0, 0, 0, 0, 0, 0}, {1.5, 0, 0, 180, 0, 0}}, 0.05, 10);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(Set_Integrator(*system, integrator), 1);
    const System_Ptr base(Map_Base(*system));
    ASSERT_EQ(base->integrator, integrator);
    Map_Definition map;
    map.body = 2;
    map.x_element = MAP_A;
    map.x_values = Map_Grid(0.7, 1.4, 6);
    map.y_element = MAP_E;
    map.y_values = Map_Grid(0.0, 0.2, 2);
    map.frames = 60;
    const long long total = Map_Points(map);
    std::vector<Map_Point> one(static_cast<size_t>(total)), four(static_cast<size_t>(total));
    Map_Progress first, second;
    EXPECT_EQ(Map_Run(*base, map, 0, total, 1, one.data(), first), 1);
    EXPECT_EQ(Map_Run(*base, map, 0, total, 4, four.data(), second), 4) << "the threads it ran on";
    EXPECT_EQ(first.done, total);
    EXPECT_EQ(second.done, total);
    int differing = 0;
    for (long long k = 0; k < total; ++k) {
        EXPECT_TRUE(Same_Bits(&one[k].value, &four[k].value, 1)) << k;
        EXPECT_EQ(one[k].status, four[k].status) << k;
        EXPECT_EQ(one[k].frames, four[k].frames) << k;
        if (integrator == INTEGRATOR_YOSHIDA6) fixed_values.push_back(one[k].value);
        else if (!Same_Bits(&one[k].value, &fixed_values[static_cast<size_t>(k)], 1)) ++differing;
    }
    if (integrator == INTEGRATOR_ADAPTIVE) {
        EXPECT_GT(differing, 0);
    }
    }
}

// Systems with their indicators running, each on a thread of its own, all
// at once: each state and deviation has the bits of the system alone.
TEST(Threads, IndicatorsOnThreadsGiveTheSerialBits)
{
    const char* files[] = {"Sun.txt", "gliese876.txt", "unstable.txt", "kepler-9.txt"};
    std::vector<std::vector<double>> serial, threaded(4);
    auto run = [&](const char* file) {
        System_Ptr s = Loaded(file);
        if (s == nullptr || Start_Chaos_Indicators(*s, 77) == 0) return std::vector<double>();
        Advance(*s, 400);
        std::vector<double> all = State(*s), variation = Variation(*s);
        all.insert(all.end(), variation.begin(), variation.end());
        return all;
    };
    for (const char* file : files) serial.push_back(run(file));
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) threads.emplace_back([&, k] { threaded[k] = run(files[k]); });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < 4; ++k) {
        ASSERT_FALSE(serial[k].empty()) << files[k];
        EXPECT_TRUE(Same_Bits(threaded[k], serial[k])) << files[k];
    }
}

}  // namespace
