// Included before every source of the simulation compiled to WebAssembly.
// The core chooses its AVX2 and AVX-512 paths by asking the processor;
// WebAssembly has none to ask, so every feature is absent and the portable
// evaluation, the one written for any machine, is the one that runs.
#ifndef ORRERY_WEB_TARGET_H
#define ORRERY_WEB_TARGET_H
#define __builtin_cpu_supports(feature) 0
#endif
