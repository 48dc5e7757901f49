// The fast path of the real FFT for processors with AVX. The same source as
// the baseline (fft_fast.inl), compiled with -mavx: three-operand
// instructions, no extra copies, and the same results bit for bit (no fused
// multiply-add). Nothing here runs unless AvxKernels() found AVX, and this
// file defines no inline or template code that other files could share
// (which would let the linker hand AVX code to the baseline).
#include "dsp/fft_kernels.h"

#include <type_traits>

namespace dsp::fft_internal {

namespace avx {
constexpr bool kWideVectors = true; // a Cx2 in one register
#include "dsp/fft_fast.inl"
} // namespace avx

extern const FftKernels kAvxKernels;
const FftKernels kAvxKernels{avx::ForwardFast, avx::ForwardWindowedFast, avx::InverseFast};

} // namespace dsp::fft_internal
