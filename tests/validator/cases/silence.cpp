// Silence tail: full-scale noise, then zeros, at every transform length and
// overlap. The last stretch of the tail must lie below 1.32e-4 of full scale
// and hold no subnormal sample (the per-call checks see to that, in 64-bit
// and in single-precision output).
//
// The long pass runs every length with every overlap at any rate: one
// second of noise, twenty of zeros, the last second measured. The short
// pass runs every length with one overlap drawn from the seven, and overlap
// 64 at one length drawn from the three, at rates up to 48000: a quarter
// second of noise and 1.5 seconds of zeros, the last half second measured.
#include <cmath>

#include "case_support.h"
#include "validator.h"

namespace {

constexpr double kTailLimit = 1.32e-4; // of full scale

struct Tail {
    double noiseSeconds, zeroSeconds, measuredSeconds;
    int32_t highestRate;
};

void OneTail(Rng &rng, int32_t fftLength, int32_t overlap, const Tail &t)
{
    HostAnswers answers = RandomAnswers(rng);
    while (answers.sampleRate > t.highestRate)
        answers.sampleRate = rng.Pick(kSampleRates);
    HostedEffect fx(answers);
    Settings s = RandomSettings(rng);
    s.fftLength = fftLength;
    s.overlap = overlap;
    s.gainDb = rng.Real(-12.0, 0.0);
    Apply(fx, s);
    fx.Start();
    const double rate = answers.sampleRate;
    const auto noise = static_cast<int32_t>(t.noiseSeconds * rate);
    const auto zeros = static_cast<int32_t>(t.zeroSeconds * rate);
    const auto measured = static_cast<size_t>(t.measuredSeconds * rate);
    std::vector<double> input = Noise(rng, noise, 1.0, fx.FullScale());
    input.resize(input.size() + static_cast<size_t>(zeros), 0.0);

    PinSetup pins;
    pins.outFlags = rng.Chance(0.5) ? QEL_FMT_F64 : QEL_FMT_F32;
    SetStep(Format("N %d, overlap %d, %d Hz, pitch %.3f, %s out", fftLength, overlap, answers.sampleRate, s.pitch,
                   FormatName(pins.outFlags)));
    const std::vector<double> output = RunStream(fx, input, [&] { return rng.Int(1, 4096); }, pins);
    const double peak = Peak(output, output.size() - measured) / fx.FullScale();
    REQUIRE(peak < kTailLimit, "N %d, overlap %d: the last %.2f s of the tail peak at %.3g of full scale", fftLength,
            overlap, t.measuredSeconds, peak);
}

} // namespace

VALIDATOR_CASE(SilenceTail, "silence", "full-scale noise then zeros at every length and overlap: the tail dies out")
{
    if (ctx.longPass) {
        for (int32_t n : kFftLengths)
            for (int32_t o : kOverlaps)
                OneTail(ctx.rng, n, o, Tail{1.0, 20.0, 1.0, 192000});
        return;
    }
    const Tail tail{0.25, 1.5, 0.5, 48000};
    for (int32_t n : kFftLengths)
        OneTail(ctx.rng, n, ctx.rng.Pick(kOverlaps), tail);
    OneTail(ctx.rng, ctx.rng.Pick(kFftLengths), 64, tail);
}
