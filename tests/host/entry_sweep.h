// Every table entry of a live object called through the stack-measuring
// thunk, with the argument words a host passes, in an order that keeps the
// object valid: Start before Process, Stop after it, entry 0 last.
// 32-bit Windows only.
#pragma once

#include <cstdint>
#include <vector>

#include "tornavelite_host.h"

struct EntryOutcome {
    int slot = 0;
    int wordsPushed = 0;
    int32_t stackError = 0; // bytes; 0 when the entry popped exactly its words
    uint32_t result = 0;    // EAX
};

// Calls all 26 entries once; entry 0 gets `destroyFlags`.
std::vector<EntryOutcome> SweepEntries(QelEffectHandle *effect, uint32_t destroyFlags);

// The argument words after the object, by slot, as the host interface fixes them.
extern const int kArgumentWords[QEL_OPERATION_COUNT];
