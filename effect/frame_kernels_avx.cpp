// The frame's passes for processors with AVX: the same source as the SSE2
// copy, compiled with -mavx, four lanes at a time. Nothing here runs unless
// the processor check found AVX, and this file defines no inline or
// template code that other files could share (which would let the linker
// hand AVX code to the SSE2 copy).
#include "effect/frame_kernels.h"

#include <utility>

#include "effect/register_budget.h"

namespace avx {
constexpr int32_t kLanes = 4;
#include "effect/frame_kernels.inl"
} // namespace avx

extern const FrameKernels kAvxFrameKernels;
const FrameKernels kAvxFrameKernels{avx::Analyse, avx::Synthesise, avx::OverlapAdd, avx::MixDry, avx::WrapArray};
