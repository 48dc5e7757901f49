#include "tools/true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kTaps = 12; // per phase: 48 taps at four times, as BS.1770's example filter

int FactorFor(int sampleRate) { return sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1; }

} // namespace

TruePeakMeter::TruePeakMeter(int channelCount, int sampleRate)
    : channels(channelCount), factor(FactorFor(sampleRate)),
      history(static_cast<size_t>(channelCount), std::vector<double>(kTaps - 1, 0.0))
{
    // Phase p of the interpolator: a sinc cut off at the original Nyquist
    // frequency, Hann-windowed over all factor * kTaps taps and scaled so
    // each phase passes a constant unchanged.
    const int length = factor * kTaps;
    const double centre = (length - 1) / 2.0;
    taps.resize(static_cast<size_t>(length));
    for (int p = 0; p < factor; ++p) {
        double total = 0.0;
        for (int t = 0; t < kTaps; ++t) {
            const int m = t * factor + p;
            const double x = (m - centre) / factor;
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (m + 0.5) / length);
            taps[static_cast<size_t>(p * kTaps + t)] = sinc * window;
            total += sinc * window;
        }
        for (int t = 0; t < kTaps; ++t)
            taps[static_cast<size_t>(p * kTaps + t)] /= total;
    }
}

void TruePeakMeter::Add(const double *interleaved, int64_t frames)
{
    if (frames <= 0)
        return;
    const size_t n = static_cast<size_t>(frames);
    line.resize(n + kTaps - 1);
    sum.resize(n);
    for (int c = 0; c < channels; ++c) {
        std::vector<double> &past = history[static_cast<size_t>(c)];
        std::copy(past.begin(), past.end(), line.begin());
        double largest = peak; // the samples themselves count too
        for (size_t i = 0; i < n; ++i) {
            const double x = interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            line[kTaps - 1 + i] = x;
            largest = std::max(largest, std::fabs(x));
        }
        for (int p = 0; p < factor; ++p) {
            // sum[i] = sum over t of tap(p, t) * x[i - t], each tap over the whole chunk.
            std::fill(sum.begin(), sum.end(), 0.0);
            for (int t = 0; t < kTaps; ++t) {
                const double h = taps[static_cast<size_t>(p * kTaps + t)];
                const double *x = line.data() + (kTaps - 1 - t);
                double *out = sum.data();
                for (size_t i = 0; i < n; ++i)
                    out[i] += h * x[i];
            }
            for (size_t i = 0; i < n; ++i)
                largest = std::max(largest, std::fabs(sum[i]));
        }
        peak = largest;
        std::copy(line.end() - (kTaps - 1), line.end(), past.begin());
    }
}
