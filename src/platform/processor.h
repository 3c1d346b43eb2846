// What the processor can do, asked in one place for the whole module, and
// the way each subsystem lists its vector forms and picks the one to run.
#pragma once

#include <cstddef>

namespace vandrel {

// The instruction sets a vector form may need, each including the ones
// before it.
enum class Instructions {
    None,    // any processor
    Sse2,    // SSE2, which every x86-64 processor has
    Avx2,    // AVX2, with POPCNT (every processor with AVX2 has it)
    Avx512,  // AVX-512 F, BW and VL, with POPCNT and BMI (every such processor has them)
};

// Whether the processor the module runs on has them. False for everything
// but None on a processor that is not x86, but for Sse2 in a WebAssembly SIMD
// build, whose 16-byte forms are compiled onto that SIMD.
bool processorRuns(Instructions needs);

// What a form compiled for SSE2 needs of the processor, as seen from the
// file that lists the forms: nothing where that file may use SSE2 itself
// (x86-64), SSE2 where only the forms' own files are compiled for it (a
// 32-bit x86 build, and a WebAssembly SIMD build, whose SIMD stands in for
// it). Internal linkage, so each file has its own answer.
#if defined(__SSE2__)
constexpr Instructions kSse2FormNeeds = Instructions::None;
#else
constexpr Instructions kSse2FormNeeds = Instructions::Sse2;
#endif

// One form of a subsystem's vector code: which instruction sets it needs
// and whether this build has it at all.
template <class Form>
struct VectorForm {
    Form form;
    Instructions needs;
    bool compiled;
};

// Whether form is in the list, compiled, and runs on this processor.
template <class Form, size_t N>
bool formRuns(const VectorForm<Form> (&forms)[N], Form form) {
    for (const VectorForm<Form>& entry : forms)
        if (entry.form == form) return entry.compiled && processorRuns(entry.needs);
    return false;
}

// The last form of the list that runs: the list goes from the slowest to
// the fastest, and its first form must run everywhere.
template <class Form, size_t N>
Form fastestForm(const VectorForm<Form> (&forms)[N]) {
    for (size_t i = N; i-- > 1;)
        if (forms[i].compiled && processorRuns(forms[i].needs)) return forms[i].form;
    return forms[0].form;
}

}  // namespace vandrel
