// The maths kernels for processors with AVX: the same source as the SSE2
// copy, compiled with -mavx, four lanes at a time. Nothing here runs unless
// the processor check found AVX, and this file defines no inline or
// template code that other files could share (which would let the linker
// hand AVX code to the SSE2 copy).
#include <cstdint>

#include "dsp/math_kernels.h"

#include <utility>

namespace dsp::math_internal {

namespace avx {
constexpr int32_t kLanes = 4;
#include "dsp/math_kernels.inl"
} // namespace avx

extern const MathKernels kAvxMathKernels;
const MathKernels kAvxMathKernels{avx::Atan2Array, avx::PhaseArray, avx::SinCosArray};

} // namespace dsp::math_internal
