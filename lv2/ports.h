// The plug-in's LV2 ports, made from the parameter table: audio in and out,
// one control port for every parameter whose table entry names an LV2 port
// (in the order of the parameter indices), and the latency output last.
//
// The adapter and the generator of the plug-in's description both read this
// header, so the port numbers, the conversions between port values and
// parameter values, and the defaults they announce cannot disagree.
#pragma once

#include <cmath>
#include <cstdint>

#include "effect/param_table.h"

namespace lv2ports {

inline constexpr const char *kPluginUri = "urn:tornavelite:transposer";

inline constexpr uint32_t kAudioIn = 0;
inline constexpr uint32_t kAudioOut = 1;
inline constexpr uint32_t kFirstControl = 2;

constexpr bool IsPort(const params::Param &p) { return p.lv2.kind != params::Lv2Kind::None; }

// The parameter index behind each control port, port by port.
struct ControlList {
    int32_t param[QEL_PARAM_COUNT];
    int32_t count;
};
constexpr ControlList MakeControls()
{
    ControlList list{};
    for (const params::Param &p : params::kParams)
        if (IsPort(p))
            list.param[list.count++] = p.index;
    return list;
}
inline constexpr ControlList kControls = MakeControls();
inline constexpr int32_t kControlCount = kControls.count;

// The lag of the output behind the input, in samples: the transform length
// while processing, one hop while bypassed. Not a parameter: the adapter's own.
inline constexpr uint32_t kLatency = kFirstControl + kControlCount;
inline constexpr uint32_t kPortCount = kLatency + 1;
inline constexpr int32_t kMaxLatency = params::kMaxFftLength;

constexpr const params::Param &ParamOf(int32_t control) { return params::Of(kControls.param[control]); }

// A parameter's value as its port shows it.
constexpr double ToPort(const params::Param &p, double value)
{
    switch (p.lv2.kind) {
    case params::Lv2Kind::Real: return value * p.lv2.scale;
    case params::Lv2Kind::Enabled: return value != 0.0 ? 0.0 : 1.0; // enabled: not bypassed
    default: return value;
    }
}

// A port value as the parameter takes it. A toggle is on above 0, as LV2
// reads toggles; an enumeration takes the nearest integer. Real values are
// divided by the scale in double precision, the way the command-line host
// turns its options into parameter values.
inline double FromPort(const params::Param &p, float port)
{
    const double x = port;
    switch (p.lv2.kind) {
    case params::Lv2Kind::Real: return x / p.lv2.scale;
    case params::Lv2Kind::Toggle: return x > 0.0 ? 1.0 : 0.0;
    case params::Lv2Kind::Enabled: return x > 0.0 ? 0.0 : 1.0;
    case params::Lv2Kind::Enumeration: return std::round(x);
    case params::Lv2Kind::None: break;
    }
    return x;
}

// The port's default: the parameter's default, as the port shows it.
constexpr double DefaultOf(const params::Param &p) { return ToPort(p, params::DefaultOf(p.index)); }

// The port's bounds: the table's for real ports, 0..1 for switches, the
// smallest and largest choice for an enumeration.
struct PortRange {
    double minimum, maximum;
};
constexpr PortRange RangeOf(const params::Param &p)
{
    switch (p.lv2.kind) {
    case params::Lv2Kind::Real: return {p.lv2.minimum, p.lv2.maximum};
    case params::Lv2Kind::Enumeration: {
        const double first = p.choices[0].value;
        PortRange r{first, first};
        for (int32_t i = 1; i < p.choiceCount; ++i) {
            r.minimum = r.minimum < p.choices[i].value ? r.minimum : p.choices[i].value;
            r.maximum = r.maximum > p.choices[i].value ? r.maximum : p.choices[i].value;
        }
        return r;
    }
    default: return {0.0, 1.0};
    }
}

// Every default lies inside its port's range, and a real port whose
// parameter sits in a range (pitch, gain) never reaches past that range's
// outer limit: the adapter can open the range to the whole port.
constexpr bool PortsFitParameters()
{
    for (int32_t c = 0; c < kControlCount; ++c) {
        const params::Param &p = ParamOf(c);
        const PortRange r = RangeOf(p);
        const double d = DefaultOf(p);
        if (d < r.minimum || d > r.maximum)
            return false;
        if (p.lv2.kind == params::Lv2Kind::Real && p.carrier >= 0) {
            const double limit = params::Of(p.carrier).limit;
            if (r.minimum / p.lv2.scale < -limit || r.maximum / p.lv2.scale > limit)
                return false;
        }
    }
    return true;
}
static_assert(PortsFitParameters(), "port defaults inside the ports' ranges, ranges inside the parameters' limits");

} // namespace lv2ports
