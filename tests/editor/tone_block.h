// One block of a tone through a started effect, for the tests that check an
// effect still processes (with or without its panel).
#pragma once

#include <cmath>
#include <vector>

#include "effect/plugin.h"

// The energy of the output of a 4096-sample tone block; NaN when a sample
// is not finite. The effect must have been started for blocks of 4096.
inline double ToneBlockEnergy(PlugIn &fx)
{
    std::vector<double> in(4096), out(4096, NAN);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 16384.0 * std::sin(0.05 * static_cast<double>(i));
    PinFormat input{}, control{}, output{};
    input.data = in.data();
    output.data = out.data();
    input.flags = output.flags = QEL_FMT_F64;
    input.count = output.count = static_cast<int32_t>(in.size());
    PinFormat *inputs[] = {&input, &control};
    PinFormat *outputs[] = {&output};
    if (fx.Process(inputs, outputs, 0) != 1)
        return NAN;
    double energy = 0.0;
    for (double v : out)
        energy += std::isfinite(v) ? v * v : NAN;
    return energy;
}
