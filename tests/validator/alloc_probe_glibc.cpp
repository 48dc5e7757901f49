// The heap probe for the plain native build: this program's own malloc
// family, which every library of the process (the plug-in included) calls,
// counting and handing on to the C library's allocator.
#include <cerrno>
#include <cstddef>

#include "alloc_probe.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {
thread_local probe::Counter *current = nullptr;

inline void Note()
{
    if (probe::Counter *c = current)
        c->calls = c->calls + 1;
}
} // namespace

probe::Counter *probe::Current() { return current; }
void probe::SetCurrent(Counter *counter) { current = counter; }
void AttachAllocationProbe(void *) {}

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
