// The validator's host: one HostedEffect per plug-in instance, made through
// LoadEffect and driven through the raw table of operations, with a host
// callback that answers the requests whose answers the effect uses (8, 9,
// 11, 17) from the instance's own HostAnswers and keeps a log of the rest.
//
// Every request is routed by the effect address it carries, so two
// instances are told apart; a request for an address no instance has, an
// opcode the effect has no business sending, or any request made from inside
// Process fails the case.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "tornavelite_host.h"

// Full scales of the host's integer samples, by its answer to opcode 17.
constexpr double kFullScale32 = QEL_FULL_SCALE_32;
constexpr double kFullScale16 = QEL_FULL_SCALE_16;
constexpr int32_t kResolution32 = QEL_RESOLUTION_32;

struct HostAnswers {
    int32_t pinSetting = 0;             // opcode 11, a = 0
    int32_t sampleRate = 44100;         // opcode 11, a = 1
    int32_t resolution = 1;             // opcode 17
    int32_t announcedCount = 512;       // opcode 8: count of the block the host will send
    int32_t announcedFlags = QEL_FMT_F64;
    PinFormat pinType{};                // opcode 9: what GetParameter 0 hands back
};

// A host that calls back into the effect from inside its requests. It runs
// for every request the effect makes outside Process, with the effect's
// address and table (both valid already while LoadEffect is making the
// object), two levels deep at most.
using Reentry = std::function<void(QelEffectHandle *effect, const QelEffectTable &table, int32_t opcode, int32_t a)>;

class HostedEffect {
public:
    explicit HostedEffect(const HostAnswers &answers = {}, intptr_t context = 0, Reentry reentry = {});
    ~HostedEffect();
    HostedEffect(const HostedEffect &) = delete;
    HostedEffect &operator=(const HostedEffect &) = delete;

    QelEffectHandle *Handle() const { return handle; }
    const QelEffectTable &Table() const { return *table; }
    HostAnswers &Answers() { return answers; }
    // Full scale chosen at the latest Start.
    double FullScale() const { return fullScale; }
    bool Started() const { return started; }
    // For a host that started or stopped the effect through the raw table
    // (from a re-entrant callback): what it did.
    void NoteStarted(bool nowStarted, double scale)
    {
        started = nowStarted;
        fullScale = scale;
    }
    void SetReentry(Reentry r) { reentry = std::move(r); }

    void Start();
    void Stop();
    // RegisterParameters, checking the eleven descriptors' order.
    void Register();
    // SetParameter with the buffer as given (range writes come back clamped
    // in it), checking the value report (opcode 134) that follows or not.
    void SetRaw(int32_t index, void *value, int32_t silent);
    template <class T> T Set(int32_t index, T value, int32_t silent = 1)
    {
        SetRaw(index, &value, silent);
        return value;
    }
    // SetParameter with no check of its reports (writes racing with other
    // threads' writes).
    void SetUnchecked(int32_t index, void *value, int32_t silent) { table->setParameter(handle, index, value, silent); }
    int32_t GetRaw(int32_t index, void *out);
    template <class T> T Get(int32_t index)
    {
        T value{};
        GetChecked(index, &value);
        return value;
    }
    int32_t ProcessRaw(PinFormat **inputs, PinFormat **outputs);
    void SetSampleRate(int32_t value, int32_t selector);
    int32_t GetPinInfo(int32_t pin, int32_t direction, PinInfo *info);

    // The log of requests.
    uint32_t Requests(int32_t opcode) const { return byOpcode[opcode & 0xff].load(); }
    uint32_t AllRequests() const { return total.load(); }
    uint32_t RequestsDuringProcess() const { return duringProcess.load(); }
    int32_t LastReportIndex() const { return lastReportIndex.load(); }
    double LastReportedPitch() const { return lastReportedPitch.load(); }
    int32_t LastReportedBypass() const { return lastReportedBypass.load(); }

    // The panel, or null when the effect has none.
    void *EditorWindow();

    static int32_t QEL_CDECL Callback(void *effect, int32_t opcode, int32_t a, intptr_t b);

private:
    int32_t Answer(void *effect, int32_t opcode, int32_t a, intptr_t b);
    void GetChecked(int32_t index, void *out);

    QelEffectHandle *handle = nullptr;
    const QelEffectTable *table = nullptr;
    HostAnswers answers;
    Reentry reentry;
    double fullScale = kFullScale16;
    bool started = false;

    std::atomic<uint32_t> byOpcode[256] = {};
    std::atomic<uint32_t> total{0};
    std::atomic<uint32_t> duringProcess{0};
    std::atomic<int32_t> lastReportIndex{-1};
    std::atomic<double> lastReportedPitch{0.0};
    std::atomic<int32_t> lastReportedBypass{0};
    std::atomic<int32_t> registered{0};
    int32_t registeredOrder[16] = {};
    int32_t registeredLastA = -1;
    bool registeredNullControl[16] = {};
};
