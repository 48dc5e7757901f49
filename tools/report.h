// What the user sees: the progress line, the summary (as text or JSON) and
// the warnings of a finished run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/audio_file.h"
#include "tools/options.h"
#include "tools/render.h"

struct RunSummary {
    const Options *options = nullptr;
    std::string pluginPath;
    std::string pluginName;
    std::string inputPath;
    AudioFormat inputFormat;
    int64_t inputFrames = 0;
    std::string outputPath;
    AudioFormat outputFormat;
    RenderResult result;
    std::vector<std::string> extraFiles; // the example's spectrograms and the like
};

// Every warning of the run, each one line without the "WARNING: " prefix;
// clipping comes with a gain that would avoid it.
std::vector<std::string> Warnings(const RunSummary &summary);
std::string TextSummary(const RunSummary &summary);
std::string JsonSummary(const RunSummary &summary);

// "+2.1 dBFS"; "-inf dBFS" for silence.
std::string DecibelsFullScale(double peak);

// A progress line on standard error, redrawn at most ten times a second.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled);
    ~ProgressLine();
    void Update(int64_t done, int64_t total);
    void Clear();

private:
    bool enabled;
    bool drawn = false;
    int64_t lastDrawMs = -1000;
};
