// The command line: what the user asked for, checked and in the plug-in's
// own units. ParseOptions throws a ToolError (exit code 1) with a one-line
// message for anything it cannot take as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pin_buffer.h"

// How the output file's samples are stored, when the user overrides the
// input's format.
enum class OutputEncoding { KeepInput, Pcm16, Pcm24, Pcm32, Float };

// The plug-in's settings, with its own defaults.
struct EffectSettings {
    double octaves = 0.0;         // parameter 7
    int32_t fftLength = 1024;     // parameter 3
    int32_t overlap = 4;          // parameter 5
    double gainDb = -3.0;         // parameter 9
    double gainMinDb = -12.0;     // parameter 8, with gainMaxDb and gainDb
    double gainMaxDb = 0.0;
    bool jointGain = false;       // parameter 10
    double mix = 0.0;             // parameter 11
    bool mute = false;            // parameter 1
    bool bypass = false;          // parameter 2
};

// How the simulated host hands out blocks.
struct BlockPlan {
    int32_t length = 512;  // fixed length, or the largest random one
    bool random = false;   // lengths drawn uniformly from 1..length
    uint32_t seed = 1;
};

struct Options {
    enum class Action { Process, Demo, Help, Version };
    Action action = Action::Process;

    std::string input;
    std::string output;
    std::string demoDir = "tornavelite-demo";
    std::string pluginPath;    // empty: the library built beside the executable

    EffectSettings effect;
    bool pitchGiven = false;
    BlockPlan blocks;
    PinType pin = PinType::F64;
    OutputEncoding encoding = OutputEncoding::KeepInput;
    bool keepLatency = false;
    bool json = false;
    bool quiet = false;
    bool spectrogram = false;
};

Options ParseOptions(const std::vector<std::string> &args);
std::string HelpText();

// Pitch in the three units the summary shows.
inline constexpr double kSemitonesPerOctave = 12.0;
double OctavesToRatio(double octaves);
