// The frame of the elements: what a body's elements are relative to, and
// the conversions between those relative states and the State_Vector.
//
// The model keeps the barycentre of all N + 1 bodies at the origin and places
// the central body by it. Elements may describe, for each body:
// - barycentric: its coordinates as they stand (about the barycentre, with
//   mu = m0 + mi); the star then lands where the barycentre condition puts it;
// - heliocentric: its position and velocity relative to the star, mu = m0 + mi;
// - jacobi: relative to the barycentre of the star and the bodies listed before
//   it, mu = m0 + m1 + ... + mi.
// Every sum below runs over the bodies in their order, left to right, as
// written, so that the results are reproducible to the last bit.
#include <cmath>

#include "orbits.h"

const char* Frame_Word(int32_t frame)
{
    switch (frame) {
    case FRAME_HELIOCENTRIC: return "heliocentric";
    case FRAME_JACOBI: return "jacobi";
    default: return "barycentric";
    }
}

void Central_Body_State(const System& system, const double* state, double x0[3], double v0[3])
{
    const int K = system.coordinate_count;
    const int Bodies = system.Bodies;
    const double* Mass = system.Mass;
    for (int c = 0; c < 3; ++c) {
        double s = 0.0, w = 0.0;
        for (int j = 1; j <= Bodies; ++j) {
            s = s + Mass[j] * state[Position_Index(j, c)];
            w = w + Mass[j] * state[K + Position_Index(j, c)];
        }
        x0[c] = (-s) / Mass[0];
        v0[c] = (-w) / Mass[0];
    }
}

void Frame_Relative_States(const System& system, const double* state, int32_t frame, double (*relative)[6],
                           double* pair_mu)
{
    const int K = system.coordinate_count;
    const int Bodies = system.Bodies;
    const double* Mass = system.Mass;
    double x0[3], v0[3];
    Central_Body_State(system, state, x0, v0);
    if (frame != FRAME_JACOBI) {
        for (int j = 1; j <= Bodies; ++j) {
            for (int c = 0; c < 3; ++c) {
                relative[j][c] = state[Position_Index(j, c)] - x0[c];
                relative[j][3 + c] = state[K + Position_Index(j, c)] - v0[c];
            }
            pair_mu[j] = Mass[0] + Mass[j];
        }
        return;
    }
    // Jacobi: the barycentre of the star and bodies 1..j-1 is S / M, with S
    // the mass-weighted sum of their positions (velocities alike).
    double M = Mass[0], S[3], W[3];
    for (int c = 0; c < 3; ++c) {
        S[c] = Mass[0] * x0[c];
        W[c] = Mass[0] * v0[c];
    }
    for (int j = 1; j <= Bodies; ++j) {
        for (int c = 0; c < 3; ++c) {
            const double x = state[Position_Index(j, c)], v = state[K + Position_Index(j, c)];
            relative[j][c] = x - S[c] / M;
            relative[j][3 + c] = v - W[c] / M;
            S[c] = S[c] + Mass[j] * x;
            W[c] = W[c] + Mass[j] * v;
        }
        M = M + Mass[j];
        pair_mu[j] = M;
    }
}

void Place_Relative_States(const System& system, int32_t frame, const double (*relative)[6], double* state)
{
    const int K = system.coordinate_count;
    const int Bodies = system.Bodies;
    const double* Mass = system.Mass;
    state[0] = 0;
    if (frame != FRAME_HELIOCENTRIC && frame != FRAME_JACOBI) {
        for (int j = 1; j <= Bodies; ++j)
            for (int c = 0; c < 3; ++c) {
                state[Position_Index(j, c)] = relative[j][c];
                state[K + Position_Index(j, c)] = relative[j][3 + c];
            }
        return;
    }
    // First with the star at the origin and at rest: heliocentric states as
    // they stand; each Jacobi state added to the barycentre S / M of the
    // star and the bodies before it. Then everything moved by the barycentre
    // of all N + 1 bodies, so that it is at the origin and at rest.
    double M = Mass[0], S[3] = {0.0, 0.0, 0.0}, W[3] = {0.0, 0.0, 0.0};
    for (int j = 1; j <= Bodies; ++j) {
        for (int c = 0; c < 3; ++c) {
            double x = relative[j][c], v = relative[j][3 + c];
            if (frame == FRAME_JACOBI) {
                x = x + S[c] / M;
                v = v + W[c] / M;
            }
            state[Position_Index(j, c)] = x;
            state[K + Position_Index(j, c)] = v;
            S[c] = S[c] + Mass[j] * x;
            W[c] = W[c] + Mass[j] * v;
        }
        M = M + Mass[j];
    }
    for (int c = 0; c < 3; ++c) {
        const double X = S[c] / M, V = W[c] / M;
        for (int j = 1; j <= Bodies; ++j) {
            state[Position_Index(j, c)] = state[Position_Index(j, c)] - X;
            state[K + Position_Index(j, c)] = state[K + Position_Index(j, c)] - V;
        }
    }
}

double Frame_Mu(const System& system, int32_t frame, int j)
{
    const double* Mass = system.Mass;
    if (frame != FRAME_JACOBI) return Mass[0] + Mass[j];
    double M = Mass[0];
    for (int k = 1; k <= j; ++k) M = M + Mass[k];
    return M;
}

double Total_Energy(const System& system, const double* state)
{
    const int N = system.Bodies;
    const int K = system.coordinate_count;
    const double* Mass = system.Mass;
    double x0[3], v0[3];
    Central_Body_State(system, state, x0, v0);
    double kinetic = 0.5 * Mass[0] * (v0[0] * v0[0] + v0[1] * v0[1] + v0[2] * v0[2]);
    double potential = 0.0;
    for (int j = 1; j <= N; ++j) {
        const double* x = state + Position_Index(j, 0);
        const double* v = state + K + Position_Index(j, 0);
        kinetic += 0.5 * Mass[j] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double d0[3] = {x[0] - x0[0], x[1] - x0[1], x[2] - x0[2]};
        potential -= Mass[0] * Mass[j] / std::sqrt(d0[0] * d0[0] + d0[1] * d0[1] + d0[2] * d0[2]);
        for (int i = j + 1; i <= N; ++i) {
            const double* y = state + Position_Index(i, 0);
            const double d[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
            potential -= Mass[i] * Mass[j] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        }
    }
    return kinetic + potential;
}
