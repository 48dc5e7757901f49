// The effect's cost: Process as a multiple of real time, one frame against
// the floor of the work it cannot avoid, a frame after an hour of audio, and
// a signal that decays through the subnormal range.
//
// Configurations (transform length N, overlap O) are the benchmark's
// arguments. At 44.1 kHz, mono, blocks of 512.
//   BM_Process      one block through Process; xRealTime = audio seconds
//                   processed per second
//   BM_Frame        one frame (ProcessFrame and the queue's shift), at the
//                   start of a run
//   BM_FrameFloor   per frame, what no implementation avoids: K+1 atan2,
//                   K-1 sincos and 2 cosines, one forward and one inverse FFT
//   BM_FrameAfterAnHour   BM_Frame after an hour of audio has gone through
//                   the same frames, at (1024, 4) only: the hour itself takes
//                   20 s natively. (Setting the running phases to an hour's
//                   unreduced sums instead would be wrong: bins that no
//                   source reaches advance by exactly 0 per frame and keep
//                   their phase for ever.)
//   BM_ProcessDecay BM_Process on a signal that decays exponentially to
//                   1e-320 and then stays silent
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "dsp/fft.h"
#include "dsp/math.h"
#include "effect/frame_engine.h"
#include "effect/plugin.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr double kFullScale = 32768.0;
constexpr double kTwoPi = 6.283185307179586;

int32_t QEL_CDECL BenchHost(void *, int32_t opcode, int32_t a, intptr_t b)
{
    switch (opcode) {
    case QEL_OP_GET_SETTING:
        return a == 1 ? kRate : 0;
    case QEL_OP_GET_PIN_FORMAT:
        if (b) {
            auto *format = reinterpret_cast<PinFormat *>(b);
            format->flags = QEL_FMT_F64;
            format->count = kBlock;
        }
        return 0;
    case QEL_OP_GET_RESOLUTION:
        return 1;
    default:
        return 0;
    }
}

struct EffectDeleter {
    void operator()(PlugIn *fx) const { fx->Destroy(1); }
};
using EffectPtr = std::unique_ptr<PlugIn, EffectDeleter>;

// A started instance at (N, O), shifting by a fifth up.
EffectPtr MakeEffect(int32_t fftLength, int32_t overlap)
{
    void *memory = ::operator new(sizeof(PlugIn));
    EffectPtr fx(new (memory) PlugIn(BenchHost, 0, nullptr));
    fx->ResizeFft(fftLength);
    fx->ResizeOverlap(overlap);
    fx->SetPitch(7.0 / 12.0);
    fx->Start();
    return fx;
}

// Ten seconds of music-like input at the pins' scale: three partials and a
// little noise.
const std::vector<double> &SteadySignal()
{
    static const std::vector<double> signal = [] {
        std::vector<double> x(static_cast<size_t>(kRate) * 10);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> noise(-0.02, 0.02);
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            x[i] = kFullScale * (0.3 * std::sin(kTwoPi * 220.3 * t) + 0.2 * std::sin(kTwoPi * 661.7 * t) +
                                 0.1 * std::sin(kTwoPi * 1873.1 * t) + noise(rng));
        }
        return x;
    }();
    return signal;
}

// The same for five seconds, falling exponentially from full level to
// 1e-320 (deep in the subnormal range), then five seconds of silence.
const std::vector<double> &DecayingSignal()
{
    static const std::vector<double> signal = [] {
        const std::vector<double> &steady = SteadySignal();
        std::vector<double> x(steady.size(), 0.0);
        const size_t half = x.size() / 2;
        const double perSample = std::log(1e-320) / static_cast<double>(half);
        for (size_t i = 0; i < half; ++i)
            x[i] = steady[i] * std::exp(perSample * static_cast<double>(i));
        return x;
    }();
    return signal;
}

void RunProcess(benchmark::State &state, const std::vector<double> &signal)
{
    EffectPtr fx = MakeEffect(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    std::vector<double> out(kBlock);
    PinFormat input{}, output{};
    input.flags = output.flags = QEL_FMT_F64;
    input.count = output.count = kBlock;
    output.data = out.data();
    PinFormat *inputs[2] = {&input, nullptr};
    PinFormat *outputs[1] = {&output};
    const size_t blocks = signal.size() / kBlock;
    size_t block = 0;
    for (auto _ : state) {
        input.data = const_cast<double *>(signal.data() + kBlock * block);
        fx->Process(inputs, outputs, 0);
        benchmark::DoNotOptimize(out.data());
        block = block + 1 < blocks ? block + 1 : 0;
    }
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_Process(benchmark::State &state) { RunProcess(state, SteadySignal()); }
void BM_ProcessDecay(benchmark::State &state) { RunProcess(state, DecayingSignal()); }

// One hop of new input into the queue, one frame, the queue's shift: what
// Process does at a hop boundary.
struct FrameRunner {
    EffectPtr fx;
    size_t position = 0;

    FrameRunner(int32_t fftLength, int32_t overlap) : fx(MakeEffect(fftLength, overlap)) {}

    void Frame()
    {
        PlugIn &e = *fx;
        const std::vector<double> &signal = SteadySignal();
        const int32_t n = e.fftLength, hop = e.hopSize;
        double *fifo = e.transform.inFifo;
        if (position + static_cast<size_t>(hop) > signal.size())
            position = 0;
        for (int32_t j = 0; j < hop; ++j)
            fifo[n - hop + j] = signal[position + static_cast<size_t>(j)] * e.inputScale;
        position += static_cast<size_t>(hop);
        const FrameSettings settings{e.pitch, e.gainLinear, e.mix, e.sampleRate, n, hop, e.overlap};
        ProcessFrame(settings, e.transform, e.outHop);
        std::memmove(fifo, fifo + hop, sizeof(double) * static_cast<size_t>(n - hop));
    }
};

void RunFrames(benchmark::State &state, FrameRunner &runner)
{
    for (auto _ : state) {
        runner.Frame();
        benchmark::DoNotOptimize(runner.fx->outHop);
    }
}

void BM_Frame(benchmark::State &state)
{
    FrameRunner runner(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    RunFrames(state, runner);
}

int64_t FramesPerHour(const PlugIn &fx) { return int64_t{3600} * kRate / fx.hopSize; }

// An hour of audio through the frames themselves: about 620 000 frames at
// (1024, 4), made once and kept for every run of the benchmark.
void BM_FrameAfterAnHour(benchmark::State &state)
{
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<FrameRunner>> aged;
    std::unique_ptr<FrameRunner> &runner = aged[{state.range(0), state.range(1)}];
    if (!runner) {
        runner = std::make_unique<FrameRunner>(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
        for (int64_t f = FramesPerHour(*runner->fx); f > 0; --f)
            runner->Frame();
    }
    RunFrames(state, *runner);
}

// Per frame: the forward transform of a frame of the steady signal under the
// frame's analysis window (copied in first, as the frame's window product
// would be), atan2 of every
// bin, sincos of every phase times a magnitude, the inverse transform. The
// arguments are the frame's own kind, since the cost of atan2 depends on them.
void BM_FrameFloor(benchmark::State &state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    const int32_t k = n / 2;
    int32_t order = 0;
    while ((1 << order) < n)
        ++order;
    dsp::FftSpec *setup = nullptr;
    dsp::FftInit(&setup, order, dsp::FftScaleInverseByN, 0);
    int32_t workBytes = 0;
    dsp::FftBufferSize(setup, &workBytes);
    std::vector<uint8_t> work(static_cast<size_t>(workBytes) + 1);
    constexpr int32_t kFrames = 16;
    const std::vector<double> &signal = SteadySignal();
    std::vector<double> frames(static_cast<size_t>(n) * kFrames);
    for (int32_t f = 0; f < kFrames; ++f)
        for (int32_t i = 0; i < n; ++i) {
            const double window = std::sqrt(0.5 - 0.5 * std::cos(kTwoPi * i / (n - 1)));
            frames[static_cast<size_t>(f * n + i)] = window * signal[static_cast<size_t>(f * n / 4 + i)] / kFullScale;
        }
    std::vector<double> data(static_cast<size_t>(n)), phase(static_cast<size_t>(k) + 1);
    const std::vector<double> magnitude(static_cast<size_t>(k) + 1, 0.5);
    int32_t frame = 0;
    for (auto _ : state) {
        std::memcpy(data.data(), frames.data() + static_cast<size_t>(frame * n), sizeof(double) * static_cast<size_t>(n));
        frame = frame + 1 < kFrames ? frame + 1 : 0;
        dsp::FftForward(data.data(), setup, work.data());
        for (int32_t i = 1; i < k; ++i)
            phase[i] = std::atan2(data[2 * i], data[2 * i - 1]);
        phase[0] = std::atan2(0.0, data[0]);
        phase[k] = std::atan2(0.0, data[n - 1]);
        data[0] = magnitude[0] * std::cos(phase[0]);
        for (int32_t i = 1; i < k; ++i) {
            double sine, cosine;
            ::sincos(phase[i], &sine, &cosine);
            data[2 * i - 1] = magnitude[i] * cosine;
            data[2 * i] = magnitude[i] * sine;
        }
        data[n - 1] = magnitude[k] * std::cos(phase[k]);
        dsp::FftInverse(data.data(), setup, work.data());
        benchmark::DoNotOptimize(data.data());
    }
    dsp::FftFree(setup);
}

} // namespace

// (N, O) for every effect benchmark.
#define TV_CONFIGURATIONS ->Args({1024, 4})->Args({2048, 8})->Args({4096, 8})->Args({4096, 32})
BENCHMARK(BM_Process) TV_CONFIGURATIONS;
BENCHMARK(BM_ProcessDecay) TV_CONFIGURATIONS;
BENCHMARK(BM_Frame) TV_CONFIGURATIONS;
BENCHMARK(BM_FrameAfterAnHour)->Args({1024, 4});
BENCHMARK(BM_FrameFloor)->Arg(1024)->Arg(2048)->Arg(4096);

BENCHMARK_MAIN();
