// The plug-in's three exports, from the built library (loaded once, on first
// use, from the path the build gives) or, in the fuzzer, linked in.
#pragma once

#include "tornavelite_host.h"

struct PluginExports {
    QelLoadEffectFn loadEffect = nullptr;
    QelDefPropsFn defProps = nullptr;
    QelUnLoadEffectFn unLoadEffect = nullptr;
};

// Fails the case when the library or one of its exports is missing.
const PluginExports &Plugin();
