// The heap probe under the address and thread sanitizers, which own malloc:
// their allocation hooks see every allocation and release of the process.
#include <cstddef>

#include "alloc_probe.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));

namespace {
thread_local probe::Counter *current = nullptr;

void Note()
{
    if (probe::Counter *c = current)
        c->calls = c->calls + 1;
}

void OnMalloc(const volatile void *, size_t) { Note(); }
void OnFree(const volatile void *p)
{
    if (p)
        Note();
}

const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
} // namespace

probe::Counter *probe::Current() { return current; }
void probe::SetCurrent(Counter *counter) { current = counter; }
void AttachAllocationProbe(void *) { (void)installed; }
