// The plug-in's exports linked into the program (the fuzzer).
#include "plugin_library.h"

extern "C" {
QelEffectHandle *QEL_CDECL LoadEffect(QelHostCallback callback, intptr_t hostContext, void *parentWindow);
void QEL_CDECL QELVARNDefProps(char *name, int32_t *value, DefaultProps *props);
int32_t QEL_CDECL UnLoadEffect(QelEffectHandle *effect);
}

const PluginExports &Plugin()
{
    static const PluginExports exports{&LoadEffect, &QELVARNDefProps, &UnLoadEffect};
    return exports;
}
