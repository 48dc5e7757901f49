// The library through the Windows loader.
#include <windows.h>

#include "tools/hostkit/library.h"

namespace hostkit {

namespace {
HMODULE Module(void *handle) { return reinterpret_cast<HMODULE>(handle); }
} // namespace

std::string LoaderPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string windows = "Z:" + path;
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

void Library::Open()
{
    handle = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
    if (!handle)
        error = "LoadLibraryA failed with error " + std::to_string(GetLastError());
}

void Library::Close() { FreeLibrary(Module(handle)); }

void *Library::ByName(const char *name) const
{
    return handle ? reinterpret_cast<void *>(GetProcAddress(Module(handle), name)) : nullptr;
}

void *Library::ByOrdinal(int ordinal) const
{
    return handle ? reinterpret_cast<void *>(GetProcAddress(Module(handle), MAKEINTRESOURCEA(ordinal))) : nullptr;
}

bool Library::Contains(const void *address) const
{
    if (!handle || !address)
        return false;
    HMODULE owner = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    return GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &owner) && owner == Module(handle);
}

} // namespace hostkit
