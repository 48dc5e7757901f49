#include "tools/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>

#include "tools/errors.h"
#include "tools/numbers.h"

namespace {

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

// One channel's plug-in instance with its two pins.
struct ChannelPath {
    std::unique_ptr<PluginInstance> instance;
    PinBuffer pinIn;
    PinBuffer pinOut;
    ChannelPath(const PluginLibrary &library, PinType type, int32_t capacity)
        : instance(std::make_unique<PluginInstance>(library)), pinIn(type, capacity), pinOut(type, capacity)
    {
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

void CheckReadback(const Options &options, const EffectReadback &held, RenderResult &result)
{
    const EffectSettings &asked = options.effect;
    if (std::fabs(held.octaves - asked.octaves) > 1e-12)
        result.warnings.push_back("the plug-in holds the pitch " + FormatReal(held.octaves) + " octaves, not the " +
                                  FormatReal(asked.octaves) + " asked for");
    if (held.fftLength != asked.fftLength || held.overlap != asked.overlap)
        result.warnings.push_back("the plug-in holds FFT " + std::to_string(held.fftLength) + " and overlap " +
                                  std::to_string(held.overlap) + ", not the values asked for");
    if (!asked.jointGain && std::fabs(held.gainDb - asked.gainDb) > 1e-9)
        result.warnings.push_back("the plug-in holds the gain " + FormatReal(held.gainDb) + " dB, not the " +
                                  FormatReal(asked.gainDb) + " dB asked for");
}

// Runs every channel's block through its instance: interleaved in, interleaved out.
void ProcessBlock(std::vector<ChannelPath> &paths, const double *in, double *out, int32_t count, std::vector<double> &channel,
                  RenderResult &result)
{
    const size_t channels = paths.size();
    for (size_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < count; ++i)
            channel[static_cast<size_t>(i)] = in[static_cast<size_t>(i) * channels + c];
        result.inputClamped += paths[c].pinIn.Write(channel.data(), count);
        paths[c].instance->Process(paths[c].pinIn, paths[c].pinOut, count);
        paths[c].pinOut.Read(channel.data(), count);
        for (int32_t i = 0; i < count; ++i)
            out[static_cast<size_t>(i) * channels + c] = channel[static_cast<size_t>(i)];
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

} // namespace

RenderResult Render(const Options &options, const PluginLibrary &library, AudioReader &reader, const std::string &outputPath,
                    const AudioFormat &outputFormat, const ProgressFn &progress, SignalCapture *capture)
{
    const auto begin = std::chrono::steady_clock::now();
    const int channels = reader.Format().channels;
    const int32_t capacity = options.blocks.length;
    RenderResult result;
    result.instances = channels;

    SetHostAnswers(AnswersFor(options, reader.Format().sampleRate));
    std::vector<ChannelPath> paths;
    paths.reserve(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        paths.emplace_back(library, options.pin, capacity);
        paths.back().instance->Configure(options.effect);
    }
    result.effect = paths.front().instance->Readback();
    CheckReadback(options, result.effect, result);
    result.latency = options.effect.bypass ? result.effect.hopSize : result.effect.fftLength;

    AudioWriter writer(outputPath, outputFormat);
    for (ChannelPath &path : paths)
        path.instance->Start();

    const int64_t total = reader.Frames();
    int64_t toDrop = options.keepLatency ? 0 : result.latency;
    int64_t consumed = 0;
    std::vector<double> in(static_cast<size_t>(capacity) * channels), out(in.size()), channel(static_cast<size_t>(capacity));
    BlockSchedule schedule(options.blocks);
    while (result.frames < total) {
        const int32_t count = schedule.Next();
        const int64_t fromFile = reader.Read(in.data(), std::min<int64_t>(count, total - consumed));
        std::fill(in.begin() + fromFile * channels, in.begin() + static_cast<int64_t>(count) * channels, 0.0); // the flush
        AppendMono(capture ? &capture->input : nullptr, in.data(), fromFile, channels);
        consumed += fromFile;
        ProcessBlock(paths, in.data(), out.data(), count, channel, result);
        ++result.hostBlocks;

        const int64_t dropped = std::min<int64_t>(toDrop, count);
        toDrop -= dropped;
        const int64_t keep = std::min<int64_t>(count - dropped, total - result.frames);
        const double *kept = out.data() + dropped * channels;
        Inspect(kept, keep, channels, result.frames, result);
        writer.Write(kept, keep);
        AppendMono(capture ? &capture->output : nullptr, kept, keep, channels);
        result.frames += keep;
        if (progress)
            progress(result.frames, total);
    }
    for (ChannelPath &path : paths)
        path.instance->Stop();
    writer.Commit();
    result.clipped = writer.Clipped();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return result;
}
