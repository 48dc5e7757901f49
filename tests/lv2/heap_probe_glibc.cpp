// The heap probe for the plain native build: malloc and friends defined in
// the test program, counting on the calling thread and handing on to the C
// library's allocator. Every shared library of the process resolves to these.
#include <cerrno>
#include <cstddef>

#include "lv2/heap_probe.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {
thread_local heap_probe::Counter *current = nullptr;

inline void Note()
{
    if (heap_probe::Counter *c = current)
        ++c->calls;
}
} // namespace

heap_probe::Counter *heap_probe::Current() { return current; }
void heap_probe::SetCurrent(Counter *counter) { current = counter; }

extern "C" {

void *malloc(size_t n)
{
    Note();
    return __libc_malloc(n);
}

void *calloc(size_t n, size_t size)
{
    Note();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t n)
{
    Note();
    return __libc_realloc(p, n);
}

void free(void *p)
{
    if (p)
        Note();
    __libc_free(p);
}

void *memalign(size_t alignment, size_t n)
{
    Note();
    return __libc_memalign(alignment, n);
}

void *aligned_alloc(size_t alignment, size_t n)
{
    Note();
    return __libc_memalign(alignment, n);
}

int posix_memalign(void **out, size_t alignment, size_t n)
{
    Note();
    void *p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"
