// Whole integrator steps of systems of up to 8 bodies, positions and
// velocities held in 512-bit registers, with the same bits as the general
// step with Compute_Accelerations (the templates are in small_steps.h).
#include "small_steps.h"

template <int N>
__attribute__((target(ORRERY_AVX512))) static void Small_Steps_Of(System& sys, double* state, long long steps, double h)
{
    if (Has_Exact_Reciprocal(sys.Mass[0])) Small_Steps<N, false, true>(sys, state, nullptr, steps, h);
    else Small_Steps<N, false, false>(sys, state, nullptr, steps, h);
}

bool Small_Steps_Apply(const System& sys)
{
    return Processor_Has_AVX512() && sys.derivative_function == Compute_Accelerations && sys.Bodies >= 1 &&
           sys.Bodies <= TILE && sys.integrator_coordinates == sys.coordinate_count;
}

void Small_Steps_AVX512(System& sys, double* state, double* variation, long long steps, double h)
{
    if (steps <= 0) return;
    if (variation != nullptr) {
        Small_Steps_Variational_AVX512(sys, state, variation, steps, h);
        return;
    }
    switch (sys.Bodies) {
    case 1: Small_Steps_Of<1>(sys, state, steps, h); break;
    case 2: Small_Steps_Of<2>(sys, state, steps, h); break;
    case 3: Small_Steps_Of<3>(sys, state, steps, h); break;
    case 4: Small_Steps_Of<4>(sys, state, steps, h); break;
    case 5: Small_Steps_Of<5>(sys, state, steps, h); break;
    case 6: Small_Steps_Of<6>(sys, state, steps, h); break;
    case 7: Small_Steps_Of<7>(sys, state, steps, h); break;
    default: Small_Steps_Of<8>(sys, state, steps, h); break;
    }
}
