// Counts the heap calls (allocations and releases) that the calling thread
// makes while a HeapCount lives: every library of the process, a plug-in
// loaded at run time included, goes through the same allocator. Natively
// this program's own malloc family stands in front of the C library's; under
// the address and thread sanitizers (which own the heap) their allocation
// hooks count instead. Other threads (a host's worker) are not counted.
#pragma once

#include <cstdint>

namespace heap_probe {
struct Counter {
    uint32_t calls = 0;
};
Counter *Current();
void SetCurrent(Counter *counter);
} // namespace heap_probe

class HeapCount {
public:
    HeapCount() : outer(heap_probe::Current()) { heap_probe::SetCurrent(&counter); }
    ~HeapCount() { heap_probe::SetCurrent(outer); }
    HeapCount(const HeapCount &) = delete;
    HeapCount &operator=(const HeapCount &) = delete;

    uint32_t Calls() const { return counter.calls; }

private:
    heap_probe::Counter counter;
    heap_probe::Counter *outer;
};

// Heap calls made by `body` on this thread.
template <class Body> uint32_t HeapCallsDuring(Body &&body)
{
    HeapCount count;
    body();
    return count.Calls();
}
