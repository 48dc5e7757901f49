// Helpers the cases share: random host answers and settings, signals, runs
// of a whole stream through an instance, and bitwise comparison of outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host_effect.h"
#include "pins.h"
#include "rng.h"

constexpr int32_t kFftLengths[] = {1024, 2048, 4096};
constexpr int32_t kOverlaps[] = {1, 2, 4, 8, 16, 32, 64};
constexpr int32_t kSampleRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// The settings a case gives an instance before it starts it.
struct Settings {
    int32_t fftLength = 1024;
    int32_t overlap = 4;
    double pitch = 0.0;
    double gainDb = -3.0;
    double mix = 0.0;
    int32_t jointGain = 0;
    int32_t bypass = 0;
    int32_t mute = 0;
    int32_t Hop() const { return fftLength / overlap; }
};

Settings RandomSettings(Rng &rng);
HostAnswers RandomAnswers(Rng &rng);
// Writes every setting through SetParameter.
void Apply(HostedEffect &fx, const Settings &s);

// `n` samples of uniform noise in ±amplitude of full scale, in pin units.
std::vector<double> Noise(Rng &rng, int32_t n, double amplitude, double fullScale);

// Feeds `input` (pin units) through `fx` in blocks whose sizes `nextSize`
// chooses (clipped to what is left), each call checked; returns the output.
using BlockSizes = std::function<int32_t()>;
std::vector<double> RunStream(HostedEffect &fx, const std::vector<double> &input, const BlockSizes &nextSize,
                              const PinSetup &pins = PinSetup{});
inline BlockSizes FixedBlocks(int32_t n)
{
    return [n] { return n; };
}

// One parameter write as a host would make it: a plausible value for a
// random parameter (resizes and pin types included), as its buffer holds it.
struct ParamWrite {
    int32_t index;
    int32_t silent;
    uint8_t value[sizeof(PinFormat)];
};
ParamWrite RandomParamWrite(Rng &rng, int32_t fftLength);

// Fails unless the parameters hold together as any sequence of writes leaves
// them: a transform length the effect takes, a hop within it, every value
// within its range and every range within its limits.
void ExpectConsistent(HostedEffect &fx);

// Fails with the first differing sample unless the two are bit-identical.
void ExpectSameBits(const std::vector<double> &got, const std::vector<double> &want, const char *what);
// Fails unless every sample is within `tolerance` of the other's.
void ExpectClose(const std::vector<double> &got, const std::vector<double> &want, double tolerance, const char *what);
double Peak(const std::vector<double> &x, size_t from = 0);
