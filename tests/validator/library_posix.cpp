// The plug-in library through the project's loader (tools/hostkit).
#include "plugin_library.h"
#include "tools/hostkit/library.h"
#include "validator.h"

const PluginExports &Plugin()
{
    static const PluginExports exports = [] {
        static hostkit::Library library(TV_PLUGIN_PATH); // loaded for the life of the process
        if (!library.IsLoaded())
            Fail(Format("cannot load %s: %s", library.Path().c_str(), library.Error().c_str()));
        if (!library.HasExports())
            Fail(Format("%s lacks one of its three exports", library.Path().c_str()));
        return PluginExports{library.loadEffect, library.defProps, library.unLoadEffect};
    }();
    return exports;
}
