// "Ext Val" fuzz: the control pin carries values from -10 to 10, NaN,
// infinities, subnormals and random bits, under changing pitch ranges. The
// pitch must read back as the value clamped to the range (a value that is
// not finite leaves it alone; a subnormal may arrive flushed to zero), the
// host hears nothing, and the panel's slider does not move.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "case_support.h"
#include "panel.h"
#include "param_model.h"
#include "validator.h"

namespace {

double ExtValue(Rng &rng)
{
    switch (rng.Int(0, 9)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return DBL_TRUE_MIN * rng.Int(-1000, 1000);
    case 4: return (rng.Chance(0.5) ? 0.5 : -0.5) * DBL_MIN;
    case 5: return rng.Chance(0.5) ? 0.0 : -0.0;
    case 6: {
        double v;
        rng.Bytes(&v, sizeof v);
        return v;
    }
    default: return rng.Real(-10.0, 10.0);
    }
}

void RandomRange(Rng &rng, HostedEffect &fx, ParamModel &model)
{
    double r[3] = {rng.Real(-1.0, 0.5), rng.Real(-0.5, 1.0), rng.Real(-1.0, 1.0)};
    SetStep(Format("pitch range (%.17g, %.17g, %.17g)", r[0], r[1], r[2]));
    double expected[3];
    std::memcpy(expected, r, sizeof r);
    model.Write(QEL_PARAM_PITCH_RANGE, expected);
    fx.SetRaw(QEL_PARAM_PITCH_RANGE, r, 1);
    ExpectParameters(fx, model, "a pitch-range write");
}

} // namespace

VALIDATOR_CASE(ExtValFuzz, "extval", "\"Ext Val\" values -10..10, NaN, infinities, subnormals, random bits")
{
    const int blocks = ctx.longPass ? 10000 : 2000;
    HostedEffect fx(RandomAnswers(ctx.rng));
    PanelDriver panel(fx);
    Apply(fx, RandomSettings(ctx.rng));
    ParamModel model;
    model.state = ReadParameters(fx);
    fx.Start();
    for (int block = 0; block < blocks; ++block) {
        if (ctx.rng.Chance(0.05))
            RandomRange(ctx.rng, fx, model);
        PinSetup pins;
        pins.extRecord = true;
        pins.extData = true;
        pins.extValue = ExtValue(ctx.rng);
        const int32_t n = ctx.rng.Int(0, 600);
        const std::vector<double> in = Noise(ctx.rng, n, 1.0, fx.FullScale());
        const int32_t slider = panel.SliderPosition();
        SetStep(Format("block %d, \"Ext Val\" %.17g (%a)", block, pins.extValue, pins.extValue));
        ProcessChecked(fx, pins, in.data(), n, nullptr);

        const double got = fx.Get<double>(QEL_PARAM_PITCH);
        ParamModel expected = model;
        expected.ExtVal(pins.extValue);
        REQUIRE(ExtValPitchAllowed(model, pins.extValue, got),
                "\"Ext Val\" %.17g in range %.17g..%.17g gave pitch %.17g, expected %.17g", pins.extValue,
                model.state.pitchMin, model.state.pitchMax, got, expected.state.pitch);
        model.state.pitch = got;
        REQUIRE(panel.SliderPosition() == slider, "an \"Ext Val\" value moved the slider");
    }
}
