// The heap probe under the address and thread sanitizers, which own malloc:
// their allocation hooks see every allocation and release of the process.
#include <cstddef>

#include "lv2/heap_probe.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));

namespace {
thread_local heap_probe::Counter *current = nullptr;

void Note()
{
    if (heap_probe::Counter *c = current)
        ++c->calls;
}

void OnMalloc(const volatile void *, size_t) { Note(); }
void OnFree(const volatile void *p)
{
    if (p)
        Note();
}

const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
} // namespace

heap_probe::Counter *heap_probe::Current() { return current; }
void heap_probe::SetCurrent(Counter *counter)
{
    (void)installed; // the hooks go in when the program starts
    current = counter;
}
