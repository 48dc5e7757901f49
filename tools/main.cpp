// tornavelite: pitch-shifts audio files through the Tornavelite plug-in,
// hosting the plug-in library exactly as an audio platform would. Without
// file names it runs the built-in example.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/audio_file.h"
#include "tools/demo.h"
#include "tools/errors.h"
#include "tools/options.h"
#include "tools/plugin_host.h"
#include "tools/render.h"
#include "tools/report.h"
#include "tools/spectrogram.h"

namespace {

struct SpectrogramFiles {
    std::string before;
    std::string after;
};

// Beside OUTPUT: "out.wav" gives "out-before.png" and "out-after.png".
SpectrogramFiles SpectrogramsBeside(const std::string &output)
{
    std::filesystem::path stem = std::filesystem::path(output).replace_extension();
    return {stem.string() + "-before.png", stem.string() + "-after.png"};
}

void Report(const RunSummary &summary, const Options &options)
{
    for (const std::string &warning : Warnings(summary))
        std::fprintf(stderr, "WARNING: %s\n", warning.c_str());
    if (options.json)
        std::fputs(JsonSummary(summary).c_str(), stdout);
    else if (!options.quiet)
        std::fputs(TextSummary(summary).c_str(), stdout);
}

void ProcessFile(const Options &options, const std::string &input, const std::string &output, const SpectrogramFiles &pictures)
{
    AudioReader reader(input);
    RunSummary summary;
    summary.options = &options;
    summary.inputPath = input;
    summary.inputFormat = reader.Format();
    summary.inputFrames = reader.Frames();
    summary.outputPath = output;
    summary.outputFormat = reader.Format();
    summary.outputFormat.format = ChooseOutputFormat(reader.Format(), options.encoding);

    summary.pluginPath = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
    PluginLibrary library(summary.pluginPath);
    summary.pluginName = library.DisplayName();

    SignalCapture capture;
    {
        ProgressLine progress(isatty(STDERR_FILENO) && !options.quiet);
        summary.result = Render(options, library, reader, output, summary.outputFormat,
                                [&](int64_t done, int64_t total) { progress.Update(done, total); },
                                options.spectrogram ? &capture : nullptr);
    }
    if (options.spectrogram) {
        WriteSpectrogram(capture.input, reader.Format().sampleRate, pictures.before);
        WriteSpectrogram(capture.output, reader.Format().sampleRate, pictures.after);
        summary.extraFiles = {pictures.before, pictures.after};
    }
    Report(summary, options);
}

void RunDemo(const Options &options)
{
    const std::filesystem::path folder(options.demoDir);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw FileError("cannot create the example's folder '" + options.demoDir + "': " + error.message());
    const std::string input = (folder / "input.wav").string();
    const std::string output = (folder / "shifted.wav").string();

    const std::vector<double> signal = DemoSignal();
    WriteAudioFile(input, WavPcm16(1, kDemoSampleRate), signal.data(), static_cast<int64_t>(signal.size()));

    const SpectrogramFiles pictures = {(folder / "spectrogram-before.png").string(), (folder / "spectrogram-after.png").string()};
    ProcessFile(options, input, output, pictures);
}

int Run(const std::vector<std::string> &args)
{
    const Options options = ParseOptions(args);
    switch (options.action) {
    case Options::Action::Help: std::fputs(HelpText().c_str(), stdout); break;
    case Options::Action::Version: std::printf("tornavelite %s\n", TV_VERSION); break;
    case Options::Action::Demo: RunDemo(options); break;
    case Options::Action::Process: ProcessFile(options, options.input, options.output, SpectrogramsBeside(options.output)); break;
    }
    return ExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ToolError &e) {
        std::fprintf(stderr, "tornavelite: %s\n", e.what());
        return e.Code();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tornavelite: processing failed: %s\n", e.what());
        return ExitProcessing;
    }
}
