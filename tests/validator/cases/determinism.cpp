// Determinism: the same input after Stop and Start, and on a fresh instance
// given the same parameters, gives the same output bit for bit.
#include "case_support.h"
#include "validator.h"

// Each run sends one input through three streams: a first start, a restart of the same instance,
// and a second instance. Parameters are not applied again after Stop, so they must survive it.
VALIDATOR_CASE(DeterminismCase, "determinism", "same input after Stop/Start and on a fresh instance: same output")
{
    const int runs = ctx.longPass ? 30 : 8;
    for (int run = 0; run < runs; ++run) {
        const HostAnswers answers = RandomAnswers(ctx.rng);
        Settings s = RandomSettings(ctx.rng);
        s.bypass = ctx.rng.Chance(0.1) ? 1 : 0;
        s.mute = ctx.rng.Chance(0.1) ? 1 : 0;
        const double scale = answers.resolution == kResolution32 ? kFullScale32 : kFullScale16;
        const std::vector<double> input = Noise(ctx.rng, 3 * s.fftLength + ctx.rng.Int(0, 5000), 0.7, scale);
        // Sizes are drawn beforehand so that all three streams are cut alike; drawing them inside
        // the callback would give each stream different blocks.
        std::vector<int32_t> sizes;
        for (int i = 0; i < 64; ++i)
            sizes.push_back(ctx.rng.Int(0, 3000));
        auto stream = [&](HostedEffect &fx, const char *what) {
            SetStep(Format("run %d: %s", run, what));
            // Restarts at 0 for each stream and wraps after 64 sizes.
            size_t call = 0;
            return RunStream(fx, input, [&] { return sizes[call++ % sizes.size()]; });
        };

        HostedEffect fx(answers);
        Apply(fx, s);
        fx.Start();
        const std::vector<double> first = stream(fx, "first start");
        fx.Stop();
        fx.Start();
        ExpectSameBits(stream(fx, "after Stop and Start"), first, "after Stop and Start against the first run");

        // The first instance is still alive and started here, so state shared between instances
        // could show up as a difference.
        HostedEffect fresh(answers);
        Apply(fresh, s);
        fresh.Start();
        ExpectSameBits(stream(fresh, "a fresh instance"), first, "a fresh instance against the first");
    }
}
