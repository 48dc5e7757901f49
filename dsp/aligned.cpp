#include "dsp/aligned.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace dsp {

void *AlignedAlloc(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *raw = std::malloc(bytes + kBlockAlignment + sizeof(void *));
    if (!raw)
        return nullptr;
    const uintptr_t lowest = reinterpret_cast<uintptr_t>(raw) + sizeof(void *);
    void *aligned = reinterpret_cast<void *>((lowest + kBlockAlignment - 1) & ~uintptr_t(kBlockAlignment - 1));
    std::memcpy(static_cast<char *>(aligned) - sizeof(void *), &raw, sizeof raw);
    return aligned;
}

void AlignedFree(void *aligned)
{
    if (!aligned)
        return;
    void *raw;
    std::memcpy(&raw, static_cast<char *>(aligned) - sizeof(void *), sizeof raw);
    std::free(raw);
}

} // namespace dsp
