// The library's arc tangent and sine/cosine over arrays next to the C
// runtime's scalar functions in a plain loop, on the frame's kind of
// arguments (513 bins of a 1024-point frame): spectrum pairs for atan2,
// phases in [-pi, pi] for sine/cosine. Counters: ns_per_element of ours and
// of the C runtime (libm), ratio = ours / libm, and the largest error of each
// over the benchmark's arguments in ulp against long double. (The sweeps
// of tests/dsp/math_test.cpp give the error over a million arguments.)
//   BM_Atan2, BM_SinCos          the copy the processor check picks
//   BM_Atan2Sse2, BM_SinCosSse2  the SSE2 copy (the 32-bit DLL's baseline)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/cpu.h"
#include "dsp/math.h"
#include "dsp/maths_reference.h"
#include "versus.h"

namespace {

constexpr int kBatch = 64;
constexpr int32_t kBins = 513;
constexpr double kPi = 3.141592653589793;

struct Arguments {
    Arguments() : re(kBins), im(kBins), phase(kBins), out(kBins), out2(kBins)
    {
        std::mt19937 rng(7);
        std::normal_distribution<double> spectrum(0.0, 1.0);
        std::uniform_real_distribution<double> uniform(-kPi, kPi);
        for (int32_t i = 0; i < kBins; ++i) {
            const double level = std::exp(-0.01 * i); // falling like a music spectrum
            re[i] = level * spectrum(rng), im[i] = level * spectrum(rng), phase[i] = uniform(rng);
        }
    }
    std::vector<double> re, im, phase, out, out2;
};

void Report(benchmark::State &state, double seconds, double oursUlp, double libmUlp)
{
    state.counters["ns_per_element"] = seconds * 1e9 / kBins;
    state.counters["libm_ns_per_element"] = state.counters["libm_ns"] / kBins;
    state.counters["ulp"] = oursUlp;
    state.counters["libm_ulp"] = libmUlp;
}

void Atan2(benchmark::State &state)
{
    Arguments a;
    const double seconds = bench::Versus(
        state, "libm", kBatch, [&] { dsp::Atan2(a.im.data(), a.re.data(), a.out.data(), kBins); },
        [&] {
            for (int32_t i = 0; i < kBins; ++i)
                a.out2[i] = std::atan2(a.im[i], a.re[i]);
        });
    double ours = 0, libm = 0;
    for (int32_t i = 0; i < kBins; ++i) {
        const long double ref = std::atan2(static_cast<long double>(a.im[i]), static_cast<long double>(a.re[i]));
        ours = std::max(ours, UlpError(a.out[i], ref));
        libm = std::max(libm, UlpError(a.out2[i], ref));
    }
    Report(state, seconds, ours, libm);
}

void SinCos(benchmark::State &state)
{
    Arguments a;
    const double seconds = bench::Versus(
        state, "libm", kBatch, [&] { dsp::SinCos(a.phase.data(), a.out.data(), a.re.data(), kBins); },
        [&] {
            for (int32_t i = 0; i < kBins; ++i) {
                a.out2[i] = std::sin(a.phase[i]);
                a.im[i] = std::cos(a.phase[i]);
            }
        });
    double ours = 0, libm = 0;
    for (int32_t i = 0; i < kBins; ++i) {
        long double sine, cosine;
        ReferenceSinCos(a.phase[i], sine, cosine);
        ours = std::max({ours, UlpError(a.out[i], sine), UlpError(a.re[i], cosine)});
        libm = std::max({libm, UlpError(a.out2[i], sine), UlpError(a.im[i], cosine)});
    }
    Report(state, seconds, ours, libm);
}

template <void (*Run)(benchmark::State &)>
void OnSse2(benchmark::State &state)
{
    dsp::PinBaselineKernels(true);
    Run(state);
    dsp::PinBaselineKernels(false);
}

void BM_Atan2(benchmark::State &state) { Atan2(state); }
void BM_SinCos(benchmark::State &state) { SinCos(state); }
void BM_Atan2Sse2(benchmark::State &state) { OnSse2<Atan2>(state); }
void BM_SinCosSse2(benchmark::State &state) { OnSse2<SinCos>(state); }

} // namespace

BENCHMARK(BM_Atan2)->UseManualTime();
BENCHMARK(BM_SinCos)->UseManualTime();
BENCHMARK(BM_Atan2Sse2)->UseManualTime();
BENCHMARK(BM_SinCosSse2)->UseManualTime();
