#include "tools/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <random>
#include <thread>

#include "tools/errors.h"
#include "tools/loudness.h"
#include "tools/numbers.h"

namespace {

// Frames per chunk: the channels' threads meet once a chunk.
constexpr int64_t kChunkFrames = 1 << 16;

using Clock = std::chrono::steady_clock;

// The lengths of the host's blocks: fixed, or drawn from 1..maximum.
class BlockSchedule {
public:
    explicit BlockSchedule(const BlockPlan &blockPlan) : plan(blockPlan), generator(blockPlan.seed) {}

    int32_t Next()
    {
        if (!plan.random)
            return plan.length;
        return static_cast<int32_t>(generator() % static_cast<uint32_t>(plan.length)) + 1;
    }

private:
    BlockPlan plan;
    std::mt19937 generator;
};

// One channel: its plug-in instance, its two pins and its samples of the chunk.
struct ChannelPath {
    std::unique_ptr<PluginInstance> instance;
    PinBuffer pinIn;
    PinBuffer pinOut;
    std::vector<double> in, out;
    int64_t clamped = 0;
    std::exception_ptr failure;

    ChannelPath(const PluginLibrary &library, const HostAnswers &answers, PinType type, int32_t capacity)
        : instance(std::make_unique<PluginInstance>(library, answers)), pinIn(type, capacity), pinOut(type, capacity)
    {
    }

    // The chunk's blocks through the instance, one Process call each.
    void Run(const std::vector<int32_t> &blocks)
    {
        try {
            size_t at = 0;
            for (const int32_t count : blocks) {
                clamped += pinIn.Write(in.data() + at, count);
                instance->Process(pinIn, pinOut, count);
                pinOut.Read(out.data() + at, count);
                at += static_cast<size_t>(count);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

HostAnswers AnswersFor(const Options &options, int sampleRate)
{
    HostAnswers answers;
    answers.sampleRate = sampleRate;
    answers.blockLength = options.blocks.length;
    answers.pinFlags = InfoOf(options.pin).formatBit;
    answers.resolution = InfoOf(options.pin).resolution;
    return answers;
}

void CheckReadback(const EffectSettings &asked, const EffectReadback &held, RenderResult &result)
{
    if (std::fabs(held.octaves - asked.octaves) > 1e-12)
        result.warnings.push_back("the plug-in holds the pitch " + FormatReal(held.octaves) + " octaves, not the " +
                                  FormatReal(asked.octaves) + " asked for");
    if (held.fftLength != asked.fftLength || held.overlap != asked.overlap)
        result.warnings.push_back("the plug-in holds FFT " + std::to_string(held.fftLength) + " and overlap " +
                                  std::to_string(held.overlap) + ", not the values asked for");
    if (!asked.jointGain && std::fabs(held.gainDb - asked.gainDb) > 1e-9)
        result.warnings.push_back("the plug-in holds the gain " + FormatReal(held.gainDb) + " dB, not the " +
                                  FormatReal(asked.gainDb) + " dB asked for");
    if (held.hopSize > 0 && held.fftLength % held.hopSize != 0)
        result.warnings.push_back("the hop " + std::to_string(held.hopSize) + " (FFT " + std::to_string(held.fftLength) +
                                  " / overlap " + std::to_string(held.overlap) + ", rounded down) does not divide the FFT: " +
                                  "frames overlap unevenly and the level ripples; choose an overlap that is a power of two");
}

// Runs every channel's blocks, channel 0 on this thread and the others on
// threads of their own.
void ProcessChunk(std::vector<ChannelPath> &paths, const std::vector<int32_t> &blocks)
{
    std::vector<std::thread> helpers;
    for (size_t c = 1; c < paths.size(); ++c)
        helpers.emplace_back([&paths, &blocks, c] { paths[c].Run(blocks); });
    paths[0].Run(blocks);
    for (std::thread &t : helpers)
        t.join();
    for (ChannelPath &path : paths)
        if (path.failure)
            std::rethrow_exception(path.failure);
}

void Deinterleave(const std::vector<double> &interleaved, std::vector<ChannelPath> &paths, int64_t frames)
{
    const size_t channels = paths.size();
    for (size_t c = 0; c < channels; ++c) {
        double *to = paths[c].in.data();
        for (int64_t i = 0; i < frames; ++i)
            to[i] = interleaved[static_cast<size_t>(i) * channels + c];
    }
}

void Interleave(const std::vector<ChannelPath> &paths, std::vector<double> &interleaved, int64_t frames)
{
    const size_t channels = paths.size();
    for (size_t c = 0; c < channels; ++c) {
        const double *from = paths[c].out.data();
        for (int64_t i = 0; i < frames; ++i)
            interleaved[static_cast<size_t>(i) * channels + c] = from[i];
    }
}

void Inspect(const double *samples, int64_t frames, int channels, int64_t firstFrame, RenderResult &result)
{
    for (int64_t i = 0; i < frames * channels; ++i) {
        const double x = samples[i];
        if (!std::isfinite(x))
            throw ProcessingError("the plug-in produced a non-finite sample at frame " + std::to_string(firstFrame + i / channels) +
                                  " of channel " + std::to_string(i % channels + 1));
        result.peak = std::max(result.peak, std::fabs(x));
    }
}

void AppendMono(std::vector<double> *mono, const double *samples, int64_t frames, int channels)
{
    if (!mono)
        return;
    for (int64_t f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
            sum += samples[f * channels + c];
        mono->push_back(sum / channels);
    }
}

// A piece of work on a thread of its own; Join rethrows what it threw. A
// task still running when an exception passes is joined, its failure lost.
class SideTask {
public:
    template <class Fn> explicit SideTask(Fn &&work)
        : thread([this, work = std::forward<Fn>(work)]() mutable {
              try {
                  work();
              } catch (...) {
                  failure = std::current_exception();
              }
          })
    {
    }
    ~SideTask()
    {
        if (thread.joinable())
            thread.join();
    }
    void Join()
    {
        thread.join();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    std::exception_ptr failure;
    std::thread thread;
};

// One chunk's output, kept until it is measured and written.
struct Finished {
    std::vector<double> samples;
    int64_t frames = 0;
    int64_t through = 0; // frames of the file done with it
};

} // namespace

RenderResult Render(const Options &options, const PluginLibrary &library, AudioReader &reader, const RenderRequest &request)
{
    const auto begin = Clock::now();
    const int channels = reader.Format().channels;
    const int rate = reader.Format().sampleRate;
    const int32_t capacity = options.blocks.length;
    RenderResult result;
    result.instances = channels;
    result.outputGainDb = request.outputGainDb;

    const HostAnswers answers = AnswersFor(options, rate);
    std::vector<ChannelPath> paths;
    paths.reserve(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        paths.emplace_back(library, answers, options.pin, capacity);
        paths.back().instance->Configure(request.effect);
    }
    result.effect = paths.front().instance->Readback();
    CheckReadback(request.effect, result.effect, result);
    result.latency = request.effect.bypass ? result.effect.hopSize : result.effect.fftLength;
    for (ChannelPath &path : paths)
        path.instance->Start();

    LoudnessMeter inputMeter(channels, rate), outputMeter(channels, rate);
    const double gain = std::pow(10.0, request.outputGainDb / 20.0);
    const int64_t total = reader.Frames();
    int64_t toDrop = options.keepLatency ? 0 : result.latency;
    const int64_t needed = total > 0 ? total + toDrop : 0; // samples to feed, the flush included
    int64_t fed = 0;
    BlockSchedule schedule(options.blocks);
    std::vector<int32_t> blocks;
    std::vector<double> in, out;
    // The finished output of the previous chunk: measured and written on a
    // thread of its own while the channels process the next one.
    Finished previous;
    auto finish = [&](Finished &done) {
        if (done.frames == 0)
            return;
        outputMeter.Add(done.samples.data(), done.frames);
        if (request.writer)
            request.writer->Write(done.samples.data(), done.frames);
        AppendMono(request.capture ? &request.capture->output : nullptr, done.samples.data(), done.frames, channels);
        if (request.progress)
            request.progress(done.through);
        done.frames = 0;
    };
    while (fed < needed) {
        blocks.clear();
        int64_t chunk = 0;
        while (chunk < kChunkFrames && fed + chunk < needed) {
            blocks.push_back(schedule.Next());
            chunk += blocks.back();
        }
        in.assign(static_cast<size_t>(chunk * channels), 0.0); // past the file's end: the flush
        const int64_t fromFile = reader.Read(in.data(), std::min<int64_t>(chunk, std::max<int64_t>(0, total - fed)));
        AppendMono(request.capture ? &request.capture->input : nullptr, in.data(), fromFile, channels);
        for (ChannelPath &path : paths) {
            path.in.resize(static_cast<size_t>(chunk));
            path.out.resize(static_cast<size_t>(chunk));
        }
        Deinterleave(in, paths, chunk);
        // While the channels process this chunk: the input's loudness of it,
        // and the previous chunk's output measured and written.
        SideTask inputSide([&] { inputMeter.Add(in.data(), fromFile); });
        SideTask outputSide([&] { finish(previous); });
        const auto processBegin = Clock::now();
        ProcessChunk(paths, blocks);
        result.processSeconds += std::chrono::duration<double>(Clock::now() - processBegin).count();
        inputSide.Join();
        outputSide.Join();
        out.resize(in.size());
        Interleave(paths, out, chunk);
        fed += chunk;
        result.hostBlocks += static_cast<int64_t>(blocks.size());

        const int64_t dropped = std::min<int64_t>(toDrop, chunk);
        toDrop -= dropped;
        const int64_t keep = std::min<int64_t>(chunk - dropped, total - result.frames);
        double *kept = out.data() + dropped * channels;
        if (gain != 1.0)
            for (int64_t i = 0; i < keep * channels; ++i)
                kept[i] *= gain;
        Inspect(kept, keep, channels, result.frames, result);
        result.frames += keep;
        previous.samples.assign(kept, kept + keep * channels);
        previous.frames = keep;
        previous.through = result.frames;
    }
    finish(previous);
    for (ChannelPath &path : paths) {
        path.instance->Stop();
        result.inputClamped += path.clamped;
    }
    result.inputLufs = inputMeter.Integrated();
    result.outputLufs = outputMeter.Integrated();
    result.inputTruePeak = inputMeter.TruePeak();
    result.outputTruePeak = outputMeter.TruePeak();
    if (request.writer)
        result.clipped = request.writer->Clipped();
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return result;
}
