#include "tools/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// Chunks in flight at once, between reading and writing.
constexpr int kSlots = 4;

// One channel: its plug-in instance, its two pins and its samples of the
// chunks in flight.
struct ChannelPath {
    std::unique_ptr<PluginInstance> instance;
    PinBuffer pinIn;
    PinBuffer pinOut;
    std::vector<double> in[kSlots], out[kSlots];
    int64_t clamped = 0;
    std::exception_ptr failure;

    ChannelPath(const PluginLibrary &library, const HostAnswers &answers, PinType type, int32_t capacity)
        : instance(std::make_unique<PluginInstance>(library, answers)), pinIn(type, capacity), pinOut(type, capacity)
    {
    }

    // A chunk's blocks through the instance, one Process call each.
    void Run(const std::vector<int32_t> &blocks, int slot)
    {
        try {
            size_t at = 0;
            for (const int32_t count : blocks) {
                clamped += pinIn.Write(in[slot].data() + at, count);
                instance->Process(pinIn, pinOut, count);
                pinOut.Read(out[slot].data() + at, count);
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

void Deinterleave(const std::vector<double> &interleaved, std::vector<ChannelPath> &paths, int slot, int64_t frames)
{
    const size_t channels = paths.size();
    for (size_t c = 0; c < channels; ++c) {
        paths[c].in[slot].resize(static_cast<size_t>(frames));
        paths[c].out[slot].resize(static_cast<size_t>(frames));
        double *to = paths[c].in[slot].data();
        for (int64_t i = 0; i < frames; ++i)
            to[i] = interleaved[static_cast<size_t>(i) * channels + c];
    }
}

void Interleave(const std::vector<ChannelPath> &paths, int slot, std::vector<double> &interleaved, int64_t frames)
{
    const size_t channels = paths.size();
    interleaved.resize(static_cast<size_t>(frames) * channels);
    for (size_t c = 0; c < channels; ++c) {
        const double *from = paths[c].out[slot].data();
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

// The stages of the pipeline meet here: how far each has come, and the
// first failure, which stops them all.
class Progress {
public:
    explicit Progress(size_t channels) : processed(channels, 0) {}

    // Blocks until `ready` (called under the lock) holds or a stage failed;
    // false when one failed.
    template <class Ready> bool WaitFor(Ready ready)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return failure || ready(); });
        return !failure;
    }
    template <class Step> void Advance(Step step)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            step();
        }
        changed.notify_all();
    }
    void Fail(std::exception_ptr error)
    {
        Advance([&] {
            if (!failure)
                failure = error;
        });
    }
    void RethrowFailure() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }

    // Guarded by the lock.
    int64_t read = 0;              // chunks read
    bool lastRead = false;         // `read` is all there are
    std::vector<int64_t> processed; // chunks each channel has processed
    int64_t written = 0;           // chunks written

    int64_t LeastProcessed() const { return *std::min_element(processed.begin(), processed.end()); }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::exception_ptr failure;
};

// Runs `work` and turns what it throws into the pipeline's failure.
template <class Fn> void Guarded(Progress &progress, Fn &&work)
{
    try {
        work();
    } catch (...) {
        progress.Fail(std::current_exception());
    }
}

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
    BlockSchedule schedule(options.blocks);

    // The file goes through as a pipeline of chunks, each stage on a thread
    // of its own: one reads and measures chunks ahead, one thread a channel
    // runs them through its instance, and this thread measures and writes
    // them, as soon as every channel is done with one; up to kSlots chunks
    // are in flight.
    struct Chunk {
        std::vector<int32_t> blocks;
        int64_t frames = 0;   // fed to the plug-in, the flush included
        int64_t fromFile = 0; // of them read from the file
        std::vector<double> interleaved;
    };
    Chunk chunks[kSlots];
    int64_t planned = 0;
    auto plan = [&](Chunk &c) {
        c.blocks.clear();
        c.frames = 0;
        while (c.frames < kChunkFrames && planned + c.frames < needed) {
            c.blocks.push_back(schedule.Next());
            c.frames += c.blocks.back();
        }
        c.fromFile = std::clamp<int64_t>(total - planned, 0, c.frames);
        planned += c.frames;
    };
    auto read = [&](int slot) {
        Chunk &c = chunks[slot];
        c.interleaved.assign(static_cast<size_t>(c.frames * channels), 0.0); // past the file's end: the flush
        reader.Read(c.interleaved.data(), c.fromFile);
        if (!request.measured)
            inputMeter.Add(c.interleaved.data(), c.fromFile);
        AppendMono(request.capture ? &request.capture->input : nullptr, c.interleaved.data(), c.fromFile, channels);
        Deinterleave(c.interleaved, paths, slot, c.frames);
    };
    auto finish = [&](int slot) {
        Chunk &c = chunks[slot];
        Interleave(paths, slot, c.interleaved, c.frames);
        const int64_t dropped = std::min<int64_t>(toDrop, c.frames);
        toDrop -= dropped;
        const int64_t keep = std::min<int64_t>(c.frames - dropped, total - result.frames);
        double *kept = c.interleaved.data() + dropped * channels;
        if (gain != 1.0)
            for (int64_t i = 0; i < keep * channels; ++i)
                kept[i] *= gain;
        Inspect(kept, keep, channels, result.frames, result);
        outputMeter.Add(kept, keep);
        if (request.writer)
            request.writer->Write(kept, keep);
        AppendMono(request.capture ? &request.capture->output : nullptr, kept, keep, channels);
        result.frames += keep;
        if (request.progress)
            request.progress(result.frames);
    };

    Progress stages(paths.size());
    std::vector<double> busySeconds(paths.size(), 0.0);
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        Guarded(stages, [&] {
            for (int64_t k = 0;; ++k) {
                const int slot = static_cast<int>(k % kSlots);
                if (!stages.WaitFor([&] { return k - stages.written < kSlots; }))
                    return;
                plan(chunks[slot]);
                if (chunks[slot].frames == 0) {
                    stages.Advance([&] { stages.lastRead = true; });
                    return;
                }
                read(slot);
                stages.Advance([&] { ++stages.read; });
            }
        });
    });
    for (size_t c = 0; c < paths.size(); ++c)
        threads.emplace_back([&, c] {
            Guarded(stages, [&] {
                for (int64_t k = 0;; ++k) {
                    bool more = false;
                    if (!stages.WaitFor([&] { return (more = k < stages.read) || stages.lastRead; }) || !more)
                        return;
                    const int slot = static_cast<int>(k % kSlots);
                    const auto runBegin = Clock::now();
                    paths[c].Run(chunks[slot].blocks, slot);
                    busySeconds[c] += std::chrono::duration<double>(Clock::now() - runBegin).count();
                    if (paths[c].failure)
                        std::rethrow_exception(paths[c].failure);
                    stages.Advance([&] { ++stages.processed[c]; });
                }
            });
        });
    Guarded(stages, [&] {
        for (int64_t k = 0;; ++k) {
            bool more = false;
            if (!stages.WaitFor([&] { return (more = k < stages.LeastProcessed()) || (stages.lastRead && k >= stages.read); }) || !more)
                return;
            const int slot = static_cast<int>(k % kSlots);
            result.hostBlocks += static_cast<int64_t>(chunks[slot].blocks.size());
            finish(slot);
            stages.Advance([&] { ++stages.written; });
        }
    });
    for (std::thread &t : threads)
        t.join();
    stages.RethrowFailure();
    result.processSeconds = *std::max_element(busySeconds.begin(), busySeconds.end());
    for (ChannelPath &path : paths) {
        path.instance->Stop();
        result.inputClamped += path.clamped;
    }
    result.inputLufs = request.measured ? request.measured->inputLufs : inputMeter.Integrated();
    result.outputLufs = outputMeter.Integrated();
    result.inputTruePeak = request.measured ? request.measured->inputTruePeak : inputMeter.TruePeak();
    result.outputTruePeak = outputMeter.TruePeak();
    if (request.writer)
        result.clipped = request.writer->Clipped();
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return result;
}
