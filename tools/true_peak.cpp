#include "tools/true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kTaps = 12; // per phase: 48 taps at four times, as BS.1770's example filter

constexpr size_t kBlock = 256;
constexpr size_t kLanes = 8;

float LargestMagnitude(const float *values, size_t count)
{
    float lanes[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (size_t k = 0; k < kLanes; ++k)
            lanes[k] = std::max(lanes[k], std::fabs(values[i + k]));
    for (; i < count; ++i)
        lanes[0] = std::max(lanes[0], std::fabs(values[i]));
    return *std::max_element(lanes, lanes + kLanes);
}

// The largest magnitude of every phase of the interpolator over `count`
// samples of `line` (which holds kTaps - 1 samples of history before them),
// kept in `lanes`. No value of a phase exceeds the largest sample it reads
// times the phase's sum of |taps|, at most `reach`: a block whose samples
// cannot pass the peak so far is skipped, which leaves the result as it is.
void PhasePeaks(const float *line, size_t count, const float *taps, int factor, float reach, float *lanes)
{
    float sum[kBlock];
    for (size_t start = 0; start < count; start += kBlock) {
        const size_t length = std::min(kBlock, count - start);
        const float peak = *std::max_element(lanes, lanes + kLanes);
        if (LargestMagnitude(line + start, length + kTaps - 1) * reach <= peak)
            continue;
        for (int p = 0; p < factor; ++p) {
            std::fill(sum, sum + length, 0.0f);
            for (int t = 0; t < kTaps; ++t) {
                const float h = taps[p * kTaps + t];
                const float *x = line + start + (kTaps - 1 - t);
                for (size_t i = 0; i < length; ++i)
                    sum[i] += h * x[i];
            }
            size_t i = 0;
            for (; i + kLanes <= length; i += kLanes)
                for (size_t k = 0; k < kLanes; ++k)
                    lanes[k] = std::max(lanes[k], std::fabs(sum[i + k]));
            for (; i < length; ++i)
                lanes[0] = std::max(lanes[0], std::fabs(sum[i]));
        }
    }
}

int FactorFor(int sampleRate) { return sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1; }

} // namespace

TruePeakMeter::TruePeakMeter(int channelCount, int sampleRate)
    : channels(channelCount), factor(FactorFor(sampleRate)),
      history(static_cast<size_t>(channelCount), std::vector<float>(kTaps - 1, 0.0f))
{
    // Phase p of the interpolator: a sinc cut off at the original Nyquist
    // frequency, Hann-windowed over all factor * kTaps taps and scaled so
    // each phase passes a constant unchanged.
    const int length = factor * kTaps;
    const double centre = (length - 1) / 2.0;
    taps.resize(static_cast<size_t>(length));
    std::vector<double> weights(kTaps);
    for (int p = 0; p < factor; ++p) {
        double total = 0.0;
        for (int t = 0; t < kTaps; ++t) {
            const int m = t * factor + p;
            const double x = (m - centre) / factor;
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (m + 0.5) / length);
            weights[static_cast<size_t>(t)] = sinc * window;
            total += sinc * window;
        }
        double l1 = 0.0;
        for (int t = 0; t < kTaps; ++t) {
            taps[static_cast<size_t>(p * kTaps + t)] = static_cast<float>(weights[static_cast<size_t>(t)] / total);
            l1 += std::fabs(weights[static_cast<size_t>(t)] / total);
        }
        // Rounded up a little, so single-precision sums stay inside it.
        reach = std::max(reach, static_cast<float>(l1 * 1.001));
    }
}

void TruePeakMeter::Add(const double *interleaved, int64_t frames)
{
    if (frames <= 0)
        return;
    const size_t n = static_cast<size_t>(frames);
    line.resize(n + kTaps - 1);
    for (int c = 0; c < channels; ++c) {
        std::vector<float> &past = history[static_cast<size_t>(c)];
        std::copy(past.begin(), past.end(), line.begin());
        for (size_t i = 0; i < n; ++i)
            line[kTaps - 1 + i] = static_cast<float>(interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(c)]);
        // The samples themselves count too; then every phase, a block at a
        // time (the block stays in the first-level cache across the taps).
        float lanes[kLanes] = {};
        auto keepLargest = [&lanes](const float *values, size_t count) {
            size_t i = 0;
            for (; i + kLanes <= count; i += kLanes)
                for (size_t k = 0; k < kLanes; ++k)
                    lanes[k] = std::max(lanes[k], std::fabs(values[i + k]));
            for (; i < count; ++i)
                lanes[0] = std::max(lanes[0], std::fabs(values[i]));
        };
        keepLargest(line.data() + kTaps - 1, n);
        PhasePeaks(line.data(), n, taps.data(), factor, reach, lanes);
        for (const float lane : lanes)
            peak = std::max(peak, static_cast<double>(lane));
        std::copy(line.end() - (kTaps - 1), line.end(), past.begin());
    }
}
