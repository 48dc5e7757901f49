// The real FFT as the frame engine uses it: one forward and one inverse
// transform in place with the inverse scaled by 1/N.
//   BM_FftPair/N   time of the pair; ns_per_NlogN = time / (N log2 N).
//                  Natively, next to FFTW's real transforms (r2c and c2r,
//                  planned with FFTW_MEASURE, out of place, which is FFTW's
//                  fastest form): fftw_ns and ratio = ours / FFTW's.
//   BM_FftPairSse2/N  the same on the SSE2 copy of the kernels (the 32-bit
//                  DLL's baseline), wherever AVX would otherwise be chosen.
// The 32-bit Windows build has no FFTW; there the pairs are timed alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/cpu.h"
#include "dsp/fft.h"
#include "versus.h"

#if TV_BENCH_WITH_FFTW
#include <fftw3.h>
#endif

namespace {

std::vector<double> Noise(size_t n)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> v(n);
    for (double &x : v)
        x = uniform(rng);
    return v;
}

// Our data 64-byte aligned like FFTW's (the 32-bit Windows heap gives only
// 8 bytes half of the time).
struct OurPair {
    explicit OurPair(int32_t order) : storage(Noise((size_t(1) << order) + 8))
    {
        data = reinterpret_cast<double *>((reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63));
        dsp::FftInit(&setup, order, dsp::FftScaleInverseByN, 0);
        int32_t bytes = 0;
        dsp::FftBufferSize(setup, &bytes);
        work.resize(static_cast<size_t>(bytes));
    }
    ~OurPair() { dsp::FftFree(setup); }
    void operator()()
    {
        uint8_t *w = work.empty() ? nullptr : work.data();
        dsp::FftForward(data, setup, w);
        dsp::FftInverse(data, setup, w);
    }
    dsp::FftSpec *setup = nullptr;
    std::vector<double> storage;
    double *data;
    std::vector<uint8_t> work;
};

#if TV_BENCH_WITH_FFTW
struct FftwPair {
    explicit FftwPair(size_t length) : n(length), original(Noise(length))
    {
        real = static_cast<double *>(fftw_malloc(sizeof(double) * n));
        spectrum = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)));
        const int len = static_cast<int>(n);
        forward = fftw_plan_dft_r2c_1d(len, real, spectrum, FFTW_MEASURE);
        inverse = fftw_plan_dft_c2r_1d(len, spectrum, real, FFTW_MEASURE);
        Reset();
    }
    ~FftwPair()
    {
        fftw_destroy_plan(forward);
        fftw_destroy_plan(inverse);
        fftw_free(real);
        fftw_free(spectrum);
    }
    // FFTW does not scale, so each pair multiplies the data by N; a batch
    // starts again from the original samples (untimed) to stay finite.
    void Reset() { std::memcpy(real, original.data(), sizeof(double) * n); }
    void operator()()
    {
        fftw_execute(forward);
        fftw_execute(inverse);
    }
    size_t n;
    std::vector<double> original;
    double *real = nullptr;
    fftw_complex *spectrum = nullptr;
    fftw_plan forward = nullptr, inverse = nullptr;
};
#endif

void RunFftPair(benchmark::State &state)
{
    const int32_t order = static_cast<int32_t>(std::lround(std::log2(static_cast<double>(state.range(0)))));
    const double n = std::ldexp(1.0, order);
    OurPair ours(order);
#if TV_BENCH_WITH_FFTW
    FftwPair fftw(static_cast<size_t>(n));
    const double seconds = bench::Versus(state, "fftw", 16, ours, fftw, [&] { fftw.Reset(); });
#else
    const double seconds = bench::Alone(state, 16, ours);
#endif
    state.counters["ns_per_NlogN"] = seconds * 1e9 / (n * static_cast<double>(order));
    benchmark::DoNotOptimize(ours.data);
}

void BM_FftPair(benchmark::State &state) { RunFftPair(state); }

// The set-up made while the choice is pinned keeps the SSE2 copy.
void BM_FftPairSse2(benchmark::State &state)
{
    dsp::PinBaselineKernels(true);
    RunFftPair(state);
    dsp::PinBaselineKernels(false);
}

} // namespace

BENCHMARK(BM_FftPair)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(65536)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftPairSse2)->Arg(1024)->Arg(2048)->Arg(4096)->UseManualTime()->Unit(benchmark::kMicrosecond);
