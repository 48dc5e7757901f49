// The heap probe: counts the heap calls (allocations and releases) that the
// calling thread makes while a HeapWatch lives. Natively it stands in front
// of malloc and friends for the whole process (or uses the sanitizers'
// allocation hooks); for the Windows DLL it replaces the DLL's own heap
// imports, so it sees what the plug-in does and nothing else.
#pragma once

#include <cstdint>

namespace probe {
struct Counter {
    volatile uint32_t calls = 0;
};
Counter *Current();
void SetCurrent(Counter *counter);
} // namespace probe

// Puts the probe in front of a loaded module's heap imports where the
// platform needs that (Windows); does nothing elsewhere.
void AttachAllocationProbe(void *module);

class HeapWatch {
public:
    HeapWatch() : outer(probe::Current()) { probe::SetCurrent(&counter); }
    ~HeapWatch() { probe::SetCurrent(outer); }
    HeapWatch(const HeapWatch &) = delete;
    HeapWatch &operator=(const HeapWatch &) = delete;

    uint32_t Calls() const { return counter.calls; }

private:
    probe::Counter counter;
    probe::Counter *outer;
};

// True on a thread that is inside a HeapWatch (the host callback uses it to
// tell that Process called the host).
inline bool InsideHeapWatch() { return probe::Current() != nullptr; }
