// The plug-in library through the dynamic loader.
#include <dlfcn.h>

#include "plugin_library.h"
#include "validator.h"

const PluginExports &Plugin()
{
    static const PluginExports exports = [] {
        void *library = dlopen(TV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            Fail(Format("cannot load %s: %s", TV_PLUGIN_PATH, dlerror()));
        PluginExports e;
        e.loadEffect = reinterpret_cast<QelLoadEffectFn>(dlsym(library, QEL_EXPORT_LOAD));
        e.defProps = reinterpret_cast<QelDefPropsFn>(dlsym(library, QEL_EXPORT_DEFPROPS));
        e.unLoadEffect = reinterpret_cast<QelUnLoadEffectFn>(dlsym(library, QEL_EXPORT_UNLOAD));
        if (!e.loadEffect || !e.defProps || !e.unLoadEffect)
            Fail(Format("%s lacks one of its three exports", TV_PLUGIN_PATH));
        return e; // the library stays loaded for the life of the process
    }();
    return exports;
}
