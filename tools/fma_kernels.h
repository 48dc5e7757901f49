// Which copy of the command-line host's own vector kernels (the meters and
// the sample conversions) runs. Beside the SSE2 copy every x86 processor
// runs, they have one for processors with AVX2 and fused multiply-add:
// eight single or four double lanes a register, and a multiply and an add
// in one rounding. The two copies of a meter need not give the same bits;
// every path of a meter runs the same copy, so its paths agree with one
// another on any processor.
#pragma once

namespace tools_cpu {

// True where the processor has AVX2 and FMA and the plug-in's kernels run
// their AVX copy (so a test that pins those to SSE2 pins these too).
bool UseFmaKernels();

} // namespace tools_cpu
