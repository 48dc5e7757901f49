// The effect's table of operations as a host reaches it: through the first
// word of the object.
#pragma once

#include "tornavelite_host.h"

inline const QelEffectTable *TableOf(QelEffectHandle *effect)
{
    return *reinterpret_cast<const QelEffectTable *const *>(effect);
}
