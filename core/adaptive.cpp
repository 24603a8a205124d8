// The adaptive integrator: Everhart's (1985) Gauss-Radau predictor-corrector
// of order 15 with the step control, the predictor and the compensated sums
// of Rein and Spiegel (2015, IAS15, MNRAS 446, 1424).
//
// Over a step of dt from t0 the acceleration of each coordinate is the
// polynomial a(h) = a0 + b_0 h + b_1 h^2 + ... + b_6 h^7 of h = (t - t0) /
// dt, whose integrals give the position and the velocity anywhere in the
// step. The b follow from the accelerations at the seven Gauss-Radau
// spacings h_1..h_7 through the divided differences g (a = a0 + g_1 h +
// g_2 h (h - h_1) + ...): each pass predicts the positions at h_1..h_7 from
// the b it has, evaluates the derivative function there and corrects the g
// and with them the b, until the change of the last one no longer falls
// (at most 12 passes; round-off, relative 1e-16, in two or three once the
// prediction is good). The step is then taken, the positions and
// velocities added up with compensated (Kahan) sums so that round-off does
// not grow secularly, and the next step's size is dt (tolerance / b~)^(1/7),
// b~ = max |b_6| / max |a| over the coordinates at h_7, by no more than four
// times dt; a step that asks for less than a quarter of itself is made
// again with the smaller size. The next step's b are predicted from this
// step's polynomial carried over to the new step, plus the correction the
// last prediction needed.
//
// It knows nothing of bodies, as the fixed steps do: it advances the flat
// state [t, q_1..q_M, v_1..v_M] with the installed derivative function,
// which reads positions only. The chaos indicators' deviation goes through
// the same steps as a second set of coordinates whose acceleration is the
// tangent J dq, with polynomials of its own; the step size is chosen from
// the state alone.
//
// Only + - * / and sqrt (and |x|, max) in a fixed order decide a step,
// each correctly rounded by IEEE 754 everywhere: the seventh
// root of the step control is Newton's iteration from a fixed start on an
// argument brought into [1, 128) by exact powers of two (the same bits on
// every machine, where a library's pow need not be). So one thread, many
// threads, another machine and the web page take the same steps.
#include <cmath>
#include <limits>

#include "core.h"
#include "core_internal.h"

const double Adaptive_Tolerance = 1e-9;

namespace {

// The Gauss-Radau spacings of the step, h_0 = 0 and the seven others.
constexpr double Radau_H[8] = {0.0,
                               0.0562625605369221464656521910318,
                               0.180240691736892364987579942780,
                               0.352624717113169637373907769648,
                               0.547153626330555383001448554766,
                               0.734210177215410531523210605558,
                               0.885320946839095768090359771030,
                               0.977520613561287501891174488626};

const int MAX_PASSES = 12;
const double SAFETY = 0.25;            // the step grows at most 1 / SAFETY, and is redone below SAFETY of itself
const double PREDICTION_LIMIT = 20.0;  // a step growing more than this starts without a prediction

// The constant tables, made by the compiler (IEEE arithmetic, each
// operation rounded as at run time, so the same bits everywhere):
// c[n][j], the coefficient of h^(j+1) in h (h - h_1) ... (h - h_n); r[n][j]
// = 1 / (h_n - h_j) for the divided differences.
struct Radau_Tables {
    double c[7][7];
    double r[8][8];
};

constexpr Radau_Tables Make_Tables()
{
    Radau_Tables t{};
    double poly[8] = {0, 1, 0, 0, 0, 0, 0, 0};  // h: coefficients of h^0..h^7
    for (int n = 0; n < 7; ++n) {
        if (n > 0) {
            // poly = poly * (h - h_n)
            for (int p = n + 1; p >= 1; --p) poly[p] = poly[p - 1] - Radau_H[n] * poly[p];
            poly[0] = 0.0;
        }
        for (int j = 0; j <= n; ++j) t.c[n][j] = poly[j + 1];
    }
    for (int n = 1; n < 8; ++n)
        for (int j = 0; j < n; ++j) t.r[n][j] = 1.0 / (Radau_H[n] - Radau_H[j]);
    return t;
}

constexpr Radau_Tables Radau = Make_Tables();
inline const Radau_Tables& Tables() { return Radau; }

// x^(1/7) for finite x > 0: x brought into [1, 128) by exact powers of two
// (128 = 2^7, so the root moves by 2 each time), then Newton's iteration
// y <- (6 y + x / y^6) / 7 from 1.5, eight times (its root lies in [1, 2),
// reached to round-off in five). Only the step size depends on it.
double Seventh_Root(double x)
{
    double scale = 1.0;
    for (int guard = 0; x >= 128.0 && guard < 160; ++guard) {
        x = x / 128.0;
        scale = scale * 2.0;
    }
    for (int guard = 0; x < 1.0 && guard < 160; ++guard) {
        x = x * 128.0;
        scale = scale * 0.5;
    }
    double y = 1.5;
    for (int i = 0; i < 8; ++i) {
        const double y2 = y * y;
        const double y6 = (y2 * y2) * y2;
        y = (6.0 * y + x / y6) / 7.0;
    }
    return y * scale;
}

// One set of coordinates the steps carry: the state's, or the deviation's.
struct Coordinates {
    double* x;          // [t, q_1..q_M, v_1..v_M] at the step's start
    double* b;          // b_n of coordinate k at b[n * M + k - 1]
    double* e;          // the prediction the b were corrected from
    double* cs;         // the compensated sums' carries: positions, then velocities
    double* g;          // the divided differences, as b
    double* a0;         // the acceleration at the step's start, [1..M]
    double* at;         // the acceleration at the latest spacing, [1..M]
    double* predicted;  // the positions at the latest spacing, [t, q_1..q_M, ...]
};

// Adaptive_Memory: dt_next, then the state's b, e, carries, then the deviation's.
int Memory_Part(int M) { return 16 * M; }

Coordinates Coordinates_Of(double* x, double* memory, double* scratch, int M, int part)
{
    Coordinates c;
    c.x = x;
    double* m = memory + 1 + part * Memory_Part(M);
    c.b = m;
    c.e = m + 7 * M;
    c.cs = m + 14 * M;
    double* w = scratch + part * (11 * M + 1);
    c.g = w;
    c.a0 = w + 7 * M - 1;  // [1..M] at w[7M..8M-1]
    c.at = w + 8 * M - 1;
    c.predicted = w + 9 * M;
    return c;
}

// Kahan's compensated sum: value + add, the lost low part kept in carry.
inline void Add_Compensated(double& value, double& carry, double add)
{
    const double y = add - carry;
    const double t = value + y;
    carry = (t - value) - y;
    value = t;
}

// g from b (the b are the g's polynomial in powers of h): back substitution.
void Make_G(const Coordinates& c, int M)
{
    const Radau_Tables& T = Tables();
    for (int k = 0; k < M; ++k)
        for (int n = 6; n >= 0; --n) {
            double g = c.b[n * M + k];
            for (int m = n + 1; m <= 6; ++m) g = g - T.c[m][n] * c.g[m * M + k];
            c.g[n * M + k] = g;
        }
}

// The positions at spacing h of the step dt, into c.predicted.
void Predict(const Coordinates& c, int M, double h, double dt)
{
    const double* q = c.x;
    const double* v = c.x + M;
    const double hdt = h * dt;
    const double hdt2 = hdt * hdt;
    for (int k = 1; k <= M; ++k) {
        const double* b = c.b + (k - 1);
        double p = b[6 * M] * (1.0 / 72.0);
        p = b[5 * M] * (1.0 / 56.0) + h * p;
        p = b[4 * M] * (1.0 / 42.0) + h * p;
        p = b[3 * M] * (1.0 / 30.0) + h * p;
        p = b[2 * M] * (1.0 / 20.0) + h * p;
        p = b[1 * M] * (1.0 / 12.0) + h * p;
        p = b[0] * (1.0 / 6.0) + h * p;
        p = c.a0[k] * 0.5 + h * p;
        c.predicted[k] = q[k] + ((hdt * v[k] + hdt2 * p) - c.cs[k - 1]);
    }
}

// The correction at spacing n from the acceleration there: the new g_n, the
// b moved by its change. Returns the largest change of g_n (at n = 7 the
// change of b_6) and leaves the largest |a| in `largest_a`.
double Correct(const Coordinates& c, int M, int n, double& largest_a)
{
    const Radau_Tables& T = Tables();
    double largest_change = 0.0;
    largest_a = 0.0;
    for (int k = 1; k <= M; ++k) {
        double g = (c.at[k] - c.a0[k]) * T.r[n][0];
        for (int j = 1; j < n; ++j) g = (g - c.g[(j - 1) * M + k - 1]) * T.r[n][j];
        double& old = c.g[(n - 1) * M + k - 1];
        const double change = g - old;
        old = g;
        for (int j = 0; j < n; ++j) c.b[j * M + k - 1] = c.b[j * M + k - 1] + T.c[n - 1][j] * change;
        const double size = std::fabs(change);
        if (size > largest_change) largest_change = size;
        const double a = std::fabs(c.at[k]);
        if (a > largest_a) largest_a = a;
    }
    return largest_change;
}

// A ratio of largest values, 0 when both are 0 (nothing moves).
double Relative(double change, double scale)
{
    if (change == 0.0) return 0.0;
    return change / scale;
}

// A step whose end t0 + dt is exactly t0 plus the step, so that the time
// the state has moved on is the time its slot says (not so, the slot would
// drift from the motion by the rounding of every step's end). A step below
// the time's resolution stays as it is.
double Representable(double t0, double dt)
{
    const double step = (t0 + dt) - t0;
    return step != 0.0 ? step : dt;
}

// The shortest time scale of the accelerations over the step, from the
// low coefficients, which round-off hardly touches: min(|a| / |a'|,
// sqrt(|a| / |a''|)), a' = b_0 / dt and a'' = 2 b_1 / dt^2, with the
// largest values over the coordinates. 0 when there is none.
double Time_Scale(const Coordinates& c, int M, double dt, double largest_a)
{
    double b0 = 0.0, b1 = 0.0;
    for (int k = 0; k < M; ++k) {
        b0 = std::fmax(b0, std::fabs(c.b[k]));
        b1 = std::fmax(b1, std::fabs(c.b[M + k]));
    }
    const double step = std::fabs(dt);
    double scale = 0.0;
    if (b0 > 0.0) scale = largest_a / b0 * step;
    if (b1 > 0.0) {
        const double second = std::sqrt(largest_a / (2.0 * b1)) * step;
        if (scale == 0.0 || second < scale) scale = second;
    }
    return scale == scale && scale < 1e300 ? scale : 0.0;
}

// The step taken: positions and velocities at the step's end, each added in
// compensated sums, the polynomial's terms from the highest.
void Take_Step(const Coordinates& c, int M, double dt)
{
    double* q = c.x;
    double* v = c.x + M;
    const double dt2 = dt * dt;
    for (int k = 1; k <= M; ++k) {
        const double* b = c.b + (k - 1);
        double p = b[6 * M] * (1.0 / 72.0);
        p = p + b[5 * M] * (1.0 / 56.0);
        p = p + b[4 * M] * (1.0 / 42.0);
        p = p + b[3 * M] * (1.0 / 30.0);
        p = p + b[2 * M] * (1.0 / 20.0);
        p = p + b[1 * M] * (1.0 / 12.0);
        p = p + b[0] * (1.0 / 6.0);
        p = p + c.a0[k] * 0.5;
        double w = b[6 * M] * (1.0 / 8.0);
        w = w + b[5 * M] * (1.0 / 7.0);
        w = w + b[4 * M] * (1.0 / 6.0);
        w = w + b[3 * M] * (1.0 / 5.0);
        w = w + b[2 * M] * (1.0 / 4.0);
        w = w + b[1 * M] * (1.0 / 3.0);
        w = w + b[0] * (1.0 / 2.0);
        w = w + c.a0[k];
        Add_Compensated(q[k], c.cs[k - 1], dt * v[k] + dt2 * p);
        Add_Compensated(v[k], c.cs[M + k - 1], dt * w);
    }
}

// The b of a step ratio times as long as the one the b were made for, from
// the same start: the same polynomial, b_n scaled by ratio^(n+1). So a step
// made again shorter starts from what the longer one found.
void Rescale(const Coordinates& c, int M, double ratio)
{
    double power = ratio;
    for (int n = 0; n < 7; ++n) {
        for (int k = 0; k < M; ++k) {
            c.b[n * M + k] = c.b[n * M + k] * power;
            c.e[n * M + k] = c.e[n * M + k] * power;
        }
        power = power * ratio;
    }
}

// The next step's prediction, ratio = its size / this step's: this step's
// polynomial a(1 + ratio h') in powers of h' (e'_n = ratio^(n+1) sum over
// m >= n of binomial(m+1, n+1) b_m), plus the correction this step's
// prediction needed (b - e). Beyond PREDICTION_LIMIT none.
void Predict_Next(const Coordinates& c, int M, double ratio)
{
    if (!(std::fabs(ratio) <= PREDICTION_LIMIT)) {
        for (int i = 0; i < 7 * M; ++i) c.b[i] = c.e[i] = 0.0;
        return;
    }
    const double q1 = ratio, q2 = q1 * q1, q3 = q2 * q1, q4 = q2 * q2, q5 = q4 * q1, q6 = q3 * q3, q7 = q6 * q1;
    for (int k = 0; k < M; ++k) {
        double b[7], be[7];
        for (int n = 0; n < 7; ++n) {
            b[n] = c.b[n * M + k];
            be[n] = b[n] - c.e[n * M + k];
        }
        double e[7];
        e[0] = q1 * ((((((b[6] * 7.0 + b[5] * 6.0) + b[4] * 5.0) + b[3] * 4.0) + b[2] * 3.0) + b[1] * 2.0) + b[0]);
        e[1] = q2 * (((((b[6] * 21.0 + b[5] * 15.0) + b[4] * 10.0) + b[3] * 6.0) + b[2] * 3.0) + b[1]);
        e[2] = q3 * ((((b[6] * 35.0 + b[5] * 20.0) + b[4] * 10.0) + b[3] * 4.0) + b[2]);
        e[3] = q4 * (((b[6] * 35.0 + b[5] * 15.0) + b[4] * 5.0) + b[3]);
        e[4] = q5 * ((b[6] * 21.0 + b[5] * 6.0) + b[4]);
        e[5] = q6 * (b[6] * 7.0 + b[5]);
        e[6] = q7 * b[6];
        for (int n = 0; n < 7; ++n) {
            c.e[n * M + k] = e[n];
            c.b[n * M + k] = e[n] + be[n];
        }
    }
}

// The acceleration of the state's coordinates at `state`'s positions into
// at[1..M], and, with a deviation, its tangent at `deviation`'s into vat.
void Evaluate(System& s, const double* state, double* at, const double* deviation, double* vat)
{
    const int M = s.integrator_coordinates;
    double* out = s.Work_Derivative;
    s.derivative_function(s, state[0], state, out);
    for (int k = 1; k <= M; ++k) at[k] = out[k];
    s.adaptive_evaluations = s.adaptive_evaluations + 1;
    if (deviation != nullptr) {
        double* tangent = s.tangent_work + 6 * (s.Bodies + 1);
        Tangent_Accelerations(s, deviation, tangent);
        for (int k = 1; k <= M; ++k) vat[k] = tangent[k];
    }
}

}  // namespace

int Adaptive_Memory_Length(int length)
{
    const int M = length > 1 ? (length - 1) / 2 : 0;
    return 1 + 2 * Memory_Part(M);
}

void Adaptive_Forget(System& s, double* memory, bool variation_only)
{
    if (memory == nullptr) return;
    const int M = s.integrator_coordinates;
    const int from = variation_only ? 1 + Memory_Part(M) : 0;
    const int length = Adaptive_Memory_Length(s.integrator_length);
    for (int i = from; i < length; ++i) memory[i] = 0.0;
}

double Frame_End_Time(const System& s, double t, int direction)
{
    const double h = direction < 0 ? -s.step_size : s.step_size;
    double end = t;
    for (int k = 0; k < s.steps_per_frame; ++k) end = end + h;
    return end;
}

long long Adaptive_Advance(System& s, double* state, double* variation, double* memory, double t_end,
                           long long max_steps)
{
    const int M = s.integrator_coordinates;
    if (M < 1 || memory == nullptr || s.adaptive_work == nullptr) {
        if (M < 1 && max_steps > 0 && state[0] != t_end) {
            state[0] = t_end;  // nothing moves but the time
            return 1;
        }
        return 0;
    }
    // A frame whose end or start is no number (a step or a time that is not
    // finite) has no steps that reach it: the state turns to what the fixed
    // steps make of such a step, no numbers, and the time to the end, so
    // that the frame ends rather than stepping for ever.
    if (!std::isfinite(t_end) || !std::isfinite(state[0])) {
        if (max_steps <= 0) return 0;
        for (int k = 1; k <= 2 * M; ++k) state[k] = std::numeric_limits<double>::quiet_NaN();
        state[0] = t_end;
        return 1;
    }
    const bool deviating = variation != nullptr && s.tangent_work != nullptr;
    const Coordinates c = Coordinates_Of(state, memory, s.adaptive_work, M, 0);
    const Coordinates d = Coordinates_Of(deviating ? variation : nullptr, memory, s.adaptive_work, M, 1);
    long long made = 0;
    while (made < max_steps && state[0] != t_end) {
        const double t0 = state[0];
        const double span = t_end - t0;
        double dt = memory[0];
        if (!(dt * span > 0.0))
            dt = s.step_size * span > 0.0 ? s.step_size : -s.step_size * span > 0.0 ? -s.step_size : span;
        const double wanted = dt;
        bool last = !(std::fabs(dt) < std::fabs(span));
        if (last) dt = span;
        else dt = Representable(t0, dt);

        // The acceleration at the start, once for every try of the step.
        Evaluate(s, state, c.a0, deviating ? variation : nullptr, d.a0);
        for (;;) {
            Make_G(c, M);
            if (deviating) Make_G(d, M);
            c.predicted[0] = t0;
            if (deviating) d.predicted[0] = variation[0];
            double error = 0.0, last_error = 0.0, largest_b6 = 0.0, largest_a = 0.0;
            for (int pass = 0; pass < MAX_PASSES; ++pass) {
                // The passes end by the state's convergence alone, so that
                // its bits are the same with the deviation beside it or not.
                double change = 0.0, va = 0.0;
                for (int n = 1; n <= 7; ++n) {
                    Predict(c, M, Radau_H[n], dt);
                    c.predicted[0] = t0 + Radau_H[n] * dt;
                    if (deviating) Predict(d, M, Radau_H[n], dt);
                    Evaluate(s, c.predicted, c.at, deviating ? d.predicted : nullptr, d.at);
                    change = Correct(c, M, n, largest_a);
                    if (deviating) Correct(d, M, n, va);
                }
                error = Relative(change, largest_a);
                if (!(error >= 1e-16)) break;                  // converged to round-off (or no longer a number)
                if (pass > 1 && !(error < last_error)) break;  // round-off keeps it from falling
                last_error = error;
            }
            largest_b6 = 0.0;
            for (int k = 0; k < M; ++k) {
                const double b6 = std::fabs(c.b[6 * M + k]);
                if (b6 > largest_b6) largest_b6 = b6;
            }
            // The step asked for: dt (tolerance / b~)^(1/7) within 4 dt.
            double next = dt / SAFETY;
            const double b_tilde = Relative(largest_b6, largest_a);
            if (b_tilde > 0.0 && b_tilde == b_tilde && largest_a == largest_a) {
                const double ratio = Adaptive_Tolerance / b_tilde;
                if (ratio < 16384.0) next = dt * Seventh_Root(ratio);  // 16384 = (1 / SAFETY)^7
            }
            // Never below a thirtieth of the motion's own time scale: where
            // round-off in the accelerations (a close encounter in large
            // coordinates) fills b_6, the ratio stays near the tolerance
            // however short the step, and would shrink it without end.
            const double floor = Time_Scale(c, M, dt, largest_a) * (1.0 / 30.0);
            if (std::fabs(next) < floor) next = dt > 0.0 ? floor : -floor;
            if (std::fabs(next) < SAFETY * std::fabs(dt) && t0 + next != t0) {
                // Made again, shorter, from what this try found.
                const double ratio = next / dt;
                Rescale(c, M, ratio);
                if (deviating) Rescale(d, M, ratio);
                dt = Representable(t0, next);
                last = false;
                s.adaptive_rejections = s.adaptive_rejections + 1;
                continue;
            }
            Take_Step(c, M, dt);
            state[0] = last ? t_end : t0 + dt;  // t0 + dt - t0 is dt (Representable)
            if (deviating) {
                Take_Step(d, M, dt);
                double* sums = variation + 2 * M + 1;
                double square = Deviation_Square(s, variation);
                const double scale = Chaos_Rescale(sums, square);
                if (scale != 1.0) {
                    for (int k = 1; k <= 2 * M; ++k) variation[k] = variation[k] * scale;
                    for (int i = 0; i < Memory_Part(M); ++i) d.b[i] = d.b[i] * scale;
                }
                Chaos_Sums(variation, sums, square, dt);
            }
            // A step cut short to end the frame does not shorten the next.
            if (last && std::fabs(next) > std::fabs(wanted)) next = wanted;
            const double ratio = next / dt;
            Predict_Next(c, M, ratio);
            if (deviating) Predict_Next(d, M, ratio);
            memory[0] = next;
            break;
        }
        made = made + 1;
        s.adaptive_steps = s.adaptive_steps + 1;
    }
    return made;
}
