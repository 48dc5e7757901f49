// Which copy of the processor-specific kernels runs. Each such kernel is
// compiled twice from one source: for every x86 processor with SSE2 and
// for processors with AVX; the two give the same bits. The AVX copy runs
// where the processor has AVX and the operating system keeps its
// registers, unless a test has pinned every choice to the SSE2 copy.
#pragma once

namespace dsp {

// Read where a kernel is chosen: by FftInit for its set-up, by the maths
// and frame kernels on every call.
bool UseAvxKernels();

// For tests: true makes every later choice the SSE2 copy, false restores
// the processor check. Set-ups made earlier keep their choice.
void PinBaselineKernels(bool pinned);

} // namespace dsp
