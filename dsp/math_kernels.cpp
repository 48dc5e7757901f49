// The maths kernels for every x86 processor (SSE2, two lanes at a time),
// and the choice between them and the AVX copy.
#include "dsp/math_kernels.h"

#include <utility>

#include "dsp/cpu.h"

namespace dsp::math_internal {

namespace baseline {
constexpr int32_t kLanes = 2;
#include "dsp/math_kernels.inl"
} // namespace baseline

const MathKernels &BaselineMathKernels()
{
    static constexpr MathKernels kernels{baseline::Atan2Array, baseline::PhaseArray, baseline::SinCosArray};
    return kernels;
}

// Defined in math_kernels_avx.cpp; run only after the processor check.
extern const MathKernels kAvxMathKernels;

const MathKernels *AvxMathKernels() { return __builtin_cpu_supports("avx") ? &kAvxMathKernels : nullptr; }

const MathKernels &ActiveMathKernels() { return UseAvxKernels() ? kAvxMathKernels : BaselineMathKernels(); }

} // namespace dsp::math_internal
