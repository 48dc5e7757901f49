// The host the effect benchmarks play: 44.1 kHz, 64-bit pins in blocks of
// 512, the 16-bit full scale; every notification ignored.
#pragma once

#include <cstdint>

#include "tools/hostkit/host.h"

namespace bench {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;

class Host : public hostkit::Host {
protected:
    int32_t Answer(void *, int32_t opcode, int32_t a, intptr_t b) override
    {
        switch (opcode) {
        case QEL_OP_GET_SETTING: return a == 1 ? kRate : 0;
        case QEL_OP_GET_PIN_FORMAT:
            if (b) {
                auto *format = reinterpret_cast<PinFormat *>(b);
                format->flags = QEL_FMT_F64;
                format->count = kBlock;
            }
            return 0;
        default: return 0; // 1 for the resolution request: 16-bit full scale
        }
    }
};

} // namespace bench
