// The two-signal K-weighting for processors with AVX: the same source as
// the SSE2 copy, compiled with -mavx, four lanes in one register. Nothing
// here runs unless the processor check found AVX, and this file defines no
// inline or template code that other files could share.
#include "tools/loudness_kernels.h"

#include <algorithm>

namespace loudness_internal {

namespace avx {
namespace {
#include "tools/loudness_kernels.inl"
} // namespace
} // namespace avx

extern const WeighTwoStereoFn kAvxWeighTwoStereo;
const WeighTwoStereoFn kAvxWeighTwoStereo = avx::WeighTwoStereo;

} // namespace loudness_internal
