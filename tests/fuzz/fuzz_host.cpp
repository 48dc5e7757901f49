// libFuzzer target: the input is a host's script for one instance, a host
// that does what careful hosts do not. It starts with the host's answers and
// manners, then a sequence of calls, each an opcode byte and its operands:
//
//   header: resolution (1 byte: 2 selects 32-bit full scale), sample rate
//           (4 bytes, any value), announced block length (2 bytes), pin
//           setting (1 byte), re-entry (1 byte: low nibble the request that
//           triggers it, high nibble what it does; 0 none), re-entry seed
//           (2 bytes), writer thread (1 byte: nonzero writes parameters from
//           a second thread while Process runs)
//   0 SetParameter   index (1 byte, -1..14), silent (1), value (60 bytes; a
//                    pin format as the 32-bit interface lays it out)
//   1 Process        frames (2 bytes, 0..2048), input flags (1), output
//                    flags (1), pins (1: bit 0 input data, 1 output data,
//                    2 "Ext Val" record, 3 its data), "Ext Val" value (8),
//                    signal seed (2), signal level (1)
//   2 Start          (also when started already)
//   3 Stop           (also when stopped already)
//   4 SetSampleRate  value (4), selector (1)
//   5 SetPinSetting  value (4), selector (1), then GetPinInfo into a record
//                    at a misalignment (1)
//   6 GetParameter   index (1)
//   7 StepParameter  a (1), b (1), index (1), value (8), misalignment (1)
//   8 RegisterParameters
//   9 Process, no data on either pin, count of any 32-bit value (4)
//
// Process may come before Start and after Stop (it must then touch
// nothing). A re-entrant host calls GetParameter, SetParameter and
// GetPinInfo (and, if its nibble says so, Start, Stop and UnLoadEffect)
// from inside the chosen request, LoadEffect's own requests included.
//
// Missing bytes read as zero. Every Process call gets the validator's
// checks; every write is read back against its model of the parameter table
// when no other writer can have acted, and the parameters' consistency is
// checked when one can; everything runs under the address and
// undefined-behaviour sanitizers (or the thread sanitizer); a failed check
// aborts, so libFuzzer keeps the input.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "case_support.h"
#include "host_effect.h"
#include "param_model.h"
#include "pins.h"
#include "plugin_library.h"
#include "rng.h"
#include "validator.h"

namespace {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p(data), left(size) {}
    bool Empty() const { return left == 0; }
    void Bytes(void *out, size_t n)
    {
        std::memset(out, 0, n);
        const size_t k = n < left ? n : left;
        std::memcpy(out, p, k);
        p += k;
        left -= k;
    }
    template <class T> T Read()
    {
        T v;
        Bytes(&v, sizeof v);
        return v;
    }

private:
    const uint8_t *p;
    size_t left;
};

constexpr int kMostCalls = 96;
constexpr int kMostWriterBlocks = 8;
// A value in the script: as many bytes as the largest value, a pin-format
// record on the 32-bit interface.
constexpr size_t kValueBytes = 60;
constexpr int32_t kMostFrames = 2048;
// The effect sizes its pin buffers by a pin-type record's count: keep
// counts within 2^20 frames so a record asks for megabytes, not gigabytes.
constexpr int32_t kCountSpan = 1 << 20;
// Even at copying speed a block near the 32-bit limit takes minutes under
// the fuzzer's instrumentation: the longest block is 2^24 samples unless
// TV_FUZZ_LONGEST_BLOCK says otherwise (INT32_MAX lets every count through).
int64_t LongestBlock()
{
    static const int64_t longest = [] {
        const char *text = std::getenv("TV_FUZZ_LONGEST_BLOCK");
        return text ? std::strtoll(text, nullptr, 0) : int64_t{1} << 24;
    }();
    return longest;
}

// The requests a re-entrant host answers by calling back.
constexpr int32_t kTriggers[] = {0,  QEL_OP_GET_SETTING, QEL_OP_PARAM_CHANGED, QEL_OP_CHANGE_BEGIN, QEL_OP_CHANGE_END,
                                 QEL_OP_VALUE_REPORT, QEL_OP_PIN_TYPE_CHANGING, QEL_OP_PIN_TYPE_SET, QEL_OP_REGISTER_PARAM,
                                 QEL_OP_PARAM_RANGE, QEL_OP_GET_PIN_FORMAT, QEL_OP_GET_RESOLUTION, QEL_OP_READ_PIN_TYPE,
                                 QEL_OP_NOTIFY_OPEN, QEL_OP_NOTIFY_CLOSE, -1 /* every request */};

struct Manners {
    int32_t trigger = 0;  // opcode, -1 for all, 0 for none
    bool lifecycle = false; // the re-entrant host also starts, stops, unloads
    uint16_t seed = 0;
    bool writer = false;
};

// What a re-entrant call did that the session must know of.
struct Reentered {
    bool wrote = false;    // a parameter, or whether the effect runs
    int started = -1;      // 1 started, 0 stopped, -1 neither
};

// One re-entrant call into the effect, chosen by `rng`.
void Reenter(QelEffectHandle *fx, const QelEffectTable &t, int32_t opcode, bool lifecycle, Rng &rng, Reentered &did)
{
    uint8_t buffer[sizeof(PinFormat)];
    std::memset(buffer, 0, sizeof buffer);
    switch (rng.Int(0, lifecycle ? 5 : 2)) {
    case 0: t.getParameter(fx, rng.Int(-1, QEL_PARAM_COUNT), buffer); break;
    case 1: {
        ParamWrite w = RandomParamWrite(rng, 1024);
        t.setParameter(fx, w.index, w.value, w.silent);
        did.wrote = true;
        break;
    }
    case 2: {
        PinInfo info;
        std::memset(&info, 0, sizeof info);
        t.getPinInfo(fx, rng.Int(-1, 2), rng.Int(-1, 2), &info);
        break;
    }
    case 3:
        t.start(fx);
        did.wrote = true;
        did.started = 1;
        break;
    case 4:
        t.stop(fx);
        did.wrote = true;
        did.started = 0;
        break;
    default:
        // Refused while LoadEffect makes the object; at any other time the
        // object would be gone under the effect's feet, which no host may do.
        if (opcode == QEL_OP_GET_SETTING)
            Plugin().unLoadEffect(fx);
        break;
    }
}

class Session {
public:
    Session(Reader &reader, const HostAnswers &answers, const Manners &manners)
        : in(reader), how(manners), reentryRng(manners.seed),
          fx(answers, 0, manners.trigger ? Reentry([this](QelEffectHandle *e, const QelEffectTable &t, int32_t op, int32_t) {
              // The host's own thread only: the writer thread's requests are answered plainly.
              if ((how.trigger == -1 || how.trigger == op) && std::this_thread::get_id() == owner)
                  Reenter(e, t, op, how.lifecycle, reentryRng, reentered);
          })
                                         : Reentry{})
    {
        TakeReentered();
        Resync();
    }

    void Run()
    {
        for (int call = 0; call < kMostCalls && !in.Empty(); ++call) {
            othersActed = false;
            switch (in.Read<uint8_t>() % 10) {
            case 0: SetParameter(); break;
            case 1: Process(); break;
            case 2: Start(); break;
            case 3: Stop(); break;
            case 4: fx.SetSampleRate(in.Read<int32_t>(), in.Read<uint8_t>() % 3); break;
            case 5: SetPinSetting(); break;
            case 6: GetParameter(); break;
            case 7: StepParameter(); break;
            case 8: fx.Register(); break;
            default: ProcessWithoutData(); break;
            }
            TakeReentered();
            if (othersActed)
                Resync();
        }
    }

    static HostAnswers Answers(Reader &in)
    {
        HostAnswers a;
        a.resolution = in.Read<uint8_t>() % 3;
        a.sampleRate = in.Read<int32_t>();
        a.announcedCount = in.Read<uint16_t>() % (kMostFrames + 1);
        a.pinSetting = in.Read<uint8_t>();
        a.pinType.flags = QEL_FMT_F64;
        a.pinType.count = a.announcedCount;
        return a;
    }

    static Manners MannersOf(Reader &in)
    {
        Manners m;
        const uint8_t reentry = in.Read<uint8_t>();
        m.trigger = kTriggers[reentry & 15];
        m.lifecycle = (reentry >> 4) & 1;
        m.seed = in.Read<uint16_t>();
        m.writer = in.Read<uint8_t>() != 0;
        return m;
    }

private:
    bool Reentrant() const { return how.trigger != 0; }

    // What re-entrant calls did since the last look.
    void TakeReentered()
    {
        othersActed = othersActed || reentered.wrote;
        if (reentered.started >= 0)
            fx.NoteStarted(reentered.started == 1, fx.Answers().resolution == kResolution32 ? kFullScale32 : kFullScale16);
        reentered = Reentered{};
    }

    // Another writer (a re-entrant call, the writer thread) may have changed
    // anything: the model starts again from what the effect reports, which
    // must hold together.
    void Resync()
    {
        ExpectConsistent(fx);
        model.state = ReadParameters(fx);
    }

    void SetParameter()
    {
        const int32_t index = in.Read<uint8_t>() % 16 - 1;
        const int32_t silent = in.Read<int8_t>();
        uint8_t value[sizeof(PinFormat)] = {};
        in.Bytes(value, kValueBytes);
        if (index == QEL_PARAM_PIN_TYPE) {
            // The script holds the record as the 32-bit interface lays it out.
            PinFormat f{};
            std::memcpy(&f.flags, value + 4, sizeof f.flags);
            std::memcpy(&f.count, value + 12, sizeof f.count);
            f.count %= kCountSpan;
            std::memcpy(value, &f, sizeof f);
        }
        SetStep(Format("SetParameter(%d, silent %d)", index, silent));
        uint8_t expected[sizeof value];
        std::memcpy(expected, value, sizeof value);
        model.Write(index, expected);
        if (Reentrant()) {
            fx.SetUnchecked(index, value, silent); // its reports mix with the re-entrant host's
            if (reentered.wrote)
                return;
        } else {
            fx.SetRaw(index, value, silent);
        }
        if (index == QEL_PARAM_PITCH_RANGE || index == QEL_PARAM_GAIN_RANGE)
            REQUIRE(std::memcmp(value, expected, 24) == 0, "the range came back other than the model says");
        ExpectParameters(fx, model, "SetParameter");
    }

    // A second thread writing parameters while `body` runs Process.
    template <class Body> void WithWriter(Body &&body)
    {
        // A few blocks with the writer are enough: its resizes make even
        // short blocks slow under the sanitizers.
        if (!how.writer || writerBlocks == kMostWriterBlocks) {
            body();
            return;
        }
        ++writerBlocks;
        std::atomic<bool> done{false};
        std::thread writer([&, seed = reentryRng.Fork(7)]() mutable {
            while (!done) {
                ParamWrite w = RandomParamWrite(seed, 1024);
                fx.SetUnchecked(w.index, w.value, w.silent);
            }
        });
        body();
        done = true;
        writer.join();
        othersActed = true;
    }

    void Process()
    {
        const int32_t wanted = in.Read<uint16_t>() % (kMostFrames + 1);
        PinSetup pins;
        pins.inFlags = in.Read<uint8_t>();
        pins.outFlags = in.Read<uint8_t>();
        const uint8_t which = in.Read<uint8_t>();
        pins.inData = which & 1;
        pins.outData = which & 2;
        pins.extRecord = which & 4;
        pins.extData = which & 8;
        pins.extValue = in.Read<double>();
        Rng signal(in.Read<uint16_t>());
        const double level = std::ldexp(1.0, in.Read<uint8_t>() % 48 - 40);
        // A hop of a few samples makes a frame per few samples: keep the
        // work of one input bounded.
        const int32_t frames = std::min(wanted, 16 * std::max(model.state.hopSize, how.writer ? 16 : 1));
        std::vector<double> input(static_cast<size_t>(frames));
        for (double &v : input)
            v = std::trunc(signal.Real(-level, level) * fx.FullScale());
        SetStep(Format("Process of %d frames, flags %#x in, %#x out, pins %#x, %s", frames, pins.inFlags, pins.outFlags,
                       which, fx.Started() ? "started" : "not started"));
        const ParamModel before = model;
        WithWriter([&] { ProcessChecked(fx, pins, input.data(), frames, nullptr); });
        if (fx.Started() && pins.extRecord && pins.extData && !othersActed && !reentered.wrote)
            ExpectExtVal(before, pins.extValue);
    }

    void ProcessWithoutData()
    {
        // A block of any count runs at copying speed only with bypass on and
        // a long hop, and one long block per input is enough. Otherwise, or
        // with a second writer that may turn bypass off or make the hop
        // short, the count is bounded like any other block's.
        int32_t count = in.Read<int32_t>();
        const bool fast = model.state.bypass == 1 && model.state.hopSize >= 1024 && !how.writer && !longBlockDone;
        const int64_t slow = 16 * std::max(model.state.hopSize, how.writer ? 16 : 1);
        const int64_t longest = fast ? LongestBlock() : slow;
        if (std::abs(static_cast<int64_t>(count)) > longest)
            count = static_cast<int32_t>(count % std::max<int64_t>(longest, 1));
        longBlockDone = longBlockDone || std::abs(static_cast<int64_t>(count)) > slow;
        PinFormat input{}, output{};
        input.flags = output.flags = QEL_FMT_F64;
        input.count = output.count = count;
        PinFormat *inputs[2] = {&input, nullptr};
        PinFormat *outputs[1] = {&output};
        SetStep(Format("Process of %d frames without data", count));
        int32_t result = 0;
        WithWriter([&] { result = fx.ProcessRaw(inputs, outputs); });
        REQUIRE(result == 1, "Process answered %d", result);
        REQUIRE(input.count == count && output.count == count && !input.data && !output.data,
                "Process changed a pin record");
    }

    void ExpectExtVal(const ParamModel &before, double value)
    {
        const double got = fx.Get<double>(QEL_PARAM_PITCH);
        REQUIRE(ExtValPitchAllowed(before, value, got), "\"Ext Val\" %.17g in %.17g..%.17g gave pitch %.17g", value,
                before.state.pitchMin, before.state.pitchMax, got);
        model.state.pitch = got;
    }

    // Start and Stop straight through the table: a re-entrant host may start
    // or stop from inside their requests, which the hosted effect's own
    // bookkeeping does not expect.
    void Start()
    {
        fx.Table().start(fx.Handle());
        TakeReentered(); // what a re-entrant host did in Start's own requests came first
        fx.NoteStarted(true, fx.Answers().resolution == kResolution32 ? kFullScale32 : kFullScale16);
    }

    void Stop()
    {
        fx.Table().stop(fx.Handle());
        fx.NoteStarted(false, fx.FullScale());
    }

    // Host memory at any alignment: a record `offset` bytes into a buffer.
    struct OddBuffer {
        alignas(16) uint8_t bytes[64];
        uint8_t offset;
        void *At() { return bytes + offset % 8; }
    };

    void SetPinSetting()
    {
        const int32_t value = in.Read<int32_t>();
        const int32_t selector = in.Read<uint8_t>() % 3;
        OddBuffer memory{{}, in.Read<uint8_t>()};
        fx.Table().setPinSetting(fx.Handle(), value, selector);
        fx.GetPinInfo(0, 1, static_cast<PinInfo *>(memory.At()));
        PinInfo info;
        std::memcpy(&info, memory.At(), sizeof info);
        if (selector == 1)
            pinSetting = value;
        if (othersActed || reentered.wrote)
            pinSetting = info.settingA;
        REQUIRE(info.settingA == pinSetting, "pin setting %d, expected %d", info.settingA, pinSetting);
    }

    void GetParameter()
    {
        const int32_t index = static_cast<int8_t>(in.Read<uint8_t>());
        uint8_t buffer[sizeof(PinFormat)];
        std::memset(buffer, 0xA5, sizeof buffer);
        const int32_t answer = fx.GetRaw(index, buffer);
        REQUIRE(answer == (index >= 0 && index < QEL_PARAM_COUNT ? 1 : 0), "GetParameter(%d) answered %d", index, answer);
    }

    void StepParameter()
    {
        const int32_t a = in.Read<uint8_t>() % 4, b = in.Read<uint8_t>() % 3;
        const int32_t index = in.Read<uint8_t>() % 16 - 1;
        const double before = in.Read<double>();
        OddBuffer memory{{}, in.Read<uint8_t>()};
        std::memcpy(memory.At(), &before, sizeof before);
        const int32_t answer = fx.Table().stepParameter(fx.Handle(), a, b, index, static_cast<double *>(memory.At()));
        double x;
        std::memcpy(&x, memory.At(), sizeof x);
        const bool handled = a == 2 && b == 1 && (index == QEL_PARAM_MIX || index == QEL_PARAM_LEVEL12);
        REQUIRE(answer == (handled ? 1 : 0), "StepParameter(%d, %d, %d) answered %d", a, b, index, answer);
        if (!handled) {
            REQUIRE(std::memcmp(&x, &before, sizeof x) == 0, "StepParameter wrote a value it did not handle");
            return;
        }
        double &field = index == QEL_PARAM_MIX ? model.state.mix : model.state.level12;
        const double want = before > 0.0 ? field + 0.01 : before < 0.0 ? field - 0.01 : before;
        REQUIRE(std::memcmp(&x, &want, sizeof x) == 0, "StepParameter gave %.17g, expected %.17g", x, want);
        if (std::fabs(field) < 1e-6)
            field = 0.0;
        ExpectParameters(fx, model, "StepParameter");
    }

    Reader &in;
    Manners how;
    Rng reentryRng;
    std::thread::id owner = std::this_thread::get_id();
    Reentered reentered;
    bool othersActed = false;
    bool longBlockDone = false;
    int writerBlocks = 0;
    HostedEffect fx;
    ParamModel model;
    int32_t pinSetting = fx.Answers().pinSetting;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SetAbortOnFailure(true);
    SetFailureContext("fuzz_host", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader reader(data, size);
    const HostAnswers answers = Session::Answers(reader);
    const Manners manners = Session::MannersOf(reader);
    Session session(reader, answers, manners);
    session.Run();
    return 0;
}
