// The whole small steps with a variation: the deviation of the chaos
// indicators carried through every drift and kick by the tangent, in
// registers beside the state (the templates are in small_steps.h).
#include "small_steps.h"

template <int N>
__attribute__((target(ORRERY_AVX512))) static void Variational_Steps_Of(System& sys, double* state, double* variation,
                                                                         long long steps, double h)
{
    if (Has_Exact_Reciprocal(sys.Mass[0])) Small_Steps<N, true, true>(sys, state, variation, steps, h);
    else Small_Steps<N, true, false>(sys, state, variation, steps, h);
}

void Small_Steps_Variational_AVX512(System& sys, double* state, double* variation, long long steps, double h)
{
    switch (sys.Bodies) {
    case 1: Variational_Steps_Of<1>(sys, state, variation, steps, h); break;
    case 2: Variational_Steps_Of<2>(sys, state, variation, steps, h); break;
    case 3: Variational_Steps_Of<3>(sys, state, variation, steps, h); break;
    case 4: Variational_Steps_Of<4>(sys, state, variation, steps, h); break;
    case 5: Variational_Steps_Of<5>(sys, state, variation, steps, h); break;
    case 6: Variational_Steps_Of<6>(sys, state, variation, steps, h); break;
    case 7: Variational_Steps_Of<7>(sys, state, variation, steps, h); break;
    default: Variational_Steps_Of<8>(sys, state, variation, steps, h); break;
    }
}
