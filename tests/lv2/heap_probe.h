// Counts the heap calls (allocations and releases) that the calling thread
// makes: the validator's heap probe, which every library of the process (a
// plug-in loaded at run time included) goes through. Other threads (a host's
// worker) are not counted.
#pragma once

#include <cstdint>

#include "alloc_probe.h"

// Heap calls made by `body` on this thread.
template <class Body> uint32_t HeapCallsDuring(Body &&body)
{
    HeapWatch watch;
    body();
    return watch.Calls();
}
