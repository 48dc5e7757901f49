// One host callback for every host of the plug-in in this project (the
// command-line host and the test hosts).
//
// LoadEffect is given the host object's address as its hostContext; the
// plug-in keeps that word in the base part of the effect object and hands
// the effect's address to every request, so Callback finds the host of each
// instance there. Several instances with different answers (different sample
// rates in a batch, say) run at once with nothing shared between them.
#pragma once

#include <cstdint>

#include "tornavelite_host.h"

namespace hostkit {

class Host {
public:
    virtual ~Host() = default;

    // What LoadEffect is to be given as hostContext.
    intptr_t Context() const { return reinterpret_cast<intptr_t>(this); }
    // The callback to give LoadEffect with that context.
    static int32_t QEL_CDECL Callback(void *effect, int32_t opcode, int32_t a, intptr_t b);
    // The host whose context an effect object holds; null for none.
    static Host *Of(const void *effect);

protected:
    // One request of an instance of this host; the plug-in's own answer rules
    // are in the public header.
    virtual int32_t Answer(void *effect, int32_t opcode, int32_t a, intptr_t b) = 0;
};

} // namespace hostkit
