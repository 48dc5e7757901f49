// True (inter-sample) peak as ITU-R BS.1770 describes it: the signal
// oversampled (four times below 96 kHz, twice below 192 kHz) by a
// windowed-sinc interpolator of 12 taps a phase, and the largest magnitude
// of any sample or oversampled value, in single precision. It reads within about 0.2 dB of
// libebur128's true peak (within 0.01 dB below 5 kHz) at a small part of its
// cost: written to vectorise, and blocks that cannot raise the peak so far
// are not oversampled at all.
#pragma once

#include <cstdint>
#include <vector>

class TruePeakMeter {
public:
    TruePeakMeter(int channels, int sampleRate);

    // Interleaved frames at full scale 1.0.
    void Add(const double *interleaved, int64_t frames);
    // The largest true peak of any channel, full scale 1.0.
    double Peak() const { return peak; }

private:
    int channels;
    int factor;                          // oversampling
    float reach = 0.0f;                  // the largest sum of |taps| of a phase
    // In single precision, twice the lanes of doubles and ample for a peak.
    std::vector<float> taps;             // phase by phase: taps[p * kTaps + t]
    std::vector<std::vector<float>> history; // the last kTaps - 1 samples of each channel
    std::vector<float> line;             // one channel's samples after its history
    double peak = 0.0;
};
