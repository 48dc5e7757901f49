// IsReadable on POSIX systems: msync on a page that is not mapped fails with
// ENOMEM and touches nothing.
#include "lv2/readable.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

bool IsReadable(const void *address, size_t bytes)
{
    if (!address)
        return false;
    static const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(address) & ~(pageSize - 1);
    const auto end = reinterpret_cast<uintptr_t>(address) + (bytes ? bytes : 1);
    for (uintptr_t page = first; page < end; page += pageSize)
        if (msync(reinterpret_cast<void *>(page), pageSize, MS_ASYNC) != 0)
            return false;
    return true;
}
