// An effect instance driven the way a host drives it: started with a block
// length and a pin format, then fed blocks through Process. The block helpers
// speak normalised samples (a full-scale integer sample is about 1.0) on
// 64-bit pins and convert to and from the pin scale themselves.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "effect/instance.h"

inline PinFormat PinOf(void *data, int32_t flags, int32_t count)
{
    PinFormat pin{};
    pin.data = data;
    pin.flags = flags;
    pin.count = count;
    return pin;
}

// Seed of a test's random signal: `seed`, unless SEED is set in the
// environment.
inline uint32_t TestSeed(uint32_t seed)
{
    const char *text = std::getenv("SEED");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : seed;
}

// Test signals, normalised.
inline std::vector<double> Tone(double hz, double rate, size_t n, double amplitude = 0.5)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(6.283185307179586 * hz * static_cast<double>(i) / rate);
    return x;
}

inline std::vector<double> Noise(size_t n, uint32_t seed, double amplitude = 0.3)
{
    std::mt19937 rng(TestSeed(seed));
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<double> x(n);
    for (double &v : x)
        v = uniform(rng);
    return x;
}

struct Effect : Instance {
    // The host's answers at Start: block length, pin format, and resolution
    // (2 selects the 32-bit full scale).
    void Start(int32_t blockLength = 4096, int32_t pinFlags = QEL_FMT_F64, int32_t resolution = 1)
    {
        host.blockLength = blockLength;
        host.pinFlags = pinFlags;
        host.resolution = resolution;
        fx->Start();
    }

    // Transform length and overlap through the parameter path.
    void Configure(int32_t fftLength, int32_t overlap)
    {
        Set<int32_t>(QEL_PARAM_FFT_LENGTH, fftLength);
        Set<int32_t>(QEL_PARAM_OVERLAP, overlap);
    }

    // One Process call with the host's pin records; control may be null.
    int32_t Process(PinFormat *input, PinFormat *control, PinFormat *output)
    {
        PinFormat *inputs[2] = {input, control};
        PinFormat *outputs[1] = {output};
        return fx->Process(inputs, outputs, 0);
    }

    // One block of normalised samples; `control`, when given, goes to
    // "Ext Val".
    void Block(const double *in, double *out, int32_t count, const double *control = nullptr)
    {
        const double scale = fx->stream.outputScale;
        pinIn.resize(static_cast<size_t>(count));
        pinOut.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            pinIn[i] = in[i] * scale;
        double controlValue = control ? *control : 0.0;
        PinFormat input = PinOf(pinIn.data(), QEL_FMT_F64, count);
        PinFormat value = PinOf(control ? &controlValue : nullptr, QEL_FMT_F64, 1);
        PinFormat output = PinOf(pinOut.data(), QEL_FMT_F64, count);
        Process(&input, &value, &output);
        for (int32_t i = 0; i < count; ++i)
            out[i] = pinOut[i] / scale;
    }

    // The whole stream in consecutive blocks whose sizes cycle through
    // `sizes`.
    std::vector<double> Stream(const std::vector<double> &in, const std::vector<int32_t> &sizes = {512})
    {
        std::vector<double> out(in.size());
        size_t at = 0;
        for (size_t b = 0; at < in.size(); ++b) {
            const size_t size = static_cast<size_t>(sizes[b % sizes.size()]);
            const size_t n = size < in.size() - at ? size : in.size() - at;
            Block(in.data() + at, out.data() + at, static_cast<int32_t>(n));
            at += n;
        }
        return out;
    }

    // Frame state, K+1 values each.
    std::vector<double> SumPhase() const { return Bins(fx->stream.transform.sumPhase); }
    std::vector<double> LastPhase() const { return Bins(fx->stream.transform.lastPhase); }

private:
    std::vector<double> Bins(const double *x) const { return std::vector<double>(x, x + fx->fftLength / 2 + 1); }

    std::vector<double> pinIn, pinOut;
};
