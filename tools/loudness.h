// Integrated loudness (EBU R128 / ITU-R BS.1770, in LUFS, through
// libebur128) and true peak (true_peak.h) of a signal, measured as it
// streams past. The loudness meter keeps one energy per 100 ms step (about
// 1 MB an hour), so the gating is exact rather than binned.
#pragma once

#include <cstdint>
#include <memory>

#include "tools/true_peak.h"

class LoudnessMeter {
public:
    LoudnessMeter(int channels, int sampleRate); // throws a ProcessingError
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    // Interleaved frames at full scale 1.0.
    void Add(const double *interleaved, int64_t frames);
    // LUFS; -infinity for a signal below the absolute gate (silence).
    double Integrated() const;
    // The largest true (inter-sample) peak of any channel, full scale 1.0.
    double TruePeak() const;

private:
    struct State;
    std::unique_ptr<State> state;
    TruePeakMeter truePeak;
    int channels;
};

// The gain in dB that takes `measured` LUFS to `wanted`; 0 when either is
// not a level (silence).
double MatchingGainDb(double wanted, double measured);
