#include "plugin_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32
// The build knows the library by its Linux path; Wine maps drive Z: to the
// Linux root.
std::string HostPath(std::string path)
{
    if (path.empty() || path[0] != '/')
        return path;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}
#else
std::string HostPath(std::string path) { return path; }
#endif

template <class Fn> Fn As(void *address) { return reinterpret_cast<Fn>(address); }

} // namespace

PluginLibrary::PluginLibrary() : path(HostPath(TV_PLUGIN_PATH))
{
#ifdef _WIN32
    handle = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
    if (!handle)
        error = "LoadLibraryA failed with error " + std::to_string(GetLastError());
#else
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        error = dlerror();
#endif
    loadEffect = As<QelLoadEffectFn>(ByName(QEL_EXPORT_LOAD));
    defProps = As<QelDefPropsFn>(ByName(QEL_EXPORT_DEFPROPS));
    unLoadEffect = As<QelUnLoadEffectFn>(ByName(QEL_EXPORT_UNLOAD));
}

PluginLibrary::~PluginLibrary()
{
    if (!handle)
        return;
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

void *PluginLibrary::ByName(const char *name) const
{
    if (!handle)
        return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

void *PluginLibrary::ByOrdinal(int ordinal) const
{
#ifdef _WIN32
    if (!handle)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(handle), MAKEINTRESOURCEA(ordinal)));
#else
    (void)ordinal;
    return nullptr;
#endif
}

bool PluginLibrary::Contains(const void *address) const
{
    if (!handle || !address)
        return false;
#ifdef _WIN32
    HMODULE owner = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    return GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &owner) && owner == handle;
#else
    Dl_info found{};
    Dl_info own{};
    void *probe = dlsym(handle, QEL_EXPORT_LOAD);
    return probe && dladdr(address, &found) && dladdr(probe, &own) && found.dli_fbase == own.dli_fbase;
#endif
}
