// The straightforward evaluation of the N-body model and the integrator, step
// by step in the order the model defines, kept as the oracle that the fast
// code must match bit for bit (tests) and as the baseline it is timed
// against (benchmarks). It uses the system's own model tables as its work
// space, as the fast evaluation does.
#ifndef ORRERY_TESTS_REFERENCE_NBODY_H
#define ORRERY_TESTS_REFERENCE_NBODY_H

#include <cmath>

#include "core/core.h"

inline void Reference_Accelerations(System& system, double, const double* state, double* out)
{
    const int N = system.Bodies;
    const int K = system.coordinate_count;
    const double* const Mass = system.Mass;
    double* const To_Central = system.To_Central;
    double* const Central_Inv_Fifth = system.Central_Inv_Fifth;
    double* const Central_Inv_Cube = system.Central_Inv_Cube;
    double** const* const Pair_Delta = system.Pair_Delta;
    double** const Pair_Inv_Fifth = system.Pair_Inv_Fifth;
    double** const Pair_Inv_Cube = system.Pair_Inv_Cube;
    int32_t** const Interaction_Mask = system.Interaction_Mask;
    double p[3];
    for (int c = 0; c < 3; ++c) {
        double s = 0.0;
        for (int j = 1; j <= N; ++j) s = s + Mass[j] * state[Position_Index(j, c)];
        p[c] = (-s) / Mass[0];
    }
    for (int k = 1; k <= K; ++k) To_Central[k] = p[Coordinate_Of(k)] - state[k];
    for (int c = 0; c < 3; ++c)
        for (int i = 1; i <= N; ++i)
            for (int j = i + 1; j <= N; ++j) {
                Pair_Delta[c][i][j] = state[Position_Index(i, c)] - state[Position_Index(j, c)];
                Pair_Delta[c][j][i] = -Pair_Delta[c][i][j];
            }
    for (int j = 1; j <= N; ++j) {
        const int k = 3 * j - 2;
        const double s = (To_Central[k] * To_Central[k] + To_Central[k + 1] * To_Central[k + 1]) +
                         To_Central[k + 2] * To_Central[k + 2];
        Central_Inv_Fifth[j] = 1.0 / ((s * s) * std::sqrt(s));
        Central_Inv_Cube[j] = Central_Inv_Fifth[j] * s;
    }
    for (int i = 1; i <= N - 1; ++i)
        for (int j = i + 1; j <= N; ++j) {
            const double s = (Pair_Delta[0][i][j] * Pair_Delta[0][i][j] + Pair_Delta[1][i][j] * Pair_Delta[1][i][j]) +
                             Pair_Delta[2][i][j] * Pair_Delta[2][i][j];
            const double q = 1.0 / ((s * s) * std::sqrt(s));
            Pair_Inv_Fifth[i][j] = static_cast<double>(Interaction_Mask[i][j]) * q;
            Pair_Inv_Fifth[j][i] = static_cast<double>(Interaction_Mask[j][i]) * q;
            Pair_Inv_Cube[i][j] = Pair_Inv_Fifth[i][j] * s;
            Pair_Inv_Cube[j][i] = Pair_Inv_Fifth[j][i] * s;
        }
    for (int k = 0; k < system.state_length; ++k) out[k] = 0.0;
    for (int k = 1; k <= K; ++k) out[k] = (Mass[0] * Central_Inv_Cube[Body_Of(k)]) * To_Central[k];
    for (int k = 1; k <= K; ++k) {
        const int j = Body_Of(k);
        const int c = Coordinate_Of(k);
        for (int i = 1; i <= N; ++i) out[k] = out[k] + (Mass[i] * Pair_Inv_Cube[i][j]) * Pair_Delta[c][i][j];
    }
}

// One integration step in place, with the reference evaluation and the
// system's integrator coefficients; `work` holds state_length doubles.
inline void Reference_Step(System& system, double* state, double h, double* work)
{
    const int M = (system.state_length - 1) / 2;
    const double* const Drift_Coefficients = system.Drift_Coefficients;
    const double* const Kick_Coefficients = system.Kick_Coefficients;
    for (int i = 1; i <= 7; ++i) {
        for (int k = 1; k <= M; ++k) state[k] = (h * Drift_Coefficients[i - 1]) * state[M + k] + state[k];
        Reference_Accelerations(system, state[0], state, work);
        for (int k = 1; k <= M; ++k) state[M + k] = (h * Kick_Coefficients[i - 1]) * work[k] + state[M + k];
    }
    for (int k = 1; k <= M; ++k) state[k] = (h * Drift_Coefficients[7]) * state[M + k] + state[k];
    state[0] = state[0] + h;
}

#endif
