#include "entry_sweep.h"

#include <cstring>

#include "entry_thunk.h"
#include "raw_table.h"

const int kArgumentWords[QEL_OPERATION_COUNT] = QEL_OPERATION_WORDS;

namespace {

uint32_t Word(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

const void *EntryAt(const QelEffectTable *table, int slot)
{
    const void *entries[QEL_OPERATION_COUNT];
    static_assert(sizeof entries == sizeof(QelEffectTable));
    std::memcpy(entries, table, sizeof entries);
    return entries[slot];
}

// Buffers that outlive the calls of one sweep.
struct Arguments {
    char name[64] = {};
    double samples[64] = {};
    double output[64] = {};
    PinFormat input{};
    PinFormat control{};
    PinFormat out{};
    PinFormat *inputs[2] = {&input, &control};
    PinFormat *outputs[1] = {&out};
    PinInfo info{};
    int32_t intValue = 0;
    double step = 1.0;

    Arguments()
    {
        input.data = samples;
        input.flags = QEL_FMT_F64;
        input.count = 64;
        out = input;
        out.data = output;
    }
};

} // namespace

std::vector<EntryOutcome> SweepEntries(QelEffectHandle *effect, uint32_t destroyFlags)
{
    Arguments args;
    struct Call {
        int slot;
        std::vector<uint32_t> words;
    };
    const std::vector<Call> calls = {
        {1, {Word(args.name)}},                                           // GetName
        {2, {}},                                                          // Start
        {3, {Word(args.inputs), Word(args.outputs), 0}},                  // Process
        {4, {}},                                                          // Stop
        {5, {0, 0, Word(args.name)}},                                     // GetPinName
        {6, {}},                                                          // NotifyOpen
        {7, {}},                                                          // NotifyClose
        {8, {5, 6}},                                                      // RequestOpen
        {9, {5, 6}},                                                      // RequestClose
        {10, {QEL_PARAM_MUTE, Word(&args.intValue), 1}},                  // SetParameter
        {11, {QEL_PARAM_MUTE, Word(&args.intValue)}},                     // GetParameter
        {12, {0, 1, Word(&args.info)}},                                   // GetPinInfo
        {13, {}},                                                         // GetEditorWindow
        {14, {1}},                                                        // SpareQueryA
        {15, {1, 2, 3, 4, 5, 6, 7}},                                      // SpareAcceptA
        {16, {1, 2}},                                                     // SpareAcceptB
        {17, {}},                                                         // SpareHookA
        {18, {}},                                                         // SpareHookB
        {19, {44100, 1}},                                                 // SetSampleRate
        {20, {0, 0}},                                                     // SetPinSetting
        {21, {1, 2, 3}},                                                  // SpareNoticeA
        {22, {1, 2, 3}},                                                  // SpareQueryB
        {23, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},                        // SpareQueryC
        {24, {2, 1, QEL_PARAM_MIX, Word(&args.step)}},                    // StepParameter
        {25, {}},                                                         // RegisterParameters
        {0, {destroyFlags}},                                              // Destroy
    };
    const QelEffectTable *table = TableOf(effect);
    std::vector<EntryOutcome> outcomes;
    for (const Call &call : calls) {
        EntryOutcome o;
        o.slot = call.slot;
        o.wordsPushed = static_cast<int>(call.words.size());
        o.result = TvCallEntry(EntryAt(table, call.slot), effect, call.words.data(), o.wordsPushed, &o.stackError);
        outcomes.push_back(o);
    }
    return outcomes;
}
