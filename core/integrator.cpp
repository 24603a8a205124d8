// The sixth-order symplectic integrator: Yoshida's (1990) solution A composed
// of the drift-kick-drift leapfrog, eight drifts and seven kicks per step.
//
// It knows nothing of bodies: it advances a flat state [t, q_1..q_M, v_1..v_M]
// with the accelerations of the installed derivative function. The time slot
// stays fixed during a step and advances by h at its end.
#include "core.h"
#include "core_internal.h"

const double Yoshida_W1 = -1.1776799841788772;
const double Yoshida_W2 = 0.23557321335935624;
const double Yoshida_W3 = 0.7845136104775619;

Derivative_Function derivative_function = nullptr;
int integrator_length = 0;
int integrator_coordinates = 0;
double Kick_Coefficients[8] = {};
double Drift_Coefficients[8] = {};
double* Work_State = nullptr;
double* Work_Derivative = nullptr;

int Integrator_Prepare(int length)
{
    if (length < 1) return 0;
    double* state = static_cast<double*>(Core_Allocate(length, sizeof(double)));
    double* derivative = static_cast<double*>(Core_Allocate(length, sizeof(double)));
    if (state == nullptr || derivative == nullptr) {
        Core_Free(state);
        Core_Free(derivative);
        return 0;
    }
    Core_Free(Work_State);
    Core_Free(Work_Derivative);
    Work_State = state;
    Work_Derivative = derivative;

    integrator_length = length;
    integrator_coordinates = (length - 1) / 2;

    const double w1 = Yoshida_W1, w2 = Yoshida_W2, w3 = Yoshida_W3;
    const double w0 = 1 - 2 * ((w1 + w2) + w3);
    const double d[8] = {w3, w2, w1, w0, w1, w2, w3, 0};
    for (int i = 0; i < 8; ++i) Kick_Coefficients[i] = d[i];
    Drift_Coefficients[0] = w3 / 2;
    Drift_Coefficients[1] = (w3 + w2) / 2;
    Drift_Coefficients[2] = (w2 + w1) / 2;
    Drift_Coefficients[3] = (w1 + w0) / 2;
    Drift_Coefficients[4] = Drift_Coefficients[3];
    Drift_Coefficients[5] = Drift_Coefficients[2];
    Drift_Coefficients[6] = Drift_Coefficients[1];
    Drift_Coefficients[7] = Drift_Coefficients[0];
    return 1;
}

static inline __attribute__((always_inline)) void Drift_Pass(double* state, double h, int i)
{
    const int M = integrator_coordinates;
    const double f = h * Drift_Coefficients[i - 1];
    for (int k = 1; k <= M; ++k) state[k] = f * state[M + k] + state[k];
}

void Integrator_Drift(double* state, double h, int i) { Drift_Pass(state, h, i); }

void Integrator_Kick(double* state, const double* acceleration, double h, int i)
{
    const int M = integrator_coordinates;
    const double f = h * Kick_Coefficients[i - 1];
    for (int k = 1; k <= M; ++k) state[M + k] = f * acceleration[k] + state[M + k];
}

// Kick i followed by drift i + 1 in one pass: each coordinate's drift needs
// only its own velocity, just kicked, so the values are those of two passes.
static inline __attribute__((always_inline)) void Kick_Then_Drift(double* __restrict state,
                                                                  const double* __restrict acceleration, double h,
                                                                  int i)
{
    const int M = integrator_coordinates;
    const double kick = h * Kick_Coefficients[i - 1];
    const double drift = h * Drift_Coefficients[i];
    double* __restrict q = state;
    double* __restrict v = state + M;
    for (int k = 1; k <= M; ++k) {
        v[k] = kick * acceleration[k] + v[k];
        q[k] = drift * v[k] + q[k];
    }
}

static inline __attribute__((always_inline)) void Step(double* state, double h)
{
    Drift_Pass(state, h, 1);
    for (int i = 1; i <= 7; ++i) {
        derivative_function(state[0], state, Work_Derivative);
        Kick_Then_Drift(state, Work_Derivative, h, i);
    }
    state[0] = state[0] + h;
}

// The same step with the drift and kick passes in 512-bit vectors, where the
// processor has them: the same operations on each coordinate, the same bits.
__attribute__((target(ORRERY_AVX512))) static void Step_AVX512(double* state, double h) { Step(state, h); }

void Integrator_Step(double* state, double h)
{
    if (Processor_Has_AVX512()) Step_AVX512(state, h);
    else Step(state, h);
}

void Integrator_Advance(const double* in, int steps, double h, double* out)
{
    for (int k = 0; k < integrator_length; ++k) Work_State[k] = in[k];
    for (int s = 0; s < steps; ++s) Integrator_Step(Work_State, h);
    for (int k = 0; k < integrator_length; ++k) out[k] = Work_State[k];
}
