// The frame's passes for every x86 processor (SSE2, two lanes at a time),
// and the choice between them and the AVX copy.
#include "effect/frame_kernels.h"

#include <utility>

#include "dsp/cpu.h"
#include "effect/register_budget.h"

namespace baseline {
constexpr int32_t kLanes = 2;
#include "effect/frame_kernels.inl"
} // namespace baseline

// Defined in frame_kernels_avx.cpp; run only after the processor check.
extern const FrameKernels kAvxFrameKernels;

namespace {
constexpr FrameKernels kBaselineFrameKernels{baseline::Analyse, baseline::Synthesise, baseline::OverlapAdd, baseline::MixDry, baseline::WrapArray};
} // namespace

const FrameKernels &ActiveFrameKernels() { return dsp::UseAvxKernels() ? kAvxFrameKernels : kBaselineFrameKernels; }
