// The plug-in DLL through the Windows loader, with the allocation probe put
// in front of its heap imports.
#include <windows.h>

#include <string>

#include "alloc_probe.h"
#include "plugin_library.h"
#include "validator.h"

namespace {

// The build names the DLL by its Linux path; Wine maps the Linux root to Z:.
std::string WindowsPath(std::string path)
{
    if (path.empty() || path[0] != '/')
        return path;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

template <class Fn> Fn Export(HMODULE library, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}

} // namespace

const PluginExports &Plugin()
{
    static const PluginExports exports = [] {
        const std::string path = WindowsPath(TV_PLUGIN_PATH);
        HMODULE library = LoadLibraryA(path.c_str());
        if (!library)
            Fail(Format("cannot load %s: error %lu", path.c_str(), GetLastError()));
        AttachAllocationProbe(library);
        PluginExports e;
        e.loadEffect = Export<QelLoadEffectFn>(library, QEL_EXPORT_LOAD);
        e.defProps = Export<QelDefPropsFn>(library, QEL_EXPORT_DEFPROPS);
        e.unLoadEffect = Export<QelUnLoadEffectFn>(library, QEL_EXPORT_UNLOAD);
        if (!e.loadEffect || !e.defProps || !e.unLoadEffect)
            Fail(Format("%s lacks one of its three exports", path.c_str()));
        return e;
    }();
    return exports;
}
