#include "platform/processor.h"

namespace vandrel {

// The processor is asked at each call: __builtin_cpu_supports reads what
// the runtime found once at start-up, so a question costs a few loads.
bool processorRuns(Instructions needs) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    switch (needs) {
        case Instructions::None:
            return true;
        case Instructions::Sse2:
            return __builtin_cpu_supports("sse2");
        case Instructions::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        case Instructions::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt") &&
                   __builtin_cpu_supports("bmi");
    }
    return false;
#elif defined(__wasm_simd128__)
    // A module built for WebAssembly SIMD is refused whole by an engine
    // without it, so once it runs the 16-byte forms, compiled onto that
    // SIMD, run too.
    return needs <= Instructions::Sse2;
#else
    return needs == Instructions::None;
#endif
}

}  // namespace vandrel
