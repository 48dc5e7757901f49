// The host's side of the pins: sample formats, pin buffers with guard zones,
// and one Process call with every check the validator makes after a call.
#pragma once

#include <cstdint>

#include "host_effect.h"

constexpr int32_t kFormatBits[] = {QEL_FMT_F64, QEL_FMT_S32, QEL_FMT_S16, QEL_FMT_F32, QEL_FMT_F64_ALT};

// The format bit that decides for `flags` (the first in table order), or 0.
int32_t DecidingFormat(int32_t flags);
int32_t SampleBytes(int32_t formatBit);
const char *FormatName(int32_t flags);

struct PinSetup {
    int32_t inFlags = QEL_FMT_F64;
    int32_t outFlags = QEL_FMT_F64;
    bool inData = true;      // false: the input record's data is 0
    bool outData = true;     // false: the output record's data is 0
    bool extRecord = false;  // inputs[1] is a record ("Ext Val"); else null
    bool extData = false;    // and that record carries a value
    double extValue = 0.0;
};

// One Process call of `count` frames. `in` holds the input in pin units (a
// host's integer formats take it truncated); `out`, when not null, receives
// the output in pin units, NaN where the effect was not to write (data 0, no
// format bit). After the call it checks: the answer 1; no heap call and no
// host request inside Process; the caller's floating-point control word
// back; input samples, "Ext Val" value and all three records unchanged;
// nothing written past `count` output samples; with a known output format
// every one of the `count` samples written, and (floating-point formats)
// none NaN, infinite or subnormal; with none, or outside Start..Stop,
// nothing written at all.
void ProcessChecked(HostedEffect &fx, const PinSetup &pins, const double *in, int32_t count, double *out);

// Shorthand: 64-bit pins, no "Ext Val" record.
inline void ProcessF64(HostedEffect &fx, const double *in, int32_t count, double *out)
{
    ProcessChecked(fx, PinSetup{}, in, count, out);
}

bool IsSubnormal(double x);
bool IsSubnormal(float x);
