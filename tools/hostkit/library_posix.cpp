// The library through the dynamic loader.
#include <dlfcn.h>

#include "tools/hostkit/library.h"

namespace hostkit {

std::string LoaderPath(const std::string &path) { return path; }

void Library::Open()
{
    // dlopen searches the library path for a bare name; a host is given a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : "unknown reason";
    }
}

void Library::Close() { dlclose(handle); }

void *Library::ByName(const char *name) const { return handle ? dlsym(handle, name) : nullptr; }

void *Library::ByOrdinal(int) const { return nullptr; }

bool Library::Contains(const void *address) const
{
    if (!handle || !address)
        return false;
    Dl_info found{};
    Dl_info own{};
    void *probe = dlsym(handle, QEL_EXPORT_LOAD);
    return probe && dladdr(address, &found) && dladdr(probe, &own) && found.dli_fbase == own.dli_fbase;
}

} // namespace hostkit
