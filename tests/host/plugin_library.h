// The plug-in library the build made, loaded as every host of the project
// loads it (tools/hostkit): from the path the build passes in.
#pragma once

#include "raw_table.h"
#include "tools/hostkit/library.h"

class PluginLibrary : public hostkit::Library {
public:
    PluginLibrary() : hostkit::Library(TV_PLUGIN_PATH) {}
};
