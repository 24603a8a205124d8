// The sixth-order symplectic integrator: Yoshida's (1990) solution A composed
// of the drift-kick-drift leapfrog, eight drifts and seven kicks per step.
//
// It knows nothing of bodies: it advances a flat state [t, q_1..q_M, v_1..v_M]
// with the accelerations of the installed derivative function. The time slot
// stays fixed during a step and advances by h at its end. Its tangent map,
// the variational equations of the chaos indicators, goes beside it: each
// drift and kick applied to the deviation as the tangent of that drift or
// kick, the state's own operations untouched. Systems of up to 8 bodies
// with the model's evaluation take their steps in registers
// (Small_Steps_AVX512), with the same bits.
#include "core.h"
#include "core_internal.h"

const double Yoshida_W1 = -1.1776799841788772;
const double Yoshida_W2 = 0.23557321335935624;
const double Yoshida_W3 = 0.7845136104775619;

int Integrator_Prepare(System& system, int length)
{
    if (length < 1) return 0;
    double* state = static_cast<double*>(Core_Allocate(length, sizeof(double)));
    double* derivative = static_cast<double*>(Core_Allocate(length, sizeof(double)));
    // The adaptive steps' memory, beside Current_State and Work_State, and
    // their scratch: eleven values and a state per coordinate, twice.
    const int memory_length = Adaptive_Memory_Length(length);
    double* memory = static_cast<double*>(Core_Allocate(memory_length, sizeof(double)));
    double* work_memory = static_cast<double*>(Core_Allocate(memory_length, sizeof(double)));
    double* scratch = static_cast<double*>(Core_Allocate(2 * (11 * ((length - 1) / 2) + 1), sizeof(double)));
    if (state == nullptr || derivative == nullptr || memory == nullptr || work_memory == nullptr ||
        scratch == nullptr) {
        Core_Free(state);
        Core_Free(derivative);
        Core_Free(memory);
        Core_Free(work_memory);
        Core_Free(scratch);
        return 0;
    }
    Core_Free(system.Work_State);
    Core_Free(system.Work_Derivative);
    Core_Free(system.Adaptive_Memory);
    Core_Free(system.Work_Adaptive_Memory);
    Core_Free(system.adaptive_work);
    system.Work_State = state;
    system.Work_Derivative = derivative;
    system.Adaptive_Memory = memory;
    system.Work_Adaptive_Memory = work_memory;
    system.adaptive_work = scratch;

    system.integrator_length = length;
    system.integrator_coordinates = (length - 1) / 2;

    const double w1 = Yoshida_W1, w2 = Yoshida_W2, w3 = Yoshida_W3;
    const double w0 = 1 - 2 * ((w1 + w2) + w3);
    const double d[8] = {w3, w2, w1, w0, w1, w2, w3, 0};
    double* kick = system.Kick_Coefficients;
    double* drift = system.Drift_Coefficients;
    for (int i = 0; i < 8; ++i) kick[i] = d[i];
    drift[0] = w3 / 2;
    drift[1] = (w3 + w2) / 2;
    drift[2] = (w2 + w1) / 2;
    drift[3] = (w1 + w0) / 2;
    drift[4] = drift[3];
    drift[5] = drift[2];
    drift[6] = drift[1];
    drift[7] = drift[0];
    return 1;
}

static inline __attribute__((always_inline)) void Drift_Pass(const System& system, double* state, double h, int i)
{
    const int M = system.integrator_coordinates;
    const double f = h * system.Drift_Coefficients[i - 1];
    for (int k = 1; k <= M; ++k) state[k] = f * state[M + k] + state[k];
}

void Integrator_Drift(const System& system, double* state, double h, int i) { Drift_Pass(system, state, h, i); }

void Integrator_Kick(const System& system, double* state, const double* acceleration, double h, int i)
{
    const int M = system.integrator_coordinates;
    const double f = h * system.Kick_Coefficients[i - 1];
    for (int k = 1; k <= M; ++k) state[M + k] = f * acceleration[k] + state[M + k];
}

// Kick i followed by drift i + 1 in one pass: each coordinate's drift needs
// only its own velocity, just kicked, so the values are those of two passes.
static inline __attribute__((always_inline)) void Kick_Then_Drift(const System& system, double* __restrict state,
                                                                  const double* __restrict acceleration, double h,
                                                                  int i)
{
    const int M = system.integrator_coordinates;
    const double kick = h * system.Kick_Coefficients[i - 1];
    const double drift = h * system.Drift_Coefficients[i];
    double* __restrict q = state;
    double* __restrict v = state + M;
    for (int k = 1; k <= M; ++k) {
        v[k] = kick * acceleration[k] + v[k];
        q[k] = drift * v[k] + q[k];
    }
}

static inline __attribute__((always_inline)) void Step(System& system, double* state, double h)
{
    Drift_Pass(system, state, h, 1);
    for (int i = 1; i <= 7; ++i) {
        double* derivative = system.Work_Derivative;
        system.derivative_function(system, state[0], state, derivative);
        Kick_Then_Drift(system, state, derivative, h, i);
    }
    state[0] = state[0] + h;
}

// The same step with the drift and kick passes in 512-bit vectors, where the
// processor has them: the same operations on each coordinate, the same bits.
__attribute__((target(ORRERY_AVX512))) static void Step_AVX512(System& system, double* state, double h)
{
    Step(system, state, h);
}

void Integrator_Step(System& system, double* state, double h)
{
    if (Small_Steps_Apply(system)) Small_Steps_AVX512(system, state, nullptr, 1, h);
    else if (Processor_Has_AVX512()) Step_AVX512(system, state, h);
    else Step(system, state, h);
}

void Integrator_Steps(System& system, double* state, long long steps, double h)
{
    if (Small_Steps_Apply(system)) {
        Small_Steps_AVX512(system, state, nullptr, steps, h);
        return;
    }
    for (long long s = 0; s < steps; ++s) Integrator_Step(system, state, h);
}

// The state's step as Step makes it, and beside it the deviation's: after
// each evaluation the tangent J dq from the tables the evaluation left, its
// kick and drift with the same coefficients as the state's; then the
// indicators' share of the step.
static inline __attribute__((always_inline)) void Variational_Step(System& system, double* state, double* variation,
                                                                   double h)
{
    const int M = system.integrator_coordinates;
    double* tangent = system.tangent_work + 6 * (system.Bodies + 1);
    Drift_Pass(system, state, h, 1);
    Drift_Pass(system, variation, h, 1);
    for (int i = 1; i <= 7; ++i) {
        double* derivative = system.Work_Derivative;
        system.derivative_function(system, state[0], state, derivative);
        Tangent_Accelerations(system, variation, tangent);
        Kick_Then_Drift(system, state, derivative, h, i);
        Kick_Then_Drift(system, variation, tangent, h, i);
    }
    state[0] = state[0] + h;
    double* sums = variation + 2 * M + 1;
    double square = Deviation_Square(system, variation);
    const double scale = Chaos_Rescale(sums, square);
    if (scale != 1.0)
        for (int k = 1; k <= 2 * M; ++k) variation[k] = variation[k] * scale;
    Chaos_Sums(variation, sums, square, h);
}

__attribute__((target(ORRERY_AVX512))) static void Variational_Step_AVX512(System& system, double* state,
                                                                         double* variation, double h)
{
    Variational_Step(system, state, variation, h);
}

void Integrator_Step_Variational(System& system, double* state, double* variation, double h)
{
    if (Small_Steps_Apply(system)) Small_Steps_AVX512(system, state, variation, 1, h);
    else if (Processor_Has_AVX512()) Variational_Step_AVX512(system, state, variation, h);
    else Variational_Step(system, state, variation, h);
}

void Integrator_Steps_Variational(System& system, double* state, double* variation, long long steps, double h)
{
    if (Small_Steps_Apply(system)) {
        Small_Steps_AVX512(system, state, variation, steps, h);
        return;
    }
    for (long long s = 0; s < steps; ++s) Integrator_Step_Variational(system, state, variation, h);
}

void Integrator_Advance(System& system, const double* in, int steps, double h, double* out)
{
    double* work = system.Work_State;
    const int length = system.integrator_length;
    for (int k = 0; k < length; ++k) work[k] = in[k];
    if (system.Variation != nullptr) {
        const int variation_length = Variation_Length(system);
        for (int k = 0; k < variation_length; ++k) system.Work_Variation[k] = system.Variation[k];
        Integrator_Steps_Variational(system, work, system.Work_Variation, steps, h);
        for (int k = 0; k < variation_length; ++k) system.Variation[k] = system.Work_Variation[k];
    } else {
        Integrator_Steps(system, work, steps, h);
    }
    for (int k = 0; k < length; ++k) out[k] = work[k];
}
