// Sample rates: every rate from 8000 to 192000 as the host's answer at load;
// the frame engine works in Hz and back, so the output must not depend on
// the rate beyond rounding. Rates of 0 and below at load keep the output
// finite, and a valid rate given later (SetSampleRate with selector 1)
// brings the effect to exactly what an instance loaded with that rate does.
#include <climits>

#include "case_support.h"
#include "validator.h"

namespace {

struct Run {
    HostAnswers answers;
    Settings settings;
    std::vector<double> input;
    std::vector<int32_t> sizes;
};

std::vector<double> Stream(HostedEffect &fx, const Run &r)
{
    size_t call = 0;
    return RunStream(fx, r.input, [&] { return r.sizes[call++ % r.sizes.size()]; });
}

std::vector<double> AtRate(const Run &r, int32_t rate)
{
    HostAnswers a = r.answers;
    a.sampleRate = rate;
    HostedEffect fx(a);
    Apply(fx, r.settings);
    fx.Start();
    return Stream(fx, r);
}

Run MakeRun(Rng &rng)
{
    Run r;
    r.answers = RandomAnswers(rng);
    r.settings = RandomSettings(rng);
    const double scale = r.answers.resolution == kResolution32 ? kFullScale32 : kFullScale16;
    r.input = Noise(rng, 4 * r.settings.fftLength, 0.5, scale);
    for (int i = 0; i < 16; ++i)
        r.sizes.push_back(rng.Int(1, 2000));
    return r;
}

void EveryRate(Rng &rng)
{
    const Run r = MakeRun(rng);
    SetStep("the 44100 Hz reference");
    const std::vector<double> reference = AtRate(r, 44100);
    // Rounding in the Hz round trip, accumulated over the run's frames.
    const double tolerance = 1e-7 * Peak(r.input);
    for (int32_t rate : kSampleRates) {
        SetStep(Format("%d Hz at load", rate));
        ExpectClose(AtRate(r, rate), reference, tolerance, Format("%d Hz against 44100 Hz", rate).c_str());
    }
}

void InvalidThenValid(Rng &rng, int32_t invalid)
{
    const Run r = MakeRun(rng);
    const int32_t valid = rng.Pick(kSampleRates);
    SetStep(Format("%d Hz reference", valid));
    const std::vector<double> reference = AtRate(r, valid);

    HostAnswers a = r.answers;
    a.sampleRate = invalid;
    HostedEffect fx(a);
    Apply(fx, r.settings);
    fx.Start();
    SetStep(Format("%d Hz at load", invalid));
    Stream(fx, r); // checked call by call: finite, complete
    fx.SetSampleRate(valid, 0); // another selector: ignored
    SetStep(Format("%d Hz at load, %d given with selector 0", invalid, valid));
    Stream(fx, r);
    fx.SetSampleRate(valid, 1);
    SetStep(Format("%d Hz at load, then %d", invalid, valid));
    Stream(fx, r);
    fx.Stop();
    fx.Start();
    SetStep(Format("%d Hz at load, then %d, restarted", invalid, valid));
    ExpectSameBits(Stream(fx, r), reference, "a rate given after load against the same rate at load");

    fx.SetSampleRate(invalid, 1); // and back to nothing valid: still finite
    SetStep(Format("back to %d Hz", invalid));
    Stream(fx, r);
}

} // namespace

VALIDATOR_CASE(SampleRatesCase, "rates", "sample rates 8000..192000; 0 and negative rates, then a valid one")
{
    const int repeats = ctx.longPass ? 3 : 1;
    for (int i = 0; i < repeats; ++i) {
        EveryRate(ctx.rng);
        for (int32_t invalid : {0, -1, -44100, INT_MIN})
            InvalidThenValid(ctx.rng, invalid);
    }
}
