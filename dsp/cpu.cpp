#include "dsp/cpu.h"

#include <atomic>

namespace dsp {

namespace {

bool ProcessorRunsAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

// Decided once when the library is loaded, so no kernel call ever waits
// on a first-use initialisation.
const bool kProcessorRunsAvx = ProcessorRunsAvx();
std::atomic<bool> pinnedToBaseline{false};

} // namespace

bool UseAvxKernels() { return kProcessorRunsAvx && !pinnedToBaseline.load(std::memory_order_relaxed); }

void PinBaselineKernels(bool pinned) { pinnedToBaseline.store(pinned, std::memory_order_relaxed); }

} // namespace dsp
