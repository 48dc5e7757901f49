// The floor the command-line host is measured against: the plug-in's
// Process alone over a whole file, one instance per channel on threads of
// their own, with the samples already in memory (reading them is not timed)
// and nothing written.
//   process_alone PLUGIN FILE [FFT]      prints the seconds Process took
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/options.h"
#include "tools/plugin_host.h"

namespace {

constexpr int32_t kBlock = 512;

std::vector<std::vector<double>> ReadChannels(const char *path, int &sampleRate)
{
    SF_INFO info = {};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "process_alone: cannot read %s\n", path);
        std::exit(2);
    }
    sampleRate = info.samplerate;
    std::vector<std::vector<double>> channels(static_cast<size_t>(info.channels), std::vector<double>(static_cast<size_t>(info.frames)));
    std::vector<double> chunk(static_cast<size_t>(65536 * info.channels));
    for (sf_count_t at = 0; at < info.frames;) {
        const sf_count_t got = sf_readf_double(file, chunk.data(), 65536);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i)
            for (int c = 0; c < info.channels; ++c)
                channels[static_cast<size_t>(c)][static_cast<size_t>(at + i)] = chunk[static_cast<size_t>(i * info.channels + c)];
        at += got;
    }
    sf_close(file);
    return channels;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: process_alone PLUGIN FILE [FFT]\n");
        return 1;
    }
    int sampleRate = 0;
    const std::vector<std::vector<double>> channels = ReadChannels(argv[2], sampleRate);
    try {
        const PluginLibrary library(argv[1]);
        HostAnswers answers;
        answers.sampleRate = sampleRate;
        answers.blockLength = kBlock;
        EffectSettings settings;
        settings.fftLength = argc > 3 ? std::atoi(argv[3]) : settings.fftLength;
        settings.octaves = 5.0 / kSemitonesPerOctave;
        std::vector<std::unique_ptr<PluginInstance>> instances;
        for (size_t c = 0; c < channels.size(); ++c) {
            instances.push_back(std::make_unique<PluginInstance>(library, answers));
            instances.back()->Configure(settings);
            instances.back()->Start();
        }
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (size_t c = 0; c < channels.size(); ++c)
            threads.emplace_back([&, c] {
                PinBuffer in(PinType::F64, kBlock), out(PinType::F64, kBlock);
                const std::vector<double> &samples = channels[c];
                for (size_t at = 0; at < samples.size(); at += kBlock) {
                    const int32_t count = static_cast<int32_t>(std::min<size_t>(kBlock, samples.size() - at));
                    in.Write(samples.data() + at, count);
                    instances[c]->Process(in, out, count);
                }
            });
        for (std::thread &t : threads)
            t.join();
        std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "process_alone: %s\n", e.what());
        return 3;
    }
    return 0;
}
