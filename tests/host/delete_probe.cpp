#include "delete_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<const void *> watched{nullptr};
std::atomic<bool> deleted{false};

void Note(const void *p)
{
    if (p && p == watched.load())
        deleted = true;
}
} // namespace

void WatchDelete(const void *address)
{
    deleted = false;
    watched = address;
}

bool WatchedAddressDeleted() { return deleted.load(); }

// Every scalar form is replaced, so that no allocation made by one heap is
// released by another (a sanitizer's interceptors are a heap of their own).
void *operator new(std::size_t size)
{
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return std::malloc(size ? size : 1); }

void operator delete(void *p) noexcept
{
    Note(p);
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    Note(p);
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    Note(p);
    std::free(p);
}
