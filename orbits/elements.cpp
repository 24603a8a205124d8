// Conversion of Keplerian elements into Cartesian state: Kepler's equation by
// Newton iteration, the orientation vectors P and Q, the placing of each
// body's position and velocity into the State_Vector, and a system's three
// states built from its Element_Table (Build_States), which every start, a
// reload and each point of a map go through. Ellipses (0 <= e < 1,
// a > 0) and hyperbolas (e > 1, a < 0: a body passing by once), each with
// its own Kepler equation; an ellipse's arithmetic never meets a hyperbola's.
//
// Every expression is evaluated left to right as written so that the initial
// state is reproducible to the last bit.
#include "orbits.h"

#include <cmath>

#include "core/core.h"

const double Two_Pi = 6.283185307179586;
const double Pi = 3.141592653589793;
const double Degrees_To_Radians = 0.017453292519943295;

static const double Kepler_Tolerance = 1e-15;
static const double Kepler_Start_Factor = 0.85;
static const int Kepler_Iterations = 32;

void Set_Two_Body_Context(System& system, double mass, double mass0) { system.mu = mass0 + mass; }

double Mean_Motion(const System& system, double a) { return std::sqrt(system.mu / (a * a * a)); }

void Elements_To_Radians(const System& system, Orbit_Elements& elements)
{
    elements.Sema = elements.Sema / system.length_unit;
    elements.Incl = elements.Incl * Degrees_To_Radians;
    elements.Mean = elements.Mean * Degrees_To_Radians;
    elements.omeg = elements.omeg * Degrees_To_Radians;
    elements.Omeg = elements.Omeg * Degrees_To_Radians;
    elements.in_degrees = 0;
}

double Solve_Kepler(double M, double e)
{
    M = std::fmod(M, Two_Pi);
    if (std::fabs(M) < Kepler_Tolerance) return 0;
    if (std::fabs(M - Pi) < Kepler_Tolerance) return Pi;
    if (std::fabs(M + Pi) < Kepler_Tolerance) return -Pi;

    double E = Kepler_Start_Factor * e * std::sin(M) / std::fabs(std::sin(M)) + M;
    double next = E;
    for (int iteration = 1; iteration <= Kepler_Iterations; ++iteration) {
        next = E - (E - e * std::sin(E) - M) / (1 - e * std::cos(E));
        if (std::fabs(E - next) <= Kepler_Tolerance) break;
        E = next;
    }
    return next;
}

double Solve_Hyperbolic_Kepler(double M, double e)
{
    if (!(e > 1) || !std::isfinite(M)) return std::nan("");
    if (M == 0) return 0;
    // f(F) = e sinh F - F - |M| is convex for F > 0 and its root lies below
    // asinh(|M| / (e - 1)) (e sinh F >= e F there): Newton from that bound
    // descends on the root without overshooting, whatever e and M, and
    // stops when rounding no longer lets it descend.
    const double m = std::fabs(M);
    double F = std::asinh(m / (e - 1));
    for (int iteration = 0; iteration < 200; ++iteration) {
        const double next = F - (e * std::sinh(F) - F - m) / (e * std::cosh(F) - 1);
        if (!(next < F)) break;
        F = next;
    }
    return M < 0 ? -F : F;
}

double True_To_Eccentric(double nu, double e)
{
    nu = std::fmod(nu + Two_Pi, Two_Pi);
    if (std::fabs(nu - Pi) < Kepler_Tolerance) return Pi;
    const double E = 2 * std::atan(std::tan(nu / 2) * std::sqrt((1 - e) / (1 + e)));
    if (E < 0) return E + Two_Pi;
    return E;
}

static double Eccentric_Anomaly(const System& system, const Orbit_Elements& el)
{
    switch (el.anomaly_kind) {
    case ECCENTRIC_ANOMALY: return el.Mean;
    case MEAN_ANOMALY: return Solve_Kepler(el.Mean, el.Ecce);
    case TRUE_ANOMALY: return True_To_Eccentric(el.Mean, el.Ecce);
    case MEAN_LONGITUDE: return Solve_Kepler(el.Mean - (el.omeg + el.Omeg), el.Ecce);
    case TIME_FROM_PERICENTRE: return Solve_Kepler(Mean_Motion(system, el.Sema) * el.Mean, el.Ecce);
    default: return 0;
    }
}

// The orientation vectors of a record in radians, its inclination made
// positive: P toward the pericentre, Q a quarter turn on in the motion.
static void Orientation(const Orbit_Elements& el, double P[3], double Q[3])
{
    const double ci = std::cos(el.Incl), si = std::sin(el.Incl);
    const double cw = std::cos(el.omeg), sw = std::sin(el.omeg);
    const double cO = std::cos(el.Omeg), sO = std::sin(el.Omeg);
    P[0] = cO * cw - sO * sw * ci;
    P[1] = sO * cw + cO * sw * ci;
    P[2] = sw * si;
    Q[0] = -cO * sw - sO * cw * ci;
    Q[1] = -sO * sw + cO * cw * ci;
    Q[2] = cw * si;
}

// The hyperbolic anomaly F of a record in radians, by its anomaly_kind, as
// Eccentric_Anomaly gives an ellipse's E; a true anomaly beyond the
// asymptotes gives NaN.
static double Hyperbolic_Anomaly(const System& system, const Orbit_Elements& el)
{
    const double e = el.Ecce;
    switch (el.anomaly_kind) {
    case ECCENTRIC_ANOMALY: return el.Mean;
    case MEAN_ANOMALY: return Solve_Hyperbolic_Kepler(el.Mean, e);
    case TRUE_ANOMALY: {
        const double nu = std::remainder(el.Mean, Two_Pi);
        return 2 * std::atanh(std::sqrt((e - 1) / (e + 1)) * std::tan(nu / 2));
    }
    case MEAN_LONGITUDE: return Solve_Hyperbolic_Kepler(el.Mean - (el.omeg + el.Omeg), e);
    case TIME_FROM_PERICENTRE:
        return Solve_Hyperbolic_Kepler(std::sqrt(system.mu / (-el.Sema * -el.Sema * -el.Sema)) * el.Mean, e);
    default: return 0;
    }
}

// A hyperbola (e > 1, a < 0), in radians: with q = -a the pericentre lies
// at q (e - 1) along P, and the body is at q (e - cosh F) along P and
// q sqrt(e e - 1) sinh F along Q, moving with dF/dt = n q / r.
static void Hyperbola_To_State(const System& system, Orbit_Elements el, double* out)
{
    const double F = Hyperbolic_Anomaly(system, el);
    if (el.Incl < 0) el.Incl = el.Incl * (-1.0);
    const double q = -el.Sema, e = el.Ecce;
    double P[3], Q[3];
    Orientation(el, P, Q);

    const double cF = std::cosh(F), sF = std::sinh(F);
    const double b = std::sqrt(e * e - 1) * q;
    const double r = (e * cF - 1) * q;
    const double n = std::sqrt(system.mu / (q * q * q));
    const double k = n * q / r;
    out[0] = 0;
    for (int c = 0; c < 3; ++c) {
        out[1 + c] = q * (e - cF) * P[c] + b * sF * Q[c];
        out[4 + c] = (b * cF * Q[c] - q * sF * P[c]) * k;
    }
}

void Elements_To_State(const System& system, Orbit_Elements el, double* out)
{
    if (el.in_degrees != 0) Elements_To_Radians(system, el);
    if (el.Ecce > 1 && el.Sema < 0) {
        Hyperbola_To_State(system, el, out);
        return;
    }
    const double E = Eccentric_Anomaly(system, el);
    if (el.Incl < 0) el.Incl = el.Incl * (-1.0);

    const double a = el.Sema, e = el.Ecce;
    double P[3], Q[3];
    Orientation(el, P, Q);

    const double cE = std::cos(E), sE = std::sin(E);
    const double b = std::sqrt(1 - e * e) * a;
    const double r = (1 - e * cE) * a;
    const double n = std::sqrt(system.mu / (a * a * a));
    const double k = n * a / r;

    out[0] = 0;
    for (int c = 0; c < 3; ++c) {
        out[1 + c] = a * P[c] * cE + b * Q[c] * sE - a * e * P[c];
        out[4 + c] = (b * Q[c] * cE - a * P[c] * sE) * k;
    }
}

void Place_Body_State(const System& system, int i, const double* body, double* state)
{
    state[0] = 0;
    for (int c = 0; c < 3; ++c) {
        state[Position_Index(i, c)] = body[1 + c];
        state[system.coordinate_count + Position_Index(i, c)] = body[4 + c];
    }
}

void Build_Initial_State(System& system, const Orbit_Elements* elements, double* state)
{
    const double* Mass = system.Mass;
    const int32_t frame = system.element_frame;
    state[0] = 0;
    if (frame != FRAME_HELIOCENTRIC && frame != FRAME_JACOBI) {
        for (int i = 1; i <= system.Bodies; ++i) {
            Set_Two_Body_Context(system, Mass[i], Mass[0]);
            double body[7];
            Elements_To_State(system, elements[i], body);
            Place_Body_State(system, i, body, state);
        }
        return;
    }
    double relative[MAX_TABLE_ENTRIES][6];
    for (int i = 1; i <= system.Bodies; ++i) {
        if (frame == FRAME_JACOBI)
            system.mu = Frame_Mu(system, FRAME_JACOBI, i);
        else
            Set_Two_Body_Context(system, Mass[i], Mass[0]);
        double body[7];
        Elements_To_State(system, elements[i], body);
        for (int c = 0; c < 6; ++c) relative[i][c] = body[1 + c];
    }
    Place_Relative_States(system, frame, relative, state);
}

// The three vectors are made before any is filled, so that a failure
// leaves no state at all rather than one that half exists.
int Build_States(System& s)
{
    Free_State_Vector(s.Initial_State);
    Free_State_Vector(s.Current_State);
    Free_State_Vector(s.Next_State);
    s.Initial_State = Create_State_Vector(s.state_length);
    s.Current_State = Create_State_Vector(s.state_length);
    s.Next_State = Create_State_Vector(s.state_length);
    Reset_History(s);
    if (s.Initial_State == nullptr || s.Current_State == nullptr || s.Next_State == nullptr) {
        Free_State_Vector(s.Initial_State);
        Free_State_Vector(s.Current_State);
        Free_State_Vector(s.Next_State);
        s.Initial_State = s.Current_State = s.Next_State = nullptr;
        return 0;
    }
    Build_Initial_State(s, s.Element_Table, s.Initial_State);
    for (int i = 0; i < s.state_length; ++i) s.Current_State[i] = s.Initial_State[i];
    return 1;
}

static double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void Cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static double Degrees_In_Turn(double radians)
{
    double d = radians / Degrees_To_Radians;
    d = std::fmod(d, 360.0);
    if (d < 0) d += 360.0;
    return d == 360.0 ? 0.0 : d;
}

int State_To_Elements(const double* x, const double* v, double pair_mu, Orbit_Elements& out)
{
    const double r = std::sqrt(Dot(x, x));
    const double v2 = Dot(v, v);
    double h[3];
    Cross(x, v, h);
    const double hn = std::sqrt(Dot(h, h));
    const double a = 1.0 / (2.0 / r - v2 / pair_mu);

    // atan2 keeps small inclinations accurate, where acos of h_z/|h| would not.
    const double incl = std::atan2(std::sqrt(h[0] * h[0] + h[1] * h[1]), h[2]);

    // In-plane reference axes: p toward the ascending node (the x axis for
    // an orbit in the reference plane), q a quarter turn on in the motion.
    double p[3] = {-h[1], h[0], 0.0};
    const double node_length = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    double node = 0.0;
    if (node_length > 0) {
        p[0] /= node_length;
        p[1] /= node_length;
        node = std::atan2(p[1], p[0]);
    } else {
        p[0] = 1.0;
        p[1] = 0.0;
    }
    double unit_h[3] = {0.0, 0.0, 1.0};
    if (hn > 0)
        for (int c = 0; c < 3; ++c) unit_h[c] = h[c] / hn;
    double q[3];
    Cross(unit_h, p, q);

    double vh[3], ev[3];
    Cross(v, h, vh);
    for (int c = 0; c < 3; ++c) ev[c] = vh[c] / pair_mu - x[c] / r;
    const double e = std::sqrt(Dot(ev, ev));

    double peri = 0.0, E;
    if (e > 1e-12) {
        peri = std::atan2(Dot(ev, q), Dot(ev, p));
        const double cos_E = (1 - r / a) / e;
        const double sin_E = Dot(x, v) / (e * std::sqrt(pair_mu * a));
        E = std::atan2(sin_E, cos_E);
    } else {
        E = std::atan2(Dot(x, q), Dot(x, p));  // the argument of latitude
    }
    const double M = E - e * std::sin(E);

    const bool ellipse = std::isfinite(a) && a > 0 && e < 1 && std::isfinite(e);
    // A hyperbola's mean anomaly e sinh F - F, from sinh F = x.v / (e sqrt(mu q)):
    // not an angle, so in degrees (radians times 180 / pi) but not turned
    // into 0..360, and negative before the pericentre.
    const bool hyperbola = !ellipse && std::isfinite(a) && a < 0 && e > 1 && std::isfinite(e);
    double mean = ellipse ? Degrees_In_Turn(M) : std::nan("");
    if (hyperbola) {
        const double F = std::asinh(Dot(x, v) / (e * std::sqrt(pair_mu * -a)));
        mean = (e * std::sinh(F) - F) / Degrees_To_Radians;
    }
    out = Orbit_Elements{a,
                         e,
                         incl / Degrees_To_Radians,
                         mean,
                         Degrees_In_Turn(peri),
                         Degrees_In_Turn(node),
                         MEAN_ANOMALY,
                         1};
    return ellipse ? ORBIT_ELLIPSE : hyperbola ? ORBIT_HYPERBOLA : ORBIT_NONE;
}
