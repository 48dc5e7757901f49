// The heap probe for the Windows DLL: the DLL's import table entries for the
// C runtime's and the system's heap functions are pointed at counting
// stand-ins that hand on to the real ones. Only the DLL's own calls pass
// through them.
#include <windows.h>

#include <cstring>

#include "alloc_probe.h"
#include "validator.h"

namespace {

// Holds each thread's current counter. Windows starts the slot at null in every thread, so a
// thread that never entered a HeapWatch counts nothing.
const DWORD slot = TlsAlloc();

void Note()
{
    const DWORD error = GetLastError(); // TlsGetValue resets it; the plug-in must not notice
    if (auto *c = static_cast<probe::Counter *>(TlsGetValue(slot)))
        c->calls = c->calls + 1;
    SetLastError(error);
}

void *(__cdecl *realMalloc)(size_t);
void *(__cdecl *realCalloc)(size_t, size_t);
void *(__cdecl *realRealloc)(void *, size_t);
void(__cdecl *realFree)(void *);
void *(__cdecl *realAlignedMalloc)(size_t, size_t);
void(__cdecl *realAlignedFree)(void *);
LPVOID(WINAPI *realHeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI *realHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
BOOL(WINAPI *realHeapFree)(HANDLE, DWORD, LPVOID);
LPVOID(WINAPI *realVirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD);

// The comma operator runs Note first and returns the real call's result, so the last error the
// real function leaves is what the plug-in sees.
void *__cdecl CountMalloc(size_t n) { return Note(), realMalloc(n); }
void *__cdecl CountCalloc(size_t n, size_t size) { return Note(), realCalloc(n, size); }
void *__cdecl CountRealloc(void *p, size_t n) { return Note(), realRealloc(p, n); }
void __cdecl CountFree(void *p)
{
    // Releasing null frees nothing, so it is not counted.
    if (p)
        Note();
    realFree(p);
}
void *__cdecl CountAlignedMalloc(size_t n, size_t alignment) { return Note(), realAlignedMalloc(n, alignment); }
void __cdecl CountAlignedFree(void *p)
{
    if (p)
        Note();
    realAlignedFree(p);
}
LPVOID WINAPI CountHeapAlloc(HANDLE heap, DWORD flags, SIZE_T n) { return Note(), realHeapAlloc(heap, flags, n); }
LPVOID WINAPI CountHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T n)
{
    return Note(), realHeapReAlloc(heap, flags, p, n);
}
BOOL WINAPI CountHeapFree(HANDLE heap, DWORD flags, LPVOID p) { return Note(), realHeapFree(heap, flags, p); }
LPVOID WINAPI CountVirtualAlloc(LPVOID p, SIZE_T n, DWORD type, DWORD protect)
{
    return Note(), realVirtualAlloc(p, n, type, protect);
}

// The name must match the import's spelling exactly; original is where Replace saves the address
// it takes out.
struct Stand {
    const char *name;
    void *replacement;
    void **original;
};

template <class Fn> void **Slot(Fn &fn) { return reinterpret_cast<void **>(&fn); }

const Stand stands[] = {
    {"malloc", reinterpret_cast<void *>(CountMalloc), Slot(realMalloc)},
    {"calloc", reinterpret_cast<void *>(CountCalloc), Slot(realCalloc)},
    {"realloc", reinterpret_cast<void *>(CountRealloc), Slot(realRealloc)},
    {"free", reinterpret_cast<void *>(CountFree), Slot(realFree)},
    {"_aligned_malloc", reinterpret_cast<void *>(CountAlignedMalloc), Slot(realAlignedMalloc)},
    {"_aligned_free", reinterpret_cast<void *>(CountAlignedFree), Slot(realAlignedFree)},
    {"HeapAlloc", reinterpret_cast<void *>(CountHeapAlloc), Slot(realHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void *>(CountHeapReAlloc), Slot(realHeapReAlloc)},
    {"HeapFree", reinterpret_cast<void *>(CountHeapFree), Slot(realHeapFree)},
    {"VirtualAlloc", reinterpret_cast<void *>(CountVirtualAlloc), Slot(realVirtualAlloc)},
};

void Replace(ULONG_PTR *entry, const Stand &stand)
{
    DWORD old;
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old);
    *stand.original = reinterpret_cast<void *>(*entry);
    *entry = reinterpret_cast<ULONG_PTR>(stand.replacement);
    VirtualProtect(entry, sizeof *entry, old, &old);
}

// Replaces the module's imports named in `stands`; answers how many.
int ReplaceImports(uint8_t *base)
{
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    // Offsets in the headers and the import table count from the load address, so each is added to
    // base.
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int replaced = 0;
    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); d->Name; ++d) {
        // After loading, FirstThunk leads to resolved addresses while OriginalFirstThunk still
        // leads to the names. The two arrays run in step: the third name belongs to the third
        // address.
        const DWORD namesAt = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        const auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + namesAt);
        auto *entries = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++entries) {
            // An import by ordinal has no name to compare, and its value is not an offset to
            // follow.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            for (const Stand &stand : stands) {
                if (std::strcmp(reinterpret_cast<const char *>(byName->Name), stand.name) == 0) {
                    Replace(reinterpret_cast<ULONG_PTR *>(&entries->u1.Function), stand);
                    ++replaced;
                }
            }
        }
    }
    return replaced;
}

} // namespace

probe::Counter *probe::Current() { return static_cast<Counter *>(TlsGetValue(slot)); }
void probe::SetCurrent(Counter *counter) { TlsSetValue(slot, counter); }

void AttachAllocationProbe(void *module)
{
    // Without malloc and free in the count, a zero from HeapWatch would prove little; the other
    // names may be absent.
    if (ReplaceImports(static_cast<uint8_t *>(module)) == 0 || !realMalloc || !realFree)
        Fail("the heap probe found no malloc and free among the plug-in's imports");
}
