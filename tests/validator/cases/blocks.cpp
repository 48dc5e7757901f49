// Block sizes: the same stream cut into blocks of 0, 1, 2, 3, hop +- 1,
// fftLength +- 1, 4096, 16384 and random sizes must come out bit-identical
// to one hop per call, also when the blocks are larger than the count the
// host announced at Start (the effect then works in pieces).
#include <algorithm>
#include <memory>

#include "case_support.h"
#include "validator.h"

namespace {

BlockSizes EdgeSizes(const Settings &s, Rng &rng)
{
    const int32_t hop = s.Hop();
    const int32_t n = s.fftLength;
    const std::vector<int32_t> edges{0, 1, 2, 3, hop - 1, hop + 1, n - 1, n + 1, 4096, 16384};
    auto at = std::make_shared<size_t>(0);
    return [edges, at, &rng, n] {
        const size_t i = (*at)++;
        return i % 2 == 0 ? edges[(i / 2) % edges.size()] : rng.Int(0, 2 * n);
    };
}

BlockSizes RandomSizes(const Settings &s, Rng &rng)
{
    const int32_t most = rng.Chance(0.3) ? 20000 : 3 * s.fftLength;
    return [&rng, most] { return rng.Int(0, most); };
}

void OneConfiguration(Rng &rng, int index, const Settings &settings)
{
    HostAnswers answers = RandomAnswers(rng);
    answers.announcedCount = settings.Hop();
    const double scale = answers.resolution == kResolution32 ? kFullScale32 : kFullScale16;
    const std::vector<double> input = Noise(rng, 16384 + 3 * settings.fftLength + rng.Int(0, 20000), 0.5, scale);

    auto run = [&](const char *label, int32_t announced, const BlockSizes &sizes) {
        SetStep(Format("configuration %d (N %d, overlap %d, announced %d): %s", index, settings.fftLength,
                       settings.overlap, announced, label));
        HostAnswers a = answers;
        a.announcedCount = announced;
        HostedEffect fx(a);
        Apply(fx, settings);
        fx.Start();
        return RunStream(fx, input, sizes);
    };
    const std::vector<double> reference = run("one hop per call", settings.Hop(), FixedBlocks(settings.Hop()));
    const int32_t announcements[] = {0, 1, 64, settings.Hop(), 4096};
    const std::vector<double> edges = run("edge sizes", rng.Pick(announcements), EdgeSizes(settings, rng));
    ExpectSameBits(edges, reference, "edge block sizes against one hop per call");
    const std::vector<double> random = run("random sizes", rng.Pick(announcements), RandomSizes(settings, rng));
    ExpectSameBits(random, reference, "random block sizes against one hop per call");
}

} // namespace

VALIDATOR_CASE(BlockSizesCase, "blocks", "block sizes 0..16384 and random, bit-identical to one hop per call")
{
    const int configurations = ctx.longPass ? 24 : 6;
    for (int i = 0; i < configurations; ++i) {
        Settings s = RandomSettings(ctx.rng);
        if (i < 3)
            s.fftLength = kFftLengths[i]; // every transform length at least once
        OneConfiguration(ctx.rng, i, s);
    }
}
