// End to end through Process: steady sinusoids come out at 2^pitch times
// their frequency; processed output lags the input by the transform length,
// bypassed output by one hop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effect/effect_fixture.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// x times a four-term Blackman-Harris window (side lobes below -92 dB, so a
// neighbouring component or the negative-frequency image cannot pull the
// peak).
std::vector<double> Windowed(const double *x, size_t n, double *windowSum)
{
    std::vector<double> y(n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        y[i] = x[i] * w;
        sum += w;
    }
    *windowSum = sum;
    return y;
}

// |sum x[i] e^(-j w i)| at w = 2 pi hz / rate, the rotation renewed from
// sin and cos every 256 samples so that its error cannot build up.
double Dtft(const std::vector<double> &x, double hz, double rate)
{
    const double w = kTwoPi * hz / rate;
    const double stepRe = std::cos(w), stepIm = -std::sin(w);
    double re = 0.0, im = 0.0, rotRe = 1.0, rotIm = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (i % 256 == 0) {
            rotRe = std::cos(w * static_cast<double>(i));
            rotIm = -std::sin(w * static_cast<double>(i));
        }
        re += x[i] * rotRe;
        im += x[i] * rotIm;
        const double r = rotRe * stepRe - rotIm * stepIm;
        rotIm = rotRe * stepIm + rotIm * stepRe;
        rotRe = r;
    }
    return std::hypot(re, im);
}

struct Peak {
    double hz;
    double amplitude;
};

// The strongest component within 2 % of `around`: a grid at half the
// resolution of the measurement, then a golden-section search of the peak.
Peak FindPeak(const double *x, size_t n, double around, double rate)
{
    double windowSum;
    const std::vector<double> y = Windowed(x, n, &windowSum);
    const double step = 0.5 * rate / static_cast<double>(n);
    double best = around, bestValue = -1.0;
    for (double f = around * 0.98; f <= around * 1.02; f += step) {
        const double v = Dtft(y, f, rate);
        if (v > bestValue)
            best = f, bestValue = v;
    }
    double lo = best - step, hi = best + step;
    const double g = 0.6180339887498949;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double va = Dtft(y, a, rate), vb = Dtft(y, b, rate);
    for (int i = 0; i < 40; ++i) {
        if (va < vb)
            lo = a, a = b, va = vb, b = lo + g * (hi - lo), vb = Dtft(y, b, rate);
        else
            hi = b, b = a, vb = va, a = hi - g * (hi - lo), va = Dtft(y, a, rate);
    }
    const double hz = 0.5 * (lo + hi);
    return {hz, 2.0 * Dtft(y, hz, rate) / windowSum};
}

double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

struct ToneCase {
    double hz;
    int32_t rate;
    int32_t fftLength;
    int32_t overlap;
};

TEST(SignalPitch, SinusoidsComeOutAtTheShiftedFrequency)
{
    // Off the bin centres (bins of 43.07 and 46.88 Hz at N 1024).
    std::vector<ToneCase> cases;
    for (int32_t rate : {44100, 48000})
        for (double hz : {220.0, 440.0, 2990.0})
            cases.push_back({hz, rate, 1024, 4});
    cases.push_back({440.0, 44100, 2048, 8});
    cases.push_back({440.0, 44100, 4096, 32});
    const double shifts[] = {-1.0, -0.5, -1.0 / 12, 1.0 / 12, 0.5, 1.0};
    constexpr double kAmplitude = 0.5;
    constexpr size_t kMeasured = 32768;

    for (const ToneCase &c : cases) {
        const size_t settle = 3 * static_cast<size_t>(c.fftLength);
        const std::vector<double> in = Tone(c.hz, c.rate, settle + kMeasured, kAmplitude);
        for (double shift : shifts) {
            Effect e;
            e->SetSampleRate(c.rate, 1);
            e.Configure(c.fftLength, c.overlap);
            e->SetPitch(shift);
            e.Start(512);
            const std::vector<double> out = e.Stream(in);
            const double expected = c.hz * std::pow(2.0, shift);
            const Peak peak = FindPeak(out.data() + settle, kMeasured, expected, c.rate);
            const double level = peak.amplitude / (kAmplitude * e->gainLinear);
            SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << " Hz, N " << c.fftLength << ", overlap "
                                            << c.overlap << ", shift " << shift << ": " << peak.hz << " Hz, level "
                                            << level);
            // The level of a shifted tone depends on how the phases of the
            // bins around its peak happen to line up; only pitch 0 keeps it
            // (see the latency test).
            EXPECT_NEAR(Cents(peak.hz, expected), 0.0, 1.0);
        }
    }
}

// A hop written on its own, which disagrees with the overlap rate: the frame
// estimates frequencies and scales its output for the hop it actually runs,
// so a tone comes out at the right pitch and at the level it has with the
// hop the overlap rate gives.
TEST(SignalPitch, AHopThatDisagreesWithTheOverlapKeepsPitchAndLevel)
{
    constexpr double kHz = 440.0, kAmplitude = 0.5, kShift = 7.0 / 12.0;
    constexpr size_t kMeasured = 32768, kSettle = 3 * 2048;
    const std::vector<double> in = Tone(kHz, 44100, kSettle + kMeasured, kAmplitude);
    const double expected = kHz * std::pow(2.0, kShift);
    double reference = 0.0;
    for (int32_t hop : {512, 256, 1024}) { // 2048 / 4 first: the level to keep
        Effect e;
        e.Configure(2048, 4);
        e.Set<int32_t>(QEL_PARAM_HOP_SIZE, hop);
        e->SetPitch(kShift);
        e.Start(512);
        const std::vector<double> out = e.Stream(in);
        const Peak peak = FindPeak(out.data() + kSettle, kMeasured, expected, 44100);
        if (hop == 512)
            reference = peak.amplitude;
        SCOPED_TRACE(testing::Message() << "hop " << hop << ": " << peak.hz << " Hz, amplitude " << peak.amplitude);
        EXPECT_NEAR(Cents(peak.hz, expected), 0.0, 1.0);
        EXPECT_NEAR(20.0 * std::log10(peak.amplitude / reference), 0.0, 1.0);
    }
}

struct Latency {
    int32_t fftLength;
    int32_t overlap;
    double mix;
};
const Latency kLatencies[] = {{1024, 4, 0.0}, {2048, 8, 0.0}, {4096, 32, 0.0}, {1024, 4, 0.5}};

// At pitch 0 the frame resynthesises its input: the output is the input
// N samples later at gainLinear times its level, up to the window's ripple.
// The dry share of the mix is the same input, aligned with it.
TEST(SignalPitch, ProcessedOutputLagsByTheTransformLength)
{
    for (const Latency &c : kLatencies) {
        const size_t n = static_cast<size_t>(c.fftLength);
        const std::vector<double> in = Noise(4 * n + 16384, 31);
        Effect e;
        e.Configure(c.fftLength, c.overlap);
        e->SetMix(c.mix);
        e.Start(512);
        const std::vector<double> out = e.Stream(in);

        // Cross-correlation over 16384 steady samples, lags 0 .. 2N.
        const size_t from = 3 * n, to = from + 16384;
        size_t bestLag = 0;
        double bestValue = -1.0;
        for (size_t lag = 0; lag <= 2 * n; ++lag) {
            double sum = 0.0;
            for (size_t i = from; i < to; ++i)
                sum += out[i] * in[i - lag];
            if (sum > bestValue)
                bestLag = lag, bestValue = sum;
        }
        double inEnergy = 0.0, residual = 0.0;
        const double g = (e->gainLinear + c.mix) / (1.0 + c.mix);
        for (size_t i = from; i < to; ++i) {
            inEnergy += in[i - n] * in[i - n];
            residual += (out[i] - g * in[i - n]) * (out[i] - g * in[i - n]);
        }
        SCOPED_TRACE(testing::Message() << "N " << c.fftLength << ", overlap " << c.overlap << ", mix " << c.mix);
        EXPECT_EQ(bestLag, n);
        EXPECT_NEAR(bestValue / inEnergy / g, 1.0, 0.01);
        EXPECT_LT(std::sqrt(residual / inEnergy) / g, 0.04);
    }
}

TEST(SignalPitch, BypassedOutputLagsByOneHopExactly)
{
    for (const Latency &c : kLatencies) {
        const std::vector<double> in = Noise(20000, 41);
        Effect e;
        e.Configure(c.fftLength, c.overlap);
        e->SetPitch(0.5);
        e.Set<int32_t>(QEL_PARAM_BYPASS, 1);
        e.Start(512);
        const std::vector<double> out = e.Stream(in, {300});
        const size_t hop = static_cast<size_t>(e->hopSize);
        ASSERT_EQ(hop, static_cast<size_t>(c.fftLength / c.overlap));
        size_t wrong = 0;
        for (size_t i = 0; i < out.size(); ++i)
            wrong += out[i] != (i < hop ? 0.0 : in[i - hop]);
        EXPECT_EQ(wrong, 0u) << "N " << c.fftLength << ", hop " << hop;
    }
}

} // namespace
