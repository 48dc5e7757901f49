#include "tools/loudness_kernels.h"

#include <algorithm>

#include "dsp/cpu.h"

namespace loudness_internal {

namespace {
#include "tools/loudness_kernels.inl"
} // namespace

extern const WeighTwoStereoFn kAvxWeighTwoStereo;

WeighTwoStereoFn ActiveWeighTwoStereo() { return dsp::UseAvxKernels() ? kAvxWeighTwoStereo : WeighTwoStereo; }

} // namespace loudness_internal
