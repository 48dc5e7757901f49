#include "tools/hostkit/host.h"

namespace hostkit {

Host *Host::Of(const void *effect)
{
    if (!effect)
        return nullptr;
    return reinterpret_cast<Host *>(static_cast<const QelEffectBaseView *>(effect)->hostContext);
}

int32_t QEL_CDECL Host::Callback(void *effect, int32_t opcode, int32_t a, intptr_t b)
{
    Host *host = Of(effect);
    return host ? host->Answer(effect, opcode, a, b) : 0;
}

} // namespace hostkit
