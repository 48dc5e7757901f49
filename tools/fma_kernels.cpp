#include "tools/fma_kernels.h"

#include "dsp/cpu.h"

namespace tools_cpu {

namespace {

bool ProcessorRunsFma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const bool kProcessorRunsFma = ProcessorRunsFma();

} // namespace

bool UseFmaKernels() { return kProcessorRunsFma && dsp::UseAvxKernels(); }

} // namespace tools_cpu
