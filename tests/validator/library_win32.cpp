// The plug-in DLL through the project's loader (tools/hostkit), with the
// allocation probe put in front of its heap imports.
#include "alloc_probe.h"
#include "plugin_library.h"
#include "tools/hostkit/library.h"
#include "validator.h"

const PluginExports &Plugin()
{
    static const PluginExports exports = [] {
        static hostkit::Library library(TV_PLUGIN_PATH); // loaded for the life of the process
        if (!library.IsLoaded())
            Fail(Format("cannot load %s: %s", library.Path().c_str(), library.Error().c_str()));
        AttachAllocationProbe(library.NativeHandle());
        if (!library.HasExports())
            Fail(Format("%s lacks one of its three exports", library.Path().c_str()));
        return PluginExports{library.loadEffect, library.defProps, library.unLoadEffect};
    }();
    return exports;
}
