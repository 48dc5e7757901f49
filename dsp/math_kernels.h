// Inside the maths functions: the kernels behind dsp/math.h and the Phase
// primitive, compiled once for every x86 processor with SSE2
// (math_kernels.cpp) and once for processors with AVX
// (math_kernels_avx.cpp), from one source (math_kernels.inl). Not part of
// the public interface. The arguments are checked by the callers.
#pragma once

#include <cstdint>

namespace dsp::math_internal {

struct MathKernels {
    void (*atan2)(const double *y, const double *x, double *out, int32_t len);
    void (*phase)(const double *pairs, double *out, int32_t len); // the Phase rule
    void (*sinCos)(const double *x, double *sine, double *cosine, int32_t len);
};

const MathKernels &BaselineMathKernels();
// Null when the processor (or its operating system) does not run AVX.
const MathKernels *AvxMathKernels();
// The copy dsp::UseAvxKernels() chooses.
const MathKernels &ActiveMathKernels();

} // namespace dsp::math_internal
