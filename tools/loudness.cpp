#include "tools/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

#include "tools/errors.h"

struct LoudnessMeter::State {
    ebur128_state *meter = nullptr;
    ~State() { ebur128_destroy(&meter); }
};

LoudnessMeter::LoudnessMeter(int channelCount, int sampleRate)
    : state(std::make_unique<State>()), truePeak(channelCount, sampleRate), channels(channelCount)
{
    state->meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                         EBUR128_MODE_I);
    if (!state->meter)
        throw ProcessingError("cannot measure the loudness of " + std::to_string(channels) + " channels at " +
                              std::to_string(sampleRate) + " Hz");
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const double *interleaved, int64_t frames)
{
    if (frames <= 0)
        return;
    ebur128_add_frames_double(state->meter, interleaved, static_cast<size_t>(frames));
    truePeak.Add(interleaved, frames);
}

double LoudnessMeter::Integrated() const
{
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(state->meter, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        return -HUGE_VAL;
    return lufs;
}

double LoudnessMeter::TruePeak() const { return truePeak.Peak(); }

double MatchingGainDb(double wanted, double measured)
{
    return std::isfinite(wanted) && std::isfinite(measured) ? wanted - measured : 0.0;
}
