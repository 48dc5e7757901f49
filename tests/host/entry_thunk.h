// A call into a table entry exactly as a 32-bit Windows host makes it: the
// argument words pushed last-first, the object in ECX, the callee popping
// its words. The thunk measures the stack pointer before the pushes and
// after the return, so an entry that pops the wrong number of words shows
// as a nonzero difference instead of a crash somewhere later.
#pragma once

#include <cstdint>

extern "C" {
// Returns EAX. *stackError receives (ESP after the call) - (ESP before the
// pushes) in bytes: 0 when the entry popped exactly `count` words, negative
// when it popped too few. The stack is restored either way.
uint32_t TvCallEntry(const void *entry, void *self, const uint32_t *words, int32_t count, int32_t *stackError);
}
