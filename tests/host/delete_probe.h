// Tells whether the C++ heap was asked to free a given address. The suite
// replaces the global operator new and delete (malloc and free underneath)
// so that "destroyed but not freed" can be observed.
#pragma once

void WatchDelete(const void *address);
bool WatchedAddressDeleted();
