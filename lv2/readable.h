// Whether memory can be read, asked of the system without touching it: for
// checking pointers a host hands over before following them.
#pragma once

#include <cstddef>

// True when all of [address, address + bytes) lies in readable memory.
bool IsReadable(const void *address, size_t bytes);
