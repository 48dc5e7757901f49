// The plug-in as this program hosts it: the library loaded by its exports,
// and instances driven only through the table of operations behind each
// object's first word, as the public host header describes. Nothing here
// knows the effect's insides.
//
// Each instance is its own host (tools/hostkit): it answers the plug-in's
// requests from its own HostAnswers, so instances with different answers
// (files of different rates in a batch) run side by side.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "tools/hostkit/host.h"
#include "tools/hostkit/library.h"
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

// The plug-in library this program uses without --plugin: the one built
// beside it in the build tree, or the installed one in its private library
// folder (found relative to the executable, so a moved tree still works).
std::string DefaultPluginPath();

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string &path); // throws a ToolError (ExitPlugin)
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;

    const std::string &Path() const { return path; }
    const std::string &DisplayName() const { return displayName; }
    QelEffectHandle *LoadEffect(hostkit::Host &host) const;
    void UnLoadEffect(QelEffectHandle *effect) const;

private:
    std::string path;
    hostkit::Library library;
    std::string displayName;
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

class PluginInstance : private hostkit::Host {
public:
    // LoadEffect, then RegisterParameters.
    PluginInstance(const PluginLibrary &library, const HostAnswers &answers);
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
    // The same on samples in the pin format of the answers (opcode 8)
    // wherever they are.
    void Process(const void *input, void *output, int32_t count);

private:
    void ProcessAs(int32_t formatBit, const void *input, void *output, int32_t count);
    int32_t Answer(void *effect, int32_t opcode, int32_t a, intptr_t b) override;
    const QelEffectTable &Table() const;
    template <class T> void Set(int32_t index, T value);
    template <class T> T Get(int32_t index) const;

    const PluginLibrary &library;
    HostAnswers answers;
    QelEffectHandle *effect = nullptr;
    std::set<int32_t> registered; // the indices RegisterParameters announced
    bool started = false;
};
