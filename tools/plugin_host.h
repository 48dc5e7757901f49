// The plug-in as this program hosts it: the library loaded by its exports,
// and instances driven only through the table of operations behind each
// object's first word, as the public host header describes. Nothing here
// knows the effect's insides.
//
// The host callback has no context argument, so its answers (sample rate,
// block length, pin format, resolution) live in one HostAnswers record that
// every instance of a run shares; SetHostAnswers must be called before the
// first instance is loaded.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "tools/options.h"
#include "tools/pin_buffer.h"
#include "tornavelite_host.h"

struct HostAnswers {
    int32_t sampleRate = 44100; // opcode 11, a = 1
    int32_t pinSetting = 0;     // opcode 11, a = 0
    int32_t blockLength = 512;  // opcode 8: the longest block the host will pass
    int32_t pinFlags = QEL_FMT_F64; // opcodes 8 and 9
    int32_t resolution = 1;     // opcode 17: 2 selects 32-bit full scale
};

void SetHostAnswers(const HostAnswers &answers);

// The library built beside this executable.
std::string DefaultPluginPath();

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string &path); // throws a ToolError (exit 3)
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;

    const std::string &Path() const { return path; }
    const std::string &DisplayName() const { return displayName; }

    QelLoadEffectFn loadEffect = nullptr;
    QelUnLoadEffectFn unLoadEffect = nullptr;

private:
    std::string path;
    std::string displayName;
    void *handle = nullptr;
};

// The settings as the plug-in holds them after they were set.
struct EffectReadback {
    double octaves = 0.0;
    int32_t fftLength = 0;
    int32_t hopSize = 0;
    int32_t overlap = 0;
    double gainDb = 0.0;
    double mix = 0.0;
};

class PluginInstance {
public:
    // LoadEffect, then RegisterParameters.
    explicit PluginInstance(const PluginLibrary &library);
    ~PluginInstance(); // Stop when started, then UnLoadEffect
    PluginInstance(const PluginInstance &) = delete;
    PluginInstance &operator=(const PluginInstance &) = delete;

    // Every parameter through SetParameter, silently, as a host writes them.
    void Configure(const EffectSettings &settings);
    EffectReadback Readback() const;

    void Start();
    void Stop();
    // One host block: `count` samples from `input` into `output`, both in the
    // run's pin format; no control value on "Ext Val".
    void Process(PinBuffer &input, PinBuffer &output, int32_t count);

private:
    const QelEffectTable &Table() const;
    template <class T> void Set(int32_t index, T value);
    template <class T> T Get(int32_t index) const;

    const PluginLibrary &library;
    QelEffectHandle *effect = nullptr;
    std::set<int32_t> registered;
    bool started = false;
};
